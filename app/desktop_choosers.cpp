/*
 * Decides from environment variables and files on disk whether to ask Qt for its portal platform
 * theme; nothing is asked of the bus itself. dataFolders() builds the XDG search list, and both
 * the service check and fileChooserBackEnd() walk that list.
 */
#include "app/desktop_choosers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace qivo {
namespace {

// An unset variable reads as empty.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The XDG data folders, the user's first.
std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders;
    const std::string home = variable("XDG_DATA_HOME");
    // When HOME is unset too, this is the relative path ".local/share".
    folders.push_back(home.empty() ? fs::path(variable("HOME")) / ".local/share" : fs::path(home));
    std::string dirs = variable("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::stringstream entries(dirs);
    std::string entry;
    while (std::getline(entries, entry, ':')) {
        // Empty entries, as in "a::b", are skipped.
        if (!entry.empty())
            folders.emplace_back(entry);
    }
    return folders;
}

// Whether some installed portal back end serves file choosers.
bool fileChooserBackEnd(const std::vector<fs::path>& folders) {
    std::error_code error;
    for (const auto& folder : folders) {
        const fs::path portals = folder / "xdg-desktop-portal/portals";
        // A missing or unreadable folder ends its own loop through `error`; the clear below lets
        // the next folder be read.
        for (fs::directory_iterator it(portals, error), end; !error && it != end;
             it.increment(error)) {
            std::ifstream in(it->path());
            std::string line;
            while (std::getline(in, line)) {
                // A substring match anywhere in an Interfaces= line is enough.
                if (line.starts_with("Interfaces=") &&
                    line.find("org.freedesktop.impl.portal.FileChooser") != std::string::npos)
                    return true;
            }
        }
        error.clear();
    }
    return false;
}

}  // namespace

std::optional<std::string> portalThemeWanted(const std::string& qtPlugins) {
    // A theme the user chose is kept, and without a session bus address no portal can be reached.
    if (!variable("QT_QPA_PLATFORMTHEME").empty() || variable("DBUS_SESSION_BUS_ADDRESS").empty())
        return std::nullopt;
    std::error_code error;
    if (!fs::exists(fs::path(qtPlugins) / "platformthemes/libqxdgdesktopportal.so", error))
        return std::nullopt;
    const auto folders = dataFolders();
    bool service = false;
    for (const auto& folder : folders)
        service =
            service ||
            fs::exists(folder / "dbus-1/services/org.freedesktop.portal.Desktop.service", error);
    // All three must hold: Qt's plugin, the portal service and a file chooser back end.
    if (!service || !fileChooserBackEnd(folders))
        return std::nullopt;
    return "xdgdesktopportal";
}

}  // namespace qivo
