// The results file loop end to end: report names, -o over several results
// files, the log, and how a report is put in place (replace, rename
// failure, write failure on a full device or file system).

#include "report_support.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using report_test::fixture;
using report_test::xml_problem;

/// The DOCUMENT start tag of a report for the test script base name.
std::string document_tag(const std::string &base)
{
    // The base is pasted in as it stands and fills both attributes, so a match proves that title
    // and tag agree; it suits only names without XML special characters.
    return "<DOCUMENT TITLE=\"" + base + "\" TAG=\"" + base + "\">";
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// One row of the name table: an argument as typed on the command line and the report expected for
// it, both relative to the run's directory.
struct NameCase {
    std::string argument;
    std::string report;
};

TEST(ResultsLoop, ReportNameTable)
{
    // Only a final .rod or .ROD is cut: b.ROD gives b.xrd, while the mixed case c.Rod keeps its
    // whole name and gives c.Rod.xrd. A name that is nothing but the extension stays whole, and so
    // does one with .rod in the middle or with a letter after it. The directory part is kept.
    const std::vector<NameCase> cases = {
        {"a.rod", "a.xrd"},
        {"b.ROD", "b.xrd"},
        {"c.Rod", "c.Rod.xrd"},
        {".rod", ".rod.xrd"},
        {"run.rod.txt", "run.rod.txt.xrd"},
        {"x.rodd", "x.rodd.xrd"},
        {"sub/d.rod", "sub/d.xrd"},
    };
    TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0755);
    std::vector<std::string> args = {"-lrun.log"};
    std::string log;
    for (const NameCase &c : cases) {
        write_file(dir.file(c.argument), fixture("small.rod"));
        args.push_back(c.argument);
        // The expected log grows in the same loop as the arguments, which ties its order to the
        // order of the command line.
        log += "XRD " + c.report + "\n";
    }
    const ToolResult r = run_tool(args, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const NameCase &c : cases) {
        const std::string report = read_file(dir.file(c.report));
        // Every input holds the same small.rod bytes, so the document is titled calc.ptu whatever
        // the file is called: the title comes from the results, not from the report name.
        EXPECT_TRUE(contains(report, document_tag("calc.ptu"))) << c.argument;
        EXPECT_EQ(xml_problem(report), "") << c.argument;
    }
    EXPECT_EQ(read_file(dir.file("run.log")), log);
}

