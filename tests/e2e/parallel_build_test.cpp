// The tests of a service are built on several threads when there are
// several: whatever the thread count, every byte the tool writes (report,
// split report files, graphic results, log, messages) is the serial run's.

#include "report_support.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using report_test::fixture_path;

/// Everything one run left: its result and every file of its directory.
struct RunOutput {
    ToolResult result;
    std::map<std::string, std::string> files;
};

/// What stands in the way of a file the tool makes: a directory of its
/// name, or a link of its name to a full device.
enum class Obstacle { directory, full_device };

/// The obstacles of a run, each at the file it names.
using Obstacles = std::vector<std::pair<Obstacle, std::string>>;

/// Runs the tool on rod (as a.rod) in dir, emptied first, with threads
/// building threads and the obstacles in place.
RunOutput run_in(const TempDir &dir, const std::string &rod, std::vector<std::string> args,
                 const std::string &threads, const Obstacles &obstacles = {})
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        fs::remove_all(entry.path());
    write_file(dir.file("a.rod"), rod);
    for (const auto &[obstacle, name] : obstacles) {
        if (obstacle == Obstacle::directory)
            fs::create_directory(dir.file(name));
        else
            fs::create_symlink("/dev/full", dir.file(name));
    }
    args.push_back("a.rod");
    RunOutput run;
    run.result = run_tool(args, {{"TALLYREP_THREADS", threads}}, dir.path());
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.is_regular_file() && !entry.is_symlink())
            run.files[entry.path().filename().string()] = read_file(entry.path().string());
    return run;
}

/// Compares a serial run with runs on several threads, file by file.
void expect_same_bytes(const std::string &what, const std::string &rod,
                       const std::vector<std::string> &args, const Obstacles &obstacles = {})
{
    TempDir dir;
    const RunOutput serial = run_in(dir, rod, args, "1", obstacles);
    ASSERT_FALSE(serial.files.empty()) << what;
    for (const char *threads : {"2", "7"}) {
        const RunOutput parallel = run_in(dir, rod, args, threads, obstacles);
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
    std::string rod = "KORVA Valdora ROD: 1.1.0\nMO gen\nPT tests/gen.ptu\nFO C\n"
                      "FX  1 src/gen.c\nCO generated\nKL statements\t90%\n";
    unsigned seed = 7;
    const auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int s = 0; s < 8; ++s) {
        rod += "FP7 1 " + std::to_string(10 + s) + "\nNS service_" + std::to_string(s) + "\nTS unit\n";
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
                    rod += "MN stub\nVA 1\nV1 1\nRV CORRECT\nMC call 1\nMP p\nVA 2\nV1 2\nRV CORRECT\n";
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

TEST(ParallelBuild, SplitFilesThatFailGiveTheSerialBytes)
{
    const std::string rod = generated_results();
    const Obstacle directory = Obstacle::directory, full = Obstacle::full_device;
    TempDir probe;
    // A split file that cannot be made: the first service stops at it; the
    // tests built for the rest of it are passed over, the next services go
    // on, their split files included.
    const RunOutput stopped = run_in(probe, rod, {"-s7"}, "1", {{directory, "a_service_0_1.xrd"}});
    EXPECT_NE(stopped.result.err.find("a_service_0_1.xrd"), std::string::npos) << stopped.result.err;
    EXPECT_EQ(stopped.files.count("a_service_0_2.xrd"), 0u);
    EXPECT_EQ(stopped.files.count("a_service_1_0.xrd"), 1u);
    // A split file whose bytes cannot be written, then one that cannot be
    // made: the messages come in the serial run's order.
    const RunOutput failed = run_in(probe, rod, {"-s7"}, "1",
                                    {{full, "a_service_0_0.xrd"}, {directory, "a_service_0_1.xrd"}});
    const std::size_t written = failed.result.err.find("Unable to write to file \"./a_service_0_0.xrd\"");
    EXPECT_NE(written, std::string::npos) << failed.result.err;
    EXPECT_GT(failed.result.err.find("a_service_0_1.xrd"), written) << failed.result.err;
    const std::vector<Obstacles> cases = {
        {{directory, "a_service_0_1.xrd"}},
        {{full, "a_service_0_1.xrd"}},
        {{full, "a_service_0_0.xrd"}, {directory, "a_service_0_1.xrd"}},
        {{full, "a_service_1_0.xrd"}, {full, "a_service_2_1.xrd"}},
    };
    for (const Obstacles &obstacles : cases)
        expect_same_bytes("split with obstacles at " + obstacles.front().second, rod,
                          {"-s7", "-lrun.log"}, obstacles);
}

} // namespace
