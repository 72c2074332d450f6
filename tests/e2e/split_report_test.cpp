// Split reports through the whole tool: option -s spreads the tests of
// large services over linked split report files, names them in the log as
// "DUM" lines and lists them in the main report.

#include "report_support.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using report_test::cell;
using report_test::fixture_path;
using report_test::list_row;
using report_test::nav_cell;
using report_test::xml_problem;

/// text with the numbers of generated targets hidden, so that a fragment can
/// be compared without counting every target of the report's header.
std::string hide_counters(const std::string &text)
{
    // Only an x followed by digits and then a closing quote is a counter here: x12 before a quote
    // becomes x#, while x12 before a letter is copied unchanged.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = i + 1;
        // The loop runs only when the character is an x, so for any other end stays at i + 1 and
        // the character is copied below. The cast keeps isdigit defined for the bytes of UTF-8
        // text, which may be negative as char.
        while (text[i] == 'x' && end < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        // For x12 and a quote starting at 0, end is 3; i becomes 2, the loop's own step makes it
        // 3, and the quote is copied in the next round.
        if (end > i + 1 && end < text.size() && text[end] == '"') {
            out += "x#";
            i = end - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// A fixture file of tests/fixtures/flow.
std::string flow_fixture(const std::string &name) { return read_file(fixture_path("flow", name)); }

// Five tests at two a file make t1 to t2, t3 to t4, and t5 alone, so there is a first, a middle
// and a last file to check.
TEST(SplitReportRun, FiveTestsInRangesOfTwo)
{
    TempDir dir;
    // The report lies in a subdirectory to tell two forms of name apart: the log gives the path
    // from the run's directory, the links between the files only the file name.
    ASSERT_EQ(system(("mkdir " + dir.file("out")).c_str()), 0);
    write_file(dir.file("out/report.rod"), flow_fixture("split_push.rod"));
    write_file(dir.file("run.log"), "earlier line\n");
    const ToolResult r = run_tool({"-s2", "-lrun.log", "out/report.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(read_file(dir.file("run.log")),
              "earlier line\nXRD out/report.xrd\nDUM out/report_push_0.xrd\n"
              "DUM out/report_push_1.xrd\nDUM out/report_push_2.xrd\n");

    const std::string second = read_file(dir.file("out/report_push_1.xrd"));
    EXPECT_EQ(xml_problem(second), "");
    // The middle file is the one with all three links. Its counters are written as x# to match the
    // text after hide_counters.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n<XROD><APIDOC>"
        "<DOCUMENT TITLE=\"push.tst\" TAG=\"report_push_1\"><SECTION TAG=\"SECTIONx#\">"
        "<!-- copyright -->\n<!-- 2026-12-22 -->\n<TABLE BORDER=\"0\"><ROW>" +
        nav_cell("report_push_0.xrd", "Previous") + nav_cell("report.xrd", "Home") +
        nav_cell("report_push_2.xrd", "Next") +
        "</ROW>\n</TABLE>\n"
        "<TITLE LEVEL=\"0\" TAG=\"Servicepushx#\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title1 Failed\">Service push</TEXT>\n</TITLE>\n"
        "<TITLE LEVEL=\"1\" TAG=\"RangeofTestt3toTestt4x#\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title2 Failed\">Range of Test t3 to Test t4</TEXT>\n</TITLE>\n"
        "<XROD:NODE name=\"Test t3\" type=\"Tests\" state=\"ok\" sum=\"1\" icone=\"method.xpm\">";
    // rfind from position 0 can only match at the very start, so this is a prefix test: nothing
    // may stand before the head.
    EXPECT_EQ(hide_counters(second).rfind(head, 0), 0u) << second;
    // t4 is the failed test, which is why the range and the service are titled Failed although t3
    // passed.
    EXPECT_NE(second.find("<XROD:NODE name=\"Test t4\" type=\"Tests\" state=\"ko\""),
              std::string::npos);
    EXPECT_EQ(second.find("Test t5"), std::string::npos);

    const std::string first = read_file(dir.file("out/report_push_0.xrd"));
    const std::string third = read_file(dir.file("out/report_push_2.xrd"));
    EXPECT_EQ(xml_problem(first), "");
    EXPECT_EQ(xml_problem(third), "");
    // The first file has no split file before it, so its Previous leads to the main report, just
    // as Home does.
    EXPECT_NE(first.find("<TABLE BORDER=\"0\"><ROW>" + nav_cell("report.xrd", "Previous") +
                         nav_cell("report.xrd", "Home") + nav_cell("report_push_1.xrd", "Next") +
                         "</ROW>\n</TABLE>\n"),
              std::string::npos);
    // The last file ends its row after Home: there is no Next cell, not even an empty one.
    EXPECT_NE(third.find("<TABLE BORDER=\"0\"><ROW>" + nav_cell("report_push_1.xrd", "Previous") +
                         nav_cell("report.xrd", "Home") + "</ROW>\n</TABLE>\n"),
              std::string::npos);

    const std::string main = read_file(dir.file("out/report.xrd"));
    EXPECT_EQ(xml_problem(main), "");
    // Once a service is split, its tests stand only in the split files; the main report keeps the
    // list.
    EXPECT_EQ(main.find("<XROD:NODE name=\"Test "), std::string::npos);
    // Each row carries the passed count, the failed count and a link: 2 and 0, 1 and 1, 1 and 0,
    // in all the five tests with one failure. The string runs on into the coverage node to show
    // that nothing comes between.
    const std::string list =
        "<TEXT STYLE=\"Title3 Failed\">List of split Tests</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\"><ROW>" +
        cell("Array Title", "Range of Test t1 to Test t5") + cell("Array Title", "Passed") +
        cell("Array Title", "Failed") + "</ROW>\n" +
        list_row("Range of Test t1 to Test t2", 2, 0, "xrdlink://report_push_0.xrd") +
        list_row("Range of Test t3 to Test t4", 1, 1, "xrdlink://report_push_1.xrd") +
        list_row("Range of Test t5 to Test t5", 1, 0, "xrdlink://report_push_2.xrd") +
        "</TABLE>\n<XROD:NODE name=\"Service coverage\"";
    EXPECT_NE(main.find(list), std::string::npos) << main;
}

TEST(SplitReportRun, OutputNameUnsafeServiceAndNoSplitting)
{
    struct Case {
        std::vector<std::string> args;
        std::string log;
        std::vector<std::string> files; // split files that must exist
    };
    // The fixture has services of 4, 3 and 2 tests, so -s1 gives 4 + 3 + 2 = 9 split files,
    // numbered from 0 again for each service. Under -s4 even the largest has no more tests than
    // the count. Slashes in a service name become underscores while its dots stay, which leaves a
    // plain file name.
    const Case cases[] = {
        // Split files follow the -o name; the service name cannot climb out
        // of the report's directory.
        {{"-s1", "-oout/name.xrd", "-lrun.log", "sizes.rod"},
         "XRD out/name.xrd\nDUM out/name_four_0.xrd\nDUM out/name_four_1.xrd\n"
         "DUM out/name_four_2.xrd\nDUM out/name_four_3.xrd\nDUM out/name_three_0.xrd\n"
         "DUM out/name_three_1.xrd\nDUM out/name_three_2.xrd\nDUM out/name__.._.._up_a_b_c_0.xrd\n"
         "DUM out/name__.._.._up_a_b_c_1.xrd\n",
         {"out/name_four_3.xrd", "out/name__.._.._up_a_b_c_1.xrd"}},
        // Services of no more tests than the count, and a negative count,
        // are not split.
        {{"-s4", "-lrun.log", "sizes.rod"}, "XRD sizes.xrd\n", {}},
        {{"-s-2", "-lrun.log", "sizes.rod"}, "XRD sizes.xrd\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case gets a fresh directory, so files of an earlier case cannot satisfy a later
        // one.
        TempDir dir;
        // With "out/name_" present, a service name "/../../up/..." taken
        // unchanged would land in up/, outside the report's directory.
        ASSERT_EQ(system(("mkdir -p " + dir.file("out/name_") + " " + dir.file("up")).c_str()), 0);
        write_file(dir.file("sizes.rod"), flow_fixture("split_sizes.rod"));
        const ToolResult r = run_tool(c.args, {}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir.file("run.log")), c.log);
        for (const std::string &file : c.files)
            EXPECT_TRUE(file_exists(dir.file(file))) << file;
        // With -A names that begin with a dot are listed as well, so empty output means that
        // nothing at all landed in up/.
        const ToolResult listing = run_program({"/bin/ls", "-A", dir.file("up")});
        EXPECT_EQ(listing.out, "");
    }
}

TEST(SplitReportRun, SplitNameThatCannotBeTakenStopsTheServiceWhenBegun)
{
    // Two ways in which a name can be impossible to replace; both must end in the same messages,
    // log and files. Changing user with setpriv needs root, so the second case counts on the test
    // running as root.
    struct Case {
        const char *what;
        std::string runner; ///< what the tool is started through
        bool directory;     ///< a directory at the name, else root's file in a sticky directory
    } cases[] = {
        {"directory at the name", "", true},
        {"another user's file in a sticky directory",
         "setpriv --reuid=65534 --regid=65534 --clear-groups ", false},
    };
    for (const Case &c : cases) {
        TempDir dir;
        // User 65534 has to pass through this directory to reach out/.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string out = dir.file("out");
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        // The mode given to mkdir is cut by the umask, so chmod sets the exact bits. With 01777
        // another user may create files in out/, but the sticky bit forbids replacing a file that
        // belongs to someone else.
        ASSERT_EQ(chmod(out.c_str(), c.directory ? 0755 : 01777), 0);
        write_file(dir.file("out/report.rod"), flow_fixture("split_push.rod"));
        // The second of three names is taken, so the failure comes after one split file is done
        // and before the last is begun.
        const std::string taken = dir.file("out/report_push_1.xrd");
        if (c.directory)
            ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
        else
            write_file(taken, "older\n");
        // The runner is put in front of the quoted tool path and is empty in the first case. The
        // log goes into out/ because the other user cannot create files in the directory above.
        const ToolResult r = run_program({"/bin/sh", "-c",
                                          "cd '" + dir.path() + "' && " + c.runner + "'" +
                                              TALLYREP_BIN + "' -s2 -lout/run.log out/report.rod"});
        EXPECT_EQ(r.status, 0) << c.what;
        const std::string message = "qlmxrd: Unable to open file \"out/report_push_1.xrd\".\n";
        // The message is expected twice for the one taken name, and none names report_push_2.xrd.
        EXPECT_EQ(r.err, message + message) << c.what;
        // The log names the file that could not be taken and stops there, with no line for a
        // third.
        EXPECT_EQ(read_file(dir.file("out/run.log")),
                  "XRD out/report.xrd\nDUM out/report_push_0.xrd\nDUM out/report_push_1.xrd\n")
            << c.what;
        // The service ends at the file that failed: no list, no coverage.
        const std::string report = read_file(dir.file("out/report.xrd"));
        EXPECT_EQ(xml_problem(report), "") << c.what;
        EXPECT_EQ(report.find("xrdlink://"), std::string::npos) << c.what;
        EXPECT_EQ(report.find("List of split Tests"), std::string::npos) << c.what;
        EXPECT_EQ(report.find("Service coverage"), std::string::npos) << c.what;
        // The split file finished before the failure stays, and is a complete document.
        EXPECT_EQ(xml_problem(read_file(dir.file("out/report_push_0.xrd"))), "") << c.what;
        const ToolResult listing = run_program({"/bin/ls", "-A", out});
        // The listing shows no temporary file and no third split file; report_push_1.xrd is the
        // directory or file placed there beforehand.
        EXPECT_EQ(listing.out,
                  "report.rod\nreport.xrd\nreport_push_0.xrd\nreport_push_1.xrd\nrun.log\n")
            << c.what;
        if (!c.directory) {
            // Only the case with a plain file has bytes to compare; for the directory the listing
            // has to do.
            EXPECT_EQ(read_file(taken), "older\n") << c.what;
        }
    }
}

TEST(SplitReportRun, FrenchNavigationAndList)
{
    TempDir dir;
    write_file(dir.file("report.rod"), flow_fixture("split_push.rod"));
    // The language is chosen through LANG in the tool's environment, not by an option.
    const ToolResult r = run_tool({"-s2", "report.rod"}, {{"LANG", "fr_FR.UTF-8"}}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string second = read_file(dir.file("report_push_1.xrd"));
    // The literal is broken up because a hex escape takes in every hex digit after it: the c and
    // the d that follow the accented letters would otherwise become part of the escape.
    EXPECT_NE(second.find(nav_cell("report_push_0.xrd",
                                   "Pr\xc3\xa9"
                                   "c\xc3\xa9"
                                   "dent") +
                          nav_cell("report.xrd", "Accueil") +
                          nav_cell("report_push_2.xrd", "Suivant")),
              std::string::npos)
        << second;
    // Here a space follows the escape, and in the list title below a p, neither a hex digit, so
    // these literals can stay whole.
    EXPECT_NE(second.find(">Tests de t3 \xc3\xa0 t4</TEXT>"), std::string::npos);
    const std::string main = read_file(dir.file("report.xrd"));
    EXPECT_NE(main.find(">Liste des tests r\xc3\xa9partis</TEXT>"), std::string::npos);
}

} // namespace
