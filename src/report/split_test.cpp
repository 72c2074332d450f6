// Split reports: range arithmetic, file names and links (with unsafe
// service names made safe), five tests in ranges of two byte for byte, the edge
// cases of the range sizes and navigation, and a split file that cannot be
// created.

#include "report/split.h"

#include "blocks/block_stream.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "report/service.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "tool_run.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using report_test::Capture;
using report_test::cell;
using report_test::FixtureTree;
using report_test::info_row;
using report_test::nav_cell;
using report_test::passed_test;

/// The markup writer as report assembly leaves it before the services: the
/// skeleton open in main, the root node at level 0, SECTIONx1 used.
void start_main_report(std::FILE *main)
{
    // The writer keeps its nesting and level in state of its own, not in the stream, so every test
    // must start it afresh before opening anything. The five open calls below then give a stack of
    // depth 5: XROD, APIDOC, DOCUMENT, node and section. The later checks of xml_stack_depth()
    // rely on that number, so adding or dropping an open here changes them too.
    xml_init_stack();
    // Opening the root node raises the level by one, so starting at -1 puts that node at 0. The
    // tests expect to find 0 again once a service has been written.
    xml_set_level(-1);
    xml_freeze_level(false);
    xml_open_xrod(main);
    xml_open_apidoc(main);
    xml_open_document(main, "sizes.tst", nullptr, "sizes.tst");
    xml_open_node(main, "sizes.tst", "Global Report", "ok", nullptr, "testscript.xpm");
    xml_open_section(main, nullptr, true);
}

/// The section of a test without position, family, time or parts at title
/// level 2, its information title numbered counter.
std::string test_section(const std::string &name, bool passed, int counter)
{
    // The counter is that of the information title alone; the test's own title carries the fixed
    // tag "Test0". Callers therefore pass the number the second title of the test gets, such as 15
    // for t3 and 17 for t4.
    const std::string info = "Testinformationx" + std::to_string(counter);
    if (passed)
        return passed_test(name, 2, counter);
    // A failed title differs from a passed one in structure and not just in its words: the image
    // comes first and the style sits on the TEXT element, while a passed title has STYLE on TITLE
    // itself. The failed test here has no failed variable, so that row stays in the passed style
    // with a count of 0.
    return "<XROD:NODE name=\"Test " + name +
           "\" type=\"Tests\" state=\"ko\" sum=\"1\" icone=\"method.xpm\">"
           "<TITLE LEVEL=\"2\" TAG=\"Test0\"><IMAGE NAME=\"badreport.xpm\"/>\n"
           "<TEXT STYLE=\"Title3 Failed\">Test " +
           name + "          [FAILED]</TEXT>\n</TITLE>\n<TITLE LEVEL=\"3\" TAG=\"" + info +
           "\"><IMAGE NAME=\"badreport.xpm\"/>\n<TEXT STYLE=\"Title4 Failed\">Test information"
           "</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" +
           info_row("Array", "Test name", name, "Array", "Test family", "") +
           info_row("Array Failed", "Status", "Failed", "Array", "Execution time", "") +
           info_row("Array Passed", "Failed variables", "0", "Array", "", "") +
           "</TABLE>\n</XROD:NODE>\n";
}

/// The navigation table of a split file; no Next cell for an empty next.
std::string navigation(const std::string &previous, const std::string &home,
                       const std::string &next)
{
    // Previous is written for the first split file as well, where it leads to the main report just
    // as Home does. Next alone is optional, so callers mark the last file with an empty string.
    return "<TABLE BORDER=\"0\"><ROW>" + nav_cell(previous, "Previous") + nav_cell(home, "Home") +
           (next.empty() ? "" : nav_cell(next, "Next")) + "</ROW>\n</TABLE>\n";
}

/// One row of the list of split tests for the range of first to last.
std::string list_row(const std::string &first, const std::string &last, int passed, int failed,
                     const std::string &link)
{
    // The label is the same text that the split file uses as its range title, so "t3" and "t4"
    // give "Range of Test t3 to Test t4" in both places.
    return report_test::list_row("Range of Test " + first + " to Test " + last, passed, failed,
                                 link);
}

// Opens the table of split tests and leaves it open; the caller appends the rows and the closing
// tag. Its first column names the span of the whole service, for example t1 to t5, not that of one
// range.
std::string list_head(const std::string &first, const std::string &last)
{
    return "<TABLE BORDER=\"1\"><ROW>" +
           cell("Array Title", "Range of Test " + first + " to Test " + last) +
           cell("Array Title", "Passed") + cell("Array Title", "Failed") + "</ROW>\n";
}

