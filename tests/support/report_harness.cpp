/*
 * Reads result trees from fixture or generated files, collects a writer's output in memory and
 * builds the markup strings that tests compare it with. A test takes its nodes from a FixtureTree,
 * writes them to a Capture stream between SetUp and TearDown, and checks the text against the
 * pieces built at the end. Those pieces nest: passed_test is made of info_row, and info_row of
 * cell. Texts go into the markup as given, without escaping.
 */
#include "report_harness.h"

#include "report/common.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <cstdlib>

namespace report_test {

std::string fixture_path(const std::string &dir, const std::string &name)
{
    return std::string(TALLYREP_FIXTURES) + "/" + dir + "/" + name;
}

FixtureTree::FixtureTree(const std::string &dir, const std::string &name)
    : root(rod_read_file(fixture_path(dir, name).c_str()))
{
}

FixtureTree::FixtureTree(const TempDir &dir, const std::string &records)
{
    write_file(dir.file("t.rod"), "KORVA Valdora ROD: 1.1.0\n" + records);
    root = rod_read_file(dir.file("t.rod").c_str());
}

FixtureTree::~FixtureTree() { rod_free(root); }

const RodNode *FixtureTree::test(const char *name) const
{
    // Services are walked in list order and the tests of each in turn, so a name present in two
    // services gives the test of the earlier one.
    for (const RodNode *s = rod_services(root); s; s = rod_next(s))
        for (const RodNode *t = rod_tests(s); t; t = rod_next(t))
            if (std::string(rod_name(t)) == name)
                return t;
    return nullptr;
}

const RodNode *FixtureTree::service(int index) const
{
    // Index 2 takes two steps from the first service. Testing s before each step stops the walk at
    // null past the end; a negative index takes no step and gives the first service.
    const RodNode *s = rod_services(root);
    while (s && index-- > 0)
        s = rod_next(s);
    return s;
}

const RodNode *FixtureTree::element(int n) const
{
    const RodNode *e = rod_elements(rod_tests(rod_services(root)));
    while (e && n-- > 0)
        e = rod_next(e);
    return e;
}

// open_memstream keeps the addresses of data and size and updates them later, so a copied Capture
// would not follow the stream. Both members are declared before stream, so their initialisers have
// run before this call.
Capture::Capture() : stream(open_memstream(&data, &size)) {}

Capture::~Capture()
{
    // Closing may still write to the buffer, so it comes before the free; the buffer is the
    // caller's to release.
    std::fclose(stream);
    std::free(data);
}

std::string Capture::text()
{
    // data and size are brought up to date by a flush. Passing size on keeps a null byte in the
    // output from cutting the text short.
    std::fflush(stream);
    return std::string(data, size);
}

void start_writer(int level, long long counter)
{
    xml_init_stack();
    xml_set_level(level);
    xml_freeze_level(false);
    // Titles written to no stream move the counter forward. The loop relies on each title raising
    // it; a counter already at or above the wanted value stays as it is.
    while (xml_target_counter() < counter)
        xml_write_title(nullptr, 0, true, {});
}

void MarkupTest::SetUp() { start_writer(0, 1); }

void MarkupTest::TearDown() { xml_end_module(); }

void LanguageMarkupTest::TearDown()
{
    // This override hides the base class's TearDown, which must be called by name to end the
    // writer. The language flag is global and would otherwise carry over into the next test of the
    // process.
    MarkupTest::TearDown();
    xrd_language_is_c = false;
}

std::string cell(const char *style, const std::string &text)
{
    std::string open = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\"";
    if (style)
        open += std::string(" STYLE=\"") + style + "\"";
    return open + ">" + text + "</CELL_TEXT>\n";
}

std::string cell_text(const std::string &text, const char *colspan)
{
    return std::string("<CELL_TEXT COLSPAN=\"") + colspan + "\" ROWSPAN=\"0\">" + text +
           "</CELL_TEXT>\n";
}

std::string text_cell(const std::string &text)
{
    return "<CELL COLSPAN=\"0\" ROWSPAN=\"0\"><TEXT>" + text + "</TEXT>\n</CELL>\n";
}

std::string row(const std::string &style, const std::vector<std::string> &cells)
{
    std::string markup = "<ROW STYLE=\"" + style + "\">";
    for (const std::string &text : cells)
        markup += cell_text(text);
    return markup + "</ROW>\n";
}

std::string info_row(const char *a, const std::string &label1, const std::string &value1,
                     const char *b, const std::string &label2, const std::string &value2)
{
    // Style a serves the row and the second cell, b the third and fourth.
    return std::string("<ROW STYLE=\"") + a + "\">" + cell(nullptr, label1) + cell(a, value1) +
           cell(b, label2) + cell(b, value2) + "</ROW>\n";
}

std::string one_variable_table(const char *name, const char *init, const char *expected,
                               const char *obtained)
{
    return "<TABLE BORDER=\"1\">" +
           row("Array Title",
               {"Variable", "Status", "Init value", "Expected value", "Obtained value"}) +
           "<XROD:NODE name=\"" + name +
           "\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">" +
           row("Array Passed", {name, "Passed", init, expected, obtained}) +
           "</XROD:NODE>\n</TABLE>\n";
}

std::string passed_test(const std::string &name, int level, int counter)
{
    // With level 0 and counter 1 the node's title gets LEVEL 0 and style Title1, the information
    // title LEVEL 1, style Title2 and tag Testinformationx1.
    const std::string l = std::to_string(level);
    const std::string l1 = std::to_string(level + 1);
    return "<XROD:NODE name=\"Test " + name +
           "\" type=\"Tests\" state=\"ok\" sum=\"1\" icone=\"method.xpm\">"
           "<TITLE LEVEL=\"" +
           l + "\" TAG=\"Test0\" STYLE=\"Title" + l1 + " Passed\"><TEXT>Test " + name +
           "</TEXT>\n</TITLE>\n<TITLE LEVEL=\"" + l1 + "\" TAG=\"Testinformationx" +
           std::to_string(counter) + "\" STYLE=\"Title" + std::to_string(level + 2) +
           " Passed\"><TEXT>Test information</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">" +
           info_row("Array", "Test name", name, "Array", "Test family", "") +
           info_row("Array Passed", "Status", "Passed", "Array", "Execution time", "") +
           info_row("Array Passed", "Failed variables", "0", "Array", "", "") +
           "</TABLE>\n</XROD:NODE>\n";
}

std::string nav_cell(const std::string &file, const char *label)
{
    return "<CELL COLSPAN=\"0\" ROWSPAN=\"0\"><LINK TARGET=\"xrdlink://" + file +
           "\" STYLE=\"Link\"><TEXT>" + label + "</TEXT>\n</LINK>\n</CELL>\n";
}

std::string list_row(const std::string &range, int passed, int failed, const std::string &link)
{
    // One failed test is enough to style the whole row as failed. For 3 passed and 2 failed, the
    // ko node with sum 2 comes first, then the ok node with sum 3; a count of 0 leaves its node
    // out.
    const char *style = failed > 0 ? "Array Failed" : "Array Passed";
    std::string out;
    if (failed)
        out += "<XROD:NODE name=\"" + range + "\" type=\"Tests\" state=\"ko\" sum=\"" +
               std::to_string(failed) + "\" icone=\"method.xpm\"></XROD:NODE>\n";
    if (passed)
        out += "<XROD:NODE name=\"" + range + "\" type=\"Tests\" state=\"ok\" sum=\"" +
               std::to_string(passed) + "\" icone=\"method.xpm\"></XROD:NODE>\n";
    // In a failed row the passed count keeps the passed style, unless it is 0: then it takes the
    // row's style.
    return out + "<ROW STYLE=\"" + style + "\"><CELL COLSPAN=\"0\" ROWSPAN=\"0\" STYLE=\"" + style +
           "\"><LINK TARGET=\"" + link + "\"><IMAGE NAME=\"reporter_link_16.xpm\"/>\n<TEXT>" +
           range + "</TEXT>\n</LINK>\n</CELL>\n" +
           cell(passed ? "Array Passed" : style, std::to_string(passed)) +
           cell(style, std::to_string(failed)) + "</ROW>\n";
}

} // namespace report_test
