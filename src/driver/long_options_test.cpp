/*
 * Runs made-up command lines through the long option parser and its warnings, and compares flags,
 * file name and warning text. The parse helper does both steps for every test and captures
 * standard error around the second. The expected warnings are the untranslated English texts.
 */
#include "driver/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// What the long option pass made of a command line.
struct Parsed {
    LongOptions options;
    // Compare this copy, not options.junit_file, which points into the argument strings local to
    // parse.
    std::string junit_file; ///< "(none)" when not given
    std::string warnings;
};

Parsed parse(std::vector<std::string> args)
{
    // The parser skips argv[0], so a program name has to stand there. It is inserted before the
    // pointers are taken, as a later change to args could invalidate them.
    args.insert(args.begin(), "tallyrep");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Parsed parsed;
    // The count leaves out the closing null pointer of argv.
    run_parse_long_options(static_cast<int>(args.size()), argv.data(), &parsed.options);
    ::testing::internal::CaptureStderr();
    run_warn_ignored_long_options(parsed.options);
    parsed.warnings = ::testing::internal::GetCapturedStderr();
    parsed.junit_file = parsed.options.junit_file ? parsed.options.junit_file : "(none)";
    return parsed;
}

struct FlagCase {
    std::vector<std::string> args;
    bool LongOptions::*flag;
};

// Checks all six flags for each case, expecting true only where the member pointer equals the
// case's own. A new flag belongs in both lists below.
TEST(LongOptions, EachNameSetsItsOwnFlagOnly)
{
    const std::vector<FlagCase> cases = {
        {{"--help"}, &LongOptions::help},
        {{"--version"}, &LongOptions::version},
        {{"--junit"}, &LongOptions::junit},
        {{"a.rod", "--summary"}, &LongOptions::summary},
        {{"--fail-if-failed", "-g"}, &LongOptions::fail_if_failed},
        {{"--html"}, &LongOptions::html},
    };
    const bool LongOptions::*all[] = {&LongOptions::help,           &LongOptions::version,
                                      &LongOptions::junit,          &LongOptions::summary,
                                      &LongOptions::fail_if_failed, &LongOptions::html};
    for (const FlagCase &c : cases) {
        const Parsed parsed = parse(c.args);
        for (const bool LongOptions::*flag : all)
            EXPECT_EQ(parsed.options.*flag, flag == c.flag) << c.args[0];
        EXPECT_EQ(parsed.junit_file, "(none)");
        EXPECT_EQ(parsed.warnings, "") << c.args[0];
    }
}

// Covers a value that itself holds an equals sign, and a repeated option, where the last value
// wins. The plain --junit flag is set only by the form without a value.
TEST(LongOptions, JunitFileIsTheTextAfterTheEqualsSign)
{
    const Parsed one = parse({"--junit=out/run.xml"});
    EXPECT_EQ(one.junit_file, "out/run.xml");
    EXPECT_FALSE(one.options.junit);
    const Parsed both = parse({"--junit", "--junit=a=b.xml", "--junit=last.xml"});
    EXPECT_TRUE(both.options.junit);
    EXPECT_EQ(both.junit_file, "last.xml");
    EXPECT_EQ(both.warnings, "");
}

struct WarningCase {
    std::vector<std::string> args;
    std::string warnings;
};

// Near misses in spelling, case and length are all unknown. "--y=1" is reported as unknown too,
// not as taking no value, because the name is looked up first.
TEST(LongOptions, WhatIsNotUnderstoodIsNamedAndIgnored)
{
    const std::vector<WarningCase> cases = {
        {{"--junti"}, "tallyrep: unknown option '--junti' ignored\n"},
        {{"--"}, "tallyrep: unknown option '--' ignored\n"},
        {{"--JUNIT"}, "tallyrep: unknown option '--JUNIT' ignored\n"},
        {{"--jun"}, "tallyrep: unknown option '--jun' ignored\n"},
        {{"--summary=yes"}, "tallyrep: option '--summary=yes' takes no value; ignored\n"},
        {{"--junit="}, "tallyrep: option '--junit=' needs a file name; ignored\n"},
        {{"--x", "a.rod", "--y=1"},
         "tallyrep: unknown option '--x' ignored\ntallyrep: unknown option '--y=1' ignored\n"},
        // The report options and lone dashes are not this pass's business.
        {{"-x", "-", "-junit", "-s0"}, ""},
    };
    for (const WarningCase &c : cases) {
        const Parsed parsed = parse(c.args);
        EXPECT_EQ(parsed.warnings, c.warnings) << c.args[0];
        // A rejected argument must leave no trace in the options: "--summary=yes" does not turn
        // summary on, and "--junit=" sets neither the flag nor a file.
        EXPECT_FALSE(parsed.options.summary || parsed.options.junit || parsed.options.help)
            << c.args[0];
        EXPECT_EQ(parsed.junit_file, "(none)") << c.args[0];
    }
}

} // namespace
