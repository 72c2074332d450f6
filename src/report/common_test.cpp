/*
 * Checks the shared report helpers: blank stripping, node type names, error messages on standard
 * error, and translations with or without a filled-in argument. Installed translators and the
 * translation cache outlive a single call, so the tests that change them put them back before they
 * finish. Two tests load the French catalogue from the staging directory and stop at once if it
 * cannot be loaded. Expected values are mostly literal bytes; the last test computes them with Qt
 * instead.
 */
#include "report/common.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(StripBlanks, RemovesOnlySpaces)
{
    EXPECT_STREQ(xrd_strip_blanks("Service coverage"), "Servicecoverage");
    // Both blanks between b and c go, while the tab and the line end stay: other white space does
    // not count as a blank.
    EXPECT_STREQ(xrd_strip_blanks("a\tb  c\n"), "a\tbc\n");
    // A null text yields the fixed word TAG, unlike an empty text, which stays empty.
    EXPECT_STREQ(xrd_strip_blanks(nullptr), "TAG");
    EXPECT_STREQ(xrd_strip_blanks(""), "");
}

TEST(StripBlanks, KeepsLongTextsWhole)
{
    std::string text;
    // 3000 rounds of three bytes make 9000; dropping one blank per round leaves 6000, so a result
    // cut at some buffer size would fail the length check. The last four bytes, from 5996 on, show
    // that the end is intact too.
    for (int i = 0; i < 3000; ++i)
        text += "ab ";
    const std::string stripped = xrd_strip_blanks(text.c_str());
    EXPECT_EQ(stripped.size(), 6000u);
    EXPECT_EQ(stripped.substr(5996), "abab");
}

TEST(NodeTypeName, UntranslatedNames)
{
    EXPECT_EQ(xrd_node_type_name(XRD_NODE_REPORT), QStringLiteral("Global Report"));
    EXPECT_EQ(xrd_node_type_name(XRD_NODE_VARIABLES), QStringLiteral("Vars"));
    EXPECT_EQ(xrd_node_type_name(XRD_NODE_DETAILED_RESULTS), QStringLiteral("Detailled results"));
    EXPECT_EQ(xrd_node_type_name(XRD_NODE_ENVIRONMENT), QStringLiteral("Environments"));
    // Asked a second time after other types, so a lookup in between must not disturb a name
    // already given.
    EXPECT_EQ(xrd_node_type_name(XRD_NODE_VARIABLES), QStringLiteral("Vars"));
}

TEST(NodeTypeName, TranslatedOnlyOnFirstCall)
{
    // This call settles the name while no translator is installed; the later call must return the
    // same text even though French is active by then.
    const QString first = xrd_node_type_name(XRD_NODE_VARIABLES);
    QTranslator french;
    ASSERT_TRUE(french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&french);
    // Proves that the catalogue really changes this word. Without it, the final comparison would
    // also hold for a catalogue that lacks the entry.
    ASSERT_EQ(QCoreApplication::translate("Tallyrep Node Type", "Vars"),
              QStringLiteral("Variables"));
    const QString second = xrd_node_type_name(XRD_NODE_VARIABLES);
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(second, first);
}

// One call of the error hook and the whole output it must give. In the table, text fills the open
// and option messages, detail shows up only as the option name, and the memory message uses
// neither.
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

// Line ends are part of the comparison: the fallback for code 7, which has no message of its own,
// is expected without one. The file name 100%1.xrd must come out unchanged although it looks like
// a template.
INSTANTIATE_TEST_SUITE_P(
    Table, XrdError,
    ::testing::Values(
        ErrorCase{XRD_ERROR_MEMORY, "qlm2xrd", "main_1", "qlmxrd: Not enought memory.\n"},
        ErrorCase{XRD_ERROR_OPEN, "out/r.xrd.tmp", "xrd_report_write",
                  "qlmxrd: Unable to open file \"out/r.xrd.tmp\".\n"},
        ErrorCase{XRD_ERROR_OPEN, "100%1.xrd", "log_file_write",
                  "qlmxrd: Unable to open file \"100%1.xrd\".\n"},
        ErrorCase{XRD_ERROR_OPTION_VALUE, "x", "-s", "x: bad value for the option \"-s\".\n"},
        // A value holding a marker is shown as typed, not filled again.
        ErrorCase{XRD_ERROR_OPTION_VALUE, "%2x", "-s", "%2x: bad value for the option \"-s\".\n"},
        ErrorCase{XRD_ERROR_OPTION_VALUE, "%1", "-s", "%1: bad value for the option \"-s\".\n"},
        ErrorCase{7, "a", "b", "qlmxrd: Unknown error."}));

