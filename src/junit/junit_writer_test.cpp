/*
 * Checks the JUnit markup by reading it back with an XML reader instead of comparing raw text.
 * Results file text is read into a tree, junit_add_results turns the tree into suites in a
 * JunitDocument, and elements_of flattens the markup into one line per element for the tests to
 * compare. Some tests stop at the suites in memory, while others go on through junit_write_file to
 * look at the root element, the files left on disk and the error message. The text tests call
 * junit_xml_text directly, and the names test needs names_of to cut the names out of the flattened
 * lines.
 */
#include "junit/junit_writer.h"

#include "rod/rod.h"
#include "tool_run.h"
#include "xml/xml_text.h"

#include <QDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Tree = std::unique_ptr<RodNode, void (*)(RodNode *)>;

Tree read_tree(const std::string &path) { return Tree(rod_read_file(path.c_str()), rod_free); }

/// The attributes of every element of a JUnit file, in document order, as
/// "element name=value ..." lines; the XML reader's error when it is not
/// well-formed.
std::vector<std::string> elements_of(const std::string &bytes, std::string *error)
{
    std::vector<std::string> lines;
    // The reader stops at the first markup error and atEnd then turns true, so the lines gathered
    // up to there are still returned. Callers have to check error before they rely on the lines.
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    while (!reader.atEnd()) {
        // Text and end tags are passed over, so of a failure element the message and type
        // attributes show up here but not the details inside it.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        std::string line = reader.name().toString().toStdString();
        for (const QXmlStreamAttribute &a : reader.attributes())
            line +=
                " " + a.name().toString().toStdString() + "=" + a.value().toString().toStdString();
        lines.push_back(line);
    }
    *error = reader.hasError() ? reader.errorString().toStdString() : "";
    return lines;
}

TEST(JunitText, CharactersXmlCannotCarryBecomeReplacements)
{
    const QString r(QChar(0xFFFD));
    // U+007F is kept although it is a control character, and U+FFFD maps to itself. A surrogate
    // without its partner becomes one replacement, while the pair that makes up the four-byte
    // character in the last row is left whole.
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("plain <&> text"), QStringLiteral("plain <&> text")},
        {QStringLiteral("tab\tline\ncr\r"), QStringLiteral("tab\tline\ncr\r")},
        {QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), r + r + QChar(0x7f)},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(0xFFFD), r + r + r},
        {QString(QChar(0xD800)) + "x" + QChar(0xDC00), r + "x" + r},
        {QString::fromUtf8("\xF0\x9F\x98\x80 caf\xC3\xA9"),
         QString::fromUtf8("\xF0\x9F\x98\x80 caf\xC3\xA9")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(junit_xml_text(c.in), c.out) << c.in.toStdString();
}

// The JUnit writer holds to the markup writer's rule for every code point:
// one unit or a surrogate pair kept when XML can hold it, U+FFFD otherwise
// (a lone surrogate counts as a character XML cannot hold).
TEST(JunitText, EveryCharacterAsTheMarkupRuleHasIt)
{
    const QString replacement(QChar(0xFFFD));
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // A surrogate value is stored as a raw unit, since it is not a character fromUcs4 could
        // convert; above U+FFFF fromUcs4 makes the pair. The explicit length of 1 is needed
        // because c has no terminator after it, and it lets U+0000 through as a character.
        const QString text =
            c >= 0xD800 && c <= 0xDFFF ? QString(QChar(char16_t(c))) : QString::fromUcs4(&c, 1);
        // Fatal, so a broken rule stops at its first code point instead of printing up to a
        // million failures.
        ASSERT_EQ(junit_xml_text(text), xml_char_allowed(c) ? text : replacement)
            << std::hex << "U+" << unsigned(c);
    }
}

