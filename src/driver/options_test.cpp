/*
 * Checks the option pass by the status it returns and the values it leaves in run_settings. A
 * table covers single command lines, each starting from default settings, and a second test runs
 * two passes in a row to see what the later one clears. Both go through one helper that keeps the
 * argument strings alive after the call.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

/// Runs the option pass over "tallyrep" followed by args.
int parse(std::vector<std::string> args)
{
    // The pass starts at index 1, so a program name has to fill index 0.
    args.insert(args.begin(), "tallyrep");
    static std::vector<std::string> kept; // the settings point into the vector
    kept = std::move(args);
    std::vector<char *> argv;
    for (std::string &arg : kept)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_parse_options(static_cast<int>(kept.size()), argv.data());
}

// Keeps an option not given, "(none)", apart from one given empty: "-o" alone yields "".
std::string text_of(const char *text) { return text ? text : "(none)"; }

struct SettingsCase {
    std::vector<std::string> args;
    int status;
    std::string output;
    bool graphics;
    int split;
};

TEST(OptionPass, SettingsTable)
{
    const std::vector<SettingsCase> cases = {
        {{}, 0, "(none)", false, -1},
        {{"a.rod", "b.rod"}, 0, "(none)", false, -1},
        {{"-s-3"}, 0, "(none)", false, -3},
        {{"-s 12"}, 0, "(none)", false, 12},
        {{"-s+4"}, 0, "(none)", false, 4},
        {{"-s3abc"}, 0, "(none)", false, 3},
        {{"-s5", "-s7"}, 0, "(none)", false, 7},
        {{"-gfoo"}, 0, "(none)", true, -1},
        {{"a.rod", "-g"}, 0, "(none)", true, -1},
        {{"-oout.xrd"}, 0, "out.xrd", false, -1},
        {{"-ofirst.xrd", "-osecond.xrd"}, 0, "second.xrd", false, -1},
        {{"-o"}, 0, "", false, -1},
        {{"-x", "-", "--"}, 0, "(none)", false, -1},
        {{"-s0"}, -1, "(none)", false, 0},
        {{"-s"}, -1, "(none)", false, 0},
        {{"-sx", "-g"}, -1, "(none)", false, 0},
    };
    for (const SettingsCase &c : cases) {
        // The pass does not reset output_file: without this, the empty name from the "-o" row
        // would still be there in the "-x" row.
        run_settings = RunSettings{};
        ::testing::internal::CaptureStderr();
        const int status = parse(c.args);
        ::testing::internal::GetCapturedStderr();
        const std::string shown = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(status, c.status) << shown;
        EXPECT_EQ(text_of(run_settings.output_file), c.output) << shown;
        EXPECT_EQ(run_settings.graphics, c.graphics) << shown;
        EXPECT_EQ(run_settings.split_count, c.split) << shown;
    }
}

TEST(OptionPass, EachPassStartsWithoutSplitOrLog)
{
    run_settings = RunSettings{};
    const std::string log = ::testing::TempDir() + "options_test.log";
    ASSERT_EQ(parse({"-s5", "-l" + log}), 0);
    EXPECT_EQ(text_of(run_settings.log_file), log);
    // No reset in between: the pass itself must clear both values.
    ASSERT_EQ(parse({"a.rod"}), 0);
    EXPECT_EQ(run_settings.split_count, -1);
    EXPECT_EQ(run_settings.log_file, nullptr);
    // The pass created this file when it tried to open it for appending.
    std::remove(log.c_str());
}

} // namespace
