// Service sections: a whole section byte for byte, the verdict markings
// of the title, node and information table, nameless services and notes.

#include "report/service.h"

#include "report/common.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// A memory stream that collects what a writer writes.
struct Capture {
    char *data = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&data, &size);
    ~Capture()
    {
        std::fclose(stream);
        std::free(data);
    }
    std::string text()
    {
        std::fflush(stream);
        return std::string(data, size);
    }
};

/// A fixture's result tree, released at the end of the test.
struct Tree {
    RodNode *root;
    explicit Tree(const char *name)
        : root(rod_read_file((std::string(TALLYREP_FIXTURES) + "/flow/" + name).c_str()))
    {
    }
    ~Tree() { rod_free(root); }
    const RodNode *service(int index) const
    {
        const RodNode *s = rod_services(root);
        while (s && index-- > 0)
            s = rod_next(s);
        return s;
    }
};

/// Starts the markup writer at title level level (unfrozen, as in a
/// report) with the target counter at counter.
void start_writer(int level, long long counter)
{
    xml_init_stack();
    xml_set_level(level);
    xml_freeze_level(false);
    while (xml_target_counter() < counter)
        xml_write_title(nullptr, 0, true, {});
}

std::string cell(const char *style, const std::string &text)
{
    std::string open = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\"";
    if (style)
        open += std::string(" STYLE=\"") + style + "\"";
    return open + ">" + text + "</CELL_TEXT>\n";
}

/// An information row as the four-cell row writer lays it out.
std::string info_row(const char *a, const std::string &label1, const std::string &value1,
                     const char *b, const std::string &label2, const std::string &value2)
{
    return std::string("<ROW STYLE=\"") + a + "\">" + cell(nullptr, label1) + cell(a, value1) +
           cell(b, label2) + cell(b, value2) + "</ROW>\n";
}

/// The section of a passed test without position, family, time or parts,
/// its node at level, its information title numbered counter.
std::string passed_test(const std::string &name, int level, int counter)
{
    const std::string l = std::to_string(level);
    const std::string l1 = std::to_string(level + 1);
    return "<XROD:NODE name=\"Test " + name +
           "\" type=\"Tests\" state=\"ok\" sum=\"1\" icone=\"method.xpm\">"
           "<TITLE LEVEL=\"" + l + "\" TAG=\"Test0\" STYLE=\"Title" + l1 + " Passed\"><TEXT>Test " +
           name + "</TEXT>\n</TITLE>\n<TITLE LEVEL=\"" + l1 + "\" TAG=\"Testinformationx" +
           std::to_string(counter) + "\" STYLE=\"Title" + std::to_string(level + 2) +
           " Passed\"><TEXT>Test information</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" +
           info_row("Array", "Test name", name, "Array", "Test family", "") +
           info_row("Array Passed", "Status", "Passed", "Array", "Execution time", "") +
           info_row("Array Passed", "Failed variables", "0", "Array", "", "") +
           "</TABLE>\n</XROD:NODE>\n";
}

TEST(ServiceSection, WholeSectionBytes)
{
    Tree tree("service_example.rod");
    ASSERT_NE(tree.root, nullptr);
    start_writer(0, 5);
    Capture out;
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
        info_row("Array Passed", "Passed tests", "2", "Array", "Failed tests", "0") +
        "</TABLE>\n" + passed_test("t1", 2, 8) + passed_test("t2", 2, 10) + "</XROD:NODE>\n";
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(xml_level(), 0);
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

struct ServiceCase {
    int index;
    std::string head; // node start tag and service title
    std::string table;
};

TEST(ServiceSection, VerdictMarkings)
{
    Tree tree("service_cases.rod");
    ASSERT_NE(tree.root, nullptr);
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
        start_writer(0, 1);
        Capture out;
        xrd_service_node(out.stream, tree.root, "report.xrd", tree.service(c.index), 4, nullptr);
        const std::string text = out.text();
        EXPECT_EQ(text.rfind(c.head + "<TABLE BORDER=\"1\">" + c.table, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 13), "</XROD:NODE>\n");
        EXPECT_EQ(xml_stack_depth(), 0u);
        xml_end_module();
    }
}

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
