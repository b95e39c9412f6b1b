#pragma once

// Open panels: the file and folder choosers the models ask through. The program installs the
// real, on-screen implementation at start-up and tests install a scripted one. (Questions are
// not asked here: a model publishes them and the screen shows them in the window.)

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qivo::platform {

// A kind of file an open panel offers: "Images" with "*.png", "*.jpg", ….
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

struct OpenPanelRequest {
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool multiple = false;
    std::string message;
    std::string prompt;  // the confirm button's caption; empty for the default
    bool canCreateFolders = false;
    // The kinds of file offered, the first chosen at first; "All files" follows them.
    std::vector<FileFilter> filters;
};

// What an open panel answers: the chosen locations, or nothing when the user cancelled.
using PanelAnswer = std::optional<std::vector<std::string>>;
using PanelAnswered = std::function<void(PanelAnswer)>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows an open panel and returns without waiting for it: no event loop runs inside.
    // `answered` is called exactly once on the main thread when the user is done; a panel
    // that needs no user (a script, or none installed) may answer before openPanel returns.
    virtual void openPanel(const OpenPanelRequest& request, PanelAnswered answered) = 0;
};

// The process-wide dialogs. Until one is installed, open panels are cancelled, so nothing
// happens without a user.
Dialogs& dialogs();
void installDialogs(std::unique_ptr<Dialogs> implementation);

// The on-screen implementation (file dialogs, modal to the program's window); needs a
// QApplication.
std::unique_ptr<Dialogs> makeScreenDialogs();

}  // namespace qivo::platform
