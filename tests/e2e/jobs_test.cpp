// Several results files of one call built at once (--jobs=N): everything
// the run shows, its files and its status as one file after another gives
// them, an unreadable file in the middle and a file that ends the run
// included.

#include "report_support.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using report_test::fixture;

namespace fs = std::filesystem;

/// The results files of the runs, in command-line order; "missing.rod" is
/// not there and cannot be read, and "small.rod" comes again at the end.
const std::vector<std::string> results_files = {"small.rod",  "mixed.rod",  "missing.rod",
                                                "split.rod",  "series.rod", "second.rod",
                                                "two_svc.rod", "small.rod"};

void write_results_files(const TempDir &dir)
{
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("mixed.rod"), fixture("mixed.rod"));
    write_file(dir.file("split.rod"), fixture("split_push.rod", "flow"));
    write_file(dir.file("series.rod"), fixture("series.rod", "grx"));
    write_file(dir.file("second.rod"), fixture("second.rod"));
    write_file(dir.file("two_svc.rod"), fixture("two_services.rod", "grx"));
}

/// Every file under dir but the results files, by its path in dir, with its
/// bytes; the time word of each TPM record (the first of its six) is left
/// out, since it is the clock's.
std::map<std::string, std::string> outputs_of(const TempDir &dir)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".rod")
            continue;
        std::string bytes = read_file(entry.path().string());
        if (entry.path().extension() == ".tpm")
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 24)
                bytes.replace(at, 4, "time");
        out[fs::relative(entry.path(), dir.path()).string()] = bytes;
    }
    return out;
}

/// Removes what a run left in dir, the results files and the TPM
/// directory (emptied) aside.
void clear_outputs(const TempDir &dir)
{
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() != ".rod" && entry.path().filename() != "tpm")
            fs::remove_all(entry.path());
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.file("tpm")))
        fs::remove_all(entry.path());
}

/// What one run shows and leaves.
struct RunSeen {
    ToolResult result;
    std::map<std::string, std::string> files;
};

RunSeen run_with_jobs(const TempDir &dir, const std::vector<std::string> &options,
                      const std::string &jobs)
{
    clear_outputs(dir);
    // A header file with no end-of-header line: the first report shows all
    // of it, the later ones what comes before the first summary appended.
    write_file(dir.file("head.txt"), "Project name: jobs\nProject version: 1.0\n");
    std::vector<std::string> args = options;
    args.push_back("--jobs=" + jobs);
    args.insert(args.end(), results_files.begin(), results_files.end());
    RunSeen seen;
    seen.result = run_tool(args, {{"KORVA_TPM_ROOT", dir.file("tpm")}}, dir.path());
    seen.files = outputs_of(dir);
    return seen;
}

/// Where each of names first appears in text, in the order of names; npos
/// for one that does not.
std::vector<std::size_t> places(const std::string &text, const std::vector<std::string> &names)
{
    std::vector<std::size_t> out;
    for (const std::string &name : names)
        out.push_back(text.find(name));
    return out;
}

bool ascending(const std::vector<std::size_t> &at)
{
    for (std::size_t i = 0; i < at.size(); ++i)
        if (at[i] == std::string::npos || (i > 0 && at[i] <= at[i - 1]))
            return false;
    return true;
}

struct JobsCase {
    const char *what;
    std::vector<std::string> options;
};