TEST(JunitWriter, TimestampsAndTimesOnlyInTheFormsReadersTake)
{
    const struct {
        // The expected attributes carry their leading space, so an empty string stands for an
        // attribute that is left out and can be appended as it is.
        const char *execution, *timestamp, *time, *time_attribute;
    } cases[] = {
        {"2026-12-01 10:03:05", " timestamp=2026-12-01T10:03:05", "0.01", " time=0.01"},
        {"2026-12-01 10:03", " timestamp=2026-12-01T10:03:00", "12", " time=12"},
        {"2026-12-01", " timestamp=2026-12-01T00:00:00", " 3.5 ", " time=3.5"},
        {"yesterday", "", "fast", ""},
        {"2026-13-45 10:00:00", "", "-1", ""},
        {"", "", "1e3", ""},
    };
    TempDir dir;
    for (const auto &c : cases) {
        const std::string path = dir.file("t.rod");
        // DE comes before the service and dates the whole file; DT follows NT and times that test.
        write_file(path, std::string("KORVA Valdora ROD: 1.1.0\nDE ") + c.execution +
                             "\nNS s\nNT t\nDT " + c.time + "\n");
        const Tree tree = read_tree(path);
        JunitDocument document;
        junit_add_results(&document, tree.get(), "t.rod");
        std::string error;
        const std::vector<std::string> elements =
            elements_of(document.suites.toStdString(), &error);
        ASSERT_EQ(error, "") << c.execution;
        // The two are results_file and language, which always have a value here; write_property
        // skips the others when they are null. A new property would move the testcase away from
        // index 4.
        ASSERT_EQ(elements.size(), 5u) << c.execution; // suite, properties, 2 properties, case
        EXPECT_EQ(elements[0],
                  std::string("testsuite name=s tests=1 failures=0 errors=0 skipped=0") +
                      c.timestamp);
        // The classname is the results file's name without its extension, a dot and the suite
        // name: t.rod and s give t.s.
        EXPECT_EQ(elements[4], std::string("testcase name=t classname=t.s") + c.time_attribute);
    }
}

// Adds one tree twice under two file names, which shows that totals add up across results files
// while the search for repeated names starts afresh in each.
TEST(JunitWriter, HostileResultsFileGivesWellFormedDistinctEntries)
{
    TempDir dir;
    const Tree tree = read_tree(std::string(TALLYREP_FIXTURES) + "/junit/hostile.rod");
    ASSERT_NE(tree.get(), nullptr);
    JunitDocument document;
    junit_add_results(&document, tree.get(), "dir/hostile.rod");
    junit_add_results(&document, tree.get(), "again.rod");
    // Each pass adds 6 tests, 4 of them failed.
    EXPECT_EQ(document.tests, 12);
    EXPECT_EQ(document.failures, 8);
    const std::string file = dir.file("run.xml");
    ASSERT_TRUE(junit_write_file(document, file.c_str()));
    bool ok = false;
    const std::string bytes = read_file(file, &ok);
    ASSERT_TRUE(ok);
    // Decoding turns an invalid byte into U+FFFD, which encodes to other bytes, so the round trip
    // gives the same bytes only for valid UTF-8.
    EXPECT_TRUE(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8() ==
                QByteArray::fromStdString(bytes))
        << "not valid UTF-8";
    std::string error;
    const std::vector<std::string> elements = elements_of(bytes, &error);
    ASSERT_EQ(error, "");
    std::vector<std::string> names;
    // The space after testsuite keeps the testsuites root out. A testcase name ends at its
    // classname attribute and a testsuite name, having none, at tests.
    for (const std::string &e : elements)
        if (e.rfind("testsuite ", 0) == 0 || e.rfind("testcase ", 0) == 0)
            names.push_back(e.substr(0, e.find(" classname=") == std::string::npos
                                            ? e.find(" tests=")
                                            : e.find(" classname=")));
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD
    const std::vector<std::string> per_file = {
        "testsuite name=plain",
        "testcase name=no position",
        "testsuite name=svc <&\"'>",
        "testcase name=t]]>" + bad + bad + bad + bad + " end",
        "testcase name=dup",
        "testcase name=dup #2",
        "testsuite name=svc <&\"'> #2",
        "testcase name=nothing ran",
        "testcase name=service stop",
    };
    // The second file repeats the names without further suffixes, because junit_add_results starts
    // a new set of used names on each call.
    std::vector<std::string> expected = per_file;
    expected.insert(expected.end(), per_file.begin(), per_file.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(elements[0], "testsuites name=tallyrep tests=12 failures=8 errors=0 skipped=0");
    // Hidden files are listed too, so a temporary file left beside the finished one would fail
    // this.
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"run.xml"});
}

