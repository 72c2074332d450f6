// Presentation vocabulary and the shared title and row writers.

#include "report/styles.h"

#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using report_test::capture;
using report_test::cell;
using report_test::FixtureTree;

/// The markup writer started afresh, levels moving with nodes.
struct StylesMarkup : report_test::MarkupTest {};

// Kinds -1 and 5 lie just outside the table on both sides and must give null, which EXPECT_STREQ
// tells apart from an empty text. Kind 0 has no enumerator but is a valid index, sharing "Array"
// with XRD_ARRAY.
TEST(ArrayStyle, KindsAndUnknownKind)
{
    const struct {
        XrdArrayKind kind;
        const char *style;
    } cases[] = {{static_cast<XrdArrayKind>(0), "Array"},
                 {XRD_ARRAY_TITLE, "Array Title"},
                 {XRD_ARRAY, "Array"},
                 {XRD_ARRAY_PASSED, "Array Passed"},
                 {XRD_ARRAY_FAILED, "Array Failed"},
                 {static_cast<XrdArrayKind>(5), nullptr},
                 {static_cast<XrdArrayKind>(-1), nullptr}};
    for (const auto &c : cases)
        EXPECT_STREQ(xrd_array_style_name(c.kind), c.style) << "kind " << c.kind;
}

// The level is decided before the kind: at level 6 even the unknown kind 8 gives "Normal", while
// at level 2 the first kind past the last gives null. Negative levels count as 0, so -3 with
// XRD_TITLE_FAILED is "Title1 Failed".
TEST(TitleStyle, LevelsAndKinds)
{
    const XrdTitleKind past_last = static_cast<XrdTitleKind>(XRD_TITLE_FAILED + 1);
    const struct {
        int level;
        XrdTitleKind kind;
        const char *style;
    } cases[] = {
        {0, XRD_TITLE_PASSED, "Title1 Passed"},
        {5, XRD_TITLE_PASSED, "Title6 Passed"},
        {6, XRD_TITLE_PASSED, "Normal"},
        {9, XRD_TITLE_FAILED, "Normal"},
        {6, static_cast<XrdTitleKind>(8), "Normal"},
        {2, XRD_TITLE, "Title3"},
        {2, XRD_TITLE_NORMAL, "Normal"},
        {2, XRD_TITLE_NORMAL_PASSED, "Normal Passed"},
        {2, XRD_TITLE_NORMAL_FAILED, "Normal Failed"},
        {2, XRD_TITLE_FAILED, "Title3 Failed"},
        {2, past_last, nullptr},
        {-1, XRD_TITLE, "Title1"},
        {-3, XRD_TITLE_FAILED, "Title1 Failed"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(xrd_title_style_name(c.level, c.kind), c.style)
            << "level " << c.level << " kind " << c.kind;
}

// The table is written out by hand: every level's row carries its own
// number in the three kinds that name it.
TEST(TitleStyle, EveryLevelRowNamesItsLevel)
{
    for (int level = 0; level <= 5; ++level) {
        const std::string title = "Title" + std::to_string(level + 1);
        EXPECT_EQ(xrd_title_style_name(level, XRD_TITLE), title);
        EXPECT_EQ(xrd_title_style_name(level, XRD_TITLE_PASSED), title + " Passed");
        EXPECT_EQ(xrd_title_style_name(level, XRD_TITLE_FAILED), title + " Failed");
        EXPECT_STREQ(xrd_title_style_name(level, XRD_TITLE_NORMAL), "Normal");
        EXPECT_STREQ(xrd_title_style_name(level, XRD_TITLE_NORMAL_PASSED), "Normal Passed");
        EXPECT_STREQ(xrd_title_style_name(level, XRD_TITLE_NORMAL_FAILED), "Normal Failed");
    }
}

TEST(StateName, OnlyPassedAndFailedHaveAState)
{
    // Indexed by kind. Positions 0 and 5 match no enumerator and still get a real text, unlike the
    // style lookup, which gives null for 5.
    const char *const states[] = {"NO_STATE", "NO_STATE", "NO_STATE", "ok", "ko", "NO_STATE"};
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_STREQ(xrd_state_name(static_cast<XrdArrayKind>(kind)), states[kind])
            << "kind " << kind;
}

// The match is on the whole text: a change of case, a trailing blank, an empty text and a null all
// count as failed.
TEST(StatusText, OnlyExactCorrectPasses)
{
    EXPECT_STREQ(xrd_status_text("CORRECT"), "Passed");
    // The cast gives the null the type of the literals; a bare nullptr would keep the list's
    // element type from being deduced.
    for (const char *status :
         {"INCORRECT", "correct", "CORRECT ", "", static_cast<const char *>(nullptr)})
        EXPECT_STREQ(xrd_status_text(status), "Failed") << (status ? status : "(none)");
}

TEST(StatusText, FrenchCatalogue)
{
    QTranslator french;
    // A fatal check, since without the catalogue the comparisons below would only test the
    // untranslated words.
    ASSERT_TRUE(french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&french);
    // Both words are fetched and copied while the translator is installed; the checks run on the
    // copies after it has been removed.
    const std::string passed = xrd_status_text("CORRECT");
    const std::string failed = xrd_status_text("INCORRECT");
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(passed, "R\xC3\xA9ussi");
    // The literal is split because a hex escape takes in all the hex digits that follow it:
    // written in one piece, \x89 would swallow the c of "chou".
    EXPECT_EQ(failed,
              "\xC3\x89"
              "chou\xC3\xA9");
}

TEST_F(StylesMarkup, StatusTitlePassedAndFailed)
{
    // Level 1 gives "Title2", as the style number is the level plus one. The preset prefix serves
    // this title alone; the next one falls back to the tag "TITLE".
    xml_set_level(1);
    xml_set_target_prefix("Serviceinformation");
    EXPECT_EQ(
        capture([](std::FILE *s) { xrd_status_title(s, XRD_TITLE_PASSED, "Service information"); }),
        "<TITLE LEVEL=\"1\" TAG=\"Serviceinformationx1\" STYLE=\"Title2 Passed\">"
        "<TEXT>Service information</TEXT>\n</TITLE>\n");
    // The failed title carries no style of its own: the image comes first,
    // then the text in the failed style.
    xml_set_level(6);
    // At level 6 the failed kind also resolves to "Normal", so only the image still shows the
    // failure.
    EXPECT_EQ(capture([](std::FILE *s) { xrd_status_title(s, XRD_TITLE_FAILED, "Tests"); }),
              "<TITLE LEVEL=\"6\" TAG=\"TITLEx2\"><IMAGE NAME=\"badreport.xpm\"/>\n"
              "<TEXT STYLE=\"Normal\">Tests</TEXT>\n</TITLE>\n");
    // The counter holds the next number to hand out and runs on across prefixes: after x1 and x2
    // it stands at 3.
    EXPECT_EQ(xml_target_counter(), 3);
    EXPECT_EQ(xml_stack_depth(), 0u);
}

TEST_F(StylesMarkup, SourceTitleWithAndWithoutPosition)
{
    FixtureTree tree("sections", "positions.rod");
    ASSERT_NE(tree.root, nullptr);
    const RodNode *located = rod_services(tree.root);
    const RodNode *unlocated = rod_next(located);
    ASSERT_EQ(rod_decl_line(located), 10);
    ASSERT_EQ(rod_decl_line(unlocated), 0);
    const struct {
        const RodNode *node;
        bool passed;
        const char *markup;
    } cases[] = {
        {located, true,
         "<TITLE LEVEL=\"1\" TAG=\"Sx1\" STYLE=\"Title2 Passed\"><LINK TARGET=\"calc.tst line 10\">"
         "<TEXT>S &amp; T</TEXT>\n</LINK>\n</TITLE>\n"},
        {located, false,
         "<TITLE LEVEL=\"1\" TAG=\"Sx2\" STYLE=\"Title2 Failed\"><LINK TARGET=\"calc.tst line 10\">"
         "<IMAGE NAME=\"badreport.xpm\"/>\n<TEXT>S &amp; T</TEXT>\n</LINK>\n</TITLE>\n"},
        {unlocated, true,
         "<TITLE LEVEL=\"1\" TAG=\"Sx3\" STYLE=\"Title2 Passed\"><TEXT>S &amp; "
         "T</TEXT>\n</TITLE>\n"},
        {unlocated, false,
         "<TITLE LEVEL=\"1\" TAG=\"Sx4\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title2 Failed\">S &amp; T</TEXT>\n</TITLE>\n"},
    };
    xml_set_level(1);
    for (const auto &c : cases) {
        // Set again for each case because a title consumes it. Without this the second title's tag
        // would no longer start with S.
        xml_set_target_prefix("S");
        EXPECT_EQ(capture([&](std::FILE *s) { xrd_source_title(s, c.node, c.passed, "S & T"); }),
                  c.markup);
    }
    // No node: nothing written, no target used.
    EXPECT_EQ(capture([](std::FILE *s) { xrd_source_title(s, nullptr, true, "S"); }), "");
    // Four titles took 1 to 4, so a 5 here shows that the null node used no number.
    EXPECT_EQ(xml_target_counter(), 5);
}

TEST_F(StylesMarkup, InfoRowStylesAndAbsentValue)
{
    // The first style becomes the row's: the first cell has none of its own.
    EXPECT_EQ(capture([](std::FILE *s) {
                  xrd_info_row(s, "Service name", "push", "Service type", "unit", XRD_ARRAY,
                               XRD_ARRAY);
              }),
              "<ROW STYLE=\"Array\">" + cell(nullptr, "Service name") + cell("Array", "push") +
                  cell("Array", "Service type") + cell("Array", "unit") + "</ROW>\n");
    // The two kinds act separately: the first styles the row and its value, the second the last
    // two cells. Absent texts still give cells, so the row keeps its four columns.
    EXPECT_EQ(capture([](std::FILE *s) {
                  xrd_info_row(s, "Failed variables", "3", nullptr, nullptr, XRD_ARRAY_FAILED,
                               XRD_ARRAY);
              }),
              "<ROW STYLE=\"Array Failed\">" + cell(nullptr, "Failed variables") +
                  cell("Array Failed", "3") + cell("Array", "") + cell("Array", "") + "</ROW>\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

/// What xrd_to_utf8 must give: the local 8-bit decoding encoded as UTF-8.
std::string reference_utf8(const std::string &text)
{
    // Passing c_str() ends the text at its first zero byte, just as the tested function sees it.
    return QString::fromLocal8Bit(text.c_str()).toUtf8().toStdString();
}

std::string hex(const std::string &bytes)
{
    std::string out;
    // Room for two digits, the blank and the closing zero. The loop reads unsigned bytes so that
    // 0xE9 prints as "E9" and is not sign-extended.
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        out += digits;
    }
    return out;
}

// Texts that are UTF-8 already are returned as they stand; every other
// text must still come out exactly as the full conversion makes it.
TEST(ToUtf8, SameAsTheLocalConversionForEdgeCases)
{
    // Many cases sit on either side of a UTF-8 limit: E0 9F BF is overlong while E0 A0 80 is the
    // first valid three-byte form, ED A0 80 is a surrogate, and F4 90 80 80 lies past U+10FFFF.
    // Others are cut short or start with a continuation byte.
    const char *const cases[] = {
        "", "plain ascii", "\x01\x1F\x7F", "caf\xC3\xA9", "caf\xE9", "\xC3", "a\xC3", "\xC0\xAF",
        "\xC1\xBF", "\xC2\x80", "\xDF\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE",
        "\xEF\xBF\xBF", "\xEF\xB7\x90", "\xE2\x82", "\xE2\x82\xAC", "\xE2\x82\xACx\xE2",
        "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF\xFE", "\xF0\x9F\x98\x80", "\xF0\x9F\x98",
        "\x80", "\xBF\x80",
        // A byte order mark is dropped at the start only.
        "\xEF\xBB\xBF", "\xEF\xBB\xBFtext", "text\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF",
        "\xEF\xBB", "\xEF\xBB\xBE"};
    for (const char *text : cases)
        EXPECT_EQ(hex(xrd_to_utf8(text)), hex(reference_utf8(text))) << hex(text);
    // Checked apart, as the reference takes a std::string, which cannot be built from null.
    EXPECT_EQ(xrd_to_utf8(nullptr), "");
}

// Every well-formed or nearly well-formed sequence of two to four bytes,
// alone and between other characters.
TEST(ToUtf8, SameAsTheLocalConversionForEverySequence)
{
    int differences = 0;
    std::string text;
    const auto check = [&](const std::string &sequence) {
        // The text before and the "z" after show whether a broken sequence disturbs its
        // neighbours.
        for (const char *before : {"", "a", "\xC3\xA9"}) {
            text = before;
            text += sequence;
            text += "z";
            // The count rises only on a mismatch, and only the first nine are printed; the check
            // after the loops catches the rest.
            if (xrd_to_utf8(text.c_str()) != reference_utf8(text) && ++differences < 10)
                ADD_FAILURE() << hex(text);
        }
    };
    // The second byte starts at 1 because a zero would end the C string.
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int second = 0x01; second <= 0xFF; ++second) {
            const std::string pair{char(lead), char(second)};
            check(pair);
            // Goes on to a third byte only when the lead can start a sequence that long and the
            // second is a continuation byte, which keeps the number of combinations manageable.
            if (lead < 0xE0 || second < 0x80 || second > 0xBF)
                continue;
            // Runs one value past both ends of the continuation range 0x80 to 0xBF; the fourth
            // byte below samples the same edges.
            for (int third = 0x7F; third <= 0xC0; ++third) {
                check(pair + char(third));
                if (lead < 0xF0 || third < 0x80 || third > 0xBF)
                    continue;
                for (int fourth : {0x7F, 0x80, 0x9A, 0xBF, 0xC0})
                    check(pair + char(third) + char(fourth));
            }
        }
    EXPECT_EQ(differences, 0);
}

// Random texts rich in high bytes.
TEST(ToUtf8, SameAsTheLocalConversionForRandomTexts)
{
    // The fixed seed makes a failing round repeatable with the same C library.
    std::srand(4);
    // Holds no zero, which would cut the text short. EF, BB and BF are included, so a byte order
    // mark can turn up.
    const unsigned char alphabet[] = {'a',  '<',  0x01, 0x80, 0x9F, 0xA0, 0xBB, 0xBF,
                                      0xC2, 0xC3, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xFE};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = std::rand() % 12;
        for (int i = 0; i < length; ++i)
            text += char(alphabet[std::rand() % sizeof alphabet]);
        // Fatal, so the test stops at the first differing text. Lengths run from 0 to 11, the
        // empty text included.
        ASSERT_EQ(hex(xrd_to_utf8(text.c_str())), hex(reference_utf8(text))) << hex(text);
    }
}

} // namespace
