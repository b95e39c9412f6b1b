#pragma once

// Files a start of the Converter names (on its command line, from the file manager's "Open
// With", or handed over by a second start): the group that converts them all is chosen and the
// files are added as a drop adds them. Files that cannot be added are named on the status line
// in one sentence that says why.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

#include "converter/engine/convert_group.h"

class QWindow;

namespace qivo {

class ConverterModel;
class SingleInstance;

struct OpeningPlan {
    // The group the files go to; none when no one group converts them all.
    std::optional<ConvertGroup> group;
    // The regular files to add, in the order named.
    std::vector<std::filesystem::path> files;
    // One sentence naming what will not be added and why; empty when everything is added.
    QString notAdded;
};

// Whether `text` names a location by its scheme ("file:///…", "https://…") rather than a path.
bool isLocation(const QString& text);

// Looks at each named entry (a local path, or the text of a location that is not local).
OpeningPlan planOpening(const QStringList& named);

// Carries out the plan on the model: enters the group (the model asks first when results would
// be lost), adds the files in one call, and puts the sentence on the status line.
void openFiles(ConverterModel& model, const QStringList& named);

// What the window does when a later start asks for it: it comes to the front and, in the
// Converter (`model` set), opens the files that start named. The window's own start hands its
// files the same way, through SingleInstance::open.
void answerOtherStarts(SingleInstance& instance, QWindow* window, ConverterModel* model);

}  // namespace qivo
