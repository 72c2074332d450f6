// The files a run writes, in hostile and unlucky places: links and FIFOs
// planted in a world-writable directory, runs writing one report at once,
// devices given as the report, runs killed or interrupted while writing,
// split names that clean to the same text, a full disk under graphic
// results and memory running out in a report.  Nothing is followed,
// nothing hangs, nothing older is lost, nothing temporary is left.

#include "sanitizers.h"
#include "report_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using report_test::between;
using report_test::fixture;
using report_test::xml_problem;

/// A run still going after this many seconds is killed (status 137) and
/// counts as hung.
const std::string run_limit = "timeout -s KILL 30 ";

// Single quotes keep spaces and other special characters in a path from being read by the shell.
// The text itself must not hold a single quote, which would end the quoting early.
std::string quoted(const std::string &text) { return "'" + text + "'"; }

// Ends in a space so that arguments can be appended directly.
std::string tool() { return quoted(TALLYREP_BIN) + " "; }

/// Runs a shell script with the tool's environment.
ToolResult shell(const std::string &script, const ToolEnv &env = {})
{
    return run_program({"/bin/sh", "-c", script}, env);
}

bool is_regular(const std::string &path)
{
    // lstat looks at the name itself; stat would report a link to a regular file as a regular
    // file.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// A results file with one service of count tests, the first failed.
std::string many_tests(int count, const std::string &service = "svc")
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO calc\nPT big.tst\nNS " + service + "\n";
    for (int i = 0; i < count; ++i)
        text += "NT t" + std::to_string(i) + (i == 0 ? "\nRT INCORRECT\n" : "\nRT CORRECT\n");
    return text;
}

/// The xrdlink targets of a report, in order.
std::vector<std::string> links(const std::string &report)
{
    std::vector<std::string> out;
    const std::string mark = "TARGET=\"xrdlink://";
    for (std::size_t at = report.find(mark); at != std::string::npos;
         at = report.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        out.push_back(report.substr(start, report.find('"', start) - start));
    }
    return out;
}

TEST(OutputFiles, PlantedLinksAndFifosAreNeverFollowed)
{
    TempDir dir;
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_file(shared + "/q.rod", fixture("split_push.rod", "flow"));
    const std::string victim = dir.file("victim");
    write_file(victim, "precious\n");
    chmod(dir.path().c_str(), 0755);
    // Another user plants links at a report's temporary name and at a
    // split file name, and a FIFO at a graphic results file's.
    write_file(shared + "/g.rod", fixture("series.rod", "grx"));
    write_file(shared + "/l.rod", fixture("small.rod"));
    const ToolResult planted = shell(
        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"ln -s " + quoted(victim) + " " +
        quoted(shared + "/l.xrd.tmp") + " && ln -s " + quoted(victim) + " " +
        quoted(shared + "/q_push_1.xrd") + " && mkfifo " + quoted(shared + "/g_1.grx.tmp") + "\"");
    ASSERT_EQ(planted.status, 0) << planted.err;
    // A killed run left its temporary file behind.
    write_file(shared + "/g.xrd.tmp", "half a report");

    const ToolResult r = shell("cd " + quoted(shared) + " && " + run_limit + tool() +
                               "-s2 -g q.rod l.rod g.rod 2>&1 >/dev/null | grep -v Generation");
    // The link at a temporary name is no killed run's file: that report
    // is not written.
    EXPECT_EQ(r.out, "qlmxrd: Unable to open file \"l.xrd.tmp\".\n");
    EXPECT_FALSE(file_exists(shared + "/l.xrd"));
    EXPECT_EQ(read_file(victim), "precious\n");
    for (const char *name :
         {"q.xrd", "q_push_0.xrd", "q_push_1.xrd", "q_push_2.xrd", "g.xrd", "g_1.grx"}) {
        EXPECT_TRUE(is_regular(shared + "/" + name)) << name;
        if (std::string(name).find(".xrd") != std::string::npos) {
            EXPECT_EQ(xml_problem(read_file(shared + "/" + name)), "") << name;
        }
    }
    EXPECT_FALSE(file_exists(shared + "/g.xrd.tmp"));
}

