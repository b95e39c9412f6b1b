// The desktop's own file choosers: Qt is asked for its portal theme exactly when a portal with
// a file chooser can answer on the session bus and the user chose no theme.

#include "app/desktop_choosers.h"

#include <gtest/gtest.h>

#include "tests/platform/scoped_variable.h"
#include "tests/support/test_support.h"

using namespace qivo;

TEST(DesktopChoosers, ThePortalIsAskedWhereOneCanAnswer) {
    test::TempFolder place;
    const auto plugins = place / "plugins";
    const auto share = place / "share";
    test::writeFile(plugins / "platformthemes/libqxdgdesktopportal.so", "plugin");
    test::writeFile(share / "dbus-1/services/org.freedesktop.portal.Desktop.service", "[D-BUS]");
    test::writeFile(share / "xdg-desktop-portal/portals/gtk.portal",
                    "[portal]\nInterfaces=org.freedesktop.impl.portal.AppChooser;"
                    "org.freedesktop.impl.portal.FileChooser;\n");
    test::ScopedVariable dirs("XDG_DATA_DIRS", share.string());
    test::ScopedVariable theme("QT_QPA_PLATFORMTHEME", std::nullopt);
    test::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    EXPECT_EQ(portalThemeWanted(plugins.string()), "xdgdesktopportal");

    // Not without Qt's portal theme, …
    EXPECT_EQ(portalThemeWanted((place / "none").string()), std::nullopt);
    {  // … without a session bus, …
        test::ScopedVariable none("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        EXPECT_EQ(portalThemeWanted(plugins.string()), std::nullopt);
    }
    {  // … over a theme the user chose, …
        test::ScopedVariable chosen("QT_QPA_PLATFORMTHEME", "gtk3");
        EXPECT_EQ(portalThemeWanted(plugins.string()), std::nullopt);
    }
    // … nor when no back end serves file choosers.
    test::writeFile(share / "xdg-desktop-portal/portals/gtk.portal",
                    "[portal]\nInterfaces=org.freedesktop.impl.portal.Print;\n");
    EXPECT_EQ(portalThemeWanted(plugins.string()), std::nullopt);
}
