// Reading a results file: header and version rules, line framing, record
// dispatch, the payload operation, the exact diagnostics, and inputs that
// are not results files at all.

#include "exhaust_heap.h"
#include "sanitizers.h"
#include "rod_test_util.h"

#include "messages/fatal.h"
#include "rod/rod_reader.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using rodtest::Diagnostic;
using rodtest::outline;
using rodtest::read_bytes;
using rodtest::read_records;

namespace {

// Ends in its own line feed, so records can be appended directly.
const char header[] = "KORVA Valdora ROD: 1.1.0\n";

/* ---- Header line ---------------------------------------------------------- */

struct HeaderCase {
    const char *name;
    const char *bytes;
    // Code, line and token of each report, in the order the reader makes them; "(none)" appears
    // where the reader passes a null token.
    std::vector<Diagnostic> diagnostics;
    const char *tree; ///< outline, or null for no tree
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeaderCase; a failure then shows the name of the case.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.name; }

class HeaderLine : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderLine, DecidesWhetherTheFileIsRead)
{
    const HeaderCase &c = GetParam();
    const rodtest::Read read = read_bytes(c.bytes);
    // The whole list is compared, so an additional report or a changed order fails as well.
    EXPECT_EQ(read.diagnostics, c.diagnostics);
    if (c.tree)
        EXPECT_EQ(outline(read.tree.get()), c.tree);
    else
        EXPECT_FALSE(read.tree);
}

const HeaderCase header_cases[] = {
    {"version 1.1.0", "KORVA Valdora ROD: 1.1.0\nMO m\n", {}, "root \"m\"\n"},
    {"blanks before numbers, any patch",
     "KORVA Valdora ROD:1. 1.  77\r\nMO m\n",
     {},
     "root \"m\"\n"},
    {"other minor version warns",
     "KORVA Valdora ROD: 1.2.0\nMO m\n",
     {{ROD_ERROR_OTHER_MINOR, 1, "(none)"}},
     "root \"m\"\n"},
    {"other major version",
     "KORVA Valdora ROD: 2.1.0\nMO m\n",
     {{ROD_ERROR_BAD_MAJOR, 1, "(none)"}},
     nullptr},
    {"two numbers only",
     "KORVA Valdora ROD: 1.1\nMO m\n",
     {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}},
     nullptr},
    {"blank before a point",
     "KORVA Valdora ROD: 1 .1.0\n",
     {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}},
     nullptr},
    {"no version at all",
     "KORVA Valdora ROD:\n",
     {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}},
     nullptr},
    {"not a results file", "hello\nMO m\n", {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}}, nullptr},
    {"magic text cut short",
     "KORVA Valdora ROD\n",
     {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}},
     nullptr},
    {"empty file", "", {{ROD_ERROR_NOT_RECOGNIZED, 0, "(none)"}}, nullptr},
    {"empty first line", "\nMO m\n", {{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}}, nullptr},
    {"MO first: read from the start, MO is line 1",
     "MO calc\nZZ\nNS s\n",
     {{ROD_ERROR_OTHER_MINOR, 1, "(none)"}, {ROD_ERROR_INVALID_TOKEN, 2, "ZZ"}},
     "root \"calc\"\n  service \"s\"\n"},
};

// A row added to the table becomes a test of its own with no other change.
INSTANTIATE_TEST_SUITE_P(Reader, HeaderLine, ::testing::ValuesIn(header_cases));

/* ---- Framing and dispatch -------------------------------------------------- */

TEST(Framing, UnknownCodesAreReportedAndReadingGoesOn)
{
    // Line numbers count from the line after the header, empty lines too.
    const rodtest::Read read = read_records("MO x\n\nZZ something\nZ\n  \nNS s\n");
    ASSERT_TRUE(read.tree);
    const std::vector<Diagnostic> expected = {{ROD_ERROR_INVALID_TOKEN, 3, "ZZ"},
                                              {ROD_ERROR_INVALID_TOKEN, 4, "Z"},
                                              {ROD_ERROR_INVALID_TOKEN, 5, "  "}};
    EXPECT_EQ(read.diagnostics, expected);
    EXPECT_EQ(outline(read.tree.get()), "root \"x\"\n  service \"s\"\n");
}