TEST(OutputFiles, RunsWritingOneReportAtOnceEachWriteItWhole)
{
    TempDir dir;
    write_file(dir.file("a.rod"), fixture("small.rod"));
    write_file(dir.file("b.rod"), fixture("second.rod"));
    constexpr int kRuns = 10;
    std::string script = "cd " + quoted(dir.path()) + " && for i in";
    for (int i = 0; i < kRuns; ++i)
        script += " " + std::to_string(i);
    // Even runs read a.rod and odd ones b.rod. Each has its own err and status file, so parallel
    // output cannot mix, and the final wait holds the shell until all ten have ended.
    script += "; do r=a; [ $((i % 2)) = 1 ] && r=b; (" + run_limit + tool() +
              "-oshared.xrd $r.rod 2>err$i; echo $? >status$i) & done; wait";
    // A clash depends on timing, hence several rounds; from the second on, the runs also replace a
    // report that already exists.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(shell(script).status, 0);
        for (int i = 0; i < kRuns; ++i) {
            EXPECT_EQ(read_file(dir.file("status" + std::to_string(i))), "0\n") << i;
            EXPECT_EQ(read_file(dir.file("err" + std::to_string(i))), "") << i;
        }
        const std::string report = read_file(dir.file("shared.xrd"));
        EXPECT_EQ(xml_problem(report), "");
        const bool a = report.find("TAG=\"calc.ptu\"") != std::string::npos;
        const bool b = report.find("TAG=\"second.ptu\"") != std::string::npos;
        // Exactly one mark may be present: both would mean mixed reports, none a lost one.
        EXPECT_NE(a, b) << "one report whole, never a mix";
        // ls prints bare names here, so a "tmp" in the directory's own path does not count.
        const ToolResult left = shell("ls " + quoted(dir.path()) + " | grep tmp");
        EXPECT_EQ(left.out, "");
    }
}

