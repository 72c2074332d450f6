// Service sections: a whole section byte for byte, the verdict markings
// of the title, node and information table, nameless services and notes.

#include "report/service.h"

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
using report_test::passed_test;
using report_test::start_writer;

// Compares the complete output of a service with two passed tests, so any change in order, spacing
// or tag numbering shows up here.
TEST(ServiceSection, WholeSectionBytes)
{
    FixtureTree tree("flow", "service_example.rod");
    ASSERT_NE(tree.root, nullptr);
    // Starts at title level 0 with tag number 5: the service title becomes level 1 with x5, the
    // information title level 2 with x6.
    start_writer(0, 5);
    Capture out;
    // With -1 there is no splitting, so the list of produced files may be null.
    xrd_service_node(out.stream, tree.root, "report.xrd", tree.service(0), -1, nullptr);
    const std::string expected =
        "<XROD:NODE name=\"push\" type=\"Services\" state=\"ok\" icone=\"class.xpm\">"
        "<TITLE LEVEL=\"1\" TAG=\"Servicepushx5\" STYLE=\"Title2 Passed\">"
        "<TEXT>Service push</TEXT>\n</TITLE>\n"
        "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx6\" STYLE=\"Title3 Passed\">"
        "<TEXT>Service information</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\">" +
        info_row("Array", "Service name", "push", "Array", "Service type", "unit") +
        info_row("Array Passed", "Status ", "Passed", "Array", "Tests", "2") +
        info_row("Array Passed", "Passed tests", "2", "Array", "Failed tests", "0") + "</TABLE>\n" +
        passed_test("t1", 2, 8) + passed_test("t2", 2, 10) + "</XROD:NODE>\n";
    EXPECT_EQ(out.text(), expected);
    // The level is back at its starting value and no markup is left open, so a following section
    // would start from the same state.
    EXPECT_EQ(xml_level(), 0);
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

// One service of the fixture file, picked by index, with the start of the output it must give.
struct ServiceCase {
    int index;
    std::string head; // node start tag and service title
    // The rows that follow the opening table tag, which the loop adds itself. The text may run on
    // past the table, as the nameless service's does to reach its requirements node.
    std::string table;
};

TEST(ServiceSection, VerdictMarkings)
{
    FixtureTree tree("flow", "service_cases.rod");
    ASSERT_NE(tree.root, nullptr);
    // The mixed service also shows the order of prefix and marker: its tag stays Servicemixedx1
    // while the visible title ends in [FAILED]. The information title turns failed as well but
    // gets no marker.
    const ServiceCase cases[] = {
        // One failed test among three.
        {0,
         "<XROD:NODE name=\"mixed\" type=\"Services\" state=\"ko\" icone=\"class.xpm\">"
         "<TITLE LEVEL=\"1\" TAG=\"Servicemixedx1\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title2 Failed\">Service mixed          [FAILED]</TEXT>\n</TITLE>\n"
         "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx2\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title3 Failed\">Service information</TEXT>\n</TITLE>\n",
         info_row("Array", "Service name", "mixed", "Array", "Service type", "") +
             info_row("Array Failed", "Status ", "Failed", "Array", "Tests", "3") +
             info_row("Array Passed", "Passed tests", "2", "Array Failed", "Failed tests", "1")},
        // No tests at all.
        {1,
         "<XROD:NODE name=\"none\" type=\"Services\" state=\"ok\" icone=\"class.xpm\">"
         "<TITLE LEVEL=\"1\" TAG=\"Servicenonex1\" STYLE=\"Title2 Passed\">"
         "<TEXT>Service none</TEXT>\n</TITLE>\n"
         "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx2\" STYLE=\"Title3 Passed\">"
         "<TEXT>Service information</TEXT>\n</TITLE>\n",
         info_row("Array", "Service name", "none", "Array", "Service type", "") +
             info_row("Array Passed", "Status ", "Passed", "Array", "Tests", "0") +
             info_row("Array", "Passed tests", "0", "Array", "Failed tests", "0")},
        // The service's own status failed while its tests all passed: the
        // node follows the tests, the status word the service.
        {2,
         "<XROD:NODE name=\"flagged\" type=\"Services\" state=\"ok\" icone=\"class.xpm\">"
         "<TITLE LEVEL=\"1\" TAG=\"Serviceflaggedx1\" STYLE=\"Title2 Passed\">"
         "<TEXT>Service flagged</TEXT>\n</TITLE>\n"
         "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx2\" STYLE=\"Title3 Passed\">"
         "<TEXT>Service information</TEXT>\n</TITLE>\n",
         info_row("Array", "Service name", "flagged", "Array", "Service type", "") +
             info_row("Array Passed", "Status ", "Failed", "Array", "Tests", "1") +
             info_row("Array Passed", "Passed tests", "1", "Array", "Failed tests", "0")},
        // No name; notes holding only a requirement: no comment block.
        {3,
         "<XROD:NODE name=\"\" type=\"Services\" state=\"ok\" icone=\"class.xpm\">"
         "<TITLE LEVEL=\"1\" TAG=\"Servicex1\" STYLE=\"Title2 Passed\">"
         "<TEXT>Service </TEXT>\n</TITLE>\n"
         "<TITLE LEVEL=\"2\" TAG=\"Serviceinformationx2\" STYLE=\"Title3 Passed\">"
         "<TEXT>Service information</TEXT>\n</TITLE>\n",
         info_row("Array", "Service name", "", "Array", "Service type", "") +
             info_row("Array Passed", "Status ", "Passed", "Array", "Tests", "1") +
             info_row("Array Passed", "Passed tests", "1", "Array", "Failed tests", "0") +
             "</TABLE>\n<XROD:NODE name=\"Requirements \" type=\"Requirements\" "
             "state=\"NO_STATE\" icone=\"newtext.xpm\">"},
    };
    for (const ServiceCase &c : cases) {
        SCOPED_TRACE(c.index);
        // A fresh start for each case, so that the tags count from x1 again and the expected texts
        // do not depend on the cases before.
        start_writer(0, 1);
        Capture out;
        // The split count of 4 is above the largest service here, which has 3 tests, so the tests
        // stay in this stream although a count is given.
        xrd_service_node(out.stream, tree.root, "report.xrd", tree.service(c.index), 4, nullptr);
        const std::string text = out.text();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix check; what follows the expected part is left open.
        EXPECT_EQ(text.rfind(c.head + "<TABLE BORDER=\"1\">" + c.table, 0), 0u) << text;
        // The closing tag and its line end are 13 bytes long, so this compares exactly the end of
        // the output.
        EXPECT_EQ(text.substr(text.size() - 13), "</XROD:NODE>\n");
        EXPECT_EQ(xml_stack_depth(), 0u);
        // Ends the writer's state before the next case sets it up again.
        xml_end_module();
    }
}

// The null service is caught before anything is opened, so a null root does no harm here either:
// the output stays empty and the stack of open tags stays at zero.
TEST(ServiceSection, NullServiceWritesNothing)
{
    start_writer(0, 1);
    Capture out;
    xrd_service_node(out.stream, nullptr, "report.xrd", nullptr, -1, nullptr);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

} // namespace