TEST(Framing, LineEndsOfAnyMixAreRemoved)
{
    const char records[] = "NS s\nNT t\nNB e\nNV v\nVA 3\nCO c\n";
    std::string crlf;
    // Each line feed becomes two carriage returns and a line feed, so a reader that strips only
    // one carriage return leaves the other in the names and values.
    for (const char *p = records; *p; ++p)
        crlf += *p == '\n' ? std::string("\r\r\n") : std::string(1, *p);
    const rodtest::Read plain = read_records(records);
    const rodtest::Read mixed = read_bytes("KORVA Valdora ROD: 1.1.0\r\n" + crlf);
    EXPECT_TRUE(mixed.diagnostics.empty());
    EXPECT_EQ(outline(mixed.tree.get()), outline(plain.tree.get()));
    // Shows that the records were read down to the variable's value; without it, two trees that
    // both lost the records would compare equal.
    EXPECT_NE(outline(plain.tree.get()).find("exp=3\n"), std::string::npos);
}

// AS gives the same number, 65 x 128 + 83 = 8403. With unsigned bytes 0xD3 would count as 211 and
// give 8659, so the record would no longer match AS.
TEST(Framing, CodeValueComesFromSignedBytes)
{
    // 'B' then 0xD3: 66 x 128 - 45 = 8403, the value of AS.
    const rodtest::Read read = read_records("B\xD3 cause\n");
    ASSERT_TRUE(read.tree);
    EXPECT_TRUE(read.diagnostics.empty());
    EXPECT_EQ(outline(read.tree.get()),
              "root\n  text S cause: *** SERVICE EXECUTION ABORTED ***\n");
}

TEST(Framing, LongLinesAreReadWhole)
{
    // The value is long enough that a reader cutting lines into pieces of
    // 51199 bytes would see "NT fake" as a record of its own.
    const std::string value = std::string(51199 - 3, 'a') + "NT fake" + std::string(100000, 'b');
    // "VA " takes 3 bytes, so the 51196 letters before "NT fake" bring the line to exactly 51199
    // bytes, and a second piece would begin right at "NT fake".
    const rodtest::Read read = read_records("NS s\nNT t\nNB e\nNV v\nVA " + value + "\nV1 1\n");
    ASSERT_TRUE(read.tree);
    EXPECT_TRUE(read.diagnostics.empty());
    const RodNode *test = rod_tests(rod_services(read.tree.get()));
    // A second test here would be the one named "fake", made from the middle of the value.
    EXPECT_EQ(rod_next(test), nullptr);
    const RodNode *variable = rod_variables(rod_elements(test));
    EXPECT_EQ(rod_expected_value(variable), value);
    // The record after the long line still reaches the same variable, so the reader went on at the
    // right byte.
    EXPECT_STREQ(rod_obtained_value(variable), "1");
}

/* ---- Inputs that are not results files ------------------------------------- */

TEST(BadInput, UnopenableFilesAndDirectories)
{
    // Only the path is made here; no file is written to it.
    const std::string missing = rodtest::scratch_path("missing.rod");
    const std::vector<Diagnostic> cannot_open = {{ROD_ERROR_CANNOT_OPEN, 0, "(none)"}};
    for (const std::string &path : {missing, std::string(P_tmpdir)}) {
        const rodtest::Read read = rodtest::read_path(path);
        EXPECT_FALSE(read.tree) << path;
        EXPECT_EQ(read.diagnostics, cannot_open) << path;
    }
}

TEST(BadInput, NulBytesEndTheLineTheyAreIn)
{
    // The length is given because a string built from the bare literal would stop at its first
    // NUL; the five lines take 9, 6, 4, 7 and 8 bytes, 34 in all. Change the literal and the
    // length must change with it. The line that starts with a NUL is cut to nothing and skipped as
    // empty, which is why ZZ is not reported.
    const rodtest::Read read =
        read_records(std::string("NS ab\0cd\nNT t\0\n\0ZZ\nNB e\0\r\nCO x\0 y\n", 34));
    ASSERT_TRUE(read.tree);
    EXPECT_TRUE(read.diagnostics.empty());
    EXPECT_EQ(outline(read.tree.get()),
              "root\n"
              "  service \"ab\"\n"
              "    test \"t\"\n"
              "      element \"e\"\n"
              "        text C x\n");
}

