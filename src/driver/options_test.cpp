/*
 * Puts command lines through the option pass and compares the record, the check's status, the
 * diagnostics and the log files made with expected values. read_line runs the pass alone; parse
 * adds the check and leaves the record in the shared parsed, so a test reads parsed after its own
 * call of parse. The thread and job tests change environment variables of the whole process and
 * put them back at the end.
 */
#include "driver/options.h"
#include "outfile/outfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

/// The option pass over "tallyrep" followed by args; the record points
/// into the arguments, which are kept until the next call.
RunCommandLine read_line(std::vector<std::string> args)
{
    args.insert(args.begin(), "tallyrep");
    // The record holds plain char pointers into these strings, so they must outlive the return;
    // the next call replaces them and leaves the pointers of an earlier record dangling.
    static std::vector<std::string> kept;
    kept = std::move(args);
    std::vector<char *> argv;
    for (std::string &arg : kept)
        argv.push_back(arg.data());
    // The closing null is not counted in argc: for one argument argv has three entries and argc is
    // 2.
    argv.push_back(nullptr);
    return run_read_command_line(static_cast<int>(kept.size()), argv.data());
}

/// The record of the last parse.
RunOptions parsed;

/// Reads args as the tool does, then checks them: the check's status.
int parse(std::vector<std::string> args)
{
    const RunCommandLine line = read_line(std::move(args));
    // Copied before the check, so that a refused line still leaves its record to compare, as the
    // "-s0" row does with its split of 0.
    parsed = line.options;
    return run_check_options(line);
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Keeps an option not given (null) apart from one given with nothing after it: a bare "-o" must
// yield an empty name, not "(none)".
std::string text_of(const char *text) { return text ? text : "(none)"; }

// One command line without the program name, the status the check must return, and the fields
// expected in parsed; a split of -1 means that no -s was given.
struct SettingsCase {
    std::vector<std::string> args;
    int status;
    std::string output;
    bool graphics;
    int split;
};

TEST(OptionPass, SettingsTable)
{
    // A split value is read as far as it is a number: "-s3abc" gives 3, while "-sx" gives 0, which
    // the check then refuses with -1.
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
        // The whole line is read before anything is checked.
        {{"-sx", "-g"}, -1, "(none)", true, 0},
    };
    for (const SettingsCase &c : cases) {
        ::testing::internal::CaptureStderr();
        const int status = parse(c.args);
        ::testing::internal::GetCapturedStderr();
        const std::string shown = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(status, c.status) << shown;
        EXPECT_EQ(text_of(parsed.output_file), c.output) << shown;
        EXPECT_EQ(parsed.graphics, c.graphics) << shown;
        EXPECT_EQ(parsed.split_count, c.split) << shown;
    }
}

TEST(OptionPass, EachPassStartsWithoutSplitOrLog)
{
    const std::string log = ::testing::TempDir() + "options_test.log";
    ASSERT_EQ(parse({"-s5", "-l" + log}), 0);
    EXPECT_EQ(text_of(parsed.log_file), log);
    // Neither option is on this second line, so a value carried over from the line before would
    // show up here.
    ASSERT_EQ(parse({"a.rod"}), 0);
    EXPECT_EQ(parsed.split_count, -1);
    EXPECT_EQ(parsed.log_file, nullptr);
    std::remove(log.c_str());
}

TEST(OptionPass, LogIsMadeByTheCheckInOrderNeverByTheReading)
{
    const std::string first = ::testing::TempDir() + "options_test_first.log";
    const std::string second = ::testing::TempDir() + "options_test_second.log";
    // Files left by an interrupted run would upset the existence checks below; removing a missing
    // file merely fails, and the result is ignored.
    std::remove(first.c_str());
    std::remove(second.c_str());
    // --help answers with nothing made, whatever else the line holds.
    const RunCommandLine help = read_line({"--help", "-l" + first, "--bogus"});
    EXPECT_TRUE(help.options.help);
    EXPECT_EQ(help.bad_long.size(), 1u);
    EXPECT_FALSE(exists(first));
    // Checked in order: the log before the bad value is made, the one
    // after it is not.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parse({"-l" + first, "-s0", "-l" + second}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "0: bad value for the option \"-s\".\n");
    EXPECT_TRUE(exists(first));
    EXPECT_FALSE(exists(second));
    std::remove(first.c_str());
}

