/*
 * Checks that lists of texts written under a preferences key read back unchanged, both in this
 * process and in a forked child, so the values pass through the settings file and not only through
 * memory. readElsewhere has the child read the key and send each item followed by a NUL byte down
 * a pipe. The parent then splits what it receives on NUL. The test also checks that the file lands
 * in the configuration folder and that a removed key reads as empty.
 */
#include "platform/preferences.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

using namespace qivo::platform;

namespace {

// Reads `key` in a fresh process, so the settings file itself is read rather than a cache.
std::vector<std::string> readElsewhere(const std::string& key) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text;
        for (const auto& item : readTexts(key))
            text += item + '\0';
        if (write(fds[1], text.data(), text.size()) < 0)
            _exit(1);
        // _exit skips the exit handlers and destructors the child inherited, so only the parent
        // reports test results.
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> items;
    // An item ends only at a NUL, so "a\0b\0" gives {"a", "b"}, while an empty list sends no bytes
    // and gives no items.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
         start = end + 1) {
        items.push_back(text.substr(start, end - start));
    }
    return items;
}

}  // namespace

TEST(Preferences, ListsOfTextsSurviveTheSettingsFile) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"/home/u/one project"}, {"/a,b", "/c \"quoted\"", "/d/\xC3\xA9t\xC3\xA9"}};
    for (const auto& texts : cases) {
        writeTexts("projectFolders", texts);
        EXPECT_EQ(readTexts("projectFolders"), texts);
        EXPECT_EQ(readElsewhere("projectFolders"), texts);
    }
    // Built from XDG_CONFIG_HOME, which must be set when the test runs.
    const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "qivo/qivo.ini";
    EXPECT_TRUE(std::filesystem::exists(config)) << "kept in the user's configuration folder";
    removeKey("projectFolders");
    EXPECT_TRUE(readTexts("projectFolders").empty());
    EXPECT_TRUE(readElsewhere("projectFolders").empty());
}