TEST(Jobs, SeveralAtOnceShowAndLeaveWhatOneAfterAnotherDoes)
{
    const std::vector<JobsCase> cases = {
        {"log, split, graphics, summary, JUnit files and pages",
         {"-lrun.log", "-s2", "-g", "--summary", "--junit", "--junit=run.junit.xml", "--html",
          "--fail-if-failed"}},
        {"every report into one file", {"-oone.xrd", "-lrun.log", "--summary", "-s3"}},
        {"every report on standard output, the summary on standard error",
         {"-o/dev/stdout", "--summary", "-lrun.log"}},
        {"no long option but --jobs", {"-g"}},
        {"a header file that each report reads and appends to", {"-hhead.txt", "-lrun.log"}},
        {"a history store that cannot be opened, told once",
         {"--history=no/such/dir/h.db", "--summary", "--fail-if-failed"}},
    };
    TempDir dir;
    write_results_files(dir);
    fs::create_directory(dir.file("tpm"));
    for (const JobsCase &c : cases) {
        SCOPED_TRACE(c.what);
        const RunSeen serial = run_with_jobs(dir, c.options, "1");
        for (const std::string jobs : {"4", "2"}) {
            SCOPED_TRACE("--jobs=" + jobs);
            const RunSeen at_once = run_with_jobs(dir, c.options, jobs);
            EXPECT_EQ(at_once.result.status, serial.result.status);
            EXPECT_EQ(at_once.result.out, serial.result.out);
            EXPECT_EQ(at_once.result.err, serial.result.err);
            EXPECT_EQ(at_once.files, serial.files);
        }
        // The unreadable file is told of.
        EXPECT_NE(serial.result.err.find("missing.rod"), std::string::npos) << serial.result.err;
    }
}

TEST(Jobs, SummaryLinesAndRunJUnitKeepTheCommandLineOrder)
{
    TempDir dir;
    write_results_files(dir);
    fs::create_directory(dir.file("tpm"));
    const RunSeen seen = run_with_jobs(
        dir, {"--summary", "--junit=run.junit.xml", "-lrun.log", "--history=h.db"}, "4");
    EXPECT_EQ(seen.result.status, 0) << seen.result.err;
    EXPECT_TRUE(
        ascending(places(seen.result.out, {"small.rod: ", "mixed.rod: ", "split.rod: ",
                                           "series.rod: ", "second.rod: ", "two_svc.rod: "})))
        << seen.result.out;
    EXPECT_TRUE(ascending(
        places(seen.files.at("run.log"), {"XRD small.xrd", "XRD mixed.xrd", "XRD split.xrd",
                                          "XRD series.xrd", "XRD second.xrd", "XRD two_svc.xrd"})))
        << seen.files.at("run.log");
    // Suites are named after the results file's base name.
    EXPECT_TRUE(
        ascending(places(seen.files.at("run.junit.xml"),
                         {"\"small", "\"mixed", "\"split", "\"series", "\"second", "\"two_svc"})))
        << seen.files.at("run.junit.xml");
    // The history store numbers its runs as they are recorded.
    const std::vector<std::string> keys = {"small", "mixed", "split", "series", "second", "two_svc"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ToolResult runs = run_program(
            {TALLYREP_HISTORY_BIN, "--key=" + keys[i], dir.file("h.db"), "runs"}, {}, dir.path());
        EXPECT_EQ(runs.out.rfind("run " + std::to_string(i + 1) + " ", 0), 0u)
            << keys[i] << ": " << runs.out << runs.err;
    }
}

// With pages, each report key's trend page is linked from the index,
// whichever job wrote it.
TEST(Jobs, TheIndexLinksEveryTrendPageOfTheFilesBuiltAtOnce)
{
    TempDir dir;
    write_results_files(dir);
    fs::create_directory(dir.file("tpm"));
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("--jobs=" + jobs);
        const RunSeen seen = run_with_jobs(dir, {"--history=h.db", "--html"}, jobs);
        const std::string &index = seen.files.at("index.html");
        for (const char *key : {"small", "mixed", "split", "series", "second", "two_svc"})
            EXPECT_NE(index.find("href=\"" + std::string(key) + ".trend.html\""),
                      std::string::npos)
                << key << "\n"
                << index;
    }
}

