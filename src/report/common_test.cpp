#include "report/common.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StripBlanks, RemovesOnlySpaces)
{
    EXPECT_STREQ(xrd_strip_blanks("Service coverage"), "Servicecoverage");
    EXPECT_STREQ(xrd_strip_blanks("a\tb  c\n"), "a\tbc\n");
    EXPECT_STREQ(xrd_strip_blanks(nullptr), "TAG");
    EXPECT_STREQ(xrd_strip_blanks(""), "");
}

TEST(StripBlanks, KeepsLongTextsWhole)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "ab ";
    const std::string stripped = xrd_strip_blanks(text.c_str());
    EXPECT_EQ(stripped.size(), 6000u);
    EXPECT_EQ(stripped.substr(5996), "abab");
}

TEST(NodeTypeName, UntranslatedNames)
{
    EXPECT_EQ(xrd_node_type_name(0), QStringLiteral("Global Report"));
    EXPECT_EQ(xrd_node_type_name(10), QStringLiteral("Vars"));
    EXPECT_EQ(xrd_node_type_name(11), QStringLiteral("Detailled results"));
    EXPECT_EQ(xrd_node_type_name(12), QStringLiteral("Environments"));
    EXPECT_EQ(xrd_node_type_name(10), QStringLiteral("Vars"));
}

TEST(NodeTypeName, TranslatedOnlyOnFirstCall)
{
    const QString first = xrd_node_type_name(10);
    QTranslator french;
    ASSERT_TRUE(french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&french);
    ASSERT_EQ(QCoreApplication::translate("Tallyrep Node Type", "Vars"), QStringLiteral("Variables"));
    const QString second = xrd_node_type_name(10);
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(second, first);
}

struct ErrorCase {
    int code;
    const char *text;
    const char *detail;
    const char *message;
};

class XrdError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XrdError, ExactMessage)
{
    const ErrorCase &c = GetParam();
    ::testing::internal::CaptureStderr();
    xrd_error_hook(c.code, c.text, c.detail);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XrdError,
    ::testing::Values(
        ErrorCase{0, "qlm2xrd", "main_1", "qlmxrd: Not enought memory.\n"},
        ErrorCase{1, "out/r.xrd.tmp", "xrd_report_write",
                  "qlmxrd: Unable to open file \"out/r.xrd.tmp\".\n"},
        ErrorCase{1, "100%1.xrd", "log_file_write",
                  "qlmxrd: Unable to open file \"100%1.xrd\".\n"},
        ErrorCase{2, "x", "-s", "x: bad value for the option \"-s\".\n"},
        // A value holding a marker is shown as typed, not filled again.
        ErrorCase{2, "%2x", "-s", "%2x: bad value for the option \"-s\".\n"},
        ErrorCase{2, "%1", "-s", "%1: bad value for the option \"-s\".\n"},
        ErrorCase{7, "a", "b", "qlmxrd: Unknown error."}));

} // namespace
