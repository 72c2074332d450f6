// The test process monitor as runs of the tool meet it: many runs recording
// into one database at once, a stale lock that is waited for or broken
// with the keyboard interrupt, and a database directory that cannot hold a
// lock.  In every case the report is written and the exit status is 0.

#include "tool_run.h"
#include "tpm/tpm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the built tool as separate processes on small generated results files, then checks exit
// status, standard error and the database files left behind. Two tests start it in the background
// with start_tool, so that runs overlap or can be signalled while they wait, and collect each run
// with finish; the other two go through run_tool. words_of turns the database files into 32-bit
// words: six to a record (time, key, passed, passed total, failed, failed total) and two to an
// index entry (key, byte offset of the latest record). Keys are computed with the tool's own
// file_key from the full path of the report.
extern char **environ;

namespace {

const std::string kLine = "Tolvex - Test Process Monitor: ";

// The whole wait message, down to its last newline, because the tests compare or erase it as one
// piece.
std::string in_use(const std::string &lock)
{
    return kLine +
           "File is currently in use.\n  Please break\n      or wait until previous task "
           "has finished\n      or remove file: " +
           lock + "\n";
}

/// A results file of one service whose tests pass and fail as asked.
std::string results_file(int passed, int failed)
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO calc\nNS compute\n";
    // The passing tests come first: results_file(2, 1) gives test0 and test1 CORRECT and test2
    // INCORRECT.
    for (int i = 0; i < passed + failed; ++i)
        text +=
            "NT test" + std::to_string(i) + "\nRT " + (i < passed ? "CORRECT" : "INCORRECT") + "\n";
    return text;
}

// Decodes little-endian words whatever the byte order of the host: the bytes 01 02 00 00 give 513.
// One to three bytes left over at the end are ignored, so callers check sizes as well.
std::vector<std::uint32_t> words_of(const std::string &bytes)
{
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        // The top byte is widened to unsigned first, since shifting a value of 128 or more by 24
        // would not fit a signed int.
        out.push_back(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
    }
    return out;
}

/// One run of the tool started in the background, its standard error sent
/// to a file.
struct Background {
    pid_t pid = -1;
    std::string err_file;
};

