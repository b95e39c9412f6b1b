#pragma once

// The private folders sandboxed apps keep in the home: each Flatpak app's "~/.var/app/<app id>",
// with its caches in "cache" beside "config" and "data". What a scan offers from them (an app's
// caches, and the whole folder of an app installed nowhere) and what a move may take.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

class CleanerEngine;

// Relative to the home: one folder per Flatpak app, named by its app id.
inline constexpr std::string_view flatpakApps = ".var/app";

// One sandboxed app's folder in the home and the name the app goes by.
struct SandboxedApp {
    std::filesystem::path folder;
    std::string name;
};

class SandboxedApps {
public:
    explicit SandboxedApps(const CleanerEngine& engine) : m_engine(engine) {}

    // Where the apps keep their folders.
    std::filesystem::path base() const;
    // The apps with a folder in the home, in listing order; hidden names and the vendor's own are
    // left out. Empty when no app keeps one; throws the platform's error when the folders are
    // there but cannot be listed.
    std::vector<SandboxedApp> apps() const;
    // An app's cache folder (whether or not it exists).
    std::vector<std::filesystem::path> caches(const SandboxedApp& app) const;
    // Whether a location is one a scan offers from the apps' folders: an app's cache, or an app's
    // whole folder (a possible leftover); nothing else there.
    bool allowed(std::string_view path) const;

private:
    const CleanerEngine& m_engine;
};

}  // namespace qivo
