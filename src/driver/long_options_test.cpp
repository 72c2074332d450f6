/*
 * Checks how long options are read from a command line and what is said of the bad ones. Most
 * tests go through parse, which runs the real option pass over a made-up command line and then
 * captures the report on the arguments that pass set aside, so that reading and reporting are
 * checked together. The last test calls the search for the option meant directly, without a
 * command line.
 */
#include "driver/long_options.h"

#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// What the option pass made of a command line's long options.
struct Parsed {
    // Text options such as output_file point into parse's own arguments, which end with that call;
    // read only flags and numbers from here.
    RunOptions options;
    std::string junit_file; ///< "(none)" when not given
    std::string messages;   ///< what run_report_bad_long_options wrote
    bool bad = false;       ///< what it returned
};

Parsed parse(std::vector<std::string> args)
{
    // The option pass starts at index 1, so the first argument under test needs a program name
    // before it.
    args.insert(args.begin(), "tallyrep");
    std::vector<char *> argv;
    // Pointers are taken only after the insert, which may move the strings; args must not change
    // from here on.
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Parsed parsed;
    const RunCommandLine line = run_read_command_line(static_cast<int>(args.size()), argv.data());
    parsed.options = line.options;
    ::testing::internal::CaptureStderr();
    parsed.bad = run_report_bad_long_options(line.bad_long);
    parsed.messages = ::testing::internal::GetCapturedStderr();
    // Copied while args still lives. The "(none)" tells an option never given from one stored with
    // an empty name.
    parsed.junit_file = parsed.options.junit_file ? parsed.options.junit_file : "(none)";
    return parsed;
}

struct FlagCase {
    std::vector<std::string> args;
    // A pointer to member, so that one loop can compare every flag with the one expected.
    bool RunOptions::*flag;
};

TEST(LongOptions, EachNameSetsItsOwnFlagOnly)
{
    const std::vector<FlagCase> cases = {
        {{"--help"}, &RunOptions::help},
        {{"--version"}, &RunOptions::version},
        {{"--junit"}, &RunOptions::junit},
        {{"a.rod", "--summary"}, &RunOptions::summary},
        {{"--fail-if-failed", "-g"}, &RunOptions::fail_if_failed},
        {{"--html"}, &RunOptions::html},
    };
    const bool RunOptions::*all[] = {&RunOptions::help,           &RunOptions::version,
                                     &RunOptions::junit,          &RunOptions::summary,
                                     &RunOptions::fail_if_failed, &RunOptions::html};
    for (const FlagCase &c : cases) {
        const Parsed parsed = parse(c.args);
        // For --html the right side is true at html alone, so a flag set by mistake fails as
        // surely as one left unset.
        for (const bool RunOptions::*flag : all)
            EXPECT_EQ(parsed.options.*flag, flag == c.flag) << c.args[0];
        EXPECT_EQ(parsed.junit_file, "(none)");
        EXPECT_EQ(parsed.messages, "") << c.args[0];
        EXPECT_FALSE(parsed.bad) << c.args[0];
    }
}

TEST(LongOptions, JunitFileIsTheTextAfterTheEqualsSign)
{
    const Parsed one = parse({"--junit=out/run.xml"});
    EXPECT_EQ(one.junit_file, "out/run.xml");
    EXPECT_FALSE(one.options.junit);
    // The later file name replaces the earlier one, while the plain --junit keeps its own flag.
    const Parsed both = parse({"--junit", "--junit=a=b.xml", "--junit=last.xml"});
    EXPECT_TRUE(both.options.junit);
    EXPECT_EQ(both.junit_file, "last.xml");
    EXPECT_EQ(both.messages, "");
    EXPECT_FALSE(both.bad);
}

// The messages are the whole expected error output, one line for each bad argument in command line
// order.
struct BadCase {
    std::vector<std::string> args;
    std::string messages;
};

TEST(LongOptions, WhatIsNotUnderstoodIsNamedWithTheOptionMeant)
{
    const std::vector<BadCase> cases = {
        {{"--fail-if-faild"},
         "tallyrep: unknown option '--fail-if-faild'; did you mean --fail-if-failed?\n"},
        {{"--junti"}, "tallyrep: unknown option '--junti'; did you mean --junit?\n"},
        {{"--JUNIT"}, "tallyrep: unknown option '--JUNIT'; did you mean --junit?\n"},
        {{"--jun"}, "tallyrep: unknown option '--jun'; did you mean --junit?\n"},
        {{"--sumary=1"}, "tallyrep: unknown option '--sumary=1'; did you mean --summary?\n"},
        {{"--"}, "tallyrep: unknown option '--'\n"},
        {{"--coverage"}, "tallyrep: unknown option '--coverage'\n"},
        {{"--summary=yes"}, "tallyrep: option '--summary=yes' takes no value\n"},
        {{"--junit="}, "tallyrep: option '--junit=' needs a file name\n"},
        {{"--x", "a.rod", "--y=1"},
         "tallyrep: unknown option '--x'\ntallyrep: unknown option '--y=1'\n"},
    };
    for (const BadCase &c : cases) {
        const Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.messages, c.messages) << c.args[0];
        EXPECT_TRUE(parsed.bad) << c.args[0];
        // A refused argument leaves no trace: --summary=yes does not turn the summary on, and
        // --junit= stores no file.
        EXPECT_FALSE(parsed.options.summary || parsed.options.junit || parsed.options.help)
            << c.args[0];
        EXPECT_EQ(parsed.junit_file, "(none)") << c.args[0];
    }
    // The report options and lone dashes are not this pass's business.
    const Parsed single = parse({"-x", "-", "-junit", "-s0", "-fail-if-faild"});
    // With one dash only the first letter counts, so -junit is an unknown j and passes silently;
    // -s0 is left to run_check_options.
    EXPECT_EQ(single.messages, "");
    EXPECT_FALSE(single.bad);
}

struct MeantCase {
    const char *arg;
    const char *meant; ///< null: nothing is close enough, or two are
};

TEST(LongOptions, OptionMeantIsTheOneCloseKnownName)
{
    const MeantCase cases[] = {
        {"--hepl", "help"},       // two neighbours swapped
        {"--verison", "version"}, // the same
        {"--htlm=x", "html"},     // the value does not count
        {"--fail-if-fialed", "fail-if-failed"},
        {"--failiffailed", "fail-if-failed"}, // two characters left out
        {"--summery", "summary"},
        {"--Html", "html"},
        {"--ver", "version"}, // a beginning
        {"--h", nullptr},     // the beginning of help and of html
        {"--hemp", "help"},   // one from help, two from html
        {"--xyz", nullptr},
        {"--", nullptr},
        {"--junitxml", nullptr}, // three more than junit
    };
    for (const MeantCase &c : cases) {
        const char *meant = run_long_option_meant(c.arg);
        // EXPECT_STREQ takes two nulls as equal and null against text as a failure, so the null
        // cases need no branch.
        EXPECT_STREQ(meant, c.meant) << c.arg;
    }
}

} // namespace