TEST(BadInput, HugeFirstLines)
{
    // 1 MiB is what the plain reader takes from a file at a time, so a first line with this tail
    // cannot fit in one read and has to be gathered across several.
    const std::string tail(1 << 20, 'x');
    // The header check stops after the third number, so the x bytes that follow the 0 do not
    // matter.
    const rodtest::Read header_tail = read_bytes("KORVA Valdora ROD: 1.1.0" + tail + "\nNS s\n");
    EXPECT_TRUE(header_tail.diagnostics.empty());
    EXPECT_EQ(outline(header_tail.tree.get()), "root\n  service \"s\"\n");

    // The first line has neither the magic text nor MO at its start, so reading ends there and the
    // service record is not reached.
    const rodtest::Read garbage = read_bytes(tail + "\nNS s\n");
    EXPECT_FALSE(garbage.tree);
    EXPECT_EQ(garbage.diagnostics,
              (std::vector<Diagnostic>{{ROD_ERROR_NOT_RECOGNIZED, 1, "(none)"}}));
}

TEST(BadInput, LastLineWithoutLineFeed)
{
    // At the end of the file the reader still hands out the bytes gathered since the last line
    // feed, if there are some.
    const rodtest::Read read = read_records("NS first\nNS last");
    EXPECT_EQ(outline(read.tree.get()), "root\n  service \"first\"\n  service \"last\"\n");
    // The header is accepted before a record is asked for, so a file with no records gives a bare
    // root and not a null tree.
    const rodtest::Read header_only = read_bytes("KORVA Valdora ROD: 1.1.0");
    EXPECT_EQ(outline(header_only.tree.get()), "root\n");
}

TEST(BadInput, BinaryGarbageIsReadSafely)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(1234);
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(random() % 256);
    const rodtest::Read read = read_records(bytes);
    ASSERT_TRUE(read.tree);
    // After a good header the reading loop reports only unknown codes, which is code 1 in the
    // reader's table.
    for (const Diagnostic &d : read.diagnostics)
        EXPECT_EQ(d.code, 1);
    // The results are not checked: both calls only have to get through a tree built from garbage.
    rod_status(read.tree.get());
    rod_count_tests(read.tree.get());

    // Garbage made only of known record codes and blanks.
    const char *const codes[] = {"NS", "NT", "NB", "NV", "EN", "MN", "MC", "MP",
                                 "BD", "FB", "VI", "CO", "AT", "AS", "KL", "TF",
                                 "FX", "FP", "BG", "MO", "LI", "VA", "RT", "FI"};
    std::string records;
    for (int i = 0; i < 50000; ++i) {
        records += codes[random() % (sizeof codes / sizeof codes[0])];
        // None to three numbers from -20 to 279 follow the code, each after one or two blanks, so
        // the handlers meet missing, negative and unevenly spaced fields.
        const int words = static_cast<int>(random() % 4);
        for (int w = 0; w < words; ++w)
            records +=
                (random() % 2 ? " " : "  ") + std::to_string(static_cast<int>(random() % 300) - 20);
        records += "\n";
    }
    const rodtest::Read structured = read_records(records);
    ASSERT_TRUE(structured.tree);
    // Each line starts with a known code, so records that come out of place or lack fields must
    // pass without a report.
    EXPECT_TRUE(structured.diagnostics.empty());
    // A test has to count as either passed or failed, not both and not neither, even when its
    // records make no sense together.
    EXPECT_EQ(rod_count_passed(structured.tree.get()) + rod_count_failed(structured.tree.get()),
              rod_count_tests(structured.tree.get()));
}

#if !defined(TALLYREP_SANITIZER_BUILD)

