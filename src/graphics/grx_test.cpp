#include "graphics/grx.h"
#include "messages/fatal.h"
#include "outfile/outfile.h"
#include "rod/rod.h"
#include "settings/run_options.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const std::string fixtures = TALLYREP_FIXTURES "/grx/";

std::string generated(const std::string &file, const std::string &service,
                      const std::string &series)
{
    return "(tallyrep) Generation of graphic results \"" + file + "\" for " + service + "/" +
           series + ".\n";
}

std::string open_error(const std::string &file)
{
    return "(qlmgrx) Error : Unable to open the file " + file + ".\n";
}

/// How a test has the graphic results made.
enum class Making {
    in_place,   ///< grx_write_results
    on_thread,  ///< built on a thread of their own
    made_ahead, ///< built on a thread, every file made ahead
};

/// Reads the results file at path, writes its graphic results under base
/// with log as the log file name, made as making says (between making
/// ahead and writing, between() runs), and returns what went to standard
/// error.
std::string write_results(const std::string &path, const std::string &base,
                          const char *log = nullptr, Making making = Making::in_place,
                          const std::function<void()> &between = nullptr)
{
    RodNode *tree = rod_read_file(path.c_str());
    EXPECT_NE(tree, nullptr) << path;
    RunOptions options;
    options.log_file = log;
    ::testing::internal::CaptureStderr();
    if (making == Making::in_place) {
        grx_write_results(tree, base.c_str(), options);
    } else {
        GrxBuild *build = grx_build_start(tree, true);
        if (making == Making::made_ahead)
            while (grx_build_make_ahead(build, base.c_str()) != GRX_AHEAD_DONE) {
            }
        if (between)
            between();
        grx_build_write(build, base.c_str(), options);
    }
    std::fflush(stderr);
    std::string err = ::testing::internal::GetCapturedStderr();
    rod_free(tree);
    return err;
}

TEST(GrxWriteResults, ColumnsComeFromTheFirstTestOfTheSeries)
{
    TempDir dir;
    const std::string base = dir.file("series");
    const std::string err = write_results(fixtures + "series.rod", base);
    EXPECT_EQ(err, generated(base + "_1.grx", "calc", "init"));
    // x: a range and plain values; flag: binary and hexadecimal; c: only its
    // obtained value is numeric, and it is a literal; t: a literal initial
    // value; the Latin-1 name comes out in UTF-8; "none" has no numeric
    // value; level belongs to an environment.  The second test has fewer
    // columns, the third no elements at all.
    EXPECT_EQ(read_file(base + "_1.grx"),
              "ini_x\tmin_x\tmax_x\tobt_x\tini_flag\tmin_flag\tmax_flag\t"
              "obt_flag\tobt_c\tuchar_obt_c\tini_t\tuchar_ini_t\t"
              "ini_\xC3\xA9t\xC3\xA9\tini_level\n"
              "1\t0\t10\t5\t5\t31\t31\t1\t-1\t255\t126\t126\t-7\t12.5\n"
              "2\t7\t7\t8\t3\n"
              "\n");
    EXPECT_FALSE(file_exists(base + "_2.grx"));
}

TEST(GrxWriteResults, SeriesAcrossServicesAreNumberedInTurnAndLogged)
{
    TempDir dir;
    const std::string log = dir.file("run.log");
    write_file(log, "XRD two.xrd\n");
    // Each call counts from 1 again; the second builds its files on a
    // thread of their own, the third makes them ahead too, and they are
    // made, announced and logged the same.
    const std::pair<const char *, Making> runs[] = {
        {"one", Making::in_place}, {"two", Making::on_thread}, {"three", Making::made_ahead}};
    for (const auto &run : runs) {
        const std::string base = dir.file(run.first);
        const std::string err =
            write_results(fixtures + "two_services.rod", base, log.c_str(), run.second);
        EXPECT_EQ(err, generated(base + "_1.grx", "first", "abc") +
                           generated(base + "_2.grx", "first", "s") +
                           generated(base + "_3.grx", "second", "run"));
        // "t (1/2)" is the second iteration of abc_1x, not a series of its
        // own; s and run have fewer tests than their counts.
        EXPECT_EQ(read_file(base + "_1.grx"), "obt_v\n1\n2\n");
        EXPECT_EQ(read_file(base + "_2.grx"), "ini_w\n3\n");
        EXPECT_EQ(read_file(base + "_3.grx"), "min_u\tmax_u\n4\t4\n");
        EXPECT_FALSE(file_exists(base + "_4.grx"));
    }
    std::string logged = "XRD two.xrd\n";
    for (const auto &run : runs)
        for (int n = 1; n <= 3; ++n)
            logged += "GRX " + dir.file(run.first) + "_" + std::to_string(n) + ".grx\n";
    EXPECT_EQ(read_file(log), logged);
}

TEST(GrxWriteResults, LogInAMissingDirectoryLeavesTheFilesWritten)
{
    TempDir dir;
    const std::string base = dir.file("two");
    const std::string log = dir.file("missing/run.log");
    const std::string err = write_results(fixtures + "two_services.rod", base, log.c_str());
    EXPECT_EQ(err, generated(base + "_1.grx", "first", "abc") + open_error(log) +
                       generated(base + "_2.grx", "first", "s") + open_error(log) +
                       generated(base + "_3.grx", "second", "run") + open_error(log));
    EXPECT_EQ(read_file(base + "_1.grx"), "obt_v\n1\n2\n");
    EXPECT_EQ(read_file(base + "_3.grx"), "min_u\tmax_u\n4\t4\n");
}

/// The names in directory dir holding ".tmp".
std::vector<std::string> temporary_files(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d))
            if (std::string(entry->d_name).find(".tmp") != std::string::npos)
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

