#pragma once

// The on-screen open panel: the file dialog a request asks for, and what it answers with.
// Apart from the dialogs service so that tests can drive the real dialog without showing it
// modally.

#include <QFileDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace qivo::platform {

// A dialog set up for `request`, not yet shown. Several folders at once need the dialog's own
// views (the desktop's folder chooser takes one), switched to extended selection.
std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelRequest& request);

// The locations an accepted dialog chose, in its order; one at most unless `request` allows
// several.
std::vector<std::string> chosenLocations(const QFileDialog& dialog,
                                         const OpenPanelRequest& request);

}  // namespace qivo::platform