TEST(OutputFiles, DevicesAreWrittenIntoAndLinksReplaced)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string rod = quoted(dir.file("x.rod"));
    // Major 1, minor 3 is the null device on Linux. With a private node, a run that replaced it
    // would not damage the system's own. Making one needs privileges, hence the skip.
    if (shell("mknod " + quoted(dir.file("null")) + " c 1 3").status != 0)
        GTEST_SKIP() << "no device nodes can be made here";
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string victim = dir.file("victim");
    write_file(victim, "precious\n");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("link.xrd").c_str()), 0);
    // Another user's link to a device is not followed, but replaced.
    ASSERT_EQ(symlink(dir.file("null").c_str(), dir.file("planted.xrd").c_str()), 0);
    // lchown changes the owner of the link itself, where chown would follow it to the device.
    ASSERT_EQ(lchown(dir.file("planted.xrd").c_str(), 65534, 65534), 0);

    // In the FIFO case cat is started first, in the background, because opening a FIFO for writing
    // blocks until a reader opens it. The final wait lets cat finish before its copy is read.
    struct Case {
        const char *what;
        std::string script;
        std::string name; ///< what must still stand at -o afterwards
        // The type is that of the name itself, links not followed: /dev/stdout has to remain a
        // link, while link.xrd and planted.xrd must have become regular files.
        mode_t type;
        std::string received; ///< where the report's bytes went, if shown
    } cases[] = {
        {"character device", run_limit + tool() + "-o" + quoted(dir.file("null")) + " " + rod,
         dir.file("null"), S_IFCHR, ""},
        {"FIFO",
         "cat " + quoted(dir.file("fifo")) + " > " + quoted(dir.file("got")) + " & " + run_limit +
             tool() + "-o" + quoted(dir.file("fifo")) + " " + rod + "; wait",
         dir.file("fifo"), S_IFIFO, dir.file("got")},
        {"standard output",
         run_limit + tool() + "-o/dev/stdout " + rod + " | cat > " + quoted(dir.file("piped")),
         "/dev/stdout", S_IFLNK, dir.file("piped")},
        {"link to a file", run_limit + tool() + "-o" + quoted(dir.file("link.xrd")) + " " + rod,
         dir.file("link.xrd"), S_IFREG, dir.file("link.xrd")},
        {"another user's link to a device",
         run_limit + tool() + "-o" + quoted(dir.file("planted.xrd")) + " " + rod,
         dir.file("planted.xrd"), S_IFREG, dir.file("planted.xrd")},
    };
    for (const Case &c : cases) {
        const ToolResult r = shell(c.script);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        struct stat st;
        // Must hold before st is used, as a failed lstat leaves it unset.
        ASSERT_EQ(lstat(c.name.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.what;
        EXPECT_FALSE(file_exists(c.name + ".tmp")) << c.what;
        if (!c.received.empty()) {
            const std::string report = read_file(c.received);
            EXPECT_EQ(xml_problem(report), "") << c.what;
            EXPECT_NE(report.find("TAG=\"calc.ptu\""), std::string::npos) << c.what;
        }
    }
    // Checked after all cases: replacing link.xrd must not have touched the file it pointed to.
    EXPECT_EQ(read_file(victim), "precious\n");
    // planted.xrd pointed at this node, so it is looked at once more after that case has run.
    struct stat st;
    ASSERT_EQ(lstat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFiles, DescriptorNamesAreWrittenThroughTheirDescriptor)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string rod = quoted(dir.file("x.rod"));
    // A link of the run's own to its standard output, as a user plants one.
    const std::string link = dir.file("fd1");
    ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
    const std::string got = dir.file("got");
    const std::string head = "kept ahead\n";
    struct Case {
        const char *what;
        std::string option;   ///< how the output is named
        std::string redirect; ///< where standard output goes
        std::string before;   ///< what got holds before the run
        const char *document; ///< how the written document starts
    } cases[] = {
        {"report, fresh file", "-o" + quoted(link), " > " + quoted(got), "", "<?xml"},
        {"report, file opened to append", "-o" + quoted(link), " >> " + quoted(got), head, "<?xml"},
        {"report, pipe", "-o" + quoted(link), " | cat > " + quoted(got), "", "<?xml"},
        {"report, /dev/fd/N of a duplicate", "-o/dev/fd/3", " > " + quoted(got) + " 3>&1", "",
         "<?xml"},
        {"JUnit file, file opened to append", "--junit=" + quoted(link), " >> " + quoted(got), head,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites"},
        {"JUnit file, /proc/self/fd/N", "--junit=/proc/self/fd/1", " > " + quoted(got), "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites"},
    };
    for (const Case &c : cases) {
        write_file(got, c.before);
        const ToolResult r = shell("cd " + quoted(dir.path()) + " && " + run_limit + tool() +
                                   c.option + " " + rod + c.redirect);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        const std::string bytes = read_file(got);
        ASSERT_EQ(bytes.compare(0, c.before.size(), c.before), 0) << c.what;
        const std::string document = bytes.substr(c.before.size());
        EXPECT_EQ(document.rfind(c.document, 0), 0u) << c.what;
        EXPECT_EQ(xml_problem(document), "") << c.what;
        char target[64] = {};
        EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1), 15) << c.what;
        EXPECT_STREQ(target, "/proc/self/fd/1") << c.what;
        EXPECT_FALSE(file_exists(link + ".tmp")) << c.what;
    }
}