// Returns as soon as the child is forked, without waiting for it; the caller must pass the result
// to finish, which reaps the process.
Background start_tool(const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &extra_env,
                      const std::string &err_file)
{
    // The environment is built from nothing, so that settings of the developer's shell, such as a
    // database root, cannot reach the run.
    std::vector<std::string> env{"LANG=C", std::string("TOLVEXDIR=") + TALLYREP_STAGE_DIR};
    if (const char *path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    for (const auto &[name, value] : extra_env)
        env.push_back(name + "=" + value);
    std::vector<std::string> argv{TALLYREP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // Pointers are taken only once env and argv have all their strings: a later push_back could
    // move the strings and leave the pointers dangling. Both lists end in a null pointer, as
    // execve requires.
    std::vector<char *> envp, argp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto &s : argv)
        argp.push_back(s.data());
    argp.push_back(nullptr);
    Background run;
    run.err_file = err_file;
    run.pid = fork();
    if (run.pid == 0) {
        // Between fork and execve the child makes only plain system calls; the argument and
        // environment arrays were allocated before the fork. Standard output is discarded, and
        // standard error goes to a file the parent can read while the run is still going.
        const int null_fd = open("/dev/null", O_RDWR);
        const int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        execve(argp[0], argp.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output
        // inherited from the test process, and finish then reports 127.
        _exit(127);
    }
    return run;
}

/// Exit status of the run (-1 killed by a signal, -2 still running after
/// limit_seconds, then killed).
int finish(const Background &run, int limit_seconds)
{
    // The clock counts whole seconds and the test below is "greater than", so a run gets at least
    // limit_seconds and up to about one second more.
    const std::time_t deadline = std::time(nullptr) + limit_seconds;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child is still running, which keeps the loop free to look at
        // the deadline.
        const pid_t done = waitpid(run.pid, &status, WNOHANG);
        if (done == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::time(nullptr) > deadline) {
            kill(run.pid, SIGKILL);
            // After SIGKILL a blocking wait is short, and it leaves no zombie behind.
            waitpid(run.pid, &status, 0);
            return -2;
        }
        usleep(2000);
    }
}

// Polls the file until text appears in it, reading it afresh each time because another process is
// writing it. Returns false once the limit has passed.
bool wait_for_text(const std::string &path, const std::string &text, int limit_seconds)
{
    const std::time_t deadline = std::time(nullptr) + limit_seconds;
    while (read_file(path).find(text) == std::string::npos) {
        if (std::time(nullptr) > deadline)
            return false;
        usleep(2000);
    }
    return true;
}

TEST(TpmRecording, ManyRunsAtOnceKeepEveryReportOnce)
{
    constexpr std::size_t kRuns = 36;
    TempDir work;
    const std::string db = work.file("db");
    ASSERT_EQ(mkdir(db.c_str(), 0700), 0);
    const std::map<std::string, std::string> env{{"KORVA_TPM_ROOT", db},
                                                 {"KORVA_TPM_USER", "tester"}};

    // Run p reads its three results files r0, r1, r2 (some twice) and so
    // records five reports, three of them different.
    struct Report {
        std::string name;
        int passed, failed;
    };
    // Keys are a XOR of the name's 4-byte words, so similar names can share
    // one (run10/r0 and run30/r2 do): skip directories whose reports would
    // meet another report's key, so that every report has a key of its own.
    std::vector<Report> reports;
    std::set<std::uint32_t> keys;
    std::vector<std::string> dirs;
    // n counts the candidate names and may run past kRuns, as a directory whose keys clash is
    // skipped and the next number tried.
    for (int n = 0; dirs.size() < kRuns; ++n) {
        const std::string dir = work.file("run" + std::to_string(n));
        std::set<std::uint32_t> mine;
        for (int r = 0; r < 3; ++r)
            mine.insert(file_key((dir + "/r" + std::to_string(r) + ".xrd").c_str()));
        // The set holds fewer than three keys when two reports of the same directory share one, so
        // its size exposes a clash within the directory; the loop below finds clashes with
        // directories already chosen.
        bool fresh = mine.size() == 3;
        for (std::uint32_t key : mine)
            fresh = fresh && !keys.count(key);
        if (!fresh)
            continue;
        keys.insert(mine.begin(), mine.end());
        dirs.push_back(dir);
    }
    std::vector<Background> runs;
    for (int p = 0; p < int(kRuns); ++p) {
        const std::string &dir = dirs[std::size_t(p)];
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (int r = 0; r < 3; ++r) {
            // Passed ranges from 1 to 4 and failed from 0 to 2, varied so that mixed-up counts
            // show in the totals. For p = 5 and r = 2 this gives 7 % 4 + 1 = 4 passed and 10 % 3 =
            // 1 failed.
            const Report report{dir + "/r" + std::to_string(r) + ".xrd", (p + r) % 4 + 1,
                                (p * r) % 3};
            write_file(dir + "/r" + std::to_string(r) + ".rod",
                       results_file(report.passed, report.failed));
            reports.push_back(report);
        }
        const std::vector<std::string> args{dir + "/r0.rod", dir + "/r1.rod", dir + "/r0.rod",
                                            dir + "/r2.rod", dir + "/r1.rod"};
        // All runs are started before the first one is waited for; waiting inside this loop would
        // run them one after another and never contend for the lock.
        runs.push_back(start_tool(args, env, dir + "/stderr"));
    }
    const std::string lock = db + "/UnitTesting.tester.2.lck";
    for (const Background &run : runs) {
        EXPECT_EQ(finish(run, 120), 0) << run.err_file;
        // Only the wait messages may appear, each wait ending with the lock taken.
        std::string err = read_file(run.err_file);
        // Erases every complete wait message; any other text, such as a user break or an error, is
        // left over and fails the comparison below.
        for (const std::string &line : {in_use(lock), kLine + "File is now available\n"})
            for (std::size_t at; (at = err.find(line)) != std::string::npos;)
                err.erase(at, line.size());
        EXPECT_EQ(err, "") << run.err_file;
    }
    for (const Report &report : reports)
        EXPECT_TRUE(file_exists(report.name)) << report.name;

    const std::vector<std::uint32_t> data = words_of(read_file(db + "/UnitTesting.tester.2.tpm"));
    // 36 runs of 5 records of 6 words make 1080 words. A lost or torn append would change this
    // size.
    ASSERT_EQ(data.size(), std::size_t(kRuns * 5 * 6));
    std::map<std::uint32_t, std::size_t> latest; // key -> word index of its latest record
    // Replays the file in append order. A record replaces the earlier one of the same key, so the
    // totals stored in it must equal the sums over the latest record of each key seen so far. A
    // run that computed its totals from an outdated database would break this at its own record.
    for (std::size_t at = 0; at < data.size(); at += 6) {
        latest[data[at + 1]] = at;
        std::uint32_t passed = 0, failed = 0;
        for (const auto &[key, record] : latest) {
            passed += data[record + 2];
            failed += data[record + 4];
        }
        ASSERT_EQ(data[at + 3], passed) << "totals of the record at byte " << at * 4;
        ASSERT_EQ(data[at + 5], failed) << "totals of the record at byte " << at * 4;
    }
    std::uint32_t all_passed = 0, all_failed = 0;
    ASSERT_EQ(latest.size(), reports.size());
    for (const Report &report : reports) {
        const auto found = latest.find(file_key(report.name.c_str()));
        ASSERT_NE(found, latest.end()) << report.name;
        EXPECT_EQ(data[found->second + 2], std::uint32_t(report.passed)) << report.name;
        EXPECT_EQ(data[found->second + 4], std::uint32_t(report.failed)) << report.name;
        all_passed += report.passed;
        all_failed += report.failed;
    }
    // Third from the end and last are words 3 and 5 of the final record, its two totals. They must
    // match the sums over the 108 reports, whatever order the runs took.
    EXPECT_EQ(data[data.size() - 3], all_passed);
    EXPECT_EQ(data[data.size() - 1], all_failed);

    const std::vector<std::uint32_t> index = words_of(read_file(db + "/UnitTesting.tester.2.idx"));
    ASSERT_EQ(index.size(), 2 * reports.size());
    std::map<std::uint32_t, std::size_t> entries;
    // The index stores byte offsets, so dividing by 4 gives the word positions held in latest.
    // emplace reports false for a key that is already there.
    for (std::size_t at = 0; at < index.size(); at += 2)
        EXPECT_TRUE(entries.emplace(index[at], index[at + 1] / 4).second) << "key listed twice";
    EXPECT_EQ(entries, latest);
    EXPECT_FALSE(file_exists(lock));
}

struct StaleCase {
    const char *what;
    bool interrupt;     ///< break the wait (else remove the lock file)
    // Holds "<lock>" where the path belongs, since the temporary directory is not known until the
    // case runs.
    std::string ending; ///< what follows the in-use message
};

TEST(TpmRecording, StaleLockIsWaitedForOrBroken)
{
    const StaleCase cases[] = {
        {"lock removed", false, kLine + "File is now available\n"},
        {"keyboard interrupt", true,
         kLine + "User break.\n  File is still in use.\n  Please wait until previous task has "
                 "finished\n      or remove file: <lock>\n"},
    };
    for (const StaleCase &c : cases) {
        TempDir dir;
        const std::string db = dir.file("db");
        ASSERT_EQ(mkdir(db.c_str(), 0700), 0);
        const std::string lock = db + "/UnitTesting.tester.2.lck";
        // No process holds this lock, but the file is new, so the run waits for it instead of
        // removing it.
        write_file(lock, "");
        write_file(dir.file("x.rod"), results_file(2, 1));
        const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
        const Background run =
            start_tool({dir.file("x.rod")}, {{"KORVA_TPM_ROOT", db}, {"KORVA_TPM_USER", "tester"}},
                       dir.file("stderr"));
        // The signal or the removal must come after the run has begun to wait; earlier, it could
        // strike before the tool reached the lock, and the message would be missing.
        ASSERT_TRUE(wait_for_text(run.err_file, "or remove file: " + lock, 20)) << c.what;
        if (c.interrupt)
            kill(run.pid, SIGINT);
        else
            std::remove(lock.c_str());
        EXPECT_EQ(finish(run, 30), 0) << c.what;
        std::string ending = c.ending;
        if (const std::size_t at = ending.find("<lock>"); at != std::string::npos)
            ending.replace(at, 6, lock);
        EXPECT_EQ(read_file(run.err_file), in_use(lock) + ending) << c.what;
        EXPECT_TRUE(file_exists(dir.file("x.xrd"))) << c.what;
        // An interrupted run leaves the lock file, which is not its own. In the other case the run
        // took the lock itself and must have removed it again.
        EXPECT_EQ(file_exists(lock), c.interrupt) << c.what;

        const std::string data = read_file(db + "/UnitTesting.tester.2.tpm");
        const std::string index = read_file(db + "/UnitTesting.tester.2.idx");
        // Giving up the wait means recording nothing: neither database file may even be created.
        if (c.interrupt) {
            EXPECT_FALSE(file_exists(db + "/UnitTesting.tester.2.tpm")) << c.what;
            EXPECT_FALSE(file_exists(db + "/UnitTesting.tester.2.idx")) << c.what;
            continue;
        }
        const std::uint32_t key = file_key(dir.file("x.xrd").c_str());
        EXPECT_EQ(words_of(index), (std::vector<std::uint32_t>{key, 0}));
        const std::vector<std::uint32_t> record = words_of(data);
        ASSERT_EQ(data.size(), 24u);
        // The record's time must fall between the start of the run and now, as its exact value
        // cannot be predicted.
        EXPECT_GE(record[0], before);
        EXPECT_LE(record[0], static_cast<std::uint32_t>(std::time(nullptr)));
        // In a first record the totals equal its own counts: 2 passed, total 2, then 1 failed,
        // total 1.
        EXPECT_EQ(std::vector<std::uint32_t>(record.begin() + 1, record.end()),
                  (std::vector<std::uint32_t>{key, 2, 2, 1, 1}));
    }
}

// The wording expected in one language; the path and the system's reason are added in the test.
struct UnusableCase {
    const char *lang;
    std::string cannot_open;
    std::string reason;
};

TEST(TpmRecording, DirectoryWithoutRoomForTheLockRecordsNothing)
{
    const UnusableCase cases[] = {
        {"C", "Cannot open file :", "Reason is : "},
        {"fr_FR.UTF-8", "Impossible d'ouvrir le fichier :", "Raison : "},
    };
    for (const UnusableCase &c : cases) {
        TempDir dir;
        // A regular file exists, so it passes for the database directory,
        // yet nothing can be created below it, even by root.
        const std::string root = dir.file("plain");
        write_file(root, "x");
        write_file(dir.file("x.rod"), results_file(1, 0));
        const ToolResult r =
            run_tool({dir.file("x.rod")},
                     {{"KORVA_TPM_ROOT", root}, {"KORVA_TPM_USER", "tester"}, {"LANG", c.lang}});
        EXPECT_EQ(r.status, 0) << c.lang;
        const std::string prefix =
            std::string(c.lang) == "C" ? kLine : "Tolvex - Moniteur de processus de test : ";
        // The system's reason comes in the run's language when the system
        // has that locale, in English otherwise.
        const locale_t language = newlocale(LC_ALL_MASK, c.lang, nullptr);
        // ENOTDIR is the error for creating a file below something that is not a directory.
        // newlocale gives null when the locale is not installed, hence the fallback.
        const std::string reason =
            language ? strerror_l(ENOTDIR, language) : std::strerror(ENOTDIR);
        if (language)
            freelocale(language);
        EXPECT_EQ(r.err, prefix + c.cannot_open + root + "/UnitTesting.tester.2.lck\n\n" + prefix +
                             c.reason + reason + "\n\n")
            << c.lang;
        EXPECT_TRUE(file_exists(dir.file("x.xrd"))) << c.lang;
        // The file standing in for the directory must keep its content.
        EXPECT_EQ(read_file(root), "x") << c.lang;
    }
}

TEST(TpmRecording, UnsetRootRecordsAndSaysNothing)
{
    TempDir dir;
    write_file(dir.file("x.rod"), results_file(1, 1));
    // std::nullopt, unlike an empty string, carries no value for the variable. The run must still
    // write its report and keep standard error empty.
    const ToolResult r = run_tool({dir.file("x.rod")}, {{"KORVA_TPM_ROOT", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_exists(dir.file("x.xrd")));
}

} // namespace
