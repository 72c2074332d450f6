// The tests of a service are built on several threads when there are
// several: whatever the thread count, every byte the tool writes (report,
// split report files, graphic results, log, messages) is the serial run's.

#include "sanitizers.h"
#include "report_support.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using report_test::fixture_path;

/// Everything one run left: its result and every file of its directory.
struct RunOutput {
    ToolResult result;
    std::map<std::string, std::string> files;
};

/// Every regular file of dir by name, with its bytes.
std::map<std::string, std::string> files_of(const TempDir &dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

/// Runs the tool on rod (as a.rod) in dir, emptied first, with threads
/// building threads.
RunOutput run_in(const TempDir &dir, const std::string &rod, std::vector<std::string> args,
                 const std::string &threads)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        fs::remove_all(entry.path());
    write_file(dir.file("a.rod"), rod);
    args.push_back("a.rod");
    RunOutput run;
    // Threads for a results file of any size: the fixtures are small.
    run.result =
        run_tool(args, {{"TALLYREP_THREADS", threads}, {"TALLYREP_THREADED_BYTES", "0"}}, dir.path());
    run.files = files_of(dir);
    return run;
}

/// Compares a serial run with runs on several threads, file by file.
void expect_same_bytes(const std::string &what, const std::string &rod,
                       const std::vector<std::string> &args)
{
    TempDir dir;
    const RunOutput serial = run_in(dir, rod, args, "1");
    ASSERT_FALSE(serial.files.empty()) << what;
    for (const char *threads : {"2", "7"}) {
        const RunOutput parallel = run_in(dir, rod, args, threads);
        EXPECT_EQ(parallel.result.status, serial.result.status) << what << ", threads " << threads;
        EXPECT_EQ(parallel.result.out, serial.result.out) << what << ", threads " << threads;
        EXPECT_EQ(parallel.result.err, serial.result.err) << what << ", threads " << threads;
        ASSERT_EQ(parallel.files.size(), serial.files.size()) << what << ", threads " << threads;
        for (const auto &[name, bytes] : serial.files) {
            const auto found = parallel.files.find(name);
            ASSERT_NE(found, parallel.files.end()) << what << ": " << name;
            // Not EXPECT_EQ on the texts: a report runs to megabytes.
            EXPECT_TRUE(found->second == bytes)
                << what << ", threads " << threads << ": " << name << " differs";
        }
    }
}

/// A results file with many services of many tests: passed and failed
/// variables, stubs with calls, environments, notes, requirements, coverage
/// lines, a series, a service continued by name and one test too large to
/// be built apart.
std::string generated_results()
{
    std::string rod =
        "KORVA Valdora ROD: 1.1.0\nMO gen\nPT tests/gen.ptu\nFO C\n"
        "FX  1 src/gen.c\nCO generated\nKL statements\t90%\n";
    unsigned seed = 7;
    const auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int s = 0; s < 8; ++s) {
        rod +=
            "FP7 1 " + std::to_string(10 + s) + "\nNS service_" + std::to_string(s) + "\nTS unit\n";
        if (s % 3 == 0)
            rod += "RQ SRV_" + std::to_string(s) + "\n";
        const int tests = 10 + static_cast<int>(next(30));
        for (int t = 0; t < tests; ++t) {
            rod += "FP6 1 " + std::to_string(100 + t) + "\n";
            if (t >= 3 && t < 6)
                rod += "NT run (" + std::to_string(t - 2) + "/3)\n";
            else
                rod += "NT test_" + std::to_string(t) + "\n";
            rod += "FT Nominal\nCO case " + std::to_string(t) + " <&>\n";
            for (int e = 0; e < 1 + static_cast<int>(next(3)); ++e) {
                rod += "FP4 1 " + std::to_string(200 + e) + "\nNB block" + std::to_string(e) + "\n";
                if (next(4) == 0)
                    rod += "EN env\nNV g\nVA 1\nV1 1\nRV CORRECT\n";
                for (int v = 0; v < 2 + static_cast<int>(next(12)); ++v) {
                    const bool bad = next(25) == 0;
                    rod += "FP2 1 " + std::to_string(300 + v) + "\nNV out.f[" + std::to_string(v) +
                           "]\nIN " + std::to_string(v) + "\nVA \"x\\101\"\nV1 " +
                           (bad ? "\"y\"" : "\"x\\101\"") + "\nV2 =\n" +
                           (bad ? "RV INCORRECT\n" : "RV CORRECT\n");
                }
                if (next(3) == 0)
                    rod +=
                        "MN stub\nVA 1\nV1 1\nRV CORRECT\nMC call 1\nMP p\nVA 2\nV1 2\nRV "
                        "CORRECT\n";
            }
            rod += "VI 0\nRT CORRECT\nDT 0.01\n";
            if (next(5) == 0)
                rod += "KL branches\t" + std::to_string(next(100)) + "%\n";
        }
    }
    // The first service again, with more tests.
    rod += "NS service_0\nNT continued\nNB b\nNV v\nVA 1\nV1 2\nRV INCORRECT\nVI 1\nRT INCORRECT\n";
    rod += "FP7 1 99\nNS large\nNT huge\nNB b\n";
    for (int v = 0; v < 40000; ++v)
        rod += "NV v" + std::to_string(v) + "\nVA 1\nV1 1\nRV CORRECT\n";
    rod += "VI 0\nRT CORRECT\nNT after_huge\nNB b\nNV v\nVA 1\nV1 1\nRV CORRECT\n";
    return rod;
}

