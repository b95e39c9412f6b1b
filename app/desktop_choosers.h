#pragma once

// The file choosers are the desktop's own: through the XDG desktop portal where one runs on the
// session bus with a file chooser behind it (Qt's portal platform theme asks it), else the
// platform theme's native dialog that Qt chooses for the desktop (GTK's under GNOME).

#include <optional>
#include <string>

namespace qivo {

// The platform theme to ask Qt for before the application object is made: "xdgdesktopportal"
// when the user chose none (QT_QPA_PLATFORMTHEME), a session bus is named, a portal service
// with a file chooser back end is installed in the XDG data folders, and Qt's portal theme is
// installed in `qtPlugins`; none otherwise.
std::optional<std::string> portalThemeWanted(const std::string& qtPlugins);

}  // namespace qivo