// Translations are kept only while a report is written, and each is the
// translator's own; a reused buffer with other words is not taken for the
// words it held before.
TEST(Translation, KeptOnlyWhileAReportIsWritten)
{
    const char *const context = "Value message for the tallyrep tool";
    QTranslator french;
    ASSERT_TRUE(french.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    const QByteArray english = "Passed";
    // UTF-8 bytes written as escapes, so the expectation does not depend on the encoding of the
    // source.
    const QByteArray translated = "R\xC3\xA9ussi";

    // No report: every call asks the translators.
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), english);
    QCoreApplication::installTranslator(&french);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), translated);
    EXPECT_EQ(xrd_tr(context, "Passed"), QString::fromUtf8(translated));
    QCoreApplication::removeTranslator(&french);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), english);

    // Nested reports: the translation made in the first is kept until the
    // outer one ends.
    xrd_translation_cache(true);
    // Starts are counted: after two of them, the first end must leave the cache in force. That is
    // why the English text survives the installed French translator until the second end.
    xrd_translation_cache(true);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), english);
    QCoreApplication::installTranslator(&french);
    xrd_translation_cache(false);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), english);
    xrd_translation_cache(false);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), translated);

    // A buffer whose words change is translated afresh.
    xrd_translation_cache(true);
    // The buffer keeps its address while its words change, so a cache that compared addresses
    // alone would answer with the translation of the old words.
    char words[16] = "Passed";
    EXPECT_EQ(xrd_tr_utf8(context, words), translated);
    std::snprintf(words, sizeof words, "Failed");
    // The literal is split because the c of the next piece is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(xrd_tr_utf8(context, words),
              "\xC3\x89"
              "chou\xC3\xA9");
    EXPECT_EQ(xrd_tr(context, words), QString::fromUtf8("\xC3\x89"
                                                        "chou\xC3\xA9"));
    xrd_translation_cache(false);
    QCoreApplication::removeTranslator(&french);
    // An end without a start changes nothing.
    xrd_translation_cache(false);
    EXPECT_EQ(xrd_tr_utf8(context, "Passed"), english);
}

TEST(NodeTypeName, Utf8FormIsTheNameInUtf8)
{
    // The cast relies on the node types being numbered from 0 without gaps up to the count. A
    // failure prints the number of the type.
    for (int i = 0; i < XRD_NODE_TYPE_COUNT; ++i) {
        const XrdNodeType type = static_cast<XrdNodeType>(i);
        EXPECT_EQ(xrd_node_type_utf8(type), xrd_node_type_name(type).toUtf8()) << i;
    }
}

// A template with one plain "%1" and a text that is UTF-8 already are put
// together byte for byte; the result must be QString::arg's in every case,
// while a report is written and outside one.
TEST(Translation, ArgumentFilledInAsQStringArgDoes)
{
    const char *const context = "No catalogue has this context"; // the source is the template
    // The patterns cover the rules of QString::arg: it fills the lowest-numbered marker, at every
    // place it occurs, and reads up to two digits. With the text n, "%10 x" becomes "n x" and not
    // "n0 x", and "%2 and %1" becomes "%2 and n".
    const char *const templates[] = {"Test %1",
                                     "%1",
                                     "%1%1",
                                     "a %1 b %1",
                                     "%10 x",
                                     "%1 0",
                                     "%1x",
                                     "%L1",
                                     "%2 and %1",
                                     "%1\xD9\xA3",
                                     "caf\xC3\xA9 %1 \xE2\x82\xAC",
                                     "%1 \xF0\x9F\x98\x80",
                                     "50% %1",
                                     "%1 %"};
    // Besides plain words: a null and an empty text, bytes that are not valid UTF-8, a leading
    // byte order mark, and texts that hold markers themselves, which must not be filled again.
    const char *const texts[] = {"n",
                                 "",
                                 nullptr,
                                 "caf\xE9",
                                 "\xEF\xBB\xBF"
                                 "bom",
                                 "\xC3\xA9t\xC3\xA9",
                                 "x %1 y",
                                 "a%2b",
                                 "\xE2\x82"};
    for (bool report : {false, true}) {
        // In the first pass this is an end without a start and has no effect; in the second it
        // opens a report, so only that pass needs the closing call below.
        xrd_translation_cache(report);
        for (const char *pattern : templates)
            for (const char *text : texts) {
                const QByteArray expected = QCoreApplication::translate(context, pattern)
                                                .arg(QString::fromLocal8Bit(text))
                                                .toUtf8();
                EXPECT_EQ(xrd_tr_arg_utf8(context, pattern, text), expected)
                    << pattern << " with " << (text ? text : "(none)");
            }
        if (report)
            xrd_translation_cache(false);
    }
}

} // namespace