/// Runs body in a child process whose address space may grow by extra bytes
/// beyond what it holds at the fork; the child's wait status.  What the
/// child writes to standard error goes to err.
int run_capped(std::size_t extra, int (*body)(std::size_t extra), std::string *err = nullptr)
{
    // Output still buffered at the fork would be copied into the child and written a second time
    // if the child ends through exit.
    std::fflush(stdout);
    std::fflush(stderr);
    // Parent and child share this open file. Unlike a pipe it cannot fill up and block the child
    // while the parent is waiting.
    std::FILE *errors = std::tmpfile();
    const pid_t child = fork();
    if (child == 0) {
        // Replacing descriptor 2 itself also catches output that does not go through the stderr
        // stream.
        dup2(fileno(errors), 2);
        // Done after the fork, so the cap holds for the child and the test process keeps its own
        // limit.
        cap_address_space(extra);
        try {
            // _exit leaves at once, without the exit handlers and stream buffers inherited from
            // the test process; the child must not return into the test framework.
            _exit(body(extra));
        } catch (...) {
            _exit(100); // an exception that the code under test let out
        }
    }
    int status = -1;
    waitpid(child, &status, 0);
    if (err) {
        // The child's writes moved the file position that both share, so the parent has to go back
        // to the start to read them.
        std::rewind(errors);
        char block[4096];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, errors)) > 0)
            err->append(block, got);
    }
    std::fclose(errors);
    return status;
}

#endif

TEST(BadInput, SmallAddressSpaceStillReads)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#else
    // A process whose address space is capped gets a smaller arena, not a
    // failure, and the arena leaves the heap a fair share of what is left:
    // a quarter of it must still be there for the report once the file is
    // read, whether the cap falls just above a power of two or not.
    const std::size_t mb = std::size_t(1) << 20;
    // 512 MB is itself a power of two; 1040 and 2064 MB lie 16 MB above 1024 and 2048.
    for (const std::size_t extra : {300 * mb, 512 * mb, 1040 * mb, 2064 * mb}) {
        // The body has to convert to a plain function pointer, so it can capture nothing and gets
        // the cap as an argument.
        const int status = run_capped(extra, [](std::size_t room) {
            RodNode *root = rod_read_file(TALLYREP_FIXTURES "/rod/worked_example.rod");
            // Asked for only after the read, when the arena has taken its share. With 300 MB extra
            // this wants 75 MB; the block need not be written to, as reserving it already counts
            // against the address space.
            void *report = std::malloc(room / 4);
            return rod_count_tests(root) == 2 && report ? 0 : 1;
        });
        // False if a signal ended the child, which the exit status alone would not show.
        EXPECT_TRUE(WIFEXITED(status)) << extra / mb << " MB";
        EXPECT_EQ(WEXITSTATUS(status), 0) << extra / mb << " MB";
    }
#endif
}

TEST(BadInput, RunningOutOfHeapEndsWithNoMemoryLeft)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#else
    // A line longer than the heap left can hold: a clean fatal error with
    // status 7, not an abort.
    static const std::string path = rodtest::scratch_path("huge_line.rod");
    // The line is 80 MiB and the child may grow by 96 MiB. One copy would fit, but the string that
    // gathers the line holds its old and its new block at once while it grows, and that does not.
    rodtest::write_scratch(path, std::string(header) + "CO " +
                                     std::string(std::size_t(80) << 20, 'x') + "\n");
    std::string err;
    // The ways to end stay apart: 7 for the fatal error, 100 for an exception that got out, a
    // signal for an abort.
    const int status = run_capped(
        std::size_t(96) << 20,
        [](std::size_t) {
            // The lambda can use path without a capture because path is static.
            rod_read_file(path.c_str());
            // Reached only if the read comes back; 0 then fails the check for 7.
            return 0;
        },
        &err);
    // Comes before the checks, since a failing ASSERT leaves the test at once and the large file
    // would stay behind.
    std::remove(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(err, "Tolvex <unnamed binary> - FATAL ERROR: No memory left\n");
#endif
}

/* ---- Payload --------------------------------------------------------------- */

struct RestCase {
    const char *line;
    // Nonzero keeps the blanks after the first one; the first is dropped either way as the
    // separator.
    int keep_blanks;
    const char *rest; ///< null: none
};