bool ends_with(const std::string &text, const std::string &tail)
{
    // The length is compared first because the sizes are unsigned: with a tail longer than the
    // text the subtraction would wrap round, and compare() would throw for a start beyond the end.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// Names of the test nodes in a text, in order.
std::vector<std::string> test_names(const std::string &text)
{
    std::vector<std::string> names;
    // The blank after "Test" is part of the mark, so a node named "Tests" does not match. Titles
    // such as "Test information" are not counted either, since they are not XROD:NODE elements.
    const std::string mark = "<XROD:NODE name=\"Test ";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        // The name runs up to the next quote, so `name="Test a1"` yields "a1". This works for the
        // plain names of the fixtures.
        names.push_back(text.substr(start, text.find('"', start) - start));
    }
    return names;
}

// A split counts only when 0 < split < tests. A range size equal to the number of tests would give
// a single range, so 5 of 5 is not in force while 2 of 3 is, with a second range of one test.
TEST(SplitArithmetic, InForce)
{
    struct Case {
        int split, tests;
        bool in_force;
    };
    const Case cases[] = {
        {-1, 5, false}, {-4, 5, false}, {0, 5, false}, {5, 5, false},
        {2, 5, true},   {2, 3, true},   {1, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.split) + "/" + std::to_string(c.tests));
        EXPECT_EQ(xrd_split_in_force(c.split, c.tests), c.in_force);
    }
}

// Checks how the chain is cut and tallied, separately from whether a split is in force. With size
// 3 the first range is a1 to a3 with two passed and one failed (a2), and a4 is left as a range of
// its own. Size 4 still yields one full range here, and size 0 yields none instead of looping.
TEST(SplitArithmetic, Ranges)
{
    FixtureTree tree("flow", "split_sizes.rod");
    ASSERT_NE(tree.root, nullptr);
    const RodNode *a1 = rod_tests(tree.service(0)); // a1..a4, a2 failed
    struct Case {
        int split;
        std::vector<std::string> firsts, lasts;
        std::vector<int> passed, failed;
    };
    const Case cases[] = {
        {1, {"a1", "a2", "a3", "a4"}, {"a1", "a2", "a3", "a4"}, {1, 0, 1, 1}, {0, 1, 0, 0}},
        {3, {"a1", "a4"}, {"a3", "a4"}, {2, 1}, {1, 0}},
        {4, {"a1"}, {"a4"}, {3}, {1}},
        {0, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.split);
        const std::vector<XrdSplitRange> ranges = xrd_split_ranges(a1, c.split);
        // This must stop the test on a mismatch, because the loop below uses the index of the
        // ranges to read the expected vectors.
        ASSERT_EQ(ranges.size(), c.firsts.size());
        for (size_t k = 0; k < ranges.size(); ++k) {
            EXPECT_EQ(ranges[k].first.toStdString(), c.firsts[k]);
            EXPECT_EQ(ranges[k].last.toStdString(), c.lasts[k]);
            EXPECT_EQ(ranges[k].passed, c.passed[k]);
            EXPECT_EQ(ranges[k].failed, c.failed[k]);
        }
    }
}

