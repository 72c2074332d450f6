// Comment, requirement, variables and stubs blocks as the tool writes them
// into whole reports: exact fragments, the column sets chosen by each
// results file's language, and the French texts of the blocks.

#include "report_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using report_test::between;
using report_test::cell_text;
using report_test::fixture;
using report_test::replace_all;
using report_test::row;
using report_test::text_cell;
using report_test::xml_problem;

/// Runs the tool on one results file of the given bytes; returns the report.
std::string report_of(const std::string &rod, const ToolEnv &env = {})
{
    // The tool runs with the temporary directory as its current directory, so the bare name r.rod
    // is enough and the report is read back as r.xrd beside it. The checks are EXPECT ones because
    // gtest's ASSERT macros return without a value, which a function returning a string cannot do.
    // After a failed check the text read still goes back to the caller, whose own comparisons then
    // run on it.
    TempDir dir;
    write_file(dir.file("r.rod"), rod);
    const ToolResult run = run_tool({"r.rod"}, env, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string report = read_file(dir.file("r.xrd"));
    // Checking well-formedness here covers each report the callers ask for, so they only have to
    // compare fragments.
    EXPECT_EQ(xml_problem(report), "");
    return report;
}

TEST(SectionsReport, TestCommentAndRequirementsAtTargetTwelve)
{
    // Report and service requirements and an include table come first, so
    // that the test's requirements title gets target 12.
    const std::string report = report_of(fixture("notes_report.rod", "sections"));
    // The cut ends at the first node close after the comment, which is that of the requirements
    // node, so the comparison also proves that nothing stands between the two. When a marker is
    // missing, between() returns an empty string and the comparison fails.
    EXPECT_EQ(between(report, "<TEXT>checks", "</XROD:NODE>\n"),
              "<TEXT>checks the empty stack\n</TEXT>\n"
              "<XROD:NODE name=\"Requirements \" type=\"Requirements\" state=\"NO_STATE\" "
              "icone=\"newtext.xpm\">"
              "<TITLE LEVEL=\"3\" TAG=\"Requirementsx12\" STYLE=\"Title4\">"
              "<TEXT>Requirements </TEXT>\n</TITLE>\n"
              "<TEXT>REQ_4, REQ_5\n,</TEXT>\n"
              "</XROD:NODE>\n");
}

TEST(SectionsReport, VariablesBlockOfCResults)
{
    const std::string report = report_of(fixture("variables.rod", "sections"));
    // Each variable row sits in a node of its own, so a bare node close as end marker would stop
    // the cut after x; with the table close in front of it, the cut reaches the end of the block.
    // One failed variable, y, makes the whole block ko and its title Failed while x stays ok. The
    // row of x is spelled out because its name cell holds a link to the source line, where y has
    // plain text.
    EXPECT_EQ(between(report, "<XROD:NODE name=\"Variables\"", "</TABLE>\n</XROD:NODE>\n"),
              "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ko\" icone=\"variable_ko.xpm\">"
              "<TITLE LEVEL=\"4\" TAG=\"Variablesx10\"><IMAGE NAME=\"badreport.xpm\"/>\n"
              "<TEXT STYLE=\"Title5 Failed\">Variables</TEXT>\n</TITLE>\n"
              "<TABLE BORDER=\"1\">" +
                  row("Array Title", {"Variable", "Status", "Init value", "Expected value",
                                      "Obtained value", "Obtained value comparison"}) +
                  "<XROD:NODE name=\"x\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
                  "<ROW STYLE=\"Array Passed\"><CELL COLSPAN=\"0\" ROWSPAN=\"0\">"
                  "<LINK TARGET=\"stack.c line 30\"><TEXT>x</TEXT>\n</LINK>\n</CELL>\n" +
                  text_cell("Passed") + text_cell("0") + text_cell("1") + text_cell("1") +
                  text_cell("1") + "</ROW>\n</XROD:NODE>\n" +
                  "<XROD:NODE name=\"y\" type=\"Vars\" state=\"ko\" icone=\"variable_ko.xpm\">" +
                  row("Array Failed", {"y", "Failed", "2", "3", "4", "4"}) + "</XROD:NODE>\n" +
                  "<ROW STYLE=\"Array\">" + cell_text("off by one", "6") + "</ROW>\n" +
                  "</TABLE>\n</XROD:NODE>\n");
}

TEST(SectionsReport, ColumnSetsFollowEachFilesLanguage)
{
    // The empty record takes the language line out altogether; a file without one is expected to
    // get the same shorter column set as Ada.
    const struct {
        const char *language_record;
        bool comparison;
    } cases[] = {{"FO C\n", true}, {"FO C++\n", true}, {"FO Ada\n", false}, {"", false}};
    for (const auto &c : cases) {
        // Joins both blocks into one results file: the whole variables fixture, then the stubs
        // fixture from its first "MN " on. The replacement runs over the joined text, and its
        // pattern includes the line end so that the record is exchanged, or dropped, as a whole
        // line.
        const std::string rod =
            replace_all(fixture("variables.rod", "sections") +
                            fixture("stubs.rod", "sections")
                                .substr(fixture("stubs.rod", "sections").find("MN ")),
                        "FO C\n", c.language_record);
        const std::string report = report_of(rod);
        const std::string variables_header =
            row("Array Title",
                {"Variable", "Status", "Init value", "Expected value", "Obtained value"});
        const std::string stubs_header =
            row("Array Title", {"Parameter", "Status", "Expected value", "Obtained value"});
        const std::string comparison = cell_text("Obtained value comparison");
        const auto with = [&](const std::string &header) {
            // The last 7 characters of a header row are "</ROW>" and its line feed. They are cut
            // off, the extra cell is appended and the row is closed again, which turns five
            // variable columns into six and four stub columns into five.
            return header.substr(0, header.size() - 7) + comparison + "</ROW>\n";
        };
        const std::string expected_variables =
            c.comparison ? with(variables_header) : variables_header;
        const std::string expected_stubs = c.comparison ? with(stubs_header) : stubs_header;
        // The table tag in front and the row close at the end pin the complete column set: a
        // report with one column too many or too few does not contain this string.
        EXPECT_NE(report.find("<TABLE BORDER=\"1\">" + expected_variables), std::string::npos)
            << c.language_record;
        EXPECT_NE(report.find("<TABLE BORDER=\"1\">" + expected_stubs), std::string::npos)
            << c.language_record;
        // The comment row spans four of five columns, six of six; the call
        // row all but the last.
        EXPECT_NE(report.find("<ROW STYLE=\"Array\">" +
                              cell_text("off by one", c.comparison ? "6" : "4") + "</ROW>\n"),
                  std::string::npos)
            << c.language_record;
        EXPECT_NE(report.find("<ROW STYLE=\"Array\">" +
                              cell_text("Call push_hw", c.comparison ? "4" : "3") + "</ROW>\n"),
                  std::string::npos)
            << c.language_record;
    }
}

TEST(SectionsReport, LanguageIsTakenAgainForEveryReportOfARun)
{
    // The order of the two files matters: C comes first, so a language carried over from it would
    // show up as a comparison column in the Ada report.
    TempDir dir;
    write_file(dir.file("c.rod"), fixture("variables.rod", "sections"));
    write_file(dir.file("ada.rod"),
               replace_all(fixture("variables.rod", "sections"), "FO C\n", "FO Ada\n"));
    const ToolResult run = run_tool({"c.rod", "ada.rod"}, {}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(read_file(dir.file("c.xrd")).find(cell_text("Obtained value comparison")),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("ada.xrd")).find(cell_text("Obtained value comparison")),
              std::string::npos);
}

TEST(SectionsReport, StubsBlockOfCResults)
{
    const std::string report = report_of(fixture("stubs.rod", "sections"));
    // The end marker needs two node closes, the stub's and then the block's; with one, the cut
    // would end at push_hw and miss the outer close. Titles nest by level and the style number is
    // one higher: the block has LEVEL 4 with Title5, the stub LEVEL 5 with Title6, and their
    // targets count on from 10 to 11.
    EXPECT_EQ(
        between(report, "<XROD:NODE name=\"Stubs\"", "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n"),
        "<XROD:NODE name=\"Stubs\" type=\"Stubs\" state=\"ok\" icone=\"stub_node_ok.xpm\">"
        "<TITLE LEVEL=\"4\" TAG=\"Stubsx10\" STYLE=\"Title5 Passed\"><TEXT>Stubs</TEXT>\n"
        "</TITLE>\n"
        "<XROD:NODE name=\"push_hw\" type=\"Stubs\" state=\"ok\" icone=\"stub_node_ok.xpm\">"
        "<TITLE LEVEL=\"5\" TAG=\"Stubpush_hwx11\" STYLE=\"Title6 Passed\">"
        "<TEXT>Stub push_hw</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\">" +
            row("Array Title", {"Parameter", "Status", "Expected value", "Obtained value",
                                "Obtained value comparison"}) +
            row("Array Passed", {"Call", "Passed", "1", "1", "1"}) + "<ROW STYLE=\"Array\">" +
            cell_text("Call push_hw", "4") + "</ROW>\n" +
            row("Array Passed", {"v", "Passed", "5", "5", "5"}) +
            "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n");
}

TEST(SectionsReport, FrenchBlockTexts)
{
    const ToolEnv french = {{"LANG", "fr_FR.UTF-8"}};
    const std::string variables = report_of(fixture("variables.rod", "sections"), french);
    // This title reads the same in both languages, so the column heads and the status texts below
    // are what show the translation.
    EXPECT_NE(variables.find("<TEXT STYLE=\"Title5 Failed\">Variables</TEXT>\n"),
              std::string::npos);
    EXPECT_NE(variables.find(
                  row("Array Title", {"Variable", "Statut", "Valeur initiale", "Valeur attendue",
                                      "Valeur obtenue", "Comparaison de la valeur obtenue"})),
              std::string::npos);
    EXPECT_NE(variables.find(text_cell("R\xC3\xA9ussi")), std::string::npos);
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, the "c" of "chou" would become part of \x89.
    EXPECT_NE(variables.find(cell_text("\xC3\x89"
                                       "chou\xC3\xA9")),
              std::string::npos);

    const std::string stubs = report_of(fixture("stubs.rod", "sections"), french);
    // The node's name attribute is translated along with its title, while the stub's own name,
    // push_hw, stays as it is in the results.
    EXPECT_NE(stubs.find("<XROD:NODE name=\"Bouchons\" type=\""), std::string::npos);
    EXPECT_NE(stubs.find("<TEXT>Bouchon push_hw</TEXT>\n"), std::string::npos);
    EXPECT_NE(
        stubs.find(row("Array Title", {"Param\xC3\xA8tre", "Statut", "Valeur attendue",
                                       "Valeur obtenue", "Comparaison de la valeur obtenue"})),
        std::string::npos);
    EXPECT_NE(stubs.find(row("Array Passed", {"Appel", "R\xC3\xA9ussi", "1", "1", "1"})),
              std::string::npos);
    EXPECT_NE(stubs.find(cell_text("Appel push_hw", "4")), std::string::npos);

    const std::string notes = report_of(fixture("notes_report.rod", "sections"), french);
    // The space after the word is part of the text in French as in English, in the node name and
    // in the title alike.
    EXPECT_NE(notes.find("<XROD:NODE name=\"Exigences \" type=\""), std::string::npos);
    EXPECT_NE(notes.find("<TEXT>Exigences </TEXT>\n"), std::string::npos);
}

} // namespace
