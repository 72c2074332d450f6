// Variables blocks and tables, value decoding and variable comments.

#include "report/variables.h"

#include "messages/fatal.h"
#include "report/common.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using report_test::capture;
using report_test::cell_text;
using report_test::FixtureTree;
using report_test::text_cell;

/// The markup writer afresh for each test, the language reset after it.
struct VariablesMarkup : report_test::LanguageMarkupTest {};

// Builds the expected header row. The comparison flag adds a sixth column, matching the C-language
// table; without it the row ends at the obtained value.
std::string header(bool comparison)
{
    return "<ROW STYLE=\"Array Title\">" + cell_text("Variable") + cell_text("Status") +
           cell_text("Init value") + cell_text("Expected value") + cell_text("Obtained value") +
           (comparison ? cell_text("Obtained value comparison") : std::string()) + "</ROW>\n";
}

// Pins the whole block for a C-language fixture with one passed and one failed variable. One
// failure is enough to turn the outer node "ko", while x keeps its own "ok" node inside it.
TEST_F(VariablesMarkup, VariablesBlockOfWorkedExample)
{
    FixtureTree tree("sections", "variables.rod");
    ASSERT_NE(tree.root, nullptr);
    // The column set follows this global flag, so it has to be set from the tree before anything
    // is captured.
    xrd_language_is_c = rod_language_is_c(tree.root);
    ASSERT_TRUE(xrd_language_is_c);
    // The title is written one level below the current one: level 3 here gives LEVEL 4 and the
    // style "Title5 Failed".
    xml_set_level(3);
    // Variable x has a known declaration, so its name cell is a link and the passed row uses plain
    // text cells. Variable y has none, so its name is an ordinary cell. The comment row follows
    // y's closed node and spans the 6 columns of the C table.
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_var_node(s, tree.element(0)); }),
              "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ko\" icone=\"variable_ko.xpm\">"
              "<TITLE LEVEL=\"4\" TAG=\"Variablesx1\"><IMAGE NAME=\"badreport.xpm\"/>\n"
              "<TEXT STYLE=\"Title5 Failed\">Variables</TEXT>\n</TITLE>\n"
              "<TABLE BORDER=\"1\">" +
                  header(true) +
                  "<XROD:NODE name=\"x\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
                  "<ROW STYLE=\"Array Passed\"><CELL COLSPAN=\"0\" ROWSPAN=\"0\">"
                  "<LINK TARGET=\"stack.c line 30\"><TEXT>x</TEXT>\n</LINK>\n</CELL>\n" +
                  text_cell("Passed") + text_cell("0") + text_cell("1") + text_cell("1") +
                  text_cell("1") + "</ROW>\n</XROD:NODE>\n" +
                  "<XROD:NODE name=\"y\" type=\"Vars\" state=\"ko\" icone=\"variable_ko.xpm\">"
                  "<ROW STYLE=\"Array Failed\">" +
                  cell_text("y") + cell_text("Failed") + cell_text("2") + cell_text("3") +
                  cell_text("4") + cell_text("4") + "</ROW>\n</XROD:NODE>\n" +
                  "<ROW STYLE=\"Array\">" + cell_text("off by one", "6") +
                  "</ROW>\n</TABLE>\n</XROD:NODE>\n");
    // The block must leave the writer as it found it: the level is back at 3 and no element is
    // still open. The target counter has moved on to 2 because the tag "Variablesx1" used number
    // 1.
    EXPECT_EQ(xml_level(), 3);
    EXPECT_EQ(xml_stack_depth(), 0u);
    EXPECT_EQ(xml_target_counter(), 2);
}

