#pragma once

// The desktop around the program: installed and running applications, the open-file check and
// the Trash. Plain C++ on top of POSIX and the freedesktop.org conventions.
//
// What each service promises:
// - applicationIDs: the desktop-file ids of the readable desktop entries below every
//   "applications" folder of the XDG data folders (walked recursively, hidden entries skipped),
//   plus the ids of the Flatpak apps installed system-wide or for the user, plus the names of the
//   snaps the system has: mounted, in snapd's state, or with a package file. Unreadable folders,
//   entries and state simply add nothing; it never throws.
// - runningApplicationIDs: the application ids of running processes, taken from the systemd unit
//   of each process's cgroup ("app[-<launcher>]-<id>-<n>.scope", "app[-<launcher>]-<id>[@<n>]
//   .service", escapes decoded), from snap apps' units ("snap.<name>.<app>-<n>.scope",
//   "snap.<name>.<app>.service", giving the snap's name) and from running Flatpak instances. A
//   process without such an id adds nothing; executable names are never used. Never throws.
// - applicationExists: whether a desktop entry, an installed Flatpak app or a snap the system
//   has carries the id; the same answer as looking the id up in applicationIDs, without
//   gathering them all.
// - noOpenFiles: true only when `lsof -t [+D] <path>` ("+D" only for a folder) printed nothing
//   on either stream and exited with status 1; every other outcome is false. lsof is the
//   system's own copy at its fixed location, never whatever PATH names first. Throws the
//   platform's error when no lsof is installed there or it cannot be started: the check cannot
//   be made, so nothing may move.
// - moveToTrash: moves an item (a link itself, never its target) into the freedesktop.org
//   Trash by one rename, after writing its ".trashinfo" under a free name; returns the item's
//   new path (inside "files/"), never an empty one. The home trash when the item shares its
//   file system, otherwise "$top/.Trash/$uid" or "$top/.Trash-$uid" of the item's own mount.
//   Never copies between file systems: when no trash there can take the item, it refuses. When
//   it throws, the item is where it was and no ".trashinfo" was left behind.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qivo::platform {

// Where applications are looked for. fromEnvironment() follows the XDG base-directory rules and
// Flatpak's locations (FLATPAK_SYSTEM_DIR, FLATPAK_USER_DIR); tests point every field at fakes.
struct ApplicationSources {
    // "<data folder>/applications": $XDG_DATA_HOME first, then each of $XDG_DATA_DIRS.
    std::vector<std::string> applicationFolders;
    // Flatpak installations, each holding "app/<id>/…": the system one, then the user's.
    std::vector<std::string> flatpakInstallations;
    // The process table ("/proc"): "<pid>/cgroup" is read for each numeric entry.
    std::string processTable = "/proc";
    // Running Flatpak instances ("$XDG_RUNTIME_DIR/.flatpak"), each "<instance>/info".
    std::string flatpakInstances;
    // snapd's mounts: "<name>/<revision>" for each installed snap, "<name>/current" linking the
    // revision in use.
    std::string snapMounts = "/snap";
    // snapd's state ("data" → "snaps" names every snap it has), readable by root alone on most
    // systems, and its package files ("<name>_<revision>.snap").
    std::string snapState = "/var/lib/snapd/state.json";
    std::string snapPackages = "/var/lib/snapd/snaps";

    static ApplicationSources fromEnvironment();
};

std::set<std::string> applicationIDs(
    const ApplicationSources& sources = ApplicationSources::fromEnvironment());
std::set<std::string> runningApplicationIDs(
    const ApplicationSources& sources = ApplicationSources::fromEnvironment());
bool applicationExists(const std::string& id,
                       const ApplicationSources& sources = ApplicationSources::fromEnvironment());

// Whether a folder name is that of a snap revision: a number, or "x" and a number for one
// installed from a local file.
bool isSnapRevision(std::string_view name);

// The revision of a snap the system has in use: the plain revision name "<snapMounts>/<name>/
// current" links to; nothing when the snap is not mounted or the link names no revision.
std::optional<std::string> installedSnapRevision(
    const std::string& name,
    const ApplicationSources& sources = ApplicationSources::fromEnvironment());

// The application id a systemd unit name carries, e.g. "org.gnome.Nautilus" for
// "app-gnome-org.gnome.Nautilus-3141.scope" and "firefox-esr" for
// "app-firefox\x2desr@2.service"; nothing for any other unit.
std::optional<std::string> applicationIdOfUnit(std::string_view unit);

// Where the open-file tool is looked for, in order; the first that exists is used.
inline const std::vector<std::string> systemOpenFileTools = {"/usr/bin/lsof", "/usr/sbin/lsof"};

// `tools` is for tests only: the product always asks the system's own lsof.
bool noOpenFiles(const std::string& path,
                 const std::vector<std::string>& tools = systemOpenFileTools);
// Several items in one run of the tool: true only when `lsof -t +D <folder>… <file>…` (each
// folder after its "+D", then the other items: lsof takes everything after the first plain name
// as names) printed nothing on either stream and exited with status 1, which means that no
// process has any file of any of the items open. Every other outcome is false, and says nothing
// about which item; one item gives the same command line as above. Throws as above.
bool noOpenFiles(const std::vector<std::string>& paths,
                 const std::vector<std::string>& tools = systemOpenFileTools);

// `path` must be absolute. Throws a PlatformError with a complete sentence on failure.
std::string moveToTrash(const std::string& path);

// The home Trash ("Trash" in the user's data folder), whether or not it exists yet; nothing
// when no absolute home folder is known.
std::optional<std::string> homeTrash();
// Whether a name is that of a trash folder at the top of a mount: ".Trash" or ".Trash-<uid>".
bool isTopTrashName(std::string_view name);

}  // namespace qivo::platform
