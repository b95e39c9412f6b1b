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

// A dialog set up for `request`, not yet shown, in the folder the last panel ended in (the home
// folder at first), offering the request's kinds of file and then all files. Several folders at
// once need the dialog's own views (the desktop's folder chooser takes one), switched to
// extended selection, with the request's message shown inside the dialog.
std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelRequest& request);

// The name filters a request offers: "Images (*.png *.jpg …)", then "All files (*)".
QStringList panelFilters(const OpenPanelRequest& request);

// The next panel starts where `dialog` ended (kept for the life of the process).
void rememberPanelFolder(const QFileDialog& dialog);

// The locations an accepted dialog chose, in its order; one at most unless `request` allows
// several.
std::vector<std::string> chosenLocations(const QFileDialog& dialog,
                                         const OpenPanelRequest& request);

}  // namespace qivo::platform