TEST(ParallelBuild, EveryFixtureGivesTheSerialBytes)
{
    namespace fs = std::filesystem;
    int files = 0;
    for (const char *dir : {"flow", "grx", "report", "rod", "sections"}) {
        for (const fs::directory_entry &entry : fs::directory_iterator(fixture_path(dir, ""))) {
            if (entry.path().extension() != ".rod")
                continue;
            ++files;
            const std::string rod = read_file(entry.path().string());
            const std::string what = std::string(dir) + "/" + entry.path().filename().string();
            expect_same_bytes(what, rod, {"-lrun.log"});
            expect_same_bytes(what + " split", rod, {"-s2", "-g", "-lrun.log"});
        }
    }
    EXPECT_GT(files, 10);
}

TEST(ParallelBuild, GeneratedFileGivesTheSerialBytes)
{
    const std::string rod = generated_results();
    expect_same_bytes("generated", rod, {"-lrun.log"});
    expect_same_bytes("generated split", rod, {"-s7", "-g", "-lrun.log"});
}

/// A service whose name leaves room in a file name for split files 0 to
/// 9 only, with more tests than ten split files of seven hold; one whose
/// name leaves room for none; and a service after them.
std::string services_with_long_names()
{
    // "a_" name "_" k ".xrd.tmp": 255 bytes with a one-digit k.
    const std::string room_for_nine(243, 'n');
    const std::string room_for_none(250, 'm');
    std::string rod = "KORVA Valdora ROD: 1.1.0\nMO gen\nFO C\n";
    for (const std::string &name : {room_for_nine, room_for_none, std::string("after")}) {
        rod += "NS " + name + "\n";
        for (int t = 0; t < 80; ++t)
            rod += "NT t" + std::to_string(t) + "\nNB b\nNV v\nVA 1\nV1 " + (t % 9 ? "1" : "2") +
                   "\nRV " + (t % 9 ? "CORRECT" : "INCORRECT") + "\nVI 0\nRT CORRECT\n";
    }
    return rod;
}

TEST(ParallelBuild, SplitFilesThatCannotBeMadeGiveTheSerialBytes)
{
    // The first service stops at its eleventh split file, the tests built
    // for the rest of it passed over; the second cannot make its first and
    // stays open, so that the tests after it stand a level deeper than
    // they were built at; the last service goes on.
    const std::string rod = services_with_long_names();
    TempDir probe;
    const RunOutput serial = run_in(probe, rod, {"-s7"}, "1");
    const std::string nine = "a_" + std::string(243, 'n') + "_";
    EXPECT_EQ(serial.files.count(nine + "9.xrd"), 1u);
    EXPECT_EQ(serial.files.count(nine + "10.xrd"), 0u);
    EXPECT_EQ(serial.files.count("a_after_0.xrd"), 1u);
    EXPECT_NE(serial.result.err.find("Unable to open file"), std::string::npos)
        << serial.result.err;
    expect_same_bytes("long service names", rod, {"-s7", "-lrun.log"});
}

TEST(ParallelBuild, ACappedAddressSpaceWritesWhatTheSerialRunWrites)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#else
    // Each thread takes tens of megabytes of address space (its stack, its
    // heap arena): under a cap of 250 MB the run builds serially and writes
    // on the threads it can have, and never aborts for want of one.
    const std::string rod = generated_results();
    TempDir dir;
    const RunOutput serial = run_in(dir, rod, {"-s3", "-g", "-lrun.log"}, "1");
    namespace fs = std::filesystem;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "a.rod")
            fs::remove_all(entry.path());
    const ToolResult capped =
        run_program({"/bin/sh", "-c", "ulimit -v 250000 && exec \"$0\" \"$@\"", TALLYREP_BIN, "-s3",
                     "-g", "-lrun.log", "a.rod"},
                    {{"TALLYREP_THREADS", std::nullopt}}, dir.path());
    EXPECT_EQ(capped.status, serial.result.status) << capped.err;
    EXPECT_EQ(capped.out, serial.result.out);
    EXPECT_EQ(capped.err, serial.result.err);
    std::map<std::string, std::string> files = files_of(dir);
    ASSERT_EQ(files.size(), serial.files.size());
    for (const auto &[name, bytes] : serial.files)
        EXPECT_TRUE(files[name] == bytes) << name << " differs";
#endif
}

TEST(ParallelBuild, AsManyThreadsAsTheTaskLimitAllowsWriteWhatTheSerialRunWrites)
{
    // The limit binds a user other than root, which root can become.
    if (geteuid() != 0)
        GTEST_SKIP() << "the task limit needs an unprivileged user to bind";
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#endif
    const std::string rod = generated_results();
    const std::vector<std::string> args = {"-s7", "-g", "-lrun.log"};
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const RunOutput serial = run_in(dir, rod, args, "1");
    // From no thread beside the run's own up: the run reads ahead, writes
    // on lanes, builds graphic results and tests on threads, as many of
    // each as it could have.
    for (int tasks = 1; tasks <= 8; ++tasks) {
        namespace fs = std::filesystem;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename() != "a.rod")
                fs::remove_all(entry.path());
        // Killed after a while: a run that waits for ever fails.
        std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "30",
                                         "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "/usr/bin/prlimit",
                                         "--nproc=" + std::to_string(tasks), TALLYREP_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("a.rod");
        const ToolResult limited = run_program(
            argv, {{"TALLYREP_THREADS", "4"}, {"TALLYREP_THREADED_BYTES", "0"}}, dir.path());
        SCOPED_TRACE("tasks " + std::to_string(tasks));
        EXPECT_EQ(limited.status, serial.result.status) << limited.err;
        EXPECT_EQ(limited.out, serial.result.out);
        EXPECT_EQ(limited.err, serial.result.err);
        const std::map<std::string, std::string> files = files_of(dir);
        ASSERT_EQ(files.size(), serial.files.size());
        for (const auto &[name, bytes] : serial.files) {
            const auto found = files.find(name);
            ASSERT_NE(found, files.end()) << name;
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

} // namespace
