// Reading a results file in chunks framed on threads ahead of the reader:
// whatever the chunks' size and wherever they are cut (in a header, a line
// end, a line longer than a chunk, just before or after a service record),
// the tree, the diagnostics and their order are the plain reader's.

#include "rod_test_util.h"

#include "outfile/outfile.h"
#include "rod/rod_chunks.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using rodtest::outline;
using rodtest::read_path;

namespace {

/// What a read gave, in a form to compare: the tree's outline, the
/// diagnostics through the hook and what went straight to standard error.
struct Outcome {
    std::string tree;
    std::vector<rodtest::Diagnostic> diagnostics;
    std::string err;
    bool split = false;   ///< the arena had parts split off: read in chunks
    std::string verdicts; ///< every node's settled verdict, as a digit, in tree order
};

/// Adds the verdicts stored in node and in every node below it to out.
void stored_verdicts(std::string &out, const RodNode *node)
{
    out += static_cast<char>('0' + node->verdict);
    for (const auto first : {rod_services, rod_tests, rod_elements, rod_environments, rod_variables,
                             rod_stubs, rod_calls})
        for (const RodNode *child = first(node); child; child = rod_next(child))
            stored_verdicts(out, child);
}

Outcome outcome(rodtest::Read read)
{
    Outcome result{outline(read.tree.get()), read.diagnostics, read.err, false, {}};
    if (read.tree) {
        result.split = static_cast<const RodFile *>(read.tree.get())->arena.split != 0;
        stored_verdicts(result.verdicts, read.tree.get());
        // Reading settles every verdict: none is left to work out.
        EXPECT_EQ(result.verdicts.find('0'), std::string::npos) << result.verdicts;
    }
    return result;
}

Outcome plain_read(const std::string &path) { return outcome(read_path(path)); }

Outcome chunked_read(const std::string &path, unsigned threads, std::size_t chunk_bytes)
{
    return outcome(read_path(
        path, [&](const char *name) { return rod_read_file_chunked(name, threads, chunk_bytes); }));
}

/// Reads path plainly and in chunks of every size given, on 3 and on 5
/// threads, and expects the same outcome each time.
void expect_same_reads(const std::string &path, const std::vector<std::size_t> &chunk_sizes)
{
    const Outcome plain = plain_read(path);
    const auto size = static_cast<long long>(std::filesystem::file_size(path));
    for (const std::size_t chunk : chunk_sizes)
        for (const unsigned threads : {3u, 5u}) {
            SCOPED_TRACE(path + ", chunks of " + std::to_string(chunk) + " bytes, " +
                         std::to_string(threads) + " threads");
            const Outcome chunked = chunked_read(path, threads, chunk);
            EXPECT_EQ(chunked.tree, plain.tree);
            EXPECT_EQ(chunked.verdicts, plain.verdicts);
            EXPECT_EQ(chunked.diagnostics, plain.diagnostics);
            EXPECT_EQ(chunked.err, plain.err);
            // A tree is only made when the file is a results file.
            if (chunked.tree != "(no tree)\n") {
                EXPECT_EQ(chunked.split, size >= rod_chunked_file_bytes(chunk));
            }
        }
}

/// Every results file among the tests' fixtures and the examples.
std::vector<std::string> results_files()
{
    std::vector<std::string> paths;
    for (const char *top : {TALLYREP_FIXTURES, TALLYREP_SOURCE_DIR "/examples"})
        for (const auto &entry : std::filesystem::recursive_directory_iterator(top))
            if (entry.is_regular_file() && entry.path().extension() == ".rod")
                paths.push_back(entry.path().string());
    return paths;
}

TEST(ChunkedReading, EveryFixtureGivesThePlainTree)
{
    const std::vector<std::string> paths = results_files();
    ASSERT_GT(paths.size(), 10u);
    for (const std::string &path : paths)
        expect_same_reads(path, {1, 2, 3, 5, 8, 13, 64, 300});
}

/// Lines of every kind the reader meets, good and bad: records that open
/// levels (a few service names, so that services are continued or named
/// twice), records that depend on earlier ones (positions, file names,
/// pending notes, LI texts, statuses set once), unknown codes, high bytes
/// that alias known codes, blanks, a NUL byte and a line longer than most
/// chunks.
const char *const line_kinds[] = {
    "FX  1 src/one.c",
    "FX 2 src/two.c",
    "FX  9",
    "FP2 1 12",
    "FP3 2 30",
    "FP4 1 4",
    "FP5 2 5",
    "FP6 1 60",
    "FP7 2 70",
    "FP7 9 1",
    "FP8 1 1",
    "NS alpha",
    "NS beta",
    "NS  gamma",
    "NS",
    "NT t1",
    "NT",
    "NB block",
    "EN env",
    "MN stub",
    "MC call",
    "MP par",
    "NV var",
    "NV KRVCOV_line",
    "NV",
    "IN 1",
    "VA   spaced  value ",
    "V1 3",
    "V2 =",
    "RV CORRECT",
    "RV INCORRECT",
    "RT CORRECT",
    "RT INCORRECT",
    "RS INCORRECT",
    "VI 0",
    "VI",
    "CO  a note  ",
    "RQ req 1",
    "KL\tcomment",
    "KL",
    "TF tf line",
    "AS cause",
    "AT",
    "AS",
    "AT  spaced cause ",
    "LI lib1",
    "LI lib2",
    "FI inc",
    "NI name",
    "FA loc",
    "BD t a b",
    "BD",
    "FB",
    "BG",
    "MO module",
    "DB",
    "DI",
    "TS unit",
    "TE 1",
    "TV 2",
    "TC 3",
    "TI 4",
    "DT 0.1",
    "FT family",
    "EI 1",
    "IC 2",
    "VM vm",
    "PT script",
    "DP now",
    "ZZ bad",
    "Q",
    "",
    "O\xD3 aliased service",
    "B\xD3 aliased abort",
    "\xD3\xD3",
    "CO with\0nul",
    "NS with a nul\0after",
};

/// A results file of about lines lines drawn from line_kinds with seed,
/// each ended by one of the line ends the reader takes.
std::string generated_file(unsigned seed, std::size_t lines)
{
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const char *const ends[] = {"\n", "\n", "\n", "\r\n", "\r\r\n"};
    std::string bytes = "KORVA Valdora ROD: 1.1.0\n";
    if (pick(2))
        bytes += "NS first\n";
    for (std::size_t i = 0; i < lines; ++i) {
        const char *kind = line_kinds[pick(sizeof line_kinds / sizeof line_kinds[0])];
        // The NUL kinds hold their NUL inside the literal: take the bytes.
        std::string line(kind, std::strlen(kind));
        if (line == "CO with")
            line.append("\0nul", 4);
        else if (line == "NS with a nul")
            line.append("\0after", 6);
        if (pick(40) == 0)
            line = "CO " + std::string(100 + pick(400), 'x');
        bytes += line + ends[pick(sizeof ends / sizeof ends[0])];
    }
    switch (pick(4)) {
    case 0: bytes += "NS last\n"; break;
    case 1: bytes += "NS last, no line feed"; break;
    case 2: bytes.resize(bytes.size() - pick(bytes.size() / 4)); break; // cut anywhere
    default: break;
    }
    return bytes;
}

TEST(ChunkedReading, GeneratedFilesGiveThePlainTree)
{
    const std::string path = rodtest::scratch_path("chunked.rod");
    for (unsigned seed = 1; seed <= 40; ++seed) {
        rodtest::write_scratch(path, generated_file(seed, 100 + seed * 10));
        expect_same_reads(path, {2, 7, 100, 1000});
    }
    std::remove(path.c_str());
}

TEST(ChunkedReading, FilesThatStartOddlyGiveThePlainOutcome)
{
    const std::string many_services = [] {
        std::string bytes;
        for (int i = 0; i < 50; ++i)
            bytes += "NS s" + std::to_string(i % 7) + "\nNT t\nRT CORRECT\n";
        return bytes;
    }();
    const std::string cases[] = {
        // A service record as the first line: no results file.
        many_services,
        // An MO line first: read from the start, with a warning.
        "MO calc\n" + many_services,
        // A service record just after the header line, and the last line
        // a service record with no line feed.
        "KORVA Valdora ROD: 1.1.0\n" + many_services + "NS end",
        // Another version, and a header line cut by a NUL byte.
        "KORVA Valdora ROD: 1.2.0\n" + many_services,
        std::string("KORVA Valdora ROD: 1.1.0\0\n", 26) + many_services,
        "KORVA Valdora ROD: 2.1.0\n" + many_services,
        // One line longer than every chunk, then records.
        "KORVA Valdora ROD: 1.1.0\nCO " + std::string(5000, 'y') + "\n" + many_services,
    };
    const std::string path = rodtest::scratch_path("chunked_start.rod");
    for (const std::string &bytes : cases) {
        rodtest::write_scratch(path, bytes);
        expect_same_reads(path, {1, 4, 25, 256});
    }
    std::remove(path.c_str());
}

TEST(ChunkedReading, LargeFileInChunksOfTheDefaultSize)
{
    const std::string path = rodtest::scratch_path("chunked_large.rod");
    std::string bytes;
    const auto least = static_cast<std::size_t>(rod_chunked_file_bytes(ROD_CHUNK_BYTES));
    for (unsigned seed = 100; bytes.size() < least + ROD_CHUNK_BYTES; ++seed)
        bytes += generated_file(seed, 2000).substr(sizeof "KORVA Valdora ROD: 1.1.0\n" - 1) + "\n";
    rodtest::write_scratch(path, "KORVA Valdora ROD: 1.1.0\n" + bytes);
    const Outcome plain = plain_read(path);
    const Outcome chunked =
        outcome(read_path(path, [](const char *name) { return rod_read_file_threads(name, 4); }));
    EXPECT_TRUE(chunked.split);
    EXPECT_EQ(chunked.tree, plain.tree);
    EXPECT_EQ(chunked.verdicts, plain.verdicts);
    EXPECT_EQ(chunked.diagnostics, plain.diagnostics);
    EXPECT_EQ(chunked.err, plain.err);
    std::remove(path.c_str());
}

TEST(ChunkedReading, ThreadsOnlyForLargeFiles)
{
    const std::string path = rodtest::scratch_path("chunked_threads.rod");
    rodtest::write_scratch(path, generated_file(7, 400));
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    // The chunk size at which the file is just large enough.
    const long long least = size / rod_chunked_file_bytes(1);
    const Outcome plain = plain_read(path);
    struct Case {
        std::size_t chunk_bytes;
        unsigned threads;
        bool started; ///< framing threads are started
    };
    const Case cases[] = {
        {static_cast<std::size_t>(size), 8, false}, // one chunk: too small
        {static_cast<std::size_t>(least) + 1, 8, false},
        {static_cast<std::size_t>(least), 8, true},
        {64, 1, false}, // one thread: the caller's
        {64, 2, false}, // one framing thread gains nothing
        {64, 3, true},
    };
    // No thread to be had, in a process that keeps none yet: read on the
    // caller's thread alone, the same.
    EXPECT_EXIT(
        {
            outfile_threads_left = 0;
            const Outcome alone = chunked_read(path, 8, 64);
            std::_Exit(alone.tree == plain.tree && alone.diagnostics == plain.diagnostics ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.chunk_bytes) + " bytes, " + std::to_string(c.threads));
        outfile_threads_left = 100;
        const Outcome chunked = chunked_read(path, c.threads, c.chunk_bytes);
        // Threads once started are kept for the next file: a file read in
        // chunks may start none, one read plainly never does.
        EXPECT_EQ(chunked.split, c.started);
        if (!c.started) {
            EXPECT_EQ(outfile_threads_left, 100);
        }
        outfile_threads_left = -1;
        EXPECT_EQ(chunked.tree, plain.tree);
    }
    std::remove(path.c_str());
}

} // namespace