// Runs the table writer on its own, without the surrounding block, for a fixture whose language
// does not start with 'C'. Markup characters in names and file names must come out as entities,
// and a variable without a name still gets its node and row.
TEST_F(VariablesMarkup, FiveColumnTableEscapesAndComments)
{
    FixtureTree tree("sections", "variables5.rod");
    ASSERT_NE(tree.root, nullptr);
    xrd_language_is_c = rod_language_is_c(tree.root);
    ASSERT_FALSE(xrd_language_is_c);
    // Absent values give empty cells; \101 is decoded, \012 (below 32) and a
    // doubled backslash are not; the comparison value is not shown; the
    // comment spans four columns.
    EXPECT_EQ(
        capture([&](std::FILE *s) { xrd_var_rows(s, rod_variables(tree.element(0))); }),
        "<TABLE BORDER=\"1\">" + header(false) +
            "<XROD:NODE name=\"a&lt;1&gt;\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
            "<ROW STYLE=\"Array Passed\"><CELL COLSPAN=\"0\" ROWSPAN=\"0\">"
            "<LINK TARGET=\"a&amp;b.c line 7\"><TEXT>a&lt;1&gt;</TEXT>\n</LINK>\n</CELL>\n" +
            text_cell("Passed") + text_cell("") + text_cell("") + text_cell("") +
            "</ROW>\n</XROD:NODE>\n" +
            "<XROD:NODE name=\"\" type=\"Vars\" state=\"ko\" icone=\"variable_ko.xpm\">"
            "<ROW STYLE=\"Array Failed\">" +
            cell_text("") + cell_text("Failed") + cell_text("A") + cell_text("\\012") +
            cell_text("\\\\101") + "</ROW>\n</XROD:NODE>\n" + "<ROW STYLE=\"Array\">" +
            cell_text("first\nsecond", "4") + "</ROW>\n</TABLE>\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

// Covers the passed form of the block, where the style sits on the title itself and no image is
// written, and the element that has no variables.
TEST_F(VariablesMarkup, PassedBlockAndElementWithoutVariables)
{
    FixtureTree tree("sections", "variables5.rod");
    xml_set_level(0);
    const std::string markup = capture([&](std::FILE *s) { xrd_var_node(s, tree.element(1)); });
    // Compares just the part before the table. Level 0 gives LEVEL 1 and "Title2 Passed".
    EXPECT_EQ(markup.substr(0, markup.find("<TABLE")),
              "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
              "<TITLE LEVEL=\"1\" TAG=\"Variablesx1\" STYLE=\"Title2 Passed\">"
              "<TEXT>Variables</TEXT>\n</TITLE>\n");
    // The last 22 characters are the two closing tags with their line feeds: 9 for the table and
    // 13 for the node.
    EXPECT_EQ(markup.substr(markup.size() - 22), "</TABLE>\n</XROD:NODE>\n");
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_var_node(s, tree.element(2)); }), "");
    // The first call used target number 1. The call for the empty element wrote nothing and used
    // no number, so the counter stands at 2 and not 3.
    EXPECT_EQ(xml_target_counter(), 2);
}

