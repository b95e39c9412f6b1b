#pragma once

// Showing one item selected in the desktop's file viewer. The screens ask through this
// interface; the program uses the desktop's viewer, the screen tests install a recording one.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qivo::platform {

// How a request was served.
enum class RevealOutcome {
    shownSelected,  // a file manager answered ShowItems
    folderOpened,   // the containing folder was handed to the desktop's default handler
    failed,         // neither worked
};

class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Asks for `path` to be shown selected and returns at once. `done`, when given, hears the
    // outcome later on the main thread; callers that only show the item pass nothing.
    virtual void reveal(const std::string& path, std::function<void(RevealOutcome)> done) = 0;
    void reveal(const std::string& path) { reveal(path, {}); }
};

// The process-wide file viewer; the desktop's one until another is installed.
FileViewer& fileViewer();
void installFileViewer(std::unique_ptr<FileViewer> implementation);

// org.freedesktop.FileManager1.ShowItems over D-Bus, answered within `timeoutMs`; on any failure
// (no bus, no file manager, an error, no answer in time) the containing folder is opened with
// the desktop's default handler instead. Needs a QGuiApplication. The session bus unless
// `busAddress` names another one.
std::unique_ptr<FileViewer> makeDesktopFileViewer(
    int timeoutMs = 5000, std::optional<std::string> busAddress = std::nullopt);

// "file://" and `path` percent-encoded (path_text::percentEncoded): the form file managers
// expect, for any bytes a name may hold.
std::string fileUri(const std::string& path);

}  // namespace qivo::platform
