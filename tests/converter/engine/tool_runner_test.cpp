/*
 * Tests run and toolProgress using small shell scripts written into a temporary folder. An exit
 * status of 0 succeeds even with warnings; any other status throws an Issue carrying the tool's
 * trimmed stderr. Progress lines are parsed as they arrive, arguments reach the program unchanged,
 * and a program that cannot start surfaces as std::system_error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "converter/engine/tool_runner.h"
#include "core/helpers.h"
#include "tests/support/test_support.h"

namespace qivo {
namespace {

// Writes body as a /bin/sh script, makes it executable with mode 0755, and returns its path for
// run.
std::string script(const test::TempFolder& folder, const std::string& name,
                   const std::string& body) {
    const auto path = folder / name;
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path.string();
}

TEST(ToolRunner, SuccessIsTheExitStatusAndFailureIsTheToolsOwnWords) {
    struct Case {
        const char* name;
        const char* body;
        // An empty string means the tool fails with an empty message, as in the silent case.
        std::optional<std::string> message;  // none: succeeds
    };
    const Case cases[] = {
        {"warns", "echo 'warning: odd input' >&2; exit 0", std::nullopt},
        {"bad", "printf '  bad input\\n' >&2; exit 1", "bad input"},
        {"silent", "exit 3", ""},
        {"latin1", "printf 'caf\\351 \\377\\n' >&2; exit 1", "Conversion failed."},
        {"unicode", "printf '\\342\\200\\202 na\\303\\257ve \\342\\200\\250\\n' >&2; exit 2",
         "na\u00EFve"},
        // Much output on both streams: neither may block, stdout is not the message.
        {"chatty",
         "head -c 3000000 /dev/zero; head -c 200000 /dev/zero | tr '\\0' x >&2; "
         "echo ' done' >&2; exit 1",
         std::string(200000, 'x') + " done"},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tool = script(folder, c.name, c.body);
        if (!c.message) {
            EXPECT_NO_THROW(run(tool, {}));
            continue;
        }
        try {
            run(tool, {});
            ADD_FAILURE() << "no error";
        } catch (const Issue& error) {
            EXPECT_EQ(error.what(), *c.message);
        }
    }
}

TEST(ToolRunner, ProgressLinesAreToldAsTheyComeAndNothingElseIs) {
    // Lines split across writes, other output, malformed and out-of-range numbers, a line too
    // long to be one, and a last line without its end.
    test::TempFolder folder;
    const std::string tool =
        script(folder, "progress",
               "printf 'progress 0.1\\nprogr'; sleep 0.1; printf 'ess 0.25\\nhello\\n'; "
               "printf 'progress nan\\nprogress 0.3x\\nprogress  0.4\\nprogress inf\\n'; "
               "printf 'progress -2\\nprogress 0,5\\n'; head -c 100000 /dev/zero | tr '\\0' 1; "
               "printf '\\nprogress 1e9\\nprogress 0.75'; exit 0");
    std::vector<double> told;
    run(tool, {}, [&](double fraction) { told.push_back(fraction); });
    // 0.1 comes first, then 0.25, joined across the split write. nan, "0.3x", the double space,
    // inf, "0,5" and the long line of ones are dropped. -2 and 1e9 are clamped to 0.0 and 1.0. The
    // final 0.75 has no line end and is never told.
    EXPECT_EQ(told, (std::vector<double>{0.1, 0.25, 0.0, 1.0}));
    EXPECT_EQ(toolProgress("progress 0.5"), 0.5);
    // A trailing space or a capital letter is enough to reject the line.
    EXPECT_EQ(toolProgress("progress 0.5 "), std::nullopt);
    EXPECT_EQ(toolProgress("Progress 0.5"), std::nullopt);
}

TEST(ToolRunner, PassesArgumentsAsTheyAreWithoutAShell) {
    test::TempFolder folder;
    const std::string tool =
        script(folder, "args", "for a in \"$@\"; do printf '[%s]' \"$a\" >&2; done; exit 1");
    try {
        // Each argument reaches the script as one unexpanded word; the script prints them in
        // brackets to stderr and exits 1, so they come back as the Issue message.
        run(tool, {"a b", "$HOME", "*", "'q'"});
        ADD_FAILURE() << "no error";
    } catch (const Issue& error) {
        EXPECT_STREQ(error.what(), "[a b][$HOME][*]['q']");
    }
}

TEST(ToolRunner, AMissingToolIsTheLaunchErrorNotAConversionFailure) {
    test::TempFolder folder;
    const auto missing = (folder / "no-such-tool").string();
    // A program that cannot be started must throw std::system_error with ENOENT and the path, not
    // an Issue that would read as a failed conversion.
    try {
        run(missing, {});
        ADD_FAILURE() << "no error";
    } catch (const Issue& error) {
        ADD_FAILURE() << "an Issue: " << error.what();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
    }
}

}  // namespace
}  // namespace qivo