// Checks how the output shrinks when a heap request fails: the block is dropped entirely, while a
// table called directly loses just its comment row. Each of the two calls reports the failure
// once.
TEST_F(VariablesMarkup, ExhaustedHeapDropsTheBlockOrTheCommentRow)
{
    FixtureTree tree("sections", "variables5.rod");
    // The tree is read and this variable looked up before the heap hook is replaced. Starting at
    // the second variable gives a one-row chain whose notes need a joined comment.
    const RodNode *unnamed = rod_next(rod_variables(tree.element(0)));
    // Keeps the current hook so that it can be put back below.
    void *(*const heap)(std::size_t) = mem_heap_request;
    mem_heap_request = [](std::size_t) -> void * { return nullptr; };
    ::testing::internal::CaptureStderr();
    const std::string block = capture([&](std::FILE *s) { xrd_var_node(s, tree.element(0)); });
    const std::string table = capture([&](std::FILE *s) { xrd_var_rows(s, unnamed); });
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // The hook is shared by the whole process, so it is restored before the checks; left in place,
    // it would make heap requests fail in later tests too.
    mem_heap_request = heap;
    EXPECT_EQ(block, "");
    // The variable's row is written; only its comment row is left out.
    EXPECT_EQ(table, "<TABLE BORDER=\"1\">" + header(false) +
                         "<XROD:NODE name=\"\" type=\"Vars\" state=\"ko\" "
                         "icone=\"variable_ko.xpm\"><ROW STYLE=\"Array Failed\">" +
                         cell_text("") + cell_text("Failed") + cell_text("A") + cell_text("\\012") +
                         cell_text("\\\\101") + "</ROW>\n</XROD:NODE>\n</TABLE>\n");
    EXPECT_EQ(diagnostics, "qlmxrd: Not enought memory.\nqlmxrd: Not enought memory.\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
    // A dropped block must not use up a target number, so the counter is still 1.
    EXPECT_EQ(xml_target_counter(), 1);
}

// Checks that a chain is judged from the given node onwards, that stubs count like variables, and
// that an environment is judged by its variables. An empty chain inside an environment passes, but
// a null node or an element gives 0.
TEST(AllPassed, ChainsAndKinds)
{
    FixtureTree variables("sections", "variables5.rod");
    FixtureTree stubs("sections", "stubs_shown.rod");
    const RodNode *mixed = variables.element(0);
    const RodNode *fine = variables.element(1);
    const RodNode *hidden_only = stubs.element(0);
    const RodNode *stub_mixed = stubs.element(1);
    const struct {
        const RodNode *node;
        int passed;
    } cases[] = {
        {rod_variables(mixed), 0}, // the second variable failed
        {rod_next(rod_variables(mixed)), 0},
        {rod_variables(fine), 1},
        {rod_environments(fine), 1}, // an environment without variables
        {fine, 0},                   // an element is not a chain
        {nullptr, 0},
        {rod_stubs(hidden_only), 1},
        {rod_stubs(stub_mixed), 0},
        {rod_next(rod_stubs(stub_mixed)), 0}, // the last stub fails by its call
    };
    // The index is printed on a mismatch because the node pointers would not tell which case
    // failed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(xrd_all_passed(cases[i].node), cases[i].passed) << "case " << i;
}

// An escape is a backslash and three digits, worth d1*64 + d2*8 + d3 modulo 256, and is replaced
// when the result is at least 32. So \999 gives 576 + 72 + 9 = 657, which wraps to 145 (0x91).
// With three backslashes before 101, the first two are copied as a pair and the third starts the
// escape.
TEST(DecodeValue, Escapes)
{
    const struct {
        const char *value;
        const char *shown;
    } cases[] = {
        {"\\101", "A"},           {"a\\101b\\102", "aAbB"}, {"\\012", "\\012"}, // below 32: kept as written
        {"\\037\\040", "\\037 "},                    // 31 kept, 32 decoded
        {"\\\\101", "\\\\101"},                      // a doubled backslash never starts an escape
        {"\\\\\\101", "\\\\A"},   {"\\999", "\x91"}, // 8 and 9 count by their value, modulo 256
        {"\\400", "\\400"},                          // 256 wraps to 0
        {"\\10", "\\10"},         {"\\x41", "\\x41"},       {"end\\", "end\\"}, {"", ""},
    };
    // Each result is compared before the next call, since the returned text is valid no longer
    // than that.
    for (const auto &c : cases)
        EXPECT_STREQ(xrd_decode_value(c.value), c.shown) << c.value;
    EXPECT_STREQ(xrd_decode_value(nullptr), "");
}

// Tests both sides of the limit. 5092 letters plus the four characters of \101 make 5096, which
// stays undecoded; one letter less makes 5095, and the escape becomes "A".
TEST(DecodeValue, LongValuesStayUndecoded)
{
    std::string limit(XRD_DECODE_LIMIT - 4, 'v');
    limit += "\\101";
    ASSERT_EQ(limit.size(), 5096u);
    EXPECT_EQ(std::string(xrd_decode_value(limit.c_str())), limit);
    const std::string shorter = limit.substr(1);
    EXPECT_EQ(std::string(xrd_decode_value(shorter.c_str())),
              std::string(XRD_DECODE_LIMIT - 5, 'v') + "A");
}

// Covers a variable with several notes, one with none and a null node; the last two give null and
// not an empty text.
TEST(ConcatComment, JoinsNoteTexts)
{
    FixtureTree tree("sections", "variables5.rod");
    const RodNode *unnamed = rod_next(rod_variables(tree.element(0)));
    char *comment = xrd_concat_comment(unnamed);
    ASSERT_NE(comment, nullptr);
    // The note without text in the middle adds nothing, and the line feed
    // still separates the two texts.
    EXPECT_STREQ(comment, "first\nsecond");
    // The joined text belongs to the caller, so it is released here and not with the tree.
    mem_free(comment);
    EXPECT_EQ(xrd_concat_comment(rod_variables(tree.element(0))), nullptr);
    EXPECT_EQ(xrd_concat_comment(nullptr), nullptr);
}

} // namespace
