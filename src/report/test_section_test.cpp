// Test sections: a whole section byte for byte, the verdict markings of
// failed and empty tests, the fixed target and the order of the parts.

#include "report/test_section.h"

#include "report/common.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report_test::Capture;
using report_test::FixtureTree;
using report_test::info_row;
using report_test::start_writer;

// Pins a passed test that has no notes, elements or coverage, so the node closes right behind the
// information table.
TEST(TestSection, WholeSectionBytes)
{
    FixtureTree tree("flow", "test_example.rod");
    ASSERT_NE(tree.root, nullptr);
    start_writer(1, 9);
    Capture out;
    xrd_test_node(out.stream, tree.test("t_empty_stack"));
    const std::string expected =
        "<XROD:NODE name=\"Test t_empty_stack\" type=\"Tests\" state=\"ok\" sum=\"1\" "
        "icone=\"method.xpm\">"
        "<TITLE LEVEL=\"2\" TAG=\"Test12\" STYLE=\"Title3 Passed\">"
        "<LINK TARGET=\"stack.tst line 12\"><TEXT>Test t_empty_stack</TEXT>\n</LINK>\n</TITLE>\n"
        "<TITLE LEVEL=\"3\" TAG=\"Testinformationx10\" STYLE=\"Title4 Passed\">"
        "<TEXT>Test information</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\">" +
        info_row("Array", "Test name", "t_empty_stack", "Array", "Test family", "Nominal") +
        info_row("Array Passed", "Status", "Passed", "Array", "Execution time", "0.01") +
        info_row("Array Passed", "Failed variables", "0", "Array", "", "") +
        "</TABLE>\n</XROD:NODE>\n";
    EXPECT_EQ(out.text(), expected);
    // The section must leave the writer as it found it, with the level back at 1 and no node open.
    // Only the counter moves, from 9 to 11, one step for each of the two titles.
    EXPECT_EQ(xml_level(), 1);
    EXPECT_EQ(xml_target_counter(), 11);
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

// Expected bytes of one case in two pieces: node and info_title must open the section, status_row
// and failed_row must close it. The row with the name and family lies between them and is not
// compared.
struct MarkingCase {
    const char *test;
    std::string node;       // the node's start tag and the test title
    std::string info_title; // the information title
    std::string status_row;
    std::string failed_row;
};

// Compares a failed test with 3 failed variables, an empty test and a passed test with none
// failed. Apart from name and line, the last two differ in the count cell alone, "0 (Empty test)"
// against "0", as both are marked passed.
TEST(TestSection, VerdictMarkings)
{
    FixtureTree tree("flow", "test_cases.rod");
    ASSERT_NE(tree.root, nullptr);
    const MarkingCase cases[] = {
        {"t_failed",
         "<XROD:NODE name=\"Test t_failed\" type=\"Tests\" state=\"ko\" sum=\"1\" "
         "icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test20\" STYLE=\"Title3 Failed\"><LINK TARGET=\"cases.tst line "
         "20\">"
         "<IMAGE NAME=\"badreport.xpm\"/>\n<TEXT>Test t_failed          [FAILED]</TEXT>\n</LINK>\n"
         "</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title4 Failed\">Test information</TEXT>\n</TITLE>\n",
         info_row("Array Failed", "Status", "Failed", "Array", "Execution time", ""),
         info_row("Array Failed", "Failed variables", "3", "Array", "", "")},
        {"t_empty",
         "<XROD:NODE name=\"Test t_empty\" type=\"Tests\" state=\"ok\" sum=\"1\" "
         "icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test30\" STYLE=\"Title3 Passed\"><LINK TARGET=\"cases.tst line "
         "30\">"
         "<TEXT>Test t_empty</TEXT>\n</LINK>\n</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\" STYLE=\"Title4 Passed\">"
         "<TEXT>Test information</TEXT>\n</TITLE>\n",
         info_row("Array Passed", "Status", "Passed", "Array", "Execution time", ""),
         info_row("Array Passed", "Failed variables", "0 (Empty test)", "Array", "", "")},
        {"t_line40",
         "<XROD:NODE name=\"Test t_line40\" type=\"Tests\" state=\"ok\" sum=\"1\" "
         "icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test40\" STYLE=\"Title3 Passed\"><LINK TARGET=\"cases.tst line "
         "40\">"
         "<TEXT>Test t_line40</TEXT>\n</LINK>\n</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\" STYLE=\"Title4 Passed\">"
         "<TEXT>Test information</TEXT>\n</TITLE>\n",
         info_row("Array Passed", "Status", "Passed", "Array", "Execution time", ""),
         info_row("Array Passed", "Failed variables", "0", "Array", "", "")},
    };
    for (const MarkingCase &c : cases) {
        SCOPED_TRACE(c.test);
        // Restarted for each case, so that every information title is numbered x51: 50 goes to the
        // test's title, which shows its fixed target instead.
        start_writer(1, 50);
        Capture out;
        xrd_test_node(out.stream, tree.test(c.test));
        const std::string text = out.text();
        EXPECT_EQ(text.rfind(c.node + c.info_title + "<TABLE BORDER=\"1\">", 0), 0u) << text;
        const std::string tail = c.status_row + c.failed_row + "</TABLE>\n</XROD:NODE>\n";
        // Keeps the unsigned subtraction below from wrapping around when the text is shorter than
        // the expected tail.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        xml_end_module();
    }
}

TEST(TestSection, PartsComeInOrder)
{
    FixtureTree tree("flow", "test_cases.rod");
    start_writer(1, 1);
    Capture out;
    xrd_test_node(out.stream, tree.test("t_parts"));
    const std::string text = out.text();
    const std::string parts[] = {
        "</TABLE>\n<TEXT>checks the parts\n</TEXT>\n",
        "<XROD:NODE name=\"Requirements \" type=\"Requirements\"",
        "<XROD:NODE name=\"Element e1\" type=\"Elements\" state=\"ok\" icone=\"method2.xpm\">",
        "<XROD:NODE name=\"Test coverage\" type=\"Test coverage\" state=\"NO_STATE\" "
        "icone=\"referencefile.xpm\">",
        "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n",
    };
    size_t at = 0;
    // Each search starts where the previous match ended, so a part that comes too early is not
    // found and the test stops there.
    for (const std::string &part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin:\n" << text;
        at = found + part.size();
    }
    // The last part has to reach the end of the text: it closes the coverage table, the coverage
    // node and the test node, and nothing may follow.
    EXPECT_EQ(at, text.size());
    xml_end_module();
}

// A null test must not even use up a target number, so the counter stays at 1.
TEST(TestSection, NullTestWritesNothing)
{
    start_writer(1, 1);
    Capture out;
    xrd_test_node(out.stream, nullptr);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(xml_target_counter(), 1);
    xml_end_module();
}

} // namespace
