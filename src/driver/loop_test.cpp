// The threads a results file is done with, its pages' included: none beside
// the caller's for a small file, whatever the thread count.

#include "driver/loop.h"

#include "driver/run_outputs.h"
#include "outfile/outfile.h"
#include "settings/run_options.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

/// A results file of tests of one service, of at least bytes bytes.
std::string results_of_at_least(std::size_t bytes)
{
    std::string records = "KORVA Valdora ROD: 1.1.0\nNS service\n";
    for (int t = 0; records.size() < bytes; ++t) {
        records += "NT t" + std::to_string(t) + "\nNB b\n";
        for (int v = 0; v < 12; ++v)
            records += "NV v" + std::to_string(v) + "\nVA 1\nV1 " + (t % 7 ? "1" : "2") + "\nRV " +
                       (t % 7 ? "CORRECT" : "INCORRECT") + "\n";
        records += "VI 0\nRT " + std::string(t % 7 ? "CORRECT" : "INCORRECT") + "\n";
    }
    return records;
}

/// What a run of the loop over one results file left.
struct LoopRun {
    int threads_started;
    std::vector<std::string> files; ///< the names of the files it wrote, sorted
};

/// Runs the loop over dir's a.rod, holding rod, with every output a report
/// may have, four threads to build with, and threads for files of
/// threaded_from bytes or more.
LoopRun run_loop(const TempDir &dir, const std::string &rod, long long threaded_from)
{
    write_file(dir.file("a.rod"), rod);
    std::string path = dir.file("a.rod");
    std::string program = "tallyrep";
    char *argv[] = {program.data(), path.data(), nullptr};
    RunOptions options;
    options.graphics = true;
    options.split_count = 5;
    options.html = true;
    options.threads = 4;
    options.threaded_file_bytes = threaded_from;
    RunOutputs outputs;
    const int threads_before = INT_MAX;
    outfile_threads_left = threads_before;
    const int status = run_results_files(2, argv, options, &outputs);
    const int started = threads_before - outfile_threads_left;
    outfile_threads_left = -1;
    EXPECT_EQ(status, 0);
    LoopRun run{started, {}};
    for (const std::filesystem::directory_entry &entry :
         std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "a.rod")
            run.files.push_back(entry.path().filename().string());
    std::sort(run.files.begin(), run.files.end());
    return run;
}

TEST(ResultsFileLoopDeathTest, ASmallFileIsDoneOnTheCallingThreadALargeOneOnMore)
{
    const auto threshold = static_cast<std::size_t>(RUN_THREADED_FILE_BYTES);
    struct Case {
        std::size_t bytes;
        long long threaded_from;
        bool threads_expected;
    };
    const Case cases[] = {
        {4096, RUN_THREADED_FILE_BYTES, false},
        {threshold - 4096, RUN_THREADED_FILE_BYTES, false},
        {threshold + 4096, RUN_THREADED_FILE_BYTES, true},
        {4096, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, threads from " +
                     std::to_string(c.threaded_from));
        const std::string rod = results_of_at_least(c.bytes);
        // Each in a process of its own, as threads once started stay for
        // the process.  Each exit status bit is a fault: 1 threads started
        // or not against what the file's size asks, 2 the files written.
        EXPECT_EXIT(
            {
                int faults = 0;
                {
                    TempDir dir;
                    const LoopRun run = run_loop(dir, rod, c.threaded_from);
                    if ((run.threads_started > 0) != c.threads_expected)
                        faults |= 1;
                    for (const char *name :
                         {"a.xrd", "a.html", "a_service_0.xrd", "a_service_0.html"})
                        if (std::find(run.files.begin(), run.files.end(), name) == run.files.end())
                            faults |= 2;
                }
                std::_Exit(faults);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
