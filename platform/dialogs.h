#pragma once

// Modal alerts and open panels. The models ask through this interface; the program installs
// the real, on-screen implementation at start-up and tests install a scripted one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qivo::platform {

struct AlertRequest {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;  // in order; none means one default button
};

struct OpenPanelRequest {
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool multiple = false;
    std::string message;
    std::string prompt;  // the confirm button's caption; empty for the default
    bool canCreateFolders = false;
};

// What an open panel answers: the chosen locations, or nothing when the user cancelled.
using PanelAnswer = std::optional<std::vector<std::string>>;
using PanelAnswered = std::function<void(PanelAnswer)>;

// The answer numbers of an alert's buttons: the first added button (or the default one)
// answers 1000, the second 1001, the third 1002.
inline constexpr int firstButton = 1000;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual int alert(const AlertRequest& request) = 0;
    // Shows an open panel and returns without waiting for it: no event loop runs inside.
    // `answered` is called exactly once on the main thread when the user is done; a panel
    // that needs no user (a script, or none installed) may answer before openPanel returns.
    virtual void openPanel(const OpenPanelRequest& request, PanelAnswered answered) = 0;
};

// The process-wide dialogs. Until one is installed, alerts answer the first button and open
// panels are cancelled, so nothing happens without a user.
Dialogs& dialogs();
void installDialogs(std::unique_ptr<Dialogs> implementation);

// The on-screen implementation (modal message boxes and file dialogs); needs a QApplication.
std::unique_ptr<Dialogs> makeScreenDialogs();

}  // namespace qivo::platform