namespace {

/// Seconds a test process of kept reader threads is given before its
/// alarm ends it: a read whose thread never comes never ends.
constexpr unsigned reader_threads_deadline = 20;

TEST(ChunkedReadingDeathTest, ReaderThreadsStartOnceAndServeEveryFileAfterAndAForkedChild)
{
    const std::string small = rodtest::scratch_path("kept_small.rod");
    const std::string large = rodtest::scratch_path("kept_large.rod");
    rodtest::write_scratch(small, generated_file(7, 400));
    // Larger than a buffer of the plain reader: read ahead on a thread.
    std::string bytes;
    for (unsigned seed = 100; bytes.size() < (std::size_t(3) << 19); ++seed)
        bytes += generated_file(seed, 2000).substr(sizeof "KORVA Valdora ROD: 1.1.0\n" - 1) + "\n";
    rodtest::write_scratch(large, "KORVA Valdora ROD: 1.1.0\n" + bytes);
    // In a process of its own, ended by the alarm if it hangs: a large file
    // read ahead, a small one plainly, then in chunks twice, the large one
    // again, then both in a child forked while the threads wait.  Each exit
    // status bit is a fault: 1 a tree unlike the first read's, 2 a thread
    // started for a later file, 4 none for the first, 8 the child's reads,
    // 16 a thread for a small file read plainly.
    EXPECT_EXIT(
        {
            alarm(reader_threads_deadline);
            int faults = 0;
            outfile_threads_left = 100;
            // The threads a read starts; a tree unlike expected is a fault.
            const auto started = [&](const Outcome &read, const Outcome *expected, int before) {
                if (expected &&
                    (read.tree != expected->tree || read.verdicts != expected->verdicts))
                    faults |= 1;
                return before - outfile_threads_left;
            };
            int before = outfile_threads_left;
            const Outcome large_plain = plain_read(large);
            if (started(large_plain, nullptr, before) < 1)
                faults |= 4;
            before = outfile_threads_left;
            const Outcome small_plain = plain_read(small);
            if (started(small_plain, nullptr, before) != 0)
                faults |= 16;
            before = outfile_threads_left;
            const Outcome first = chunked_read(small, 5, 64);
            started(first, &small_plain, before);
            before = outfile_threads_left;
            if (started(chunked_read(small, 5, 64), &small_plain, before) != 0)
                faults |= 2;
            before = outfile_threads_left;
            if (started(plain_read(large), &large_plain, before) != 0)
                faults |= 2;
            if (!first.split)
                faults |= 4;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer cannot start threads in a child forked
            // from a process that has some.
            std::_Exit(faults);
#endif
            const pid_t child = fork();
            if (child == 0) {
                alarm(reader_threads_deadline);
                faults = 0;
                before = outfile_threads_left;
                const bool own = started(chunked_read(small, 5, 64), &small_plain, before) >= 1;
                started(plain_read(large), &large_plain, outfile_threads_left);
                std::_Exit(own && faults == 0 ? 0 : 1);
            }
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                faults |= 8;
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
    std::remove(small.c_str());
    std::remove(large.c_str());
}

} // namespace
