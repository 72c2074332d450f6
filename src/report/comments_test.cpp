// Comment blocks, requirement texts, coverage tables.

#include "report/comments.h"

#include "messages/fatal.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "tool_run.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using report_test::capture;
using report_test::FixtureTree;

/// Sets an environment variable for one scope and restores it after.
class ScopedEnv {
  public:
    // Keeps the name pointer without copying the characters, so name must outlive the object; a
    // string literal does.
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        // The old value is copied into a string first, because the setenv below may invalidate the
        // pointer getenv returned.
        if (const char *old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char *name_;
    // No value means the variable was unset, which the destructor brings back with unsetenv; a
    // variable that was set but empty is restored as empty instead.
    std::optional<std::string> old_;
};

/// The markup writer afresh for each test, and a directory for its results file.
class CommentsMarkup : public report_test::MarkupTest {
  protected:
    TempDir dir_;
};

TEST_F(CommentsMarkup, HasCommentKindNeedsANonEmptyTextOfTheLetter)
{
    FixtureTree tree(dir_, "CO\nRQ req\nAT crash\n");
    const RodNode *notes = rod_notes(tree.root);
    // A null list answers 0 for every letter, so without this check the expected zeros below could
    // pass for the wrong reason.
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(xrd_has_comment_kind(notes, 'C'), 0); // a comment without text
    EXPECT_EQ(xrd_has_comment_kind(notes, 'R'), 1);
    EXPECT_EQ(xrd_has_comment_kind(notes, 'A'), 1);
    // The 'A' note above does not count for 'S': the two abort letters are told apart.
    EXPECT_EQ(xrd_has_comment_kind(notes, 'S'), 0);
    EXPECT_EQ(xrd_has_comment_kind(nullptr, 'C'), 0);
}

TEST_F(CommentsMarkup, CommentBlockKeepsListOrderAndLeavesRequirementsOut)
{
    // Five notes give three elements in mode 0: the requirement is skipped and the bare "CO"
    // writes nothing. In "CO  indented" the first blank ends the letter code, and the second
    // belongs to the text.
    FixtureTree tree(dir_, "CO first <one>\nRQ REQ_1\nAS lost\nCO\nCO  indented\n");
    const RodNode *notes = rod_notes(tree.root);
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_flush_comment(s, notes, 0); }),
              "<TEXT>first &lt;one&gt;\n</TEXT>\n"
              "<TEXT>lost: *** SERVICE EXECUTION ABORTED ***\n</TEXT>\n"
              "<TEXT> indented\n</TEXT>\n");
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_flush_comment(s, notes, 'R'); }),
              "<TEXT>REQ_1\n </TEXT>\n");
}

struct RequirementCase {
    const char *line;
    // The expected element content, already escaped for markup and ending in a newline and the
    // separator found in the line: ';', ',' or a blank.
    const char *text;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its line instead
// of dumping the bytes of the struct.
void PrintTo(const RequirementCase &c, std::ostream *os) { *os << c.line; }

class RequirementText : public CommentsMarkup,
                        public ::testing::WithParamInterface<RequirementCase> {};

TEST_P(RequirementText, Reformatted)
{
    // Must be set while the block is written, since that is when $USER is looked up; the expected
    // texts contain "abc".
    const ScopedEnv user("USER", "abc");
    FixtureTree tree(dir_, std::string("RQ ") + GetParam().line + "\n");
    const RodNode *notes = rod_notes(tree.root);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_flush_comment(s, notes, 'R'); }),
              std::string("<TEXT>") + GetParam().text + "</TEXT>\n");
}

// Traced on "ID=12; OWNER=$USER": the first token stays "ID=12" with its '=', the second becomes
// key, ':' and expanded value, "OWNER:abc", and the closing ';' after the newline is the separator
// in use.
INSTANTIATE_TEST_SUITE_P(
    Lines, RequirementText,
    ::testing::Values(
        RequirementCase{"REQ_1, REQ_2", "REQ_1, REQ_2\n,"},
        RequirementCase{"ID=12; OWNER=$USER", "ID=12; OWNER:abc\n;"},
        RequirementCase{"REQ_7", "REQ_7\n "},
        // The key of a token reaches over separators to a later '='.
        RequirementCase{"A, B, C=1", "A, B, C:1\n,"},
        // Without ';' or ',' the blank separates; a key may be followed by
        // blanks before its value.
        RequirementCase{"R1 K:   v1 R3", "R1  K:v1  R3\n "},
        // The first token is never expanded; unset references stay.
        RequirementCase{"$USER; $XRD_SURELY_UNSET; $USER", "$USER; $XRD_SURELY_UNSET; abc\n;"},
        // ':' before '=' splits at ':'; the value keeps the '='.
        RequirementCase{"X; k:a=b", "X; k:a=b\n;"},
        RequirementCase{"X; \"q\" & <r>", "X; &quot;q&quot; &amp; &lt;r&gt;\n;"},
        // The first token and the keys are read as Latin-1, byte for byte;
        // values and plain tokens are decoded from the local encoding (UTF-8
        // here), where a lone Latin-1 byte is not a character.
        RequirementCase{"R\xC9Q; cl\xE9=caf\xE9", "R\xC3\x89Q; cl\xC3\xA9:caf\xEF\xBF\xBD\n;"},
        RequirementCase{"R\xC3\x89Q; K=caf\xC3\xA9; \xC3\xA9t\xC3\xA9",
                        "R\xC3\x83\xC2\x89Q; K:caf\xC3\xA9; \xC3\xA9t\xC3\xA9\n;"}));