TEST(OutputFiles, NothingUnderDevOrProcIsReplaced)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string rod = quoted(dir.file("x.rod"));
    // A private /dev holding the standard streams' links, so that the
    // machine's own is never at stake.
    const std::string script =
        "mount -t tmpfs tmpfs /dev || exit 99\n"
        "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/1 /dev/stdout && "
        "ln -s /proc/self/fd/2 /dev/stderr || exit 99\n"
        "cd " +
        quoted(dir.path()) + " || exit 99\n" + run_limit + tool() + "-o/dev/stdout " + rod +
        " > report.out\n" + run_limit + tool() + "--junit=/dev/stderr " + rod + " 2> junit.out\n" +
        run_limit + tool() + "-o/dev/new.xrd " + rod + " 2> new.err\n" + run_limit + tool() +
        "-odev_link.xrd " + rod +
        " 2> link.err\n"
        "ls -l /dev | grep -v ^total > listing\n";
    ASSERT_EQ(symlink("/dev/new.xrd", dir.file("dev_link.xrd").c_str()), 0);
    const ToolResult r = run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script});
    if (r.status == 99)
        GTEST_SKIP() << "no private /dev here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = read_file(dir.file("report.out"));
    EXPECT_EQ(report.rfind("<?xml", 0), 0u);
    EXPECT_EQ(xml_problem(report), "");
    const std::string junit = read_file(dir.file("junit.out"));
    EXPECT_EQ(junit.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites", 0), 0u);
    EXPECT_EQ(xml_problem(junit), "");
    // A name under /dev, or a link that leads there, is not written at all.
    EXPECT_EQ(read_file(dir.file("new.err")),
              "qlmxrd: Unable to open file \"/dev/new.xrd.tmp\".\n");
    EXPECT_EQ(read_file(dir.file("link.err")),
              "qlmxrd: Unable to open file \"dev_link.xrd.tmp\".\n");
    struct stat st;
    ASSERT_EQ(lstat(dir.file("dev_link.xrd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string listing = read_file(dir.file("listing"));
    EXPECT_NE(listing.find(" fd -> /proc/self/fd\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" stdout -> /proc/self/fd/1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" stderr -> /proc/self/fd/2\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("xrd"), std::string::npos) << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;
}

TEST(OutputFiles, WhatIsNoKilledRunsFileAtTheTemporaryNameStopsTheReport)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string temporary = dir.file("x.xrd.tmp");
    struct Case {
        const char *what;
        int (*make)(const std::string &name);
    } cases[] = {
        {"directory", [](const std::string &name) { return mkdir(name.c_str(), 0755); }},
        {"dangling link", [](const std::string &name) { return symlink("nowhere", name.c_str()); }},
        {"FIFO", [](const std::string &name) { return mkfifo(name.c_str(), 0600); }},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.make(temporary), 0) << c.what;
        const ToolResult r = run_tool({"x.rod"}, {}, dir.path());
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "qlmxrd: Unable to open file \"x.xrd.tmp\".\n") << c.what;
        EXPECT_FALSE(file_exists(dir.file("x.xrd"))) << c.what;
        EXPECT_FALSE(file_exists(dir.file("x.xrd.tmp.1"))) << c.what;
        ASSERT_EQ(shell("rm -r " + quoted(temporary)).status, 0) << c.what;
    }
}

TEST(OutputFiles, SocketIsWrittenInto)
{
    TempDir dir;
    write_file(dir.file("x.rod"), fixture("small.rod"));
    const std::string path = dir.file("sock");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array and strcpy also writes the terminating zero, so the path
    // must be strictly shorter than the array.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
    // Once the socket listens, a connection can be made even before the thread reaches accept.
    ASSERT_EQ(listen(listener, 1), 0);
    std::string received;
    // The report is drained while the tool writes, since one larger than the socket's buffer would
    // otherwise stall the run. No ASSERT_ may return between here and join: destroying a thread
    // that is still joinable ends the whole program.
    std::thread reader([&] {
        const int peer = accept(listener, nullptr, nullptr);
        char buffer[4096];
        // A failed accept skips the loop; otherwise it ends when the tool closes its side and read
        // returns 0.
        for (ssize_t n; peer >= 0 && (n = read(peer, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
        if (peer >= 0)
            close(peer);
    });
    const ToolResult r =
        shell(run_limit + tool() + "-o" + quoted(path) + " " + quoted(dir.file("x.rod")));
    // Ends the wait for a connection that never came.
    shutdown(listener, SHUT_RDWR);
    // received belongs to the thread until it is joined, and the listener is closed only after
    // that so accept never works on a closed descriptor.
    reader.join();
    close(listener);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(xml_problem(received), "");
    EXPECT_NE(received.find("TAG=\"calc.ptu\""), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(OutputFiles, KilledRunLeavesTheOlderSplitSetWhole)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("split_push.rod", "flow"));
    // The same service as the older report: the same split file names.
    write_file(dir.file("big.rod"), many_tests(40000, "push"));
    const std::string out = "-o" + quoted(dir.file("r.xrd"));
    // Writes the older set: one report and the three split files named below.
    ASSERT_EQ(shell(tool() + out + " -s2 " + quoted(dir.file("small.rod"))).err, "");
    const std::string names[] = {"r.xrd", "r_push_0.xrd", "r_push_1.xrd", "r_push_2.xrd"};
    std::vector<std::string> before;
    for (const std::string &name : names)
        before.push_back(read_file(dir.file(name)));
    // The fixed seed repeats the same delays on each execution of the test.
    std::mt19937 random(12);
    int killed = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // Gives 20 to 319 ms, to hit different stages of the run.
        const int delay_ms = 20 + static_cast<int>(random() % 300);
        // No time limit is put in front here: $! has to be the tool itself, or the kill would hit
        // the wrapper and leave the tool running. wait then reports 128 + 9 = 137 for a killed
        // run.
        const ToolResult r =
            shell(tool() + out + " -s2 " + quoted(dir.file("big.rod")) + " & sleep " +
                  std::to_string(delay_ms / 1000.0) + "; kill -9 $!; wait $!; echo $?");
        if (r.out != "137\n")
            continue; // finished before the kill: nothing to see
        ++killed;
        // Report and split files belong together, so all four must still have their older bytes.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(read_file(dir.file(names[i])), before[i])
                << names[i] << " after " << delay_ms << " ms";
        for (const std::string &link : links(before[0]))
            EXPECT_EQ(xml_problem(read_file(dir.file(link))), "") << link;
    }
    // Without a single killed run the checks in the loop would never have been made.
    EXPECT_GT(killed, 0) << "every run ended before its kill";
}

TEST(OutputFiles, EqualSplitNamesOfOneReportAreMadeDistinct)
{
    TempDir dir;
    std::string rod = "KORVA Valdora ROD: 1.1.0\nMO calc\nPT s.tst\nFX  1 s.c\n";
    // The two "dup" services are declared apart (lines 10 and 40), so they
    // stay two.
    int line = 0;
    // line grows by 10 per service, so the two "dup" entries get 10 and 40, the lines quoted in
    // the expected warning.
    for (const char *service : {"dup", "a/b", "a\\b", "dup", "a_b", "a_b-2"})
        rod += "FP7 1 " + std::to_string(line += 10) + "\nNS " + service +
               "\nNT one\nRT CORRECT\nNT two\nRT CORRECT\n";
    write_file(dir.file("r.rod"), rod);
    const ToolResult r =
        run_tool({"-s1", "-l" + dir.file("run.log"), dir.file("r.rod")}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Only the repeated "dup" is warned about; names that merely become equal once cleaned are
    // told apart silently.
    EXPECT_EQ(r.err,
              "Tolvex-W-DUPSRVNAM: Duplicate service name dup: line 40. first "
              "declaration at line 10.\n");
    // Both slashes become "_", and a taken name gets the next free number. "a/b" takes a_b and
    // "a\b" takes a_b-2, so the real "a_b" has to become a_b-3. The real "a_b-2" then finds its
    // name taken as well and becomes a_b-2-2.
    const std::string parts[] = {"dup", "a_b", "a_b-2", "dup-2", "a_b-3", "a_b-2-2"};
    const std::string services[] = {"dup", "a/b", "a\\b", "dup", "a_b", "a_b-2"};
    std::string log = "XRD " + dir.file("r.xrd") + "\n";
    std::vector<std::string> expected_links;
    // With -s1 each of the two tests of a service gets its own file, so twelve are expected, in
    // service order.
    for (std::size_t s = 0; s < 6; ++s)
        for (int k = 0; k < 2; ++k) {
            const std::string name = "r_" + parts[s] + "_" + std::to_string(k) + ".xrd";
            log += "DUM " + dir.file(name) + "\n";
            expected_links.push_back(name);
            const std::string split = read_file(dir.file(name));
            // The page shows the service's own name, not the cleaned one. The closing "<" keeps
            // "a_b" from matching "a_b-2".
            EXPECT_NE(split.find("<TEXT>Service " + services[s] + "<"), std::string::npos) << name;
            EXPECT_NE(split.find("TAG=\"r_" + parts[s] + "_" + std::to_string(k) + "\""),
                      std::string::npos)
                << name;
        }
    EXPECT_EQ(read_file(dir.file("run.log")), log);
    EXPECT_EQ(links(read_file(dir.file("r.xrd"))), expected_links);
}

TEST(OutputFiles, GraphicResultsOnAFullDiskAreNotLeftHalfWritten)
{
    if (const std::string why = private_mount_refusal(); !why.empty())
        GTEST_SKIP() << why;
    TempDir dir;
    const std::string mnt = dir.file("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    // A series of 3000 iterations: far more than the disk has room for.
    std::string rod = "KORVA Valdora ROD: 1.1.0\nMO demo\nNS calc\n";
    for (int i = 1; i <= 3000; ++i)
        rod += "NT init (" + std::to_string(i) + "/3000)\nNB block\nNV x\nIN " + std::to_string(i) +
               "\n";
    write_file(dir.file("x.rod"), rod);
    const std::string log = dir.file("run.log");
    // The report goes to the null device, the graphic results to a small
    // disk that an older file of the same name mostly fills.
    const std::string script =
        "mount -t tmpfs -o size=8k tmpfs " + quoted(mnt) +
        " || exit 99\n"
        "printf 'older\\n' > " +
        quoted(mnt + "/x_1.grx") +
        " || exit 99\n"
        "ln -s " +
        quoted(dir.file("x.rod")) + " " + quoted(mnt + "/x.rod") + "\n" + run_limit + tool() +
        "-g -o/dev/null -l" + quoted(log) + " " + quoted(mnt + "/x.rod") + "\nstatus=$?\ncat " +
        quoted(mnt + "/x_1.grx") + " > " + quoted(dir.file("after")) + "\nls " + quoted(mnt) +
        " > " + quoted(dir.file("listing")) + "\nexit $status\n";
    const ToolResult r = run_program({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script});
    if (r.status == 99)
        GTEST_SKIP() << "no private tmpfs here: " << r.err;
    EXPECT_EQ(r.status, 0);
    const std::string grx = mnt + "/x_1.grx";
    EXPECT_EQ(r.err, "(tallyrep) Generation of graphic results \"" + grx + "\" for calc/init.\n" +
                         "xml_level1: Unable to write to file \"" + grx + "\".\n");
    EXPECT_EQ(read_file(dir.file("after")), "older\n");
    EXPECT_EQ(read_file(dir.file("listing")), "x.rod\nx_1.grx\n");
    EXPECT_EQ(read_file(log), "XRD /dev/null\n");
}

TEST(OutputFiles, FullDiskCasesSkipWithTheReasonWhereUnshareIsRefused)
{
    if (const std::string why = private_mount_refusal(); !why.empty())
        GTEST_SKIP() << why;
    // A chroot refuses unshare as many containers do: the cases that need
    // a private tmpfs, run in one, are skipped and say why.
    TempDir root;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ToolResult r = run_program(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
         "mount --rbind / \"$0\" && exec /usr/sbin/chroot \"$0\" \"$@\"", root.path(), self,
         "--gtest_filter=OutputFiles.GraphicResultsOnAFullDiskAreNotLeftHalfWritten:"
         "ResultsLoop.WriteFailureOnFullFileSystemKeepsOlderReport"});
    // The nested run's lines are not shown as they are: CTest would take
    // their skip marks for this test's own.
    const auto verdict = [&r](const std::string &name) {
        for (const auto &[mark, word] :
             {std::pair{"[  SKIPPED ] ", "skipped"}, std::pair{"[       OK ] ", "passed"},
              std::pair{"[  FAILED  ] ", "failed"}})
            if (r.out.find("\n" + std::string(mark) + name + " (") != std::string::npos)
                return std::string(word);
        return std::string("not run");
    };
    EXPECT_EQ(verdict("OutputFiles.GraphicResultsOnAFullDiskAreNotLeftHalfWritten"), "skipped");
    EXPECT_EQ(verdict("ResultsLoop.WriteFailureOnFullFileSystemKeepsOlderReport"), "skipped");
    EXPECT_EQ(r.status, 0);
    // The reason, then the mark of the skip it gives.
    const std::string reason_then_skip =
        "\nno private mount namespace with a tmpfs here (a container or a chroot?): unshare: "
        "unshare failed: Operation not permitted\n[  SKIPPED ] ";
    EXPECT_NE(r.out.find(reason_then_skip), std::string::npos);
}

#if !defined(TALLYREP_SANITIZER_BUILD)
/// Services of tests of checked variables: a results file of about four
/// megabytes that splits into thousands of files.
std::string large_results()
{
    std::string rod = "KORVA Valdora ROD: 1.1.0\nMO gen\nFO C\n";
    for (int s = 0; s < 400; ++s) {
        rod += "NS service_" + std::to_string(s) + "\n";
        for (int t = 0; t < 60; ++t) {
            rod += "NT test_" + std::to_string(t) + "\nNB block\n";
            for (int v = 0; v < 4; ++v) {
                const bool bad = (s * 60 + t + v) % 97 == 0;
                rod += "NV out.v[" + std::to_string(v) + "]\nVA 1\nV1 " + (bad ? "2" : "1") +
                       "\nRV " + (bad ? "INCORRECT" : "CORRECT") + "\n";
            }
            rod += "VI 0\nRT CORRECT\n";
        }
    }
    return rod;
}

/// Runs the tool with -s7 on a.rod in dir with the address space capped at
/// kilobytes, after removing all but a.rod.
ToolResult run_capped(const TempDir &dir, long kilobytes)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "a.rod")
            fs::remove_all(entry.path());
    // Not exec'd: the shell gives a signal that ended the run as 128 + it.
    return run_program({"/bin/sh", "-c",
                        "ulimit -v " + std::to_string(kilobytes) + " && " + run_limit +
                            "\"$0\" \"$@\"",
                        TALLYREP_BIN, "-s7", "a.rod"},
                       {}, dir.path());
}

/// The names in dir that are temporary files.
std::vector<std::string> temporary_files(const TempDir &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}
#endif

TEST(OutputFiles, MemoryRunningOutInAReportEndsTheRunAsToldAndLeavesNoTemporaryFiles)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#else
    TempDir dir;
    write_file(dir.file("a.rod"), large_results());
    // The least cap (to within a step) the whole run fits in; the first
    // bound is well above it, since what the threads' heaps reserve grows
    // when they contend.
    constexpr long step = 200;
    long fails = 20000;
    long fits = 1000000;
    ASSERT_EQ(run_capped(dir, fits).status, 0);
    while (fits - fails > step) {
        const long middle = (fails + fits) / 2;
        (run_capped(dir, middle).status == 0 ? fits : fails) = middle;
    }
    // Just under it the tree is read and memory runs out while the report
    // and its split files are being written, on whichever thread.
    const std::string no_memory = "Tolvex <unnamed binary> - FATAL ERROR: No memory left\n";
    const std::string writer_no_memory = "xml_level1: Not enought memory.\n";
    const auto ends_with = [](const std::string &text, const std::string &end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    for (long cap = fits - step; cap > fits - 7 * step; cap -= step) {
        const ToolResult r = run_capped(dir, cap);
        SCOPED_TRACE("cap " + std::to_string(cap) + " kB, status " + std::to_string(r.status));
        if (r.status == 7)
            EXPECT_TRUE(ends_with(r.err, no_memory)) << r.err;
        else if (r.status == 128 + SIGABRT)
            // The shell says "Aborted" after it.
            EXPECT_NE(r.err.find(writer_no_memory), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
    }
#endif
}

TEST(OutputFiles, ControlCharactersInNamesNeverForgeLogLines)
{
    TempDir dir;
    // Written raw, the line break would give the log a second line that looks like a real XRD
    // entry.
    const std::string name = "x\nXRD forged\tname";
    write_file(dir.file(name + ".rod"), fixture("split_push.rod", "flow"));
    write_file(dir.file("g\r.rod"), fixture("series.rod", "grx"));
    const ToolResult r =
        run_tool({"-s2", "-g", "-lrun.log", name + ".rod", "g\r.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The file keeps its name with the control characters; only the log shows it differently.
    EXPECT_TRUE(file_exists(dir.file(name + ".xrd")));
    // Each control character becomes one "?", so the name stays on a single log line.
    const std::string shown = "x?XRD forged?name";
    EXPECT_EQ(read_file(dir.file("run.log")),
              "XRD " + shown + ".xrd\nDUM ./" + shown + "_push_0.xrd\nDUM ./" + shown +
                  "_push_1.xrd\nDUM ./" + shown +
                  "_push_2.xrd\nXRD g?.xrd\nDUM ./g?_calc_0.xrd\n"
                  "DUM ./g?_calc_1.xrd\nDUM ./g?_calc_2.xrd\nGRX g?_1.grx\n");
}

TEST(OutputFiles, EndingSignalsRemoveTheTemporaryFiles)
{
    TempDir dir;
    // 60000 tests at 500 per file make 120 split files, which keeps the run busy long enough to be
    // signalled midway.
    write_file(dir.file("big.rod"), many_tests(60000));
    write_file(dir.file("big.xrd"), "older\n");
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = start_program({TALLYREP_BIN, "-s500", "big.rod"}, {}, "", dir.path());
        // Signalled once the report and three split files are under way.
        for (int i = 0; i < 3000 && !file_exists(dir.file("big_svc_3.xrd.tmp")); ++i)
            usleep(10000);
        // Confirms that the signal arrives while the report still has its temporary name, not
        // after the run has finished.
        EXPECT_TRUE(file_exists(dir.file("big.xrd.tmp"))) << sig;
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The run must end by the signal itself rather than by a normal exit, so that its parent
        // can see it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        // Also needed by the next signal's round: a leftover big_svc_3.xrd.tmp would end its
        // waiting loop at once.
        EXPECT_EQ(shell("ls " + quoted(dir.path()) + " | grep tmp").out, "") << sig;
        // An interrupted run must not have replaced the older report, which the next round relies
        // on as well.
        EXPECT_EQ(read_file(dir.file("big.xrd")), "older\n") << sig;
    }
}

} // namespace
