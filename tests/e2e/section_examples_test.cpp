// Service, test and element sections as the tool writes them into a whole
// report: each fixture puts its section at the title level and target
// counter of the matching example, so the section comes out byte for byte.

#include "report_harness.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report_test::fixture_path;
using report_test::info_row;
using report_test::one_variable_table;
using report_test::passed_test;

struct ExampleCase {
    const char *fixture;
    const char *start;     ///< the section's first bytes
    std::string section;   ///< the whole section
    const char *following; ///< what the report holds right after it
};

TEST(SectionExamples, SectionsOfAWholeReport)
{
    const ExampleCase cases[] = {
        // A service of two passed tests: level 1 and counter 5 once the
        // report's header is written.
        {"service_example.rod", "<XROD:NODE name=\"push\"",
         "<XROD:NODE name=\"push\" type=\"Services\" state=\"ok\" icone=\"class.xpm\">"
         "<TITLE LEVEL=\"1\" TAG=\"Servicepushx5\" STYLE=\"Title2 Passed\">"
         "<TEXT>Service push</TEXT>\n</TITLE>\n"
         "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx6\" STYLE=\"Title3 Passed\">"
         "<TEXT>Service information</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" +
             info_row("Array", "Service name", "push", "Array", "Service type", "unit") +
             info_row("Array Passed", "Status ", "Passed", "Array", "Tests", "2") +
             info_row("Array Passed", "Passed tests", "2", "Array", "Failed tests", "0") +
             "</TABLE>\n" + passed_test("t1", 2, 8) + passed_test("t2", 2, 10) + "</XROD:NODE>\n",
         "</SECTION>\n"},
        // The test declared at line 12, after one test that brings the
        // counter to 9: its fixed target, then its information table.
        {"test_example.rod", "<XROD:NODE name=\"Test t_empty_stack\"",
         "<XROD:NODE name=\"Test t_empty_stack\" type=\"Tests\" state=\"ok\" sum=\"1\" "
         "icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test12\" STYLE=\"Title3 Passed\">"
         "<LINK TARGET=\"stack.tst line 12\"><TEXT>Test t_empty_stack</TEXT>\n</LINK>\n</TITLE>\n"
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx10\" STYLE=\"Title4 Passed\">"
         "<TEXT>Test information</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" +
             info_row("Array", "Test name", "t_empty_stack", "Array", "Test family", "Nominal") +
             info_row("Array Passed", "Status", "Passed", "Array", "Execution time", "0.01") +
             info_row("Array Passed", "Failed variables", "0", "Array", "", "") +
             "</TABLE>\n</XROD:NODE>\n",
         "</XROD:NODE>\n</SECTION>\n"},
        // An element at level 3: its variables block, then its environment
        // with a bare table; then the test and the service close.
        {"element_example.rod", "<XROD:NODE name=\"Element init\"",
         "<XROD:NODE name=\"Element init\" type=\"Elements\" state=\"ok\" icone=\"method2.xpm\">"
         "<TITLE LEVEL=\"3\" TAG=\"Elementinitx9\" STYLE=\"Title4 Passed\">"
         "<TEXT>Element init</TEXT>\n</TITLE>\n"
         "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
         "<TITLE LEVEL=\"4\" TAG=\"Variablesx10\" STYLE=\"Title5 Passed\">"
         "<TEXT>Variables</TEXT>\n</TITLE>\n" +
             one_variable_table("a", "1", "2", "2") +
             "</XROD:NODE>\n"
             "<XROD:NODE name=\"Environment env1\" type=\"Environments\" state=\"ok\" "
             "icone=\"envir_ok.xpm\">"
             "<TITLE LEVEL=\"4\" TAG=\"Environmentenv1x11\" STYLE=\"Title5 Passed\">"
             "<TEXT>Environment env1</TEXT>\n</TITLE>\n" +
             one_variable_table("b", "3", "4", "4") + "</XROD:NODE>\n</XROD:NODE>\n",
         "</XROD:NODE>\n</XROD:NODE>\n</SECTION>\n"},
    };
    for (const ExampleCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        write_file(dir.file("run.rod"), read_file(fixture_path("flow", c.fixture)));
        const ToolResult r = run_tool({"run.rod"}, {}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string report = read_file(dir.file("run.xrd"));
        const size_t at = report.find(c.start);
        ASSERT_NE(at, std::string::npos) << report;
        EXPECT_EQ(report.substr(at, c.section.size() + std::string(c.following).size()),
                  c.section + c.following)
            << report;
    }
}

} // namespace