TEST_F(CommentsMarkup, ExhaustedHeapDropsTheRestOfTheBlock)
{
    FixtureTree tree(dir_, "CO a\nCO b\nRQ c\n");
    const RodNode *notes = rod_notes(tree.root);
    // The tree is built before the allocator is swapped, so loading it does not meet the failing
    // heap.
    void *(*const heap)(std::size_t) = mem_heap_request;
    mem_heap_request = [](std::size_t) -> void * { return nullptr; };
    ::testing::internal::CaptureStderr();
    // Two notes qualify here, yet this call accounts for just one of the two expected diagnostics;
    // trying note "b" after "a" failed would add a third.
    const std::string comments = capture([&](std::FILE *s) { xrd_flush_comment(s, notes, 0); });
    const std::string requirements =
        capture([&](std::FILE *s) { xrd_flush_comment(s, notes, 'R'); });
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Restored before the checks, so that they and the later tests have a working heap again.
    mem_heap_request = heap;
    EXPECT_EQ(comments, "");
    EXPECT_EQ(requirements, "");
    // One report per block: the first failure ends it.
    EXPECT_EQ(diagnostics, "qlmxrd: Not enought memory.\nqlmxrd: Not enought memory.\n");
}

TEST_F(CommentsMarkup, RequirementsBlockOfWorkedExample)
{
    FixtureTree tree("sections", "notes.rod");
    const RodNode *test = rod_tests(rod_services(tree.root));
    const RodNode *notes = rod_notes(test);
    ASSERT_NE(notes, nullptr);
    xml_set_level(2);
    // Eleven sections opened on a null stream move the target counter from 1 to 12 without output.
    // This gives the "x12" in the expected TAG and shows that the number is written in full with
    // two digits.
    for (int i = 1; i < 12; ++i)
        xml_open_section(nullptr, nullptr, true);
    xml_close_until(nullptr, XML_XROD);
    ASSERT_EQ(xml_target_counter(), 12);
    const std::string markup = capture([&](std::FILE *s) {
        if (xrd_has_comment_kind(notes, 'C'))
            xrd_flush_comment(s, notes, 0);
        // The title's trailing blank survives in the name attribute and the TEXT, but is dropped
        // from the TAG base: "Requirements " gives "Requirementsx12".
        xrd_requirements(s, notes, "Requirements ");
    });
    EXPECT_EQ(markup,
              "<TEXT>checks the empty stack\n</TEXT>\n"
              "<XROD:NODE name=\"Requirements \" type=\"Requirements\" state=\"NO_STATE\" "
              "icone=\"newtext.xpm\">"
              "<TITLE LEVEL=\"3\" TAG=\"Requirementsx12\" STYLE=\"Title4\">"
              "<TEXT>Requirements </TEXT>\n</TITLE>\n"
              "<TEXT>REQ_4, REQ_5\n,</TEXT>\n"
              "</XROD:NODE>\n");
    // The title was written at level 3, so the node has to put the level back to 2, or the
    // sections after it would nest too deep.
    EXPECT_EQ(xml_level(), 2);
    EXPECT_EQ(xml_stack_depth(), 0u);
}

TEST_F(CommentsMarkup, RequirementsBlockNeedsARequirement)
{
    // The bare "RQ" has no text and so does not count as a requirement.
    FixtureTree tree(dir_, "CO only a comment\nRQ\n");
    EXPECT_EQ(capture([&](std::FILE *s) {
                  xrd_requirements(s, rod_notes(tree.root), "Requirements ");
                  xrd_requirements(s, nullptr, "Requirements ");
              }),
              "");
    // Nothing written also means no target number used up, so the tags of later nodes do not
    // shift.
    EXPECT_EQ(xml_target_counter(), 1);
}