TEST(GrxWriteResults, AFileThatCannotBeCreatedEndsTheCall)
{
    // The directory is there from the start, or appears once every file is
    // made ahead: either way the same is told and left.
    const struct {
        Making making;
        bool directory_later;
    } cases[] = {
        {Making::in_place, false}, {Making::made_ahead, false}, {Making::made_ahead, true}};
    for (const auto &c : cases) {
        TempDir dir;
        const std::string base = dir.file("two");
        const auto make_directory = [&] { ASSERT_EQ(mkdir((base + "_2.grx").c_str(), 0755), 0); };
        if (!c.directory_later)
            make_directory();
        const std::string log = dir.file("run.log");
        const std::string err =
            write_results(fixtures + "two_services.rod", base, log.c_str(), c.making,
                          c.directory_later ? std::function<void()>(make_directory) : nullptr);
        EXPECT_EQ(err, generated(base + "_1.grx", "first", "abc") + open_error(base + "_2.grx"));
        EXPECT_EQ(read_file(base + "_1.grx"), "obt_v\n1\n2\n");
        EXPECT_FALSE(file_exists(base + "_3.grx"));
        EXPECT_EQ(read_file(log), "GRX " + base + "_1.grx\n");
        EXPECT_EQ(temporary_files(dir.file("")), std::vector<std::string>());
    }
}

TEST(GrxWriteResults, AFirstWordOfAnyLengthIsKeptWhole)
{
    TempDir dir;
    const std::string word(800, 'w');
    write_file(dir.file("long.rod"), "KORVA Valdora ROD: 1.1.0\nNS svc\nNT " + word +
                                         "_1tail (1/2)\n"
                                         "NB e\nNV v\nIN 1\nNT " +
                                         word + "_1tail (2/2)\nNB e\nNV v\nIN 2\n");
    const std::string base = dir.file("long");
    EXPECT_EQ(write_results(dir.file("long.rod"), base), generated(base + "_1.grx", "svc", word));
    EXPECT_EQ(read_file(base + "_1.grx"), "ini_v\n1\n2\n");
}

TEST(GrxWriteResults, NothingWithoutATreeOrABaseName)
{
    RodNode *tree = rod_read_file((fixtures + "series.rod").c_str());
    ASSERT_NE(tree, nullptr);
    ::testing::internal::CaptureStderr();
    grx_write_results(nullptr, "unused", RunOptions());
    grx_write_results(tree, nullptr, RunOptions());
    std::fflush(stderr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(file_exists("unused_1.grx"));
    rod_free(tree);
}

TEST(GrxBuildDeathTest, OnlyTheThreadThatStartedABuildMakesAheadAndWrites)
{
    TempDir dir;
    const std::string base = dir.file("series");
    RodNode *tree = rod_read_file((fixtures + "series.rod").c_str());
    ASSERT_NE(tree, nullptr);
    // Each from a thread other than the one that started the build.
    const std::pair<std::string, void (*)(GrxBuild *, const char *)> calls[] = {
        {"grx_build_make_ahead",
         [](GrxBuild *build, const char *name) { grx_build_make_ahead(build, name); }},
        {"grx_build_write",
         [](GrxBuild *build, const char *name) { grx_build_write(build, name, RunOptions()); }},
    };
    for (const auto &call : calls)
        EXPECT_EXIT(
            {
                GrxBuild *build = grx_build_start(tree, false);
                std::thread(call.second, build, base.c_str()).join();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(INTERNAL_EXIT_STATUS),
            "INTERNAL ERROR: " + call.first + " called off the thread that owns its state\n")
            << call.first;
    EXPECT_FALSE(file_exists(base + "_1.grx"));
    rod_free(tree);
}

/// Seconds a test process of the graphics thread is given before its
/// alarm ends it: a build handed to no thread is never done.
constexpr unsigned graphics_deadline = 20;

TEST(GrxBuildDeathTest, TheGraphicsThreadStartsOnceAndServesEveryBuildAfterAndAForkedChild)
{
    TempDir dir;
    const std::string serial = dir.file("serial");
    write_results(fixtures + "series.rod", serial);
    ASSERT_TRUE(file_exists(serial + "_1.grx"));
    // In a process of its own, ended by the alarm if it hangs: a build,
    // a second one after it, then one in a child forked while the thread
    // waits.  Each exit status bit is a fault: 1 files unlike those built
    // serially, 2 a thread started for the second build, 4 none for the
    // first, 8 the child's build.
    EXPECT_EXIT(
        {
            alarm(graphics_deadline);
            int faults = 0;
            RodNode *tree = rod_read_file((fixtures + "series.rod").c_str());
            const auto build = [&](const std::string &name) {
                const int before = outfile_threads_left;
                const std::string base = dir.file(name);
                grx_build_write(grx_build_start(tree, true), base.c_str(), RunOptions());
                for (int n = 1; file_exists(serial + "_" + std::to_string(n) + ".grx"); ++n)
                    if (read_file(base + "_" + std::to_string(n) + ".grx") !=
                        read_file(serial + "_" + std::to_string(n) + ".grx"))
                        faults |= 1;
                return before - outfile_threads_left;
            };
            outfile_threads_left = 100;
            if (build("first") != 1)
                faults |= 4;
            if (build("second") != 0)
                faults |= 2;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer cannot start threads in a child forked
            // from a process that has some.
            std::_Exit(faults);
#endif
            const pid_t child = fork();
            if (child == 0) {
                alarm(graphics_deadline);
                faults = 0;
                std::_Exit(build("child") == 1 && faults == 0 ? 0 : 1);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                faults |= 8;
            std::error_code ignored;
            std::filesystem::remove_all(dir.path(), ignored);
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