TEST(ResultsLoop, LogListsReportThenItsSplitFiles)
{
    TempDir dir;
    write_file(dir.file("mixed.rod"), fixture("mixed.rod"));
    write_file(dir.file("small.rod"), fixture("small.rod"));
    // The log exists before the run, and its line must still come first afterwards: the tool
    // appends.
    write_file(dir.file("run.log"), "earlier line\n");
    // s1 holds 3 tests and s2 4: two split files each; small's one test is
    // not split.
    const ToolResult r = run_tool({"-s2", "-lrun.log", "mixed.rod", "small.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // With -s2, 3 tests make files of 2 and 1, and 4 tests make files of 2 and 2. The lines of one
    // results file stay together, report first. A report without a directory is logged bare, its
    // split files with a leading "./".
    EXPECT_EQ(read_file(dir.file("run.log")),
              "earlier line\n"
              "XRD mixed.xrd\n"
              "DUM ./mixed_s1_0.xrd\nDUM ./mixed_s1_1.xrd\n"
              "DUM ./mixed_s2_0.xrd\nDUM ./mixed_s2_1.xrd\n"
              "XRD small.xrd\n");
    // A split file is a document of its own, so each one must parse alone, like the main reports.
    for (const char *name : {"mixed.xrd", "mixed_s1_0.xrd", "mixed_s1_1.xrd", "mixed_s2_0.xrd",
                             "mixed_s2_1.xrd", "small.xrd"})
        EXPECT_EQ(xml_problem(read_file(dir.file(name))), "") << name;
}

TEST(ResultsLoop, GraphicResultsTakeTheCutName)
{
    TempDir dir;
    write_file(dir.file("s.ROD"), fixture("series.rod"));
    write_file(dir.file("t.Rod"), fixture("series.rod"));
    // The run without -g comes first because both runs share the directory: after the -g run
    // s_1.grx would exist and its absence could no longer be checked.
    const ToolResult plain = run_tool({"s.ROD"}, {}, dir.path());
    EXPECT_EQ(plain.err, "");
    EXPECT_FALSE(file_exists(dir.file("s_1.grx")));
    const ToolResult r = run_tool({"-g", "-lrun.log", "s.ROD", "t.Rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    // These are progress messages on the error stream, not failures: the status is 0 all the same.
    // The .grx names follow the report's cutting rule, so s.ROD loses its extension and t.Rod
    // keeps it.
    EXPECT_EQ(r.err,
              "(tallyrep) Generation of graphic results \"s_1.grx\" for svc/loop.\n"
              "(tallyrep) Generation of graphic results \"t.Rod_1.grx\" for svc/loop.\n");
    EXPECT_EQ(read_file(dir.file("run.log")),
              "XRD s.xrd\nGRX s_1.grx\nXRD t.Rod.xrd\nGRX t.Rod_1.grx\n");
    EXPECT_TRUE(file_exists(dir.file("s_1.grx")));
    EXPECT_TRUE(file_exists(dir.file("t.Rod_1.grx")));
}

TEST(ResultsLoop, UnreadableResultsFileIsSkipped)
{
    TempDir dir;
    write_file(dir.file("good.rod"), fixture("small.rod"));
    // The missing file is named first, so good.xrd can only appear if the loop goes on after the
    // failure.
    const ToolResult r = run_tool({"missing.rod", "good.rod"}, {}, dir.path());
    // A results file that cannot be opened does not change the exit status; only the message tells
    // of it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Tolvex-E-IMPOUVFIC: qlmrod: Unable to open file \"missing.rod\".\n");
    EXPECT_FALSE(file_exists(dir.file("missing.xrd")));
    EXPECT_TRUE(file_exists(dir.file("good.xrd")));
}

TEST(ResultsLoop, OutputOptionTakesEveryReportInTurn)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("second.rod"), fixture("second.rod"));
    write_file(dir.file("run.log"), "earlier line\n");
    // The -o stands between the two results files and must hold for small.rod before it as well as
    // for second.rod after it.
    const ToolResult r =
        run_tool({"small.rod", "-oout.xrd", "second.rod", "-lrun.log"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Both reports go to the same name, so the second replaces the first whole: nothing of
    // calc.ptu may remain, and the result must still be a single well-formed document.
    const std::string report = read_file(dir.file("out.xrd"));
    EXPECT_TRUE(contains(report, document_tag("second.ptu")));
    EXPECT_FALSE(contains(report, "calc.ptu"));
    EXPECT_EQ(xml_problem(report), "");
    EXPECT_FALSE(file_exists(dir.file("small.xrd")));
    EXPECT_FALSE(file_exists(dir.file("second.xrd")));
    EXPECT_FALSE(file_exists(dir.file("out.xrd.tmp")));
    // One line is logged for each report written, hence the same name twice, although only the
    // last report is left on disk.
    EXPECT_EQ(read_file(dir.file("run.log")), "earlier line\nXRD out.xrd\nXRD out.xrd\n");
}

TEST(ResultsLoop, ReportReplacesOlderReport)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("small.xrd"), "old report\n");
    // A second name for the old report keeps its bytes: the new report is a
    // new file renamed over the old name, not the old file rewritten.
    ASSERT_EQ(::link(dir.file("small.xrd").c_str(), dir.file("keep.xrd").c_str()), 0);
    // The directory's events show how the name changed hands: the old
    // report is never deleted, the finished file is moved onto its name.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is set after the old report and its link are made, so the queue holds only what
    // the tool does. Creation is not in the mask, so making the temporary file leaves no event.
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_DELETE | IN_MOVED_TO), 0);
    const ToolResult r = run_tool({"small.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> events;
    // The events are read in place through a cast pointer, so the byte buffer needs the alignment
    // of the structure.
    alignas(struct inotify_event) char buffer[8192];
    // The kernel keeps the events until they are read, so they can be collected after the tool has
    // ended. On an empty queue the non-blocking read returns -1, which ends the loop instead of
    // hanging it.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char *at = buffer; at < buffer + n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(at);
            events.push_back(std::string(event->mask & IN_DELETE ? "delete " : "moved to ") +
                             (event->len ? event->name : ""));
            // Events vary in size: len counts the name with its padding and is 0 without a name. A
            // step of the fixed size alone would land inside the name.
            at += sizeof(struct inotify_event) + event->len;
        }
    ::close(watch);
    // A rename over an existing name raises no delete event for the directory, so exactly one
    // entry is right; removing the old report first would add a "delete " entry before it.
    EXPECT_EQ(events, std::vector<std::string>{"moved to small.xrd"});
    EXPECT_TRUE(contains(read_file(dir.file("small.xrd")), document_tag("calc.ptu")));
    EXPECT_EQ(read_file(dir.file("keep.xrd")), "old report\n");
    EXPECT_FALSE(file_exists(dir.file("small.xrd.tmp")));
}

TEST(ResultsLoop, FailedRenameKeepsFinishedTemporaryFile)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    // The report name is taken by a directory that holds a file.
    ::mkdir(dir.file("small.xrd").c_str(), 0755);
    // A plain file cannot be renamed over a directory. The file inside shows afterwards that the
    // directory was not cleared to make room.
    write_file(dir.file("small.xrd/inside"), "kept\n");
    write_file(dir.file("second.rod"), fixture("second.rod"));
    const ToolResult r = run_tool({"small.rod", "second.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The message gives the final name, not the temporary one, since it is the rename that fails.
    EXPECT_EQ(r.err, "qlmxrd: Unable to open file \"small.xrd\".\n");
    EXPECT_EQ(read_file(dir.file("small.xrd/inside")), "kept\n");
    // The finished report is not thrown away: it stays complete under its temporary name.
    const std::string finished = read_file(dir.file("small.xrd.tmp"));
    EXPECT_TRUE(contains(finished, document_tag("calc.ptu")));
    EXPECT_EQ(xml_problem(finished), "");
    EXPECT_TRUE(file_exists(dir.file("second.xrd")));
}

TEST(ResultsLoop, UnopenableTemporaryFileSkipsThatReport)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("second.rod"), fixture("second.rod"));
    // The directories do not exist, so the temporary file beside the report cannot be created; the
    // message therefore ends in .tmp.
    const std::string out = dir.file("no/such/dir/out.xrd");
    const ToolResult r = run_tool({"-o" + out, "-lrun.log", "small.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "qlmxrd: Unable to open file \"" + out + ".tmp\".\n");
    // A report that was never opened gets no log line.
    EXPECT_EQ(read_file(dir.file("run.log")), "");
}

TEST(ResultsLoop, WriteFailureOnFullDeviceKeepsOlderReport)
{
    TempDir dir;
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("second.rod"), fixture("second.rod"));
    write_file(dir.file("small.xrd"), "old report\n");
    // A device given as the report is written into directly: every write
    // to the full device fails.
    const ToolResult r =
        run_tool({"-o/dev/full", "-lrun.log", "small.rod", "second.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    // The message comes twice because the loop goes on to second.rod after the first failure and
    // meets the same full device.
    EXPECT_EQ(r.err,
              "xml_level1: Unable to write to file \"/dev/full\".\n"
              "xml_level1: Unable to write to file \"/dev/full\".\n");
    struct stat st;
    // lstat does not follow links, so a symbolic link put in the device's place would be noticed
    // too.
    ASSERT_EQ(::lstat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    // This is the name small.rod's report would take without -o; the failed run must leave it
    // alone.
    EXPECT_EQ(read_file(dir.file("small.xrd")), "old report\n");
    EXPECT_NE(::lstat("/dev/full.tmp", &st), 0) << "temporary file left";
    // No log line for a lost report.
    EXPECT_EQ(read_file(dir.file("run.log")), "");
}

TEST(ResultsLoop, WriteFailureOnFullFileSystemKeepsOlderReport)
{
    // Where the system refuses a private mount the test is skipped, not failed.
    if (const std::string why = private_mount_refusal(); !why.empty())
        GTEST_SKIP() << why;
    // A 12 KiB file system of its own, in a private mount namespace: the
    // results file and the old report fill it, so the report cannot be
    // written.
    TempDir dir;
    const std::string mnt = dir.file("mnt");
    ::mkdir(mnt.c_str(), 0755);
    write_file(dir.file("small.rod"), fixture("small.rod"));
    // Status 99 marks a failed setup, apart from the tool's own status, which is saved at once
    // because cat and ls would overwrite it. The filler may be cut short when the space runs out,
    // so its error is ignored. The log, the copy of the report and the listing go outside the
    // mount, which is full and vanishes with its namespace. Paths stand in single quotes and so
    // must not contain one.
    const std::string script = "mount -t tmpfs -o size=12k tmpfs '" + mnt +
                               "' || exit 99\n"
                               "cp '" +
                               dir.file("small.rod") + "' '" + mnt +
                               "/small.rod' || exit 99\n"
                               "printf 'old report\\n' > '" +
                               mnt +
                               "/small.xrd' || exit 99\n"
                               "head -c 4096 /dev/zero > '" +
                               mnt +
                               "/filler' 2>/dev/null\n"
                               "cd '" +
                               mnt + "' && '" TALLYREP_BIN "' -l'" + dir.file("run.log") +
                               "' small.rod\n"
                               "status=$?\n"
                               "cat small.xrd > '" +
                               dir.file("after.xrd") +
                               "'\n"
                               "ls > '" +
                               dir.file("listing") +
                               "'\n"
                               "exit $status\n";
    // The script travels as $0 of the outer shell, which spares it a second layer of quoting.
    // unshare makes the user root in a namespace of its own, and the mount ends with it, so
    // nothing has to be unmounted.
    const ToolResult r =
        run_program({"/bin/sh", "-c", "exec unshare -rm /bin/sh -c \"$0\"", script});
    if (r.status == 99)
        GTEST_SKIP() << "no private tmpfs here: " << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "xml_level1: Unable to write to file \"small.xrd.tmp\".\n");
    EXPECT_EQ(read_file(dir.file("after.xrd")), "old report\n");
    // No small.xrd.tmp is listed: after a write failure the partial file is removed, whereas after
    // a failed rename the finished one is kept.
    EXPECT_EQ(read_file(dir.file("listing")), "filler\nsmall.rod\nsmall.xrd\n");
    EXPECT_EQ(read_file(dir.file("run.log")), "");
}

} // namespace
