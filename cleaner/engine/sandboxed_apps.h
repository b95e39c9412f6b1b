#pragma once

// The private folders sandboxed apps keep in the home, and what a scan offers from them.
//
// Flatpak: "~/.var/app/<app id>", with the app's caches in "cache" beside "config" and "data".
// Snap: "~/snap/<name>", with "common" shared by every revision, one folder per revision the
// user ran ("<revision>", each a home of its own) and "current" linking the one in use; the
// caches are "common/.cache" and "<current revision>/.cache".
//
// Offered: every app's caches; the whole folder of an app installed nowhere (a possible
// leftover, on request); and a snap's revision folders that are neither the one in use nor the
// one the system has (data an older version left behind).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

class CleanerEngine;

enum class Sandbox { flatpak, snap };

// One sandboxed app's folder in the home and the name the app goes by (its Flatpak app id or
// its snap's name).
struct SandboxedApp {
    Sandbox sandbox;
    std::filesystem::path folder;
    std::string name;
};

class SandboxedApps {
public:
    // Reads the home from the engine, and the revision the system has of a snap from its lookup.
    explicit SandboxedApps(const CleanerEngine& engine) : m_engine(engine) {}

    // Where the apps of a sandbox keep their folders: "~/.var/app" or "~/snap".
    std::filesystem::path base(Sandbox sandbox) const;
    // The apps of a sandbox with a folder in the home, in listing order; hidden names, the
    // vendor's own and folders reached through a link are left out. Empty when no app keeps a
    // folder; throws the platform's error when the folders are there but cannot be listed.
    std::vector<SandboxedApp> apps(Sandbox sandbox) const;
    // An app's cache folders (whether or not they exist).
    std::vector<std::filesystem::path> caches(const SandboxedApp& app) const;
    // A snap's revision folders left by older versions: neither "current" nor the revision the
    // system has. None when either cannot be told, and none for a snap the system lacks.
    std::vector<std::filesystem::path> oldRevisions(const SandboxedApp& app) const;
    // Whether a location is one a scan offers from the apps' folders; the revisions are judged
    // as they stand now.
    bool allowed(std::string_view path) const;

private:
    // The revision a snap's "current" names, read from the link itself; nothing when it names
    // no plain revision of the folder.
    std::optional<std::string> currentRevision(const std::filesystem::path& folder) const;
    // Whether a folder name of a snap is one of its old revisions, as things stand now.
    std::function<bool(std::string_view)> oldRevisionTest(const SandboxedApp& app) const;

    const CleanerEngine& m_engine;
};

}  // namespace qivo
