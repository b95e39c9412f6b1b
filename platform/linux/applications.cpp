#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/linux/data_home.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/workspace.h"

namespace qivo::platform {
namespace {

constexpr std::string_view desktopSuffix = ".desktop";

using path_text::isHidden;
using path_text::withoutTrailingSlashes;

// An absolute path from the environment, or nothing when unset, empty or relative (the XDG
// rules say relative values are to be ignored).
std::optional<std::string> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    return std::string(withoutTrailingSlashes(value));
}

// Opening for reading is what makes an entry readable; O_NONBLOCK keeps a FIFO that happens to
// carry the suffix from blocking us, and only regular files count.
bool readableFile(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return false;
    struct stat st;
    return fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

// Small text files only (cgroup lists, instance info, snapd's state); nothing when unreadable
// or longer than `limit`.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit = 1 << 20) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > limit)
            return std::nullopt;
    }
    return text;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDirectoryEntry(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void addDesktopIds(const std::string& folder, std::set<std::string>& ids) {
    const FileManager files;
    const size_t prefix = folder.size() + 1;
    try {
        files.walk(
            folder, WalkOptions{.skipHidden = true},
            [&](const WalkEntry& entry) {
                const std::string_view name = entry.name;
                if (name.size() > desktopSuffix.size() && name.ends_with(desktopSuffix) &&
                    !entry.attributes.isDirectory && entry.path.size() > prefix &&
                    readableFile(entry.path)) {
                    std::string id = entry.path.substr(prefix);
                    id.resize(id.size() - desktopSuffix.size());
                    std::replace(id.begin(), id.end(), '/', '-');
                    ids.insert(std::move(id));
                }
                return WalkAction::proceed;
            },
            [](const std::string&, int) { return true; });
    } catch (const PlatformError&) {
        // A folder that cannot be walked at all adds nothing.
    }
}

// Flatpak keeps a deployment per arch and branch ("<arch>/<branch>/active"), with "current"
// pointing at the one in use; any active deployment means the app is installed.
bool flatpakAppInstalled(const std::string& appFolder) {
    const FileManager files;
    if (files.exists(appFolder + "/current/active"))
        return true;
    try {
        for (const auto& arch : files.list(appFolder)) {
            if (isHidden(arch) || arch == "current")
                continue;
            try {
                for (const auto& branch : files.list(appFolder + "/" + arch)) {
                    if (files.exists(appFolder + "/" + arch + "/" + branch + "/active"))
                        return true;
                }
            } catch (const PlatformError&) {
            }
        }
    } catch (const PlatformError&) {
    }
    return false;
}

void addFlatpakApps(const std::string& installation, std::set<std::string>& ids) {
    const FileManager files;
    try {
        for (auto& id : files.list(installation + "/app")) {
            if (!isHidden(id) && flatpakAppInstalled(installation + "/app/" + id))
                ids.insert(std::move(id));
        }
    } catch (const PlatformError&) {
    }
}

// Whether `rest` names a desktop entry below `folder`, where each "-" of the id may stand for a
// "/" of a subfolder. Mirrors the walk: hidden names and linked subfolders are never entered.
bool desktopEntryBelow(const std::string& folder, std::string_view rest) {
    if (rest.empty() || isHidden(rest))
        return false;
    if (readableFile(folder + "/" + std::string(rest) + std::string(desktopSuffix)))
        return true;
    for (size_t dash = rest.find('-'); dash != std::string_view::npos;
         dash = rest.find('-', dash + 1)) {
        const std::string sub = folder + "/" + std::string(rest.substr(0, dash));
        if (dash > 0 && isDirectoryEntry(sub) && desktopEntryBelow(sub, rest.substr(dash + 1)))
            return true;
    }
    return false;
}

// snapd's own folder of command wrappers in its mounts, not a snap.
constexpr std::string_view snapWrappers = "bin";

// A name a snap could have and a folder could carry.
bool plainName(std::string_view name) {
    return !name.empty() && !isHidden(name) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The snaps snapd's state names ("data" → "snaps"); nothing when the state cannot be read
// or is not what snapd writes, which is most often because only root may read it.
std::set<std::string> snapsInState(const std::string& stateFile) {
    // The state of a machine with many snaps and a long history stays well below this.
    const auto text = readSmallFile(stateFile, size_t(256) << 20);
    if (!text)
        return {};
    const auto state = nlohmann::json::parse(*text, nullptr, false);
    if (state.is_discarded() || !state.is_object())
        return {};
    const auto data = state.find("data");
    if (data == state.end() || !data->is_object())
        return {};
    const auto snaps = data->find("snaps");
    if (snaps == data->end() || !snaps->is_object())
        return {};
    std::set<std::string> names;
    for (const auto& [name, snap] : snaps->items())
        names.insert(name);
    return names;
}

// The snaps with a package file ("<name>_<revision>.snap") among snapd's packages.
void addSnapPackages(const std::string& folder, std::set<std::string>& names) {
    const FileManager files;
    try {
        for (const auto& file : files.list(folder)) {
            const std::string_view name = file;
            const size_t underscore = name.rfind('_');
            if (name.ends_with(".snap") && underscore != std::string_view::npos &&
                plainName(name.substr(0, underscore)))
                names.emplace(name.substr(0, underscore));
        }
    } catch (const PlatformError&) {
    }
}

// The snaps mounted by snapd, one folder each.
void addSnapMounts(const std::string& folder, std::set<std::string>& names) {
    const FileManager files;
    try {
        for (auto& name : files.list(folder)) {
            if (plainName(name) && name != snapWrappers && isDirectoryEntry(folder + "/" + name))
                names.insert(std::move(name));
        }
    } catch (const PlatformError&) {
    }
}

bool snapPackageExists(const std::string& folder, const std::string& name) {
    std::set<std::string> names;
    addSnapPackages(folder, names);
    return names.contains(name);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// systemd writes every byte outside its unit-name alphabet as "\xNN" (a "-" as "\x2d").
std::string unescapedUnitText(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

void addUnitsOfProcess(const std::string& cgroupFile, std::set<std::string>& ids) {
    const auto text = readSmallFile(cgroupFile);
    if (!text)
        return;
    for (std::string_view line : lines(*text)) {
        // "<hierarchy>:<controllers>:<path>"
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view path = line.substr(second + 1);
        // The innermost unit is the process's own.
        while (!path.empty()) {
            const size_t slash = path.rfind('/');
            const std::string_view component =
                slash == std::string_view::npos ? path : path.substr(slash + 1);
            if (component.ends_with(".scope") || component.ends_with(".service")) {
                if (auto id = applicationIdOfUnit(component))
                    ids.insert(std::move(*id));
                break;
            }
            if (slash == std::string_view::npos)
                break;
            path = path.substr(0, slash);
        }
    }
}

void addFlatpakInstance(const std::string& infoFile, std::set<std::string>& ids) {
    const auto text = readSmallFile(infoFile);
    if (!text)
        return;
    bool inApplication = false;
    for (std::string_view line : lines(*text)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inApplication = line == "[Application]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inApplication || equals == std::string_view::npos)
            continue;
        if (trimmed(line.substr(0, equals)) == "name") {
            const std::string_view name = trimmed(line.substr(equals + 1));
            if (!name.empty())
                ids.insert(std::string(name));
            return;
        }
    }
}

}  // namespace

ApplicationSources ApplicationSources::fromEnvironment() {
    ApplicationSources sources;
    const std::optional<std::string> data = dataHome();
    std::vector<std::string> dataFolders;
    if (data)
        dataFolders.push_back(*data);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (!dirs || !*dirs)
        dirs = "/usr/local/share/:/usr/share/";
    for (std::string_view rest = dirs; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        if (!item.empty() && item.front() == '/')
            dataFolders.emplace_back(withoutTrailingSlashes(item));
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    for (const auto& folder : dataFolders) {
        std::string applications = (folder == "/" ? "" : folder) + "/applications";
        if (std::find(sources.applicationFolders.begin(), sources.applicationFolders.end(),
                      applications) == sources.applicationFolders.end())
            sources.applicationFolders.push_back(std::move(applications));
    }
    sources.flatpakInstallations = {
        absoluteVariable("FLATPAK_SYSTEM_DIR").value_or("/var/lib/flatpak")};
    if (auto user = absoluteVariable("FLATPAK_USER_DIR")) {
        sources.flatpakInstallations.push_back(*user);
    } else if (data) {
        sources.flatpakInstallations.push_back(*data + "/flatpak");
    }
    sources.flatpakInstances =
        absoluteVariable("XDG_RUNTIME_DIR").value_or("/run/user/" + std::to_string(getuid())) +
        "/.flatpak";
    return sources;
}

std::set<std::string> applicationIDs(const ApplicationSources& sources) {
    std::set<std::string> ids;
    try {
        for (const auto& folder : sources.applicationFolders)
            addDesktopIds(std::string(withoutTrailingSlashes(folder)), ids);
        for (const auto& installation : sources.flatpakInstallations)
            addFlatpakApps(installation, ids);
        addSnapMounts(sources.snapMounts, ids);
        addSnapPackages(sources.snapPackages, ids);
        ids.merge(snapsInState(sources.snapState));
    } catch (const std::exception&) {
        // Only memory exhaustion is left here; the ids gathered so far are still true.
    }
    return ids;
}

bool applicationExists(const std::string& id, const ApplicationSources& sources) {
    if (id.empty() || isHidden(id) || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        return false;
    for (const auto& folder : sources.applicationFolders) {
        if (desktopEntryBelow(std::string(withoutTrailingSlashes(folder)), id))
            return true;
    }
    for (const auto& installation : sources.flatpakInstallations) {
        if (flatpakAppInstalled(installation + "/app/" + id))
            return true;
    }
    // A snap counts as soon as any of snapd's records has it: its mount, its package, its state.
    if (id != snapWrappers && isDirectoryEntry(sources.snapMounts + "/" + id))
        return true;
    return snapPackageExists(sources.snapPackages, id) ||
           snapsInState(sources.snapState).contains(id);
}

bool isSnapRevision(std::string_view name) {
    if (name.starts_with('x'))
        name.remove_prefix(1);
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> installedSnapRevision(const std::string& name,
                                                 const ApplicationSources& sources) {
    if (!plainName(name))
        return std::nullopt;
    const auto revision = FileManager().linkTarget(sources.snapMounts + "/" + name + "/current");
    if (!revision || !isSnapRevision(*revision))
        return std::nullopt;
    return revision;
}

namespace {

// A snap app's unit: "snap.<name>.<app>-<n>.scope" or "snap.<name>.<app>.service" (hooks too);
// the id is the snap's name, which names its folder in the home.
std::optional<std::string> snapOfUnit(std::string_view unit) {
    unit.remove_prefix(std::string_view("snap.").size());
    const size_t dot = unit.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == unit.size())
        return std::nullopt;
    std::string name = unescapedUnitText(unit.substr(0, dot));
    if (!plainName(name))
        return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> applicationIdOfUnit(std::string_view unit) {
    bool scope = false;
    if (unit.ends_with(".scope")) {
        scope = true;
        unit.remove_suffix(std::string_view(".scope").size());
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(std::string_view(".service").size());
        unit = unit.substr(0, unit.find('@'));
    } else {
        return std::nullopt;
    }
    if (unit.starts_with("snap."))
        return snapOfUnit(unit);
    if (!unit.starts_with("app-"))
        return std::nullopt;
    unit.remove_prefix(4);

    // Escaped ids hold no "-", so the dashes left separate launcher, id and random suffix.
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t dash = unit.find('-', start);
        parts.push_back(unit.substr(start, dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    // A scope's last part is its random suffix.
    if (scope && parts.size() >= 2)
        parts.pop_back();
    std::string id;
    for (size_t i = parts.size() == 1 ? 0 : 1; i < parts.size(); ++i) {
        if (!id.empty())
            id += '-';
        id += parts[i];
    }
    id = unescapedUnitText(id);
    if (id.empty())
        return std::nullopt;
    return id;
}

std::set<std::string> runningApplicationIDs(const ApplicationSources& sources) {
    std::set<std::string> ids;
    const FileManager files;
    const auto numeric = [](const std::string& name) {
        return !name.empty() &&
               std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    try {
        for (const auto& name : files.list(sources.processTable)) {
            if (numeric(name))
                addUnitsOfProcess(sources.processTable + "/" + name + "/cgroup", ids);
        }
    } catch (const std::exception&) {
        // No process table: no ids from it.
    }
    try {
        for (const auto& instance : files.list(sources.flatpakInstances)) {
            if (!isHidden(instance))
                addFlatpakInstance(sources.flatpakInstances + "/" + instance + "/info", ids);
        }
    } catch (const std::exception&) {
    }
    return ids;
}

}  // namespace qivo::platform