TEST(Jobs, BadJobCountsAreBadOptions)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    for (const std::string arg :
         {"--jobs", "--jobs=", "--jobs=0", "--jobs=x", "--jobs=2x", "--jobs=-3", "--jobs=+3"}) {
        SCOPED_TRACE(arg);
        const ToolResult r = run_tool({arg, "small.rod"}, {}, dir.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "tallyrep: option '" + arg + "' needs a number of 1 or more: --jobs=N\n");
        EXPECT_FALSE(file_exists(dir.file("small.xrd")));
    }
}

#if !defined(TALLYREP_SANITIZER_BUILD)

/// A results file whose tree needs tens of megabytes.
std::string large_results()
{
    std::ostringstream rod;
    rod << "KORVA Valdora ROD: 1.1.0\nMO gen\nFO C\n";
    for (int s = 0; s < 2000; ++s) {
        rod << "NS service_" << s << "\n";
        for (int t = 0; t < 60; ++t) {
            rod << "NT test_" << t << "\nNB block\n";
            for (int v = 0; v < 4; ++v)
                rod << "NV out.v[" << v << "]\nVA 1\nV1 1\nRV CORRECT\n";
            rod << "VI 0\nRT CORRECT\n";
        }
    }
    return rod.str();
}

/// A run of the tool in dir with its address space capped at kilobytes.
ToolResult run_capped(const TempDir &dir, long kilobytes, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
        TALLYREP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {{"KORVA_TPM_ROOT", dir.file("tpm")}}, dir.path());
}

TEST(Jobs, AFileThatEndsTheRunEndsItThereAsOneAfterAnother)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#endif
    TempDir dir;
    write_results_files(dir);
    write_file(dir.file("large.rod"), large_results());
    fs::create_directory(dir.file("tpm"));
    // The least cap (to within a step) a small file fits in; well above
    // it, the large file's tree still does not fit.
    constexpr long step = 500;
    long fails = 20000;
    long fits = 400000;
    ASSERT_EQ(run_capped(dir, fits, {"small.rod"}).status, 0);
    while (fits - fails > step) {
        const long middle = (fails + fits) / 2;
        (run_capped(dir, middle, {"small.rod"}).status == 0 ? fits : fails) = middle;
    }
    const long cap = fits + 16384;
    const std::string no_memory = "Tolvex <unnamed binary> - FATAL ERROR: No memory left\n";
    ASSERT_EQ(run_capped(dir, cap, {"large.rod"}).status, 7);
    const std::vector<std::string> options = {"-lrun.log", "--summary", "--junit"};
    std::map<std::string, RunSeen> seen;
    for (const std::string jobs : {"1", "4"}) {
        clear_outputs(dir);
        std::vector<std::string> args = options;
        args.push_back("--jobs=" + jobs);
        for (const char *name :
             {"small.rod", "mixed.rod", "missing.rod", "large.rod", "split.rod", "series.rod"})
            args.push_back(name);
        seen[jobs].result = run_capped(dir, cap, args);
        seen[jobs].files = outputs_of(dir);
    }
    const RunSeen &serial = seen["1"];
    const RunSeen &at_once = seen["4"];
    EXPECT_EQ(serial.result.status, 7);
    const std::string &err = serial.result.err;
    EXPECT_TRUE(err.size() >= no_memory.size() &&
                err.compare(err.size() - no_memory.size(), no_memory.size(), no_memory) == 0)
        << err;
    // The files before the large one are done, the ones after it untouched.
    EXPECT_TRUE(serial.files.count("small.xrd") && serial.files.count("mixed.xrd"));
    EXPECT_FALSE(serial.files.count("split.xrd") || serial.files.count("series.xrd") ||
                 serial.files.count("large.xrd"));
    EXPECT_EQ(serial.files.at("run.log"), "XRD small.xrd\nXRD mixed.xrd\n");
    EXPECT_EQ(at_once.result.status, serial.result.status);
    EXPECT_EQ(at_once.result.out, serial.result.out);
    EXPECT_EQ(at_once.result.err, serial.result.err);
    EXPECT_EQ(at_once.files, serial.files);
}

#endif

} // namespace