// The base name is cut at its first dot, so "b.c.xrd" contributes only "b", and a report without a
// directory gets "./" in its file name. The link drops the directory. Each slash, backslash or
// control character in a service name becomes one underscore: in the tab case "a_b__" is followed
// by the separator and the index, hence three underscores before the 0. Dots and accented letters
// stay.
TEST(SplitNames, FileNamesAndLinks)
{
    struct Case {
        const char *report;
        const char *service;
        int k;
        const char *file;
        const char *link;
    };
    const Case cases[] = {
        {"out/report.xrd", "push", 1, "out/report_push_1.xrd", "xrdlink://report_push_1.xrd"},
        {"report.xrd", "push", 0, "./report_push_0.xrd", "xrdlink://report_push_0.xrd"},
        {"/a/b.c.xrd", "s", 12, "/a/b_s_12.xrd", "xrdlink://b_s_12.xrd"},
        {"out/report.xrd", "", 2, "out/report__2.xrd", "xrdlink://report__2.xrd"},
        // Service names cannot leave the report's directory or hold controls.
        {"out/report.xrd", "../up/a\\b", 0, "out/report_.._up_a_b_0.xrd",
         "xrdlink://report_.._up_a_b_0.xrd"},
        {"out/report.xrd", "a\tb\x7f\n", 0, "out/report_a_b___0.xrd",
         "xrdlink://report_a_b___0.xrd"},
        {"out/report.xrd", "caf\xc3\xa9", 0, "out/report_caf\xc3\xa9_0.xrd",
         "xrdlink://report_caf\xc3\xa9_0.xrd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        // Decoding as UTF-8 turns the two bytes of the accented letter into one character, which
        // toStdString() writes back as the same two bytes.
        const QString service = QString::fromUtf8(c.service);
        EXPECT_EQ(xrd_split_file_name(c.report, service, c.k).toStdString(), c.file);
        EXPECT_EQ(xrd_split_link(c.report, service, c.k).toStdString(), c.link);
    }
}

TEST(SplitNames, NthName)
{
    FixtureTree tree("flow", "split_sizes.rod");
    ASSERT_NE(tree.root, nullptr);
    const RodNode *b1 = rod_tests(tree.service(1));
    const RodNode *b2 = rod_next(b1);
    // Positions count from 1, and 0 is taken as the first. A position past the end gives the last
    // name instead of an empty one: from b2, position 3 would be two steps on, but the chain stops
    // at b3. Only the null chain gives an empty text.
    EXPECT_EQ(xrd_nth_name(b1, 0).toStdString(), "b1");
    EXPECT_EQ(xrd_nth_name(b1, 1).toStdString(), "b1");
    EXPECT_EQ(xrd_nth_name(b1, 2).toStdString(), "b2");
    EXPECT_EQ(xrd_nth_name(b2, 3).toStdString(), "b3"); // beyond a chain of two
    EXPECT_EQ(xrd_nth_name(nullptr, 2).toStdString(), "");
}

TEST(SplitReport, FiveTestsInRangesOfTwo)
{
    FixtureTree tree("flow", "split_push.rod");
    ASSERT_NE(tree.root, nullptr);
    TempDir dir;
    // The report's directory has to exist beforehand, since the service creates files in it but
    // not the directory itself; the test with the "missing" directory depends on that.
    ASSERT_EQ(system(("mkdir " + dir.file("out")).c_str()), 0);
    const std::string report = dir.file("out/report.xrd");
    Capture main;
    start_main_report(main.stream);
    XrdProducedFiles produced;
    xrd_service_node(main.stream, tree.root, report.c_str(), tree.service(0), 2, &produced);
    // Report assembly renames the split files into place once the main
    // report is complete.
    EXPECT_FALSE(file_exists(dir.file("out/report_push_0.xrd")));
    ASSERT_TRUE(produced.files.commit(nullptr));

    const std::string files[] = {dir.file("out/report_push_0.xrd"),
                                 dir.file("out/report_push_1.xrd"),
                                 dir.file("out/report_push_2.xrd")};
    // A hard stop, because the loop below indexes the list up to 2.
    ASSERT_EQ(produced.names.size(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(produced.names[k].toStdString(), files[k]);

    // This file is compared in full because it holds both verdicts. The tag numbers run on from
    // file to file: section 11, service title 12, range title 13, then two numbers for each test,
    // so t3's information title has 15 and t4's has 17. One more tagged title written anywhere
    // earlier would shift all of them.
    const std::string second =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n<XROD><APIDOC>"
        "<DOCUMENT TITLE=\"push.tst\" TAG=\"report_push_1\"><SECTION TAG=\"SECTIONx11\">"
        "<!-- copyright -->\n<!-- 2026-12-22 -->\n" +
        navigation("report_push_0.xrd", "report.xrd", "report_push_2.xrd") +
        "<TITLE LEVEL=\"0\" TAG=\"Servicepushx12\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title1 Failed\">Service push</TEXT>\n</TITLE>\n"
        "<TITLE LEVEL=\"1\" TAG=\"RangeofTestt3toTestt4x13\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title2 Failed\">Range of Test t3 to Test t4</TEXT>\n</TITLE>\n" +
        test_section("t3", true, 15) + test_section("t4", false, 17) +
        "</SECTION>\n</DOCUMENT>\n</APIDOC>\n</XROD>\n";
    EXPECT_EQ(read_file(files[1]), second);

    // The verdict in a split file's titles is that of its own range. The service as a whole has a
    // failed test, yet this file holds just t1 and t2 and so shows "Title1 Passed".
    const std::string first = read_file(files[0]);
    EXPECT_NE(first.find(navigation("report.xrd", "report.xrd", "report_push_1.xrd") +
                         "<TITLE LEVEL=\"0\" TAG=\"Servicepushx5\" STYLE=\"Title1 Passed\">"),
              std::string::npos)
        << first;
    // The last range has one test, so the title names t5 at both ends, and the navigation has no
    // Next cell. The third file took numbers 18 to 22, which is why the list in the main report
    // starts at 23.
    const std::string third = read_file(files[2]);
    EXPECT_NE(third.find(navigation("report_push_1.xrd", "report.xrd", "") +
                         "<TITLE LEVEL=\"0\" TAG=\"Servicepushx19\" STYLE=\"Title1 Passed\">"
                         "<TEXT>Service push</TEXT>\n</TITLE>\n"
                         "<TITLE LEVEL=\"1\" TAG=\"RangeofTestt5toTestt5x20\" "
                         "STYLE=\"Title2 Passed\"><TEXT>Range of Test t5 to Test t5</TEXT>\n"
                         "</TITLE>\n" +
                         test_section("t5", true, 22) + "</SECTION>\n"),
              std::string::npos)
        << third;

    // The main report: after the service's information table the list of
    // split tests, then the coverage block; the main nesting is intact.
    const std::string list =
        "</TABLE>\n<TITLE LEVEL=\"2\" TAG=\"TITLEx23\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title3 Failed\">List of split Tests</TEXT>\n</TITLE>\n" +
        list_head("t1", "t5") + list_row("t1", "t2", 2, 0, "xrdlink://report_push_0.xrd") +
        list_row("t3", "t4", 1, 1, "xrdlink://report_push_1.xrd") +
        list_row("t5", "t5", 1, 0, "xrdlink://report_push_2.xrd") +
        "</TABLE>\n<XROD:NODE name=\"Service coverage\"";
    const std::string text = main.text();
    EXPECT_NE(text.find(list), std::string::npos) << text;
    // With a split in force the tests move out completely; the main report keeps only the list
    // that links to them.
    EXPECT_EQ(test_names(text).size(), 0u);
    EXPECT_TRUE(ends_with(text, "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n")) << text;
    // The split files use the same writer while the main report is still open. The depth and level
    // must come back to what start_main_report left, or everything written to the main report
    // afterwards would be nested wrongly.
    EXPECT_EQ(xml_stack_depth(), 5u);
    EXPECT_EQ(xml_level(), 0);
    xml_end_module();
}

// A case names its service by index in the fixture: 0 has four tests, 1 has three and 2 has two.
// The list text stops before the closing tag of the table, which the check adds itself.
struct SizeCase {
    const char *label;
    int service;
    int split;
    std::vector<std::vector<std::string>> files; // tests per split file; empty: no split
    std::string list;                            // rows of the list table
};

// Runs the whole service once per case in a fresh directory and checks that four things agree: the
// recorded names, the tests in each file, the navigation between the files, and the rows of the
// main report. Expected names come from xrd_split_file_name and xrd_split_link, which the
// SplitNames tests pin down with literal values.
TEST(SplitReport, RangeSizesAndNavigation)
{
    FixtureTree tree("flow", "split_sizes.rod");
    ASSERT_NE(tree.root, nullptr);
    const SizeCase cases[] = {
        {"T = 2N",
         0,
         2,
         {{"a1", "a2"}, {"a3", "a4"}},
         list_head("a1", "a4") + list_row("a1", "a2", 1, 1, "xrdlink://report_four_0.xrd") +
             list_row("a3", "a4", 2, 0, "xrdlink://report_four_1.xrd")},
        {"T = N + 1",
         1,
         2,
         {{"b1", "b2"}, {"b3"}},
         list_head("b1", "b3") + list_row("b1", "b2", 2, 0, "xrdlink://report_three_0.xrd") +
             list_row("b3", "b3", 1, 0, "xrdlink://report_three_1.xrd")},
        {"N = 1",
         1,
         1,
         {{"b1"}, {"b2"}, {"b3"}},
         list_head("b1", "b3") + list_row("b1", "b1", 1, 0, "xrdlink://report_three_0.xrd") +
             list_row("b2", "b2", 1, 0, "xrdlink://report_three_1.xrd") +
             list_row("b3", "b3", 1, 0, "xrdlink://report_three_2.xrd")},
        // A range of failed tests alone: a "ko" node only, its passed count
        // 0 in the row's failed style.
        {"N = 1, a failed range",
         0,
         1,
         {{"a1"}, {"a2"}, {"a3"}, {"a4"}},
         list_head("a1", "a4") + list_row("a1", "a1", 1, 0, "xrdlink://report_four_0.xrd") +
             list_row("a2", "a2", 0, 1, "xrdlink://report_four_1.xrd") +
             list_row("a3", "a3", 1, 0, "xrdlink://report_four_2.xrd") +
             list_row("a4", "a4", 1, 0, "xrdlink://report_four_3.xrd")},
        {"T = N", 1, 3, {}, ""},
        {"negative count", 0, -2, {}, ""},
        {"unsafe name",
         2,
         1,
         {{"u1"}, {"u2"}},
         list_head("u1", "u2") +
             list_row("u1", "u1", 1, 0, "xrdlink://report__.._.._up_a_b_c_0.xrd") +
             list_row("u2", "u2", 1, 0, "xrdlink://report__.._.._up_a_b_c_1.xrd")},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string report = dir.file("report.xrd");
        const QString service = QString::fromLocal8Bit(rod_name(tree.service(c.service)));
        Capture main;
        start_main_report(main.stream);
        XrdProducedFiles produced;
        xrd_service_node(main.stream, tree.root, report.c_str(), tree.service(c.service), c.split,
                         &produced);
        // Required of the cases without a split as well: with no file produced, the commit still
        // has to succeed.
        ASSERT_TRUE(produced.files.commit(nullptr));
        const std::string text = main.text();
        ASSERT_EQ(produced.names.size(), static_cast<qsizetype>(c.files.size()));
        std::vector<std::string> all_tests;
        for (size_t k = 0; k < c.files.size(); ++k) {
            const std::string name =
                xrd_split_file_name(report.c_str(), service, int(k)).toStdString();
            EXPECT_EQ(produced.names[int(k)].toStdString(), name);
            const std::string split = read_file(name);
            EXPECT_EQ(test_names(split), c.files[k]);
            for (const std::string &t : c.files[k])
                all_tests.push_back(t);
            auto base = [&](size_t i) {
                return xrd_split_link(report.c_str(), service, int(i)).toStdString().substr(10);
            };
            // The neighbours are found by index. With three files, k = 0 has the main report
            // before it, k = 1 has files 0 and 2, and k = 2 has an empty next.
            const std::string previous = k == 0 ? "report.xrd" : base(k - 1);
            const std::string next = k + 1 < c.files.size() ? base(k + 1) : "";
            EXPECT_NE(split.find(navigation(previous, "report.xrd", next) + "<TITLE"),
                      std::string::npos)
                << split;
            EXPECT_TRUE(ends_with(split,
                                  "</XROD:NODE>\n</SECTION>\n</DOCUMENT>\n</APIDOC>\n"
                                  "</XROD>\n"))
                << split;
        }
        // Without a split every test node must be in the main report itself, and no list may
        // appear.
        if (c.files.empty()) {
            EXPECT_EQ(text.find("List of split Tests"), std::string::npos);
            EXPECT_EQ(test_names(text).size(), size_t(rod_count_tests(tree.service(c.service))));
        } else {
            // The closing node tag right after the table shows that nothing follows the list
            // within the service node for these services, unlike in the push fixture, where the
            // coverage block comes next.
            EXPECT_NE(text.find(c.list + "</TABLE>\n</XROD:NODE>\n"), std::string::npos) << text;
            EXPECT_TRUE(test_names(text).empty());
            // The files were already compared with the case table, so this count checks that the
            // table covers the service: no test is lost between two ranges or listed twice.
            EXPECT_EQ(all_tests.size(), size_t(rod_count_tests(tree.service(c.service))));
        }
        EXPECT_EQ(xml_stack_depth(), 5u);
        EXPECT_EQ(xml_level(), 0);
        xml_end_module();
    }
}

TEST(SplitReport, UncreatableFileStopsTheService)
{
    FixtureTree tree("flow", "split_push.rod");
    ASSERT_NE(tree.root, nullptr);
    TempDir dir;
    const std::string report = dir.file("missing/report.xrd");
    const std::string first = dir.file("missing/report_push_0.xrd");
    Capture main;
    start_main_report(main.stream);
    XrdProducedFiles produced;
    testing::internal::CaptureStderr();
    xrd_service_node(main.stream, tree.root, report.c_str(), tree.service(0), 2, &produced);
    // The captured text is read from the descriptor, so anything still held in the stdio buffer
    // has to be pushed out first.
    std::fflush(stderr);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "qlmxrd: Unable to open file \"" + first + "\".\n";
    // The message for the one file is expected exactly twice. The list of names then shows that
    // the file is recorded although it could not be created, and that the second and third files
    // were not attempted.
    EXPECT_EQ(err, line + line);
    ASSERT_EQ(produced.names.size(), 1);
    EXPECT_EQ(produced.names[0].toStdString(), first);
    const std::string text = main.text();
    // Stopped after the information table: no tests, no list, no coverage,
    // and the service node is left open for the report's final close.
    EXPECT_TRUE(ends_with(text, "</ROW>\n</TABLE>\n")) << text;
    EXPECT_EQ(xml_stack_depth(), 6u);
    EXPECT_EQ(xml_stack_top(), XML_XROD_NODE);
    xml_end_module();
}

TEST(SplitReport, WriteFailureIsReportedAndTheServiceGoesOn)
{
    FixtureTree tree("flow", "split_push.rod");
    ASSERT_NE(tree.root, nullptr);
    // The sizes of the three split files, written once without a limit.
    TempDir measure;
    {
        Capture main;
        start_main_report(main.stream);
        XrdProducedFiles produced;
        xrd_service_node(main.stream, tree.root, measure.file("report.xrd").c_str(),
                         tree.service(0), 2, &produced);
        ASSERT_TRUE(produced.files.commit(nullptr));
        xml_end_module();
    }
    // Sizes measured in one directory hold in another, because the split files refer to each other
    // and to the main report by bare file name.
    const std::size_t sizes[] = {read_file(measure.file("report_push_0.xrd")).size(),
                                 read_file(measure.file("report_push_1.xrd")).size(),
                                 read_file(measure.file("report_push_2.xrd")).size()};
    // The method depends on this order: the limit is the size of the third file, so both others
    // must be larger for their writes to fail.
    ASSERT_LT(sizes[2], sizes[0]);
    ASSERT_LT(sizes[2], sizes[1]);

    // Again in a child whose files cannot grow beyond the one-test third
    // file: the two-test files cannot be written.
    TempDir dir;
    const std::string report = dir.file("report.xrd");
    write_file(dir.file("report_push_0.xrd"), "older\n");
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    // The size limit, the ignored signal and the redirected stderr apply to a whole process, so
    // they are set in a child and leave the test runner as it was.
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. When it
        // is ignored, the write fails with an error instead, and that is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // A file may reach the limit exactly, so the third one still fits to its last byte.
        const struct rlimit limit = {sizes[2], sizes[2]};
        setrlimit(RLIMIT_FSIZE, &limit);
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer cannot start threads in a child forked from
        // a process that has some (the lanes of the measuring run stay).
        block_set_threads(false);
#endif
        Capture main;
        start_main_report(main.stream);
        XrdProducedFiles produced;
        xrd_service_node(main.stream, tree.root, report.c_str(), tree.service(0), 2, &produced);
        produced.files.commit(nullptr);
        const bool listed = main.text().find("List of split Tests") != std::string::npos;
        // _exit() does not flush stdio buffers, so this is done by hand. _exit() is used so that
        // the child runs none of the runner's exit handlers and does not go on with the remaining
        // tests.
        std::fflush(nullptr);
        _exit(produced.names.size() == 3 && listed && xml_stack_depth() == 5u ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "three files listed, the list written and the nesting intact";
    // One message per file that failed, in the order of the files, and none for the third.
    EXPECT_EQ(read_file(dir.file("err")), "xml_level1: Unable to write to file \"" +
                                              dir.file("report_push_0.xrd") + "\".\n" +
                                              "xml_level1: Unable to write to file \"" +
                                              dir.file("report_push_1.xrd") + "\".\n");
    // The partial files are gone, an older file stays, the last is written.
    EXPECT_EQ(read_file(dir.file("report_push_0.xrd")), "older\n");
    EXPECT_FALSE(file_exists(dir.file("report_push_1.xrd")));
    EXPECT_NE(read_file(dir.file("report_push_2.xrd")).find("Test t5"), std::string::npos);
    for (const char *left : {"report_push_0.xrd.tmp", "report_push_1.xrd.tmp"})
        EXPECT_FALSE(file_exists(dir.file(left))) << left;
}

} // namespace
