// Whole reports as the tool writes them: the document from its prolog to
// its last end tag, and the header block in its three forms (studio
// header file, -h header file, neither).

#include "report_support.h"

#include <gtest/gtest.h>

namespace {

using report_test::between;
using report_test::fixture;
using report_test::real_path;
using report_test::replace_all;
using report_test::xml_problem;

/// Runs the tool on small.rod in a fresh directory and returns the report.
struct SmallRun {
    // The directory lives as long as the run object, so a test can still look at the files left
    // beside the report after the constructor returns.
    TempDir dir;
    ToolResult result;
    std::string report;

    // Takes the options by value because the results file name is appended to them. Nothing is
    // asserted here: each test checks status and messages itself, as some of them expect other
    // text or only look at the report.
    explicit SmallRun(std::vector<std::string> options = {}, ToolEnv env = {})
    {
        write_file(dir.file("small.rod"), fixture("small.rod"));
        options.push_back("small.rod");
        result = run_tool(options, env, dir.path());
        report = read_file(dir.file("small.xrd"));
    }
};

// Start marker for between() and first part of info_table(). The x4 is a running number over the
// document: the section takes x1, the report title x2 and the summary title x3, so a title added
// before this one shifts the number here and in the later tags.
const char kInfoTitle[] = "<TITLE LEVEL=\"1\" TAG=\"Reportinformationx4\" STYLE=\"Title2\">";

// Compares every byte with the stored report, so any intended change of layout must also be made
// in the small.xrd fixture.
TEST(ReportDocument, WholeSmallReport)
{
    SmallRun run;
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    // The report shows its own absolute path, which differs from run to run. The fixture therefore
    // holds @DIR@ in its place, filled in here with the resolved path of the directory.
    const std::string expected =
        replace_all(fixture("small.xrd"), "@DIR@", real_path(run.dir.path()));
    EXPECT_EQ(run.report, expected);
    EXPECT_EQ(xml_problem(run.report), "");
    // The report is built under the .tmp name and then renamed, so a finished run leaves no such
    // file.
    EXPECT_FALSE(file_exists(run.dir.file("small.xrd.tmp")));
}

// One PT record and the three places its base name turns up in. They differ because the target
// drops spaces and the tag is cut to a length, while the name does neither.
struct ScriptCase {
    std::string script_line; ///< the PT record, or empty for none
    std::string name;        ///< report name, escaped
    std::string target;      ///< title target base
    std::string tag;         ///< document tag, when not the name
};

// Only a forward slash separates directories: "dir1/dir2/calc.ptu" gives "calc.ptu", while the
// path with backslashes is kept whole. Without a PT record the name is a single space and the
// target base is empty.
TEST(ReportDocument, ReportNameFromTestScriptPath)
{
    // In the last case the base name has 10 + 58 + 4 = 72 bytes. The tag keeps 62 of them, the 58
    // b's and ".ptu", so just the ten a's go; the name and the target stay whole.
    const std::vector<ScriptCase> cases = {
        {"PT dir1/dir2/calc.ptu", "calc.ptu", "calc.ptu", ""},
        {"PT dir1\\dir2\\calc.ptu", "dir1\\dir2\\calc.ptu", "dir1\\dir2\\calc.ptu", ""},
        {"PT my tests/unit tests.ptu", "unit tests.ptu", "unittests.ptu", ""},
        {"PT a&b.ptu", "a&amp;b.ptu", "a&amp;b.ptu", ""},
        {"", " ", "", ""},
        // The tag keeps the last 62 bytes of a longer base name.
        {"PT d/" + std::string(10, 'a') + std::string(58, 'b') + ".ptu",
         std::string(10, 'a') + std::string(58, 'b') + ".ptu",
         std::string(10, 'a') + std::string(58, 'b') + ".ptu", std::string(58, 'b') + ".ptu"},
    };
    for (const ScriptCase &c : cases) {
        TempDir dir;
        std::string rod = "KORVA Valdora ROD: 1.1.0\nMO m\n";
        // The case without a script leaves the record out altogether, which is not the same input
        // as a PT record with an empty value.
        if (!c.script_line.empty())
            rod += c.script_line + "\n";
        write_file(dir.file("r.rod"), rod);
        const ToolResult r = run_tool({"r.rod"}, {}, dir.path());
        EXPECT_EQ(r.err, "") << c.script_line;
        const std::string report = read_file(dir.file("r.xrd"));
        // The start of the document up to the end of the report title. These results hold no
        // tests, and such a report counts as passed: state "ok" and style "Title1 Passed".
        const std::string expected =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n<XROD><APIDOC><DOCUMENT TITLE=\"" +
            c.name + "\" TAG=\"" + (c.tag.empty() ? c.name : c.tag) + "\"><XROD:NODE name=\"" +
            c.name +
            "\" type=\"Global Report\" state=\"ok\" icone=\"testscript.xpm\">"
            "<SECTION TAG=\"SECTIONx1\"><TITLE LEVEL=\"0\" TAG=\"" +
            c.target + "x2\" STYLE=\"Title1 Passed\"><TEXT>" + c.name + "</TEXT>\n</TITLE>\n";
        // Only the start is compared, and the rest just has to be well formed. A report shorter
        // than the expected text gives a shorter substring and fails the comparison.
        EXPECT_EQ(report.substr(0, expected.size()), expected) << c.script_line;
        EXPECT_EQ(xml_problem(report), "") << c.script_line;
    }
}

// A row of two cells, of which only the value cell has a style of its own. Both texts go in as
// they are, so a caller has to pass them already escaped.
std::string value_row(const std::string &label, const std::string &value)
{
    return "<ROW STYLE=\"Array\"><CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">" + label +
           "</CELL_TEXT>\n<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\" STYLE=\"Array\">" + value +
           "</CELL_TEXT>\n</ROW>\n";
}

// A row of one cell, used for header lines that have no label and for the product lines of the
// summary.
std::string text_row(const std::string &text)
{
    return "<ROW STYLE=\"Array Title\"><CELL_TEXT COLSPAN=\"1\" ROWSPAN=\"0\">" + text +
           "</CELL_TEXT>\n</ROW>\n";
}

// The values are those of the small.rod fixture and must change with it. The execution time comes
// first, before the generation time.
const std::string kRunRows =
    value_row("Execution time", "2026-12-01 10:00") +
    value_row("Test generation time with Test compiler version", "2026-12-01 09:59 with cc 12");
// Three fields joined by commas: the MO, VM and VP records of the results file, in that order.
const std::string kHeaderLineRow = value_row("Information from Header line", "calc, 1.2, 3.4");

// Builds the whole information table from rows already joined, from its title to its end tag. That
// is the stretch between() returns for the same two markers, both included, so the two can be
// compared directly.
std::string info_table(const std::string &rows)
{
    return std::string(kInfoTitle) +
           "<TEXT>Report information</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" + rows + "</TABLE>\n";
}

struct RunRowsCase {
    std::string records; ///< header records after MO
    std::string rows;    ///< the rows after the report file row
};

// A run row appears only when its time is there. DP alone gives "t0 with " and an empty version,
// while VO without DP gives no generation row at all. The header line row is always written and
// keeps its commas, as in "m, , " when both versions are absent.
TEST(ReportHeader, RunRowsWithAbsentParts)
{
    const std::vector<RunRowsCase> cases = {
        {"", value_row("Information from Header line", "m, , ")},
        {"VM 2\nDP t0\n", value_row("Test generation time with Test compiler version", "t0 with ") +
                              value_row("Information from Header line", "m, 2, ")},
        {"VP 9\nDE t1\nVO v\n",
         value_row("Execution time", "t1") + value_row("Information from Header line", "m, , 9")},
    };
    for (const RunRowsCase &c : cases) {
        TempDir dir;
        write_file(dir.file("r.rod"), "KORVA Valdora ROD: 1.1.0\nMO m\nPT r.ptu\n" + c.records);
        const ToolResult r = run_tool({"r.rod"}, {}, dir.path());
        EXPECT_EQ(r.err, "");
        const std::string report = read_file(dir.file("r.xrd"));
        // The report file row comes before the case's rows in each of these tables, since no
        // header file is used.
        EXPECT_EQ(between(report, kInfoTitle, "</TABLE>\n"),
                  info_table(value_row("Report file", real_path(dir.path()) + "/r.xrd") + c.rows))
            << c.records;
    }
}

// Covers how values are read: quotes and the closing semicolon are dropped from 'Calc', and " ;
// comment" is cut from node1. The project file is path, name and ".prj" joined with doubled
// slashes reduced, so "work//calc/" and "Calc" give "work/calc/Calc.prj".
TEST(ReportHeader, StudioHeaderFileValues)
{
    TempDir studio;
    write_file(studio.file("studio.hdr"),
               "$PROJECT_NAME='Calc';\n"
               "$PROJECT_PATH=work//calc/\n"
               "$NAME=node1 ; comment\n"
               "$CONFIGURATION=Debug\n"
               "$WORKSPACE_NAME=ws\n");
    SmallRun run({}, {{"PLOM_STUDIO_HEADER_FILE", studio.file("studio.hdr")}});
    EXPECT_EQ(run.result.err, "");
    // The rows have a fixed order that does not follow the header file: $NAME is its third line,
    // but the test node comes after the workspace.
    const std::string rows = value_row("Project", "Calc") +
                             value_row("Project file", "work/calc/Calc.prj") +
                             value_row("Project configuration", "Debug") +
                             value_row("Workspace", "ws") + value_row("Test node", "node1") +
                             value_row("Report file", real_path(run.dir.path()) + "/small.xrd") +
                             kRunRows + kHeaderLineRow;
    EXPECT_EQ(between(run.report, kInfoTitle, "</TABLE>\n"), info_table(rows));
    // The node name is the document's tag.
    EXPECT_NE(run.report.find("<DOCUMENT TITLE=\"calc.ptu\" TAG=\"node1\">"), std::string::npos);
    EXPECT_EQ(xml_problem(run.report), "");
}

// One run over two results files: the values must reach the second report as well as the first.
TEST(ReportHeader, StudioHeaderFileReadForEveryReport)
{
    TempDir dir;
    write_file(dir.file("studio.hdr"), "$NAME=node1\n");
    write_file(dir.file("small.rod"), fixture("small.rod"));
    write_file(dir.file("second.rod"), fixture("second.rod"));
    const ToolResult r =
        run_tool({"small.rod", "second.rod"}, {{"PLOM_STUDIO_HEADER_FILE", dir.file("studio.hdr")}},
                 dir.path());
    EXPECT_EQ(r.err, "");
    for (const char *base : {"small", "second"}) {
        const std::string report = read_file(dir.file(std::string(base) + ".xrd"));
        // The root node follows the document's start tag directly, so this text ties the node name
        // to the tag of the document and not to some other TAG attribute.
        EXPECT_NE(report.find("TAG=\"node1\"><XROD:NODE"), std::string::npos) << base;
        EXPECT_NE(report.find(value_row("Test node", "node1")), std::string::npos) << base;
    }
}

// The name has 8 + 62 = 70 bytes. The document tag loses the eight a's in front, while the test
// node row shows the name in full.
TEST(ReportHeader, DocumentTagKeepsLast62Bytes)
{
    const std::string name = std::string(8, 'a') + std::string(62, 'b');
    TempDir studio;
    write_file(studio.file("studio.hdr"), "$NAME=" + name + "\n");
    SmallRun run({}, {{"PLOM_STUDIO_HEADER_FILE", studio.file("studio.hdr")}});
    EXPECT_NE(run.report.find("<DOCUMENT TITLE=\"calc.ptu\" TAG=\"" + std::string(62, 'b') + "\">"),
              std::string::npos);
    EXPECT_NE(run.report.find(value_row("Test node", name)), std::string::npos);
}

// A header file that cannot be found is no error: there is no message, and the table falls back to
// the rows it has without one.
TEST(ReportHeader, MissingStudioHeaderFileShowsOnlyTheRun)
{
    TempDir studio;
    SmallRun run({}, {{"PLOM_STUDIO_HEADER_FILE", studio.file("absent.hdr")}});
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(between(run.report, kInfoTitle, "</TABLE>\n"),
              info_table(value_row("Report file", real_path(run.dir.path()) + "/small.xrd") +
                         kRunRows + kHeaderLineRow));
}

// Each kind of header line in turn. A # line starts a titled table, a line is split at its first =
// only, and one without = fills a single cell. The four $ lines are never shown as text and give
// just two results, the header line row and then the run rows. A tab cuts the rest of its line,
// and a line starting with - ends the header.
TEST(ReportHeader, HeaderFileLinesAndAppendedSummary)
{
    const std::string header =
        "#Project\n"
        "name=calc=1\n"
        "plain line\n"
        "x<br>y\n"
        "$HEADERLINE\n"
        "$HEADERLINE \n"
        "$PREPROCESS\n"
        "$OTHER\n"
        "cut\there\n"
        "-end of header\n"
        "after=not shown\n";
    TempDir studio;
    write_file(studio.file("studio.hdr"), "$PROJECT_NAME=Hidden\n");
    TempDir hdir;
    write_file(hdir.file("head.txt"), header);
    SmallRun run({"-h" + hdir.file("head.txt")},
                 {{"PLOM_STUDIO_HEADER_FILE", studio.file("studio.hdr")}});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    // The text starts with an end tag because info_table() has already opened a table. The
    // #Project line comes first, so that table is closed while still empty and a second one is
    // opened under the new title.
    const std::string rows =
        "</TABLE>\n"
        "<TITLE LEVEL=\"2\" TAG=\"TITLEx5\" STYLE=\"Title3\"><TEXT>Project</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\">" +
        value_row("name", "calc=1") + text_row("plain line") + text_row("x   \ny") +
        kHeaderLineRow + kRunRows + text_row("cut");
    // The end marker needs the <TEXT> after the table: "</TABLE>\n" alone would stop at the empty
    // first table, which is followed by a title.
    EXPECT_EQ(between(run.report, kInfoTitle, "</TABLE>\n<TEXT>"), info_table(rows) + "<TEXT>");
    // A -h header file replaces the studio header: its values are not read,
    // nor is the report file shown.
    EXPECT_EQ(run.report.find("Hidden"), std::string::npos);
    EXPECT_EQ(run.report.find("Report file"), std::string::npos);
    // The summary is added after the whole file, including the line past the end mark that was not
    // shown. Its counts are those of small.rod, one passed test.
    EXPECT_EQ(read_file(hdir.file("head.txt")),
              header + "-Test summary\nPassed=1\nFailed=0\nTotal=1\n");
    EXPECT_EQ(xml_problem(run.report), "");
}

// The two runs have directories of their own but share the header file, so the second reads what
// the first appended. The summary's first line starts with -, which ends the header there, so both
// tables hold only the a=b row. The second run still adds its own summary after the first.
TEST(ReportHeader, AppendedSummaryEndsTheHeaderOfLaterRuns)
{
    TempDir hdir;
    write_file(hdir.file("head.txt"), "a=b\n");
    SmallRun first({"-h" + hdir.file("head.txt")});
    SmallRun second({"-h" + hdir.file("head.txt")});
    const std::string table = info_table(value_row("a", "b"));
    EXPECT_EQ(between(first.report, kInfoTitle, "</TABLE>\n"), table);
    EXPECT_EQ(between(second.report, kInfoTitle, "</TABLE>\n"), table);
    const std::string summary = "-Test summary\nPassed=1\nFailed=0\nTotal=1\n";
    EXPECT_EQ(read_file(hdir.file("head.txt")), "a=b\n" + summary + summary);
}

TEST(ReportHeader, HeaderFileThatGivesNoLinesAndTakesNoSummary)
{
    // A directory passes the option pass's open test, but yields no line and
    // cannot be appended to: the table stays empty and nothing is said.
    TempDir hdir;
    SmallRun run({"-h" + hdir.path()});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(between(run.report, kInfoTitle, "</TABLE>\n"), info_table(""));
    EXPECT_EQ(xml_problem(run.report), "");
}

// Failed tests do not change the exit status, which stays 0; they show in the report's states and
// styles instead.
TEST(ReportSummary, CountsAndStylesOfFailedRun)
{
    TempDir dir;
    write_file(dir.file("mixed.rod"), fixture("mixed.rod"));
    const ToolResult r = run_tool({"mixed.rod"}, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    const std::string report = read_file(dir.file("mixed.xrd"));
    // The Passed and Failed rows are spelled out because their count cells have no style, unlike
    // those of value_row(). Only the Failed row is marked as failed.
    const std::string expected =
        "<TABLE BORDER=\"1\">" + text_row("Tolvex Unit Testing 8.2.0.1") +
        text_row("Copyright (c) Tolvex") +
        "<ROW STYLE=\"Array\"><CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">Passed</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">5</CELL_TEXT>\n</ROW>\n"
        "<ROW STYLE=\"Array Failed\"><CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">Failed</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">2</CELL_TEXT>\n</ROW>\n" +
        value_row("Total", "7") + "</TABLE>\n";
    // The summary holds the first table of the report, so the bare table tag is enough to find it.
    EXPECT_EQ(between(report, "<TABLE BORDER=\"1\">", "</TABLE>\n"), expected);
    // The failed report's root node, title and skeleton.
    EXPECT_NE(report.find("<XROD:NODE name=\"mixed\" type=\"Global Report\" state=\"ko\" "
                          "icone=\"testscript.xpm\">"),
              std::string::npos);
    EXPECT_NE(report.find("<TITLE LEVEL=\"0\" TAG=\"mixedx2\"><IMAGE NAME=\"badreport.xpm\"/>\n"
                          "<TEXT STYLE=\"Title1 Failed\">mixed</TEXT>\n</TITLE>\n"),
              std::string::npos);
    EXPECT_EQ(xml_problem(report), "");
}

// Title numbers go on from the information title's x4: requirements take x5 and includes x6. The
// requirements text keeps its trailing space in the name and the title but loses it in the tag.
TEST(ReportHeader, RequirementsAndIncludes)
{
    TempDir dir;
    write_file(dir.file("mixed.rod"), fixture("mixed.rod"));
    run_tool({"mixed.rod"}, {}, dir.path());
    const std::string report = read_file(dir.file("mixed.xrd"));
    // After the information table: the requirements node, then the includes
    // table (an include without a location gets no row), then the break.
    const std::string expected =
        "</TABLE>\n"
        "<XROD:NODE name=\"Requirements \" type=\"Requirements\" state=\"NO_STATE\" "
        "icone=\"newtext.xpm\"><TITLE LEVEL=\"1\" TAG=\"Requirementsx5\" STYLE=\"Title2\">"
        "<TEXT>Requirements </TEXT>\n</TITLE>\n"
        "<TEXT>REQ_1, REQ_2\n,</TEXT>\n"
        "</XROD:NODE>\n"
        "<TITLE LEVEL=\"1\" TAG=\"Includex6\" STYLE=\"Title2\"><TEXT>Include</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\"><ROW STYLE=\"Array Title\">"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">Name</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">File name</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">Location</CELL_TEXT>\n</ROW>\n"
        "<ROW STYLE=\"Array\"><CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">stack</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">stack.h</CELL_TEXT>\n"
        "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">include/</CELL_TEXT>\n</ROW>\n"
        "</TABLE>\n<PAGE_BREAK/>\n";
    const std::string header_end = between(report, kInfoTitle, "<PAGE_BREAK/>\n");
    ASSERT_GE(header_end.size(), expected.size());
    // Skips the information table itself, whose rows other tests cover, by starting at the table
    // end that the requirements node follows.
    EXPECT_EQ(header_end.substr(header_end.find("</TABLE>\n<XROD:NODE")), expected);
}

TEST(ReportDocument, FrenchReportTexts)
{
    SmallRun run({}, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(run.result.err, "");
    // A tag is built from the translated text: spaces are dropped and accents kept, so "Résumé du
    // rapport" becomes "Résumédurapport" before its number.
    EXPECT_NE(run.report.find("<TITLE LEVEL=\"1\" TAG=\"Résumédurapportx3\" STYLE=\"Title2\">"
                              "<TEXT>Résumé du rapport</TEXT>\n</TITLE>\n"),
              std::string::npos);
    EXPECT_NE(
        run.report.find(value_row("Fichier rapport", real_path(run.dir.path()) + "/small.xrd")),
        std::string::npos);
    EXPECT_NE(run.report.find("<XROD:NODE name=\"Couverture du rapport\""), std::string::npos);
    EXPECT_EQ(xml_problem(run.report), "");
}

struct ExampleCase {
    std::string name;
    // State of the report's root node: "ko" when the example holds a failure, otherwise "ok".
    std::string root_state;
};

TEST(ReportDocument, BundledExamplesGiveWellFormedReports)
{
    const std::vector<ExampleCase> cases = {{"stack", "ko"}, {"queue", "ok"}};
    TempDir dir;
    std::vector<std::string> args = {"-lrun.log"};
    // Built in the same loop as the arguments, because the log must list the reports in the order
    // the results files were given.
    std::string log;
    for (const ExampleCase &c : cases) {
        bool ok = false;
        const std::string rod =
            read_file(std::string(TALLYREP_SOURCE_DIR) + "/examples/" + c.name + ".rod", &ok);
        // Stops at an example that cannot be read, so the failure names it instead of showing up
        // later as a wrong report.
        ASSERT_TRUE(ok) << c.name;
        write_file(dir.file(c.name + ".rod"), rod);
        args.push_back(c.name + ".rod");
        log += "XRD " + c.name + ".xrd\n";
    }
    const ToolResult r = run_tool(args, {}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("run.log")), log);
    for (const ExampleCase &c : cases) {
        const std::string report = read_file(dir.file(c.name + ".xrd"));
        EXPECT_EQ(xml_problem(report), "") << c.name;
        EXPECT_NE(report.find("<XROD:NODE name=\"" + c.name +
                              "_test.ptu\" type=\"Global Report\" "
                              "state=\"" +
                              c.root_state + "\""),
                  std::string::npos)
            << c.name;
    }
}

} // namespace