TEST(RestOfLine, TakesWhatFollowsTheFirstWord)
{
    // In "N  x" the third byte is a blank, but so is the second, so the shortcut for two-letter
    // codes must not be taken: the payload starts after byte two and is " x". A payload with
    // nothing left is null, not an empty string: "NS " gives null in both modes, while "NS   "
    // gives two blanks when they are kept. A tab does not separate.
    const RestCase cases[] = {
        {"NS  name", 0, "name"},
        {"NS  name", 1, " name"},
        {"NS", 0, nullptr},
        {"NS ", 0, nullptr},
        {"NS ", 1, nullptr},
        {"NS   ", 0, nullptr},
        {"NS   ", 1, "  "},
        {"FP7 1 10", 0, "1 10"},
        {"NS a  b ", 0, "a  b "},
        {"NSname", 0, nullptr},
        {" lead", 0, "lead"},
        {"NS\tx", 0, nullptr},
        // A blank before the third byte is the first blank.
        {"N  x", 1, " x"},
        {" S x", 1, "S x"},
        {"  x", 1, " x"},
    };
    for (const RestCase &c : cases) {
        char *rest = rod_rest_of_line(c.line, c.keep_blanks);
        if (c.rest)
            EXPECT_STREQ(rest, c.rest) << c.line << " keep " << c.keep_blanks;
        else
            EXPECT_EQ(rest, nullptr) << c.line << " keep " << c.keep_blanks;
        // The copy belongs to the caller. The cases without a payload come through here too, with
        // null.
        mem_free(rest);
    }
    EXPECT_EQ(rod_rest_of_line(nullptr, 0), nullptr);
}

/// A number of a record line, read as "%ld" reads it: how many bytes it
/// takes (-1: no number) and its value.
struct NumberCase {
    const char *text;
    // Leading blanks and the sign count too: "  12 34" takes 4 bytes for the value 12.
    int taken;
    long long value;
};