/// The name attribute of every element of kind ("testsuite" or "testcase")
/// in a JUnit file's elements.
std::vector<std::string> names_of(const std::vector<std::string> &elements, const std::string &kind)
{
    // The length is the position of the next attribute less the size of this prefix: in "testcase
    // name=x #2 classname=t.s" that is 18 - 14 = 4, giving "x #2". A name must therefore not
    // contain the text of that next attribute itself.
    const std::string start = kind + " name=";
    std::vector<std::string> names;
    for (const std::string &e : elements)
        if (e.rfind(start, 0) == 0)
            names.push_back(
                e.substr(start.size(),
                         e.find(kind == "testcase" ? " classname=" : " tests=") - start.size()));
    return names;
}

TEST(JunitWriter, RepeatedNamesTakeTheSmallestFreeSuffix)
{
    // Each name as given, or with " #n", the smallest n from 2 that no
    // entry before it has, given or made: a name that already reads like a
    // suffixed one is just another name.
    const struct {
        // In the fourth row x and x #3 are taken as given. The next x gets #2, the one after finds
        // #3 in use and gets #4, and the last goes on from there to #5.
        std::vector<std::string> in, out;
    } cases[] = {
        {{"x", "x", "x"}, {"x", "x #2", "x #3"}},
        {{"x", "x", "x #2"}, {"x", "x #2", "x #2 #2"}},
        {{"x #2", "x", "x"}, {"x #2", "x", "x #3"}},
        {{"x", "x #3", "x", "x", "x"}, {"x", "x #3", "x #2", "x #4", "x #5"}},
        {{"x", "x", "x #3", "x"}, {"x", "x #2", "x #3", "x #4"}},
        {{"x", "x", "x #2", "x #2", "x"}, {"x", "x #2", "x #2 #2", "x #2 #3", "x #3"}},
        {{"x #2 #2", "x", "x", "x #2"}, {"x #2 #2", "x", "x #2", "x #2 #3"}},
        {{"y", "x", "y", "x"}, {"y", "x", "y #2", "x #2"}},
    };
    TempDir dir;
    const std::string path = dir.file("t.rod");
    for (const auto &c : cases) {
        std::string label;
        for (const std::string &name : c.in)
            label += "[" + name + "]";
        // The same names as the tests of one service and as services (a
        // service declared again at a position of its own is another one).
        std::string tests = "KORVA Valdora ROD: 1.1.0\nNS s\n";
        std::string services = "KORVA Valdora ROD: 1.1.0\nFX  1 t.c\n";
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            tests += "NT " + c.in[i] + "\n";
            services += "FP7 1 " + std::to_string(i + 1) + "\nNS " + c.in[i] + "\nNT t\n";
        }
        // Each text varies one kind of name and keeps the other fixed. Every service in the second
        // has a test t, which needs no suffix since test names are kept apart per suite.
        for (const auto &[text, kind] : {std::pair(tests, std::string("testcase")),
                                         std::pair(services, std::string("testsuite"))}) {
            write_file(path, text);
            ::testing::internal::CaptureStderr(); // the reader's duplicate warnings
            // The capture is ended before the assertion below, which may return early; a capture
            // left open would make the next CaptureStderr abort the run.
            const Tree tree = read_tree(path);
            ::testing::internal::GetCapturedStderr();
            ASSERT_NE(tree.get(), nullptr) << label;
            JunitDocument document;
            junit_add_results(&document, tree.get(), "t.rod");
            std::string error; // suites side by side: under a root of their own
            // The added r element takes index 0, which does no harm because names_of picks lines
            // by kind and not by position.
            const std::vector<std::string> elements =
                elements_of("<r>" + document.suites.toStdString() + "</r>", &error);
            ASSERT_EQ(error, "") << label;
            EXPECT_EQ(names_of(elements, kind), c.out) << kind << " " << label;
        }
    }
}

TEST(JunitWriter, UnwritableFileIsReportedAndLeavesNothing)
{
    TempDir dir;
    // The directory missing is not created, so opening the output fails before anything is
    // written.
    const std::string file = dir.file("missing/run.xml");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(junit_write_file(JunitDocument{}, file.c_str()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A test for how the message starts: the reason after the colon is the system's own wording
    // and is not compared.
    EXPECT_EQ(err.rfind("tallyrep: cannot write the JUnit file '" + file + "': ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The writer must not create the directory to make the path work.
    EXPECT_FALSE(file_exists(dir.file("missing")));
}

} // namespace