// Serves the TALLYREP_JOBS test too, where threads holds the expected job count.
struct ThreadsCase {
    const char *value; ///< TALLYREP_THREADS
    unsigned threads;  ///< 0: as without the variable
};

TEST(OptionPass, ThreadsComeFromTheEnvironmentOrTheMachine)
{
    const char *saved = std::getenv("TALLYREP_THREADS");
    // A copy is needed because changing the environment may invalidate what getenv returned; from
    // here on saved tells just whether the variable was set.
    const std::string kept = saved ? saved : "";
    unsetenv("TALLYREP_THREADS");
    // Taken with the variable unset, this is the fallback that the rows with 0 are compared with.
    const unsigned machine = outfile_thread_count();
    EXPECT_GE(machine, 1u);
    // Large values are cut to 256, so "100000" gives 256; a leading space is accepted, but
    // trailing text as in "4x" makes the whole value count as absent.
    const ThreadsCase cases[] = {
        {"1", 1},  {"3", 3},  {"256", 256}, {"100000", 256}, {"0", 0},
        {"-2", 0}, {"4x", 0}, {"", 0},      {" 2", 2},
    };
    for (const ThreadsCase &c : cases) {
        setenv("TALLYREP_THREADS", c.value, 1);
        EXPECT_EQ(outfile_thread_count(), c.threads ? c.threads : machine) << c.value;
        EXPECT_EQ(read_line({"a.rod"}).options.threads, c.threads ? c.threads : machine) << c.value;
    }
    if (saved)
        setenv("TALLYREP_THREADS", kept.c_str(), 1);
    else
        unsetenv("TALLYREP_THREADS");
}

TEST(OptionPass, JobsComeFromTheOptionTheEnvironmentOrTheCores)
{
    const char *saved = std::getenv("TALLYREP_JOBS");
    const std::string kept = saved ? saved : "";
    unsetenv("TALLYREP_JOBS");
    const unsigned cores = run_job_count();
    EXPECT_GE(cores, 1u);
    const ThreadsCase cases[] = {
        {"1", 1}, {"5", 5}, {"100000", 256}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"", 0},
    };
    for (const ThreadsCase &c : cases) {
        setenv("TALLYREP_JOBS", c.value, 1);
        EXPECT_EQ(read_line({"a.rod"}).options.jobs, c.threads ? c.threads : cores) << c.value;
        // The option wins over the variable.
        EXPECT_EQ(read_line({"--jobs=3", "a.rod"}).options.jobs, 3u) << c.value;
    }
    // Must come before the fork: the variable is consulted before the address space cap, so the
    // last row's value must not reach the child.
    unsetenv("TALLYREP_JOBS");
    // Under a capped address space one file at a time, unless asked for
    // more; the cap is set in a child, which says what it found.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        // Lowers the soft limit to 8 GiB (8 times 2^30 bytes) and leaves the hard limit as it was.
        limit.rlim_cur = 8ull << 30;
        setrlimit(RLIMIT_AS, &limit);
        const bool one = run_job_count() == 1 && read_line({"a.rod"}).options.jobs == 1 &&
                         read_line({"--jobs=6", "a.rod"}).options.jobs == 6;
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent; the status alone carries the verdict, 0 for success.
        _exit(one ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // No else branch is needed, since the variable is already unset at this point.
    if (saved)
        setenv("TALLYREP_JOBS", kept.c_str(), 1);
}

} // namespace