TEST(Numbers, ShortAndLongFormsReadAsScanfReads)
{
    // A number out of range still takes its digits to the end and gives the nearest limit: twenty
    // nines take 20 bytes and give LONG_MAX. The 18 and 19 digit rows still fit a 64-bit long and
    // must come out exact. A sign needs a digit right after it, so "- 1" is no number.
    const NumberCase cases[] = {
        {"7", 1, 7},
        {"  12 34", 4, 12},
        {"007x", 3, 7},
        {"123456789012345678", 18, 123456789012345678},
        {"1234567890123456789", 19, 1234567890123456789},
        {"99999999999999999999 a", 20, LONG_MAX},
        {"-99999999999999999999", 21, LONG_MIN},
        {" \t 5", 4, 5},
        {"\n8", 2, 8},
        {"+3", 2, 3},
        {" -4", 3, -4},
        {"", -1, 0},
        {"   ", -1, 0},
        {"x1", -1, 0},
        {"- 1", -1, 0},
    };
    for (const NumberCase &c : cases) {
        long long value = 0;
        const char *after = rod_scan_long(c.text, &value);
        if (c.taken < 0) {
            EXPECT_EQ(after, nullptr) << '"' << c.text << '"';
            // Without a number there is no end to measure, and the value is not checked.
            continue;
        }
        ASSERT_NE(after, nullptr) << '"' << c.text << '"';
        EXPECT_EQ(after - c.text, c.taken) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

/* ---- Diagnostics ------------------------------------------------------------- */

std::string error_text(int code, const char *file, int line, const char *token)
{
    // Has to be in place before the call, as it can only hold what is written while it exists.
    rodtest::StderrCapture capture;
    rod_error(code, file, line, token);
    return capture.text();
}

TEST(Diagnostics, ExactLines)
{
    // Codes are plain numbers because they index the reader's table: reordering its rows shows up
    // here. Codes 6 and -1 lie just outside its six rows and get the unknown error. Code 3 alone
    // ends in a second line feed. Each case gets the same file, line and token; the row decides
    // how many of them are shown.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "Tolvex-E-IMPOUVFIC: qlmrod: Unable to open file \"dir/f.rod\".\n"},
        {1, "Tolvex-E-INVRODTKN: qlmrod: \"dir/f.rod\", line 7: Invalid token 'ZZ'.\n"},
        {2, "Tolvex-E-BADRODLIN: qlmrod: \"dir/f.rod\", line 7: Assertion failed.\n"},
        {3, "Tolvex-E-BADRODFIL: qlmrod: File \"dir/f.rod\" not recognized.\n\n"},
        {4, "Tolvex-E-INVFILVER: qlmrod: Error, invalid version for \"dir/f.rod\".\n"},
        {5, "Tolvex-W-INVFILVER: qlmrod: Warning, invalid version for \"dir/f.rod\".\n"},
        {6, "Tolvex-E-UNKNOWERR: qlmrod: Unknown error.\n"},
        {-1, "Tolvex-E-UNKNOWERR: qlmrod: Unknown error.\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_text(c.code, "dir/f.rod", 7, "ZZ"), c.text) << c.code;
}

TEST(Diagnostics, ValuesAreNotReadAsMarkers)
{
    // The message is filled by one arg call with several values, which replaces the markers in a
    // single pass. Chained calls would fill the %1 and %4 of the file name as well.
    EXPECT_EQ(error_text(1, "a%1b%4.rod", 12, "%3"),
              "Tolvex-E-INVRODTKN: qlmrod: \"a%1b%4.rod\", line 12: Invalid token '%3'.\n");
    // The token is taken as Latin-1, so byte 0xE9 becomes one letter, printed here as two bytes of
    // UTF-8.
    EXPECT_EQ(error_text(1, "f.rod", 3, "\xE9"),
              "Tolvex-E-INVRODTKN: qlmrod: \"f.rod\", line 3: Invalid token '\xC3\xA9'.\n");
}

TEST(Diagnostics, ReaderReportsThroughTheHook)
{
    const std::string path = rodtest::scratch_path("bad.rod");
    rodtest::write_scratch(path, "KORVA Valdora ROD: 1.3.0\nZZ\n");
    rodtest::StderrCapture capture;
    // Called directly, so the reports go through rod_error_hook, which starts out as rod_error and
    // prints them.
    RodNode *root = rod_read_file(path.c_str());
    const std::string err = capture.text();
    rod_free(root);
    std::remove(path.c_str());
    EXPECT_NE(root, nullptr);
    EXPECT_EQ(err, "Tolvex-W-INVFILVER: qlmrod: Warning, invalid version for \"" + path + "\".\n" +
                       "Tolvex-E-INVRODTKN: qlmrod: \"" + path +
                       "\", line 1: Invalid token 'ZZ'.\n");
}

/* ---- French catalogue ---------------------------------------------------------- */

TEST(Catalogue, ReaderMessagesAreTranslated)
{
    QTranslator translator;
    // Needs the catalogue in the stage directory; without it the comparisons below would meet
    // English text.
    ASSERT_TRUE(translator.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&translator);
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, "Tolvex-E-IMPOUVFIC: qlmrod : impossible d'ouvrir le fichier \"f.rod\".\n"},
        {1, "Tolvex-E-INVRODTKN: qlmrod : \"f.rod\", ligne 2 : code invalide 'ZZ'.\n"},
        {2, "Tolvex-E-BADRODLIN: qlmrod : \"f.rod\", ligne 2 : assertion non vérifiée.\n"},
        {3, "Tolvex-E-BADRODFIL: qlmrod : fichier \"f.rod\" non reconnu.\n\n"},
        {4, "Tolvex-E-INVFILVER: qlmrod : erreur, version invalide pour \"f.rod\".\n"},
        {5, "Tolvex-W-INVFILVER: qlmrod : attention, version invalide pour \"f.rod\".\n"},
        {8, "Tolvex-E-UNKNOWERR: qlmrod : erreur inconnue.\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error_text(c.code, "f.rod", 2, "ZZ"), c.text) << c.code;
    const rodtest::Read read =
        read_records("FX  1 a.c\nFP7 1 3\nNS s\nFP7 1 9\nNS s\nAS\nNT t\nAT x\n");
    // The translator holds for the whole application, so it must go before a later test expects
    // English.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(read.err,
              "Tolvex-W-DUPSRVNAM: Nom de service s en double : ligne 9. première déclaration à la "
              "ligne 3.\n");
    // The translator is gone by now and the abort texts are still French: they were translated
    // while reading and are kept in the tree.
    EXPECT_EQ(outline(read.tree.get()),
              "root\n"
              "  service \"s\" @a.c:3\n"
              "  service \"s\" @a.c:9 st=INCORRECT\n"
              "    text S Attention : *** EXÉCUTION DU SERVICE INTERROMPUE ***\n"
              "    test \"t\" st=INCORRECT test_abort=x\n"
              "      text A x : *** EXÉCUTION DU TEST INTERROMPUE ***\n");
}

} // namespace
