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

TEST(ArrayStyle, KindsAndUnknownKind)
{
    const struct {
        int kind;
        const char *style;
    } cases[] = {{0, "Array"}, {1, "Array Title"}, {2, "Array"}, {3, "Array Passed"},
                 {4, "Array Failed"}, {5, "previous"}, {-1, "previous"}};
    for (const auto &c : cases) {
        char buffer[XRD_STYLE_SIZE] = "previous";
        EXPECT_EQ(xrd_array_style(c.kind, buffer), buffer);
        EXPECT_STREQ(buffer, c.style) << "kind " << c.kind;
    }
    EXPECT_EQ(xrd_array_style(3, nullptr), nullptr);
}

TEST(TitleStyle, LevelsAndKinds)
{
    const struct {
        int level, kind;
        const char *style;
    } cases[] = {
        {0, 4, "Title1 Passed"}, {5, 4, "Title6 Passed"}, {6, 4, "Normal"}, {9, 5, "Normal"},
        {6, 8, "Normal"},        {2, 0, "Title3"},        {2, 1, "Normal"}, {2, 2, "Normal Passed"},
        {2, 3, "Normal Failed"}, {2, 5, "Title3 Failed"}, {2, 6, "previous"},
    };
    for (const auto &c : cases) {
        char buffer[XRD_STYLE_SIZE] = "previous";
        EXPECT_EQ(xrd_title_style(c.level, c.kind, buffer), buffer);
        EXPECT_STREQ(buffer, c.style) << "level " << c.level << " kind " << c.kind;
    }
    EXPECT_EQ(xrd_title_style(0, 4, nullptr), nullptr);
}

TEST(StateName, OnlyPassedAndFailedHaveAState)
{
    const char *const states[] = {"NO_STATE", "NO_STATE", "NO_STATE", "ok", "ko", "NO_STATE"};
    for (int kind = 0; kind < 6; ++kind) {
        char buffer[XRD_STYLE_SIZE] = "previous";
        EXPECT_STREQ(xrd_state_name(kind, buffer), states[kind]) << "kind " << kind;
    }
    EXPECT_EQ(xrd_state_name(3, nullptr), nullptr);
}

TEST(StatusText, OnlyExactCorrectPasses)
{
    EXPECT_STREQ(xrd_status_text("CORRECT"), "Passed");
    for (const char *status : {"INCORRECT", "correct", "CORRECT ", "", static_cast<const char *>(nullptr)})
        EXPECT_STREQ(xrd_status_text(status), "Failed") << (status ? status : "(none)");
}

TEST(StatusText, FrenchCatalogue)
{
    QTranslator french;
    ASSERT_TRUE(french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&french);
    const std::string passed = xrd_status_text("CORRECT");
    const std::string failed = xrd_status_text("INCORRECT");
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(passed, "R\xC3\xA9ussi");
    EXPECT_EQ(failed, "\xC3\x89" "chou\xC3\xA9");
}

TEST_F(StylesMarkup, StatusTitlePassedAndFailed)
{
    xml_set_level(1);
    xml_set_target_prefix("Serviceinformation");
    EXPECT_EQ(capture([](std::FILE *s) { xrd_status_title(s, 4, "Service information"); }),
              "<TITLE LEVEL=\"1\" TAG=\"Serviceinformationx1\" STYLE=\"Title2 Passed\">"
              "<TEXT>Service information</TEXT>\n</TITLE>\n");
    // The failed title carries no style of its own: the image comes first,
    // then the text in the failed style.
    xml_set_level(6);
    EXPECT_EQ(capture([](std::FILE *s) { xrd_status_title(s, 5, "Tests"); }),
              "<TITLE LEVEL=\"6\" TAG=\"TITLEx2\"><IMAGE NAME=\"badreport.xpm\"/>\n"
              "<TEXT STYLE=\"Normal\">Tests</TEXT>\n</TITLE>\n");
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
         "<TITLE LEVEL=\"1\" TAG=\"Sx3\" STYLE=\"Title2 Passed\"><TEXT>S &amp; T</TEXT>\n</TITLE>\n"},
        {unlocated, false,
         "<TITLE LEVEL=\"1\" TAG=\"Sx4\"><IMAGE NAME=\"badreport.xpm\"/>\n"
         "<TEXT STYLE=\"Title2 Failed\">S &amp; T</TEXT>\n</TITLE>\n"},
    };
    xml_set_level(1);
    for (const auto &c : cases) {
        xml_set_target_prefix("S");
        EXPECT_EQ(capture([&](std::FILE *s) { xrd_source_title(s, c.node, c.passed, "S & T"); }),
                  c.markup);
    }
    // No node: nothing written, no target used.
    EXPECT_EQ(capture([](std::FILE *s) { xrd_source_title(s, nullptr, true, "S"); }), "");
    EXPECT_EQ(xml_target_counter(), 5);
}

TEST_F(StylesMarkup, InfoRowStylesAndAbsentValue)
{
    // The first style becomes the row's: the first cell has none of its own.
    EXPECT_EQ(capture([](std::FILE *s) {
                  xrd_info_row(s, "Service name", "push", "Service type", "unit", 2, 2);
              }),
              "<ROW STYLE=\"Array\">" + cell(nullptr, "Service name") + cell("Array", "push") +
                  cell("Array", "Service type") + cell("Array", "unit") + "</ROW>\n");
    EXPECT_EQ(capture([](std::FILE *s) {
                  xrd_info_row(s, "Failed variables", "3", nullptr, nullptr, 4, 2);
              }),
              "<ROW STYLE=\"Array Failed\">" + cell(nullptr, "Failed variables") +
                  cell("Array Failed", "3") + cell("Array", "") + cell("Array", "") + "</ROW>\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

} // namespace
