// Test sections: a whole section byte for byte, the verdict markings of
// failed and empty tests, the fixed target and the order of the parts.

#include "report/tests.h"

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
    // data and size are declared ahead of stream because members are initialised in this order and
    // open_memstream is handed the addresses of both. A Capture has to stay where it was made, as
    // the stream goes on updating these two members.
    char *data = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&data, &size);
    ~Capture()
    {
        // fclose comes first: it flushes and may move the buffer, so data is final only
        // afterwards. The buffer of open_memstream belongs to the caller, hence the free.
        std::fclose(stream);
        std::free(data);
    }
    std::string text()
    {
        // data and size are brought up to date by a flush; without it the string could miss what
        // is still buffered.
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
    // Goes through the services in order and returns the first test of that name, or null when
    // there is none. xrd_test_node writes nothing for null, so a name missing from the fixture
    // shows up as empty output.
    const RodNode *test(const char *name) const
    {
        for (const RodNode *s = rod_services(root); s; s = rod_next(s))
            for (const RodNode *t = rod_tests(s); t; t = rod_next(t))
                if (std::string(rod_name(t)) == name)
                    return t;
        return nullptr;
    }
};

/// Starts the markup writer at title level level (unfrozen, as in a
/// report) with the target counter at counter.
void start_writer(int level, long long counter)
{
    xml_init_stack();
    xml_set_level(level);
    xml_freeze_level(false);
    // Each title written to the null stream advances the counter, which is how it climbs to the
    // wanted number; a counter already there is left alone.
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
    // Style a marks the row and the first value, style b both cells of the second pair, and the
    // first label has none. With a as "Array Passed" and b as "Array", the verdict shows on the
    // row and the first value alone.
    return std::string("<ROW STYLE=\"") + a + "\">" + cell(nullptr, label1) + cell(a, value1) +
           cell(b, label2) + cell(b, value2) + "</ROW>\n";
}

TEST(TestSection, WholeSectionBytes)
{
    Tree tree("test_example.rod");
    ASSERT_NE(tree.root, nullptr);
    // Two titles are numbered from here: the test's uses up 9 without showing it, as its tag is
    // Test12, and the information title shows 10.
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
    // Level, counter and node stack belong to the writer and not to the stream, so they are
    // checked apart from the bytes; a level not restored would shift the titles written next.
    EXPECT_EQ(xml_level(), 1);
    EXPECT_EQ(xml_target_counter(), 11);
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

// test is both the name looked up in the fixture and the trace label of the case; the strings are
// whole runs of output, so a changed attribute order fails too.
struct MarkingCase {
    const char *test;
    std::string node;       // the node's start tag and the test title
    std::string info_title; // the information title
    std::string status_row;
    std::string failed_row;
};

TEST(TestSection, VerdictMarkings)
{
    Tree tree("test_cases.rod");
    ASSERT_NE(tree.root, nullptr);
    // The failed case has an image and carries the style of its information title on TEXT, where
    // the passed ones carry it on TITLE.
    const MarkingCase cases[] = {
        {"t_failed",
         "<XROD:NODE name=\"Test t_failed\" type=\"Tests\" state=\"ko\" sum=\"1\" icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test20\" STYLE=\"Title3 Failed\"><LINK TARGET=\"cases.tst line 20\">"
         "<IMAGE NAME=\"badreport.xpm\"/>\n<TEXT>Test t_failed          [FAILED]</TEXT>\n</LINK>\n"
         "</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title4 Failed\">Test information</TEXT>\n</TITLE>\n",
         info_row("Array Failed", "Status", "Failed", "Array", "Execution time", ""),
         info_row("Array Failed", "Failed variables", "3", "Array", "", "")},
        {"t_empty",
         "<XROD:NODE name=\"Test t_empty\" type=\"Tests\" state=\"ok\" sum=\"1\" icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test30\" STYLE=\"Title3 Passed\"><LINK TARGET=\"cases.tst line 30\">"
         "<TEXT>Test t_empty</TEXT>\n</LINK>\n</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\" STYLE=\"Title4 Passed\">"
         "<TEXT>Test information</TEXT>\n</TITLE>\n",
         info_row("Array Passed", "Status", "Passed", "Array", "Execution time", ""),
         info_row("Array Passed", "Failed variables", "0 (Empty test)", "Array", "", "")},
        {"t_line40",
         "<XROD:NODE name=\"Test t_line40\" type=\"Tests\" state=\"ok\" sum=\"1\" icone=\"method.xpm\">"
         "<TITLE LEVEL=\"2\" TAG=\"Test40\" STYLE=\"Title3 Passed\"><LINK TARGET=\"cases.tst line 40\">"
         "<TEXT>Test t_line40</TEXT>\n</LINK>\n</TITLE>\n",
         "<TITLE LEVEL=\"3\" TAG=\"Testinformationx51\" STYLE=\"Title4 Passed\">"
         "<TEXT>Test information</TEXT>\n</TITLE>\n",
         info_row("Array Passed", "Status", "Passed", "Array", "Execution time", ""),
         info_row("Array Passed", "Failed variables", "0", "Array", "", "")},
    };
    for (const MarkingCase &c : cases) {
        SCOPED_TRACE(c.test);
        start_writer(1, 50);
        Capture out;
        xrd_test_node(out.stream, tree.test(c.test));
        const std::string text = out.text();
        // rfind with position 0 can match at the start alone, which makes this a starts-with
        // check.
        EXPECT_EQ(text.rfind(c.node + c.info_title + "<TABLE BORDER=\"1\">", 0), 0u) << text;
        // Since the tail runs from the status row to the node's end tag, a case also fails when
        // notes, elements or coverage follow the table.
        const std::string tail = c.status_row + c.failed_row + "</TABLE>\n</XROD:NODE>\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        xml_end_module();
    }
}

TEST(TestSection, PartsComeInOrder)
{
    Tree tree("test_cases.rod");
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
    // at is the end of the last match. Moving it past each part enforces the order, and its final
    // value shows whether the last part ended the section.
    size_t at = 0;
    for (const std::string &part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin:\n" << text;
        at = found + part.size();
    }
    EXPECT_EQ(at, text.size());
    xml_end_module();
}

TEST(TestSection, NullTestWritesNothing)
{
    // The counter starts at 1 and is compared with 1 below, so a title written for the null test
    // would show even if it left no text.
    start_writer(1, 1);
    Capture out;
    xrd_test_node(out.stream, nullptr);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(xml_target_counter(), 1);
    xml_end_module();
}

} // namespace
