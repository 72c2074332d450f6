// The tests of a service built on however many builder threads could be
// started: the report's thread never waits for a job no builder takes, and
// what it writes is the serial run's.

#include "report/test_builds.h"

#include "messages/fatal.h"
#include "outfile/outfile.h"
#include "report/test_section.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using report_test::Capture;
using report_test::FixtureTree;
using report_test::start_writer;

/// Seconds a build may take before it counts as waiting for ever.
constexpr unsigned build_deadline = 20;

/// Builder threads asked for, more than each case can start.
constexpr unsigned builders_asked = 4;

/// One service of tests enough for many jobs of each builder.
std::string many_tests()
{
    std::string records = "NS service\n";
    for (int t = 0; t < 300; ++t) {
        records += "NT t" + std::to_string(t) + "\nNB b\n";
        for (int v = 0; v < 12; ++v)
            records += "NV v" + std::to_string(v) + "\nVA 1\nV1 " + (t % 7 ? "1" : "2") +
                       "\nRV " + (t % 7 ? "CORRECT" : "INCORRECT") + "\n";
        records += "VI 0\nRT CORRECT\n";
    }
    return records;
}

/// The tests of service written by the builders (or serially, with none).
std::string written_tests(const RodNode *service)
{
    Capture out;
    start_writer(3, 1);
    XrdTestBuilds *builds = xrd_test_builds(service);
    for (const RodNode *test = rod_tests(service); test; test = rod_next(test))
        xrd_test_builds_write(builds, out.stream, test);
    xrd_builders_stop();
    xml_end_module();
    return out.text();
}

TEST(TestBuildsDeathTest, AnyNumberOfBuildersThatCouldBeHadWritesTheSerialBytes)
{
    TempDir dir;
    const FixtureTree tree(dir, many_tests());
    ASSERT_NE(tree.root, nullptr);
    const RodNode *service = tree.service(0);
    const std::string serial = written_tests(service);
    ASSERT_NE(serial.find("t299"), std::string::npos);
    for (int threads : {0, 1, 2, 3}) {
        // Each in a process of its own, ended by the alarm if it hangs.
        EXPECT_EXIT(
            {
                alarm(build_deadline);
                outfile_threads_left = threads;
                xrd_builders_start(builders_asked);
                std::_Exit(written_tests(service) == serial ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << threads << " builder threads";
    }
}

TEST(TestBuildsDeathTest, BuildersStartOnceAndServeEveryReportAfterAndAForkedChild)
{
    TempDir dir;
    const FixtureTree tree(dir, many_tests());
    ASSERT_NE(tree.root, nullptr);
    const RodNode *service = tree.service(0);
    const std::string serial = written_tests(service);
    // In a process of its own, ended by the alarm if it hangs: reports
    // asking for as many builders, fewer and more again, then one in a
    // child process forked while the builders wait.  Each exit status
    // bit is a fault: 1 bytes unlike the serial run's, 2 a thread started
    // for builders already there, 4 none started for more asked, 8 the
    // child's report.
    EXPECT_EXIT(
        {
            alarm(build_deadline);
            int faults = 0;
            const auto report = [&](unsigned threads) {
                const int before = outfile_threads_left;
                xrd_builders_start(threads);
                if (written_tests(service) != serial)
                    faults |= 1;
                return before - outfile_threads_left;
            };
            outfile_threads_left = 100;
            if (report(3) != 3)
                faults |= 4;
            if (report(3) != 0 || report(2) != 0)
                faults |= 2;
            if (report(4) != 1)
                faults |= 4;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer cannot start threads in a child forked
            // from a process that has some.
            std::_Exit(faults);
#endif
            const pid_t child = fork();
            if (child == 0) {
                alarm(build_deadline);
                std::_Exit(report(4) == 4 ? 0 : 1);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                faults |= 8;
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

/// What the internal error path says when name runs off its owner's thread.
std::string off_thread_error(const char *name)
{
    return std::string("INTERNAL ERROR: ") + name + " called off the thread that owns its state\n";
}

TEST(TestBuildsDeathTest, OnlyTheReportsThreadHandsOutWritesAndStopsTheBuilds)
{
    TempDir dir;
    const FixtureTree tree(dir, many_tests());
    ASSERT_NE(tree.root, nullptr);
    const RodNode *service = tree.service(0);
    // Each a call from a thread other than the one that started the
    // builders.
    const std::pair<const char *, void (*)(const RodNode *)> calls[] = {
        {"xrd_test_builds",
         [](const RodNode *first) { std::thread([first] { xrd_test_builds(first); }).join(); }},
        {"xrd_test_builds_write",
         [](const RodNode *first) {
             XrdTestBuilds *builds = xrd_test_builds(first);
             Capture out;
             std::thread([&] {
                 xrd_test_builds_write(builds, out.stream, rod_tests(first));
             }).join();
         }},
        {"xrd_builders_stop", [](const RodNode *) { std::thread(xrd_builders_stop).join(); }},
    };
    for (const auto &call : calls) {
        // Each in a process of its own, ended by the alarm if it hangs.
        EXPECT_EXIT(
            {
                alarm(build_deadline);
                start_writer(3, 1);
                xrd_builders_start(builders_asked);
                call.second(service);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(INTERNAL_EXIT_STATUS), off_thread_error(call.first))
            << call.first;
    }
}

} // namespace