TEST_F(CommentsMarkup, RequirementsTitleIsNormalFromLevelSix)
{
    FixtureTree tree(dir_, "RQ R\n");
    // The title goes one level deeper than the current one. Level 2 gives LEVEL 3 with Title4 in
    // the worked example above; level 5 gives LEVEL 6, where the style is Normal instead of a
    // numbered title.
    xml_set_level(5);
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_requirements(s, rod_notes(tree.root), "Req"); }),
              "<XROD:NODE name=\"Req\" type=\"Requirements\" state=\"NO_STATE\" "
              "icone=\"newtext.xpm\"><TITLE LEVEL=\"6\" TAG=\"Reqx1\" STYLE=\"Normal\">"
              "<TEXT>Req</TEXT>\n</TITLE>\n<TEXT>R\n </TEXT>\n</XROD:NODE>\n");
}

TEST_F(CommentsMarkup, CoverageNodeSplitsAtTheLastTab)
{
    FixtureTree tree("sections", "coverage.rod");
    const RodNode *comments = rod_comments(tree.root);
    ASSERT_NE(comments, nullptr);
    xml_set_level(1);
    // Cells come in reverse order of the line: the part after the last tab goes first, without a
    // style, then the part before it with style Array. A line split into "a\tb" and "c" thus shows
    // "c" first. A line without a tab becomes a single "Array Title" cell.
    const std::string c = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">";
    const std::string a = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\" STYLE=\"Array\">";
    EXPECT_EQ(
        capture([&](std::FILE *s) { xrd_coverage_node(s, comments, "Report coverage"); }),
        "<XROD:NODE name=\"Report coverage\" type=\"Report coverage\" state=\"NO_STATE\" "
        "icone=\"referencefile.xpm\">"
        "<TITLE LEVEL=\"2\" TAG=\"Reportcoveragex1\" STYLE=\"Title3\">"
        "<TEXT>Report coverage</TEXT>\n</TITLE>\n"
        "<TABLE BORDER=\"1\">"
        "<ROW STYLE=\"Array\">" +
            c + "c</CELL_TEXT>\n" + a +
            "a\tb</CELL_TEXT>\n</ROW>\n"
            "<ROW STYLE=\"Array Title\"><CELL_TEXT COLSPAN=\"1\" ROWSPAN=\"0\">Total</CELL_TEXT>\n"
            "</ROW>\n"
            "<ROW STYLE=\"Array\">" +
            c + "y</CELL_TEXT>\n" + a +
            "x</CELL_TEXT>\n</ROW>\n"
            "</TABLE>\n</XROD:NODE>\n");
    EXPECT_EQ(xml_level(), 1);
    EXPECT_EQ(capture([](std::FILE *s) { xrd_coverage_node(s, nullptr, "Report coverage"); }), "");
}

TEST_F(CommentsMarkup, CoverageNodeWithoutLabel)
{
    FixtureTree tree("sections", "coverage.rod");
    const std::string markup =
        capture([&](std::FILE *s) { xrd_coverage_node(s, rod_comments(tree.root), nullptr); });
    // Only the part before the table is compared. A null label acts as an empty one: the TAG is
    // "x1", without the "TAG" base that xrd_strip_blanks returns for null.
    EXPECT_EQ(markup.substr(0, markup.find("<TABLE")),
              "<XROD:NODE name=\"\" type=\"\" state=\"NO_STATE\" icone=\"referencefile.xpm\">"
              "<TITLE LEVEL=\"1\" TAG=\"x1\" STYLE=\"Title2\"><TEXT></TEXT>\n</TITLE>\n");
}

TEST(SplitTab, LastTabOrNone)
{
    const struct {
        const char *text;
        bool split;
        // Null where no split is expected; these are not read in that case.
        const char *left, *right;
    } cases[] = {{"a\tb\tc", true, "a\tb", "c"},
                 {"\t", true, "", ""},
                 {"a\t", true, "a", ""},
                 {"no tab", false, nullptr, nullptr},
                 {"", false, nullptr, nullptr}};
    for (const auto &c : cases) {
        // Both start with old contents, so a call that finds no tab and leaves its outputs
        // untouched is caught.
        QString left = QStringLiteral("old"), right = QStringLiteral("old");
        EXPECT_EQ(xrd_split_tab(QString::fromUtf8(c.text), &left, &right), c.split) << c.text;
        if (c.split) {
            EXPECT_EQ(left, QString::fromUtf8(c.left));
            EXPECT_EQ(right, QString::fromUtf8(c.right));
        } else {
            // A comparison with an empty string would not do here, since QString treats null and
            // empty as equal; isNull tells "no tab" from the empty parts of "\t".
            EXPECT_TRUE(left.isNull());
            EXPECT_TRUE(right.isNull());
        }
    }
}

} // namespace
