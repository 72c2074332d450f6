/*
 * Drives the markup writer through its public calls and compares the bytes it puts on an in-memory
 * stream with spelled-out expectations. The fixture gives each test a fresh writer state,
 * written() collects stream output and stderr_of() collects diagnostics. Tables of cases cover
 * conversion, comments, single elements, item lists and messages; single tests follow the state
 * that outlives one call: the open-element stack, title level, target counter and waiting preset.
 * Heap failures are forced by swapping the mem_heap_request pointer, which must be put back before
 * later allocations. The closing tests parse documents made of random bytes and compare output
 * built on another thread with output written in place.
 */
#include "xml/xml_level1.h"

#include "messages/fatal.h"
#include "outfile/outfile.h"
#include "xml/xml_capture.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Writer = std::function<void(std::FILE *)>;

// Everything write puts on a stream, byte for byte.
std::string written(const Writer &write)
{
    // open_memstream fills data and size in only when the stream is flushed or closed, so both are
    // read after fclose. The string is built from size, not from a terminator, which keeps a stray
    // NUL byte visible in a comparison. The buffer belongs to the caller and is released with free
    // once it has been copied.
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&data, &size);
    write(stream);
    std::fclose(stream);
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

// Runs run with stderr redirected and returns what arrived there. The capture is one at a time, so
// calls must not be nested; the flush pushes out buffered bytes before the capture is read.
std::string stderr_of(const std::function<void()> &run)
{
    testing::internal::CaptureStderr();
    run();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// Base of the suites here. A test starts with an empty stack, level 0 and frozen, counter 1 and no
// preset, so expected tags can name fixed numbers such as "x1".
class XmlWriter : public ::testing::Test {
  protected:
    void SetUp() override { xml_init_stack(); }
    void TearDown() override
    {
        // Put back before the writer is released, so a test that ended early with the failing heap
        // installed does not leave it to the next test.
        mem_heap_request = saved_request;
        xml_end_module();
    }
    // Read when the fixture object is constructed, which is before SetUp and before a test body
    // can replace the pointer.
    void *(*saved_request)(std::size_t) = mem_heap_request;
};

// Heap request that fails for any size; assigned to mem_heap_request it acts as exhausted memory.
void *no_memory(std::size_t) { return nullptr; }

// ---------------------------------------------------------------------------
// Conversion and escaping

struct ConversionCase {
    // Handed on through c_str(), so an input must not hold a NUL byte: the writer would stop there
    // while the expected output went on.
    std::string input;
    std::string output;
};

// One conversion case per test, run on a fresh writer state.
class Conversion : public XmlWriter, public ::testing::WithParamInterface<ConversionCase> {};

// Text reaches a caller by two routes, the buffer xml_escape returns and the direct write to a
// stream. Both are held to the same expected bytes, so they cannot drift apart.
TEST_P(Conversion, EscapeAndWriteGiveTheTableBytes)
{
    const ConversionCase &c = GetParam();
    EXPECT_EQ(std::string(xml_escape(c.input.c_str())), c.output);
    EXPECT_EQ(written([&](std::FILE *s) { xml_write_escaped(s, c.input.c_str()); }), c.output);
}

// A byte that does not start a well-formed UTF-8 sequence is converted alone as ISO-8859-1. C0 80
// is an overlong form, so C0 gives C3 80 and 80 gives C2 80; ED A0 80 (a surrogate) and F4 90 80
// 80 (above U+10FFFF) fall apart in the same way. Literals such as "\xE2" "A" are split because a
// hex escape would otherwise swallow the following A as another digit.
const ConversionCase conversion_cases[] = {
    ConversionCase{"", ""}, ConversionCase{"plain text", "plain text"},
    ConversionCase{"a<b>c&d\"e'f", "a&lt;b&gt;c&amp;d&quot;e'f"},
    ConversionCase{"\t\n\r\x7f", "\t\n\r\x7f"},
    // ISO-8859-1 bytes and broken sequences
    ConversionCase{"\xE9", "\xC3\xA9"}, ConversionCase{"\x80", "\xC2\x80"},
    ConversionCase{"\xBF", "\xC2\xBF"}, ConversionCase{"\xFF", "\xC3\xBF"},
    ConversionCase{"\xC0\x80", "\xC3\x80\xC2\x80"}, ConversionCase{"\xC1\xBF", "\xC3\x81\xC2\xBF"},
    ConversionCase{"\xE2"
                   "A",
                   "\xC3\xA2"
                   "A"},
    ConversionCase{"a\xC3", "a\xC3\x83"}, ConversionCase{"\xE2\x82", "\xC3\xA2\xC2\x82"},
    ConversionCase{"\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98"},
    ConversionCase{"\xE0\x80\x80", "\xC3\xA0\xC2\x80\xC2\x80"},
    ConversionCase{"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
    ConversionCase{"\xF0\x80\x80\x80", "\xC3\xB0\xC2\x80\xC2\x80\xC2\x80"},
    ConversionCase{"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    ConversionCase{"\xF5\x80", "\xC3\xB5\xC2\x80"},
    // well-formed UTF-8 passes through
    ConversionCase{"\xC3\xA9", "\xC3\xA9"}, ConversionCase{"\xE2\x82\xAC", "\xE2\x82\xAC"},
    ConversionCase{"\xED\x9F\xBF", "\xED\x9F\xBF"}, ConversionCase{"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    ConversionCase{"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
    ConversionCase{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    ConversionCase{"\xE2\x82\xAC&\xE9", "\xE2\x82\xAC&amp;\xC3\xA9"},
    // characters XML cannot hold become U+FFFD
    ConversionCase{"a\x01"
                   "b",
                   "a\xEF\xBF\xBD"
                   "b"},
    ConversionCase{"\x1F\x0B", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    ConversionCase{"\xEF\xBF\xBE", "\xEF\xBF\xBD"},
    ConversionCase{"\xEF\xBF\xBFx", "\xEF\xBF\xBDx"}};

// The same array is walked again by the placement test below, so a case added to it is tested
// alone and inside longer texts.
INSTANTIATE_TEST_SUITE_P(ByteTable, Conversion, ::testing::ValuesIn(conversion_cases));

// Plain bytes are taken eight at a time: every case of the table converts
// alike at any place in a longer text, alone or with a second one close by.
TEST_F(XmlWriter, TableCasesConvertAlikeAnywhereInALongerText)
{
    // For one case this builds 18 x 5 x 3 = 270 texts. Leading lengths 0 to 17 put the case at
    // each offset within an eight-byte word at least twice.
    for (const ConversionCase &c : conversion_cases)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 8, 15})
                for (std::size_t between : {std::size_t(0), std::size_t(3), std::string::npos}) {
                    // Filler letters are plain ASCII, so they pass unchanged and cannot complete a
                    // broken sequence at either edge of the case.
                    const std::string head(before, 'p'), tail(after, 'q');
                    std::string input = head + c.input, output = head + c.output;
                    // npos marks "no second copy" and must be tested before it is used as a
                    // length, since a string of that length cannot be built.
                    if (between != std::string::npos) {
                        // With between at 0 the two copies touch, so a case must not join with
                        // itself into a valid sequence. An input of 80 C3 would: doubled, it holds
                        // C3 80, which is one character, and the expected output would be wrong.
                        input += std::string(between, 'm') + c.input;
                        output += std::string(between, 'm') + c.output;
                    }
                    input += tail;
                    output += tail;
                    // ASSERT rather than EXPECT ends the test at the first mismatch, so one broken
                    // case is not reported again for its other positions.
                    ASSERT_EQ(std::string(xml_escape(input.c_str())), output)
                        << "case \"" << c.input << "\" after " << before;
                }
}

// Dashes are broken wherever they fall, around the eight-byte words and
// the 4096-byte pieces a long text is converted in.
TEST_F(XmlWriter, CommentDashesAreBrokenAnywhereInALongerText)
{
    // With 4095 leading bytes the first dash is the last byte of one 4096-byte piece and the
    // second dash opens the next, so the converter has to remember a dash across the seam. The
    // small values do the same around eight-byte words.
    for (std::size_t before : {0, 1, 5, 6, 7, 8, 9, 15, 4093, 4094, 4095, 4096, 4097}) {
        const std::string head(before, 'c');
        // Traced: "--" becomes "- -", "x---" becomes "x- - -", and the closing "--" becomes "- -"
        // followed by the blank of " -->". The last dash of the text therefore does not touch the
        // end marker.
        EXPECT_EQ(
            written([&](std::FILE *s) { xml_write_comment(s, (head + "--x---\xE9--").c_str()); }),
            "<!-- " + head + "- -x- - -\xC3\xA9- - -->\n")
            << before;
        // Breaking dashes belongs to comments alone, so escaping must leave "--" as it is. With
        // 4094 or 4095 leading bytes the three-byte character also straddles the 4096-byte mark.
        EXPECT_EQ(std::string(xml_escape((head + "\xE2\x82\xAC--&").c_str())),
                  head + "\xE2\x82\xAC--&amp;")
            << before;
    }
}

TEST_F(XmlWriter, NullTextEscapesToNullAndWritesNothing)
{
    // Null in gives null out, which keeps an absent text distinct from an empty one: the empty
    // text escapes to an empty string.
    EXPECT_EQ(xml_escape(nullptr), nullptr);
    EXPECT_EQ(written([](std::FILE *s) { xml_write_escaped(s, nullptr); }), "");
}

TEST_F(XmlWriter, EscapingAnEarlierResultAgainEscapesItsEntities)
{
    // The inner result lives in storage the outer call reuses, so the writer has to read it before
    // overwriting it. The first pass gives "a&amp;b" plus the UTF-8 character; the second escapes
    // the new ampersand again but leaves the character alone, as it is already UTF-8.
    EXPECT_STREQ(xml_escape(xml_escape("a&b\xE9")), "a&amp;amp;b\xC3\xA9");
}

// Four input bytes become eight: "ab" stays, E9 becomes two bytes and "<" becomes four. The
// 20000-byte input thus gives 40000 bytes, so room reckoned from the input length alone would not
// do.
TEST_F(XmlWriter, LongTextConvertsWhole)
{
    std::string input, output;
    for (int i = 0; i < 5000; ++i) {
        input += "ab\xE9<";
        output += "ab\xC3\xA9&lt;";
    }
    EXPECT_EQ(written([&](std::FILE *s) { xml_write_escaped(s, input.c_str()); }), output);
    EXPECT_EQ(xml_escape(input.c_str()), output);
}

// The text is a plain pointer so that a case can hold null, which writes nothing, as well as "",
// which writes a comment with two blanks in it.
struct CommentCase {
    const char *text;
    std::string output;
};

// One comment text per test, with the writer state reset around it.
class Comment : public XmlWriter, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(Comment, IsConvertedWithDashesBroken)
{
    EXPECT_EQ(written([](std::FILE *s) { xml_write_comment(s, GetParam().text); }),
              GetParam().output);
}

// Only adjacent dashes are broken: "---" becomes "- - -", while "a-b-" stays as it is because the
// writer's own blank separates its last dash from "-->". Markup characters stay unescaped here,
// but bytes are still converted and a control character still becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Texts, Comment,
    ::testing::Values(CommentCase{nullptr, ""}, CommentCase{"", "<!--  -->\n"},
                      CommentCase{"File: a.c <&>\"", "<!-- File: a.c <&>\" -->\n"},
                      CommentCase{"a--b", "<!-- a- -b -->\n"},
                      CommentCase{"---", "<!-- - - - -->\n"},
                      CommentCase{"x -->", "<!-- x - -> -->\n"},
                      CommentCase{"a-b-", "<!-- a-b- -->\n"},
                      CommentCase{"\xE9t\xE9 \x02", "<!-- \xC3\xA9t\xC3\xA9 \xEF\xBF\xBD -->\n"},
                      CommentCase{"-\xE9-", "<!-- -\xC3\xA9- -->\n"}));

TEST_F(XmlWriter, PrologHasABlankBeforeTheLineFeed)
{
    // The function has the signature of Writer, so it is passed directly without a lambda.
    EXPECT_EQ(written(xml_write_prolog), "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n");
}

// ---------------------------------------------------------------------------
// Elements

struct ElementCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within the table.
    const char *name;
    Writer write;
    std::string output;
    // Zero works as "none" because xml_stack_top() also returns 0 for an empty stack, so one
    // comparison serves both kinds of case.
    int pushed; // code left open on the stack, 0 for none
};

/// The attributes of the first tag in markup (values hold no quotes here).
int attributes_in_tag(const std::string &markup)
{
    // Matches a blank, a name and the opening =" of a value. Cutting the markup at the first '>'
    // keeps text content and later tags out of the count; escaped values hold &gt; and so do not
    // end the tag early.
    static const std::regex attribute(R"( [A-Za-z_]+=")");
    const std::string tag = markup.substr(0, markup.find('>'));
    return static_cast<int>(
        std::distance(std::sregex_iterator(tag.begin(), tag.end(), attribute), {}));
}

// One element call per test. Starting from a fresh state matters here, since generated tags in the
// table expect counter value 1.
class Element : public XmlWriter, public ::testing::WithParamInterface<ElementCase> {};

// Besides the bytes, checks the stack: an opening call must leave exactly its own code on it, and
// a whole element must leave it empty.
TEST_P(Element, WritesItsExactTag)
{
    const ElementCase &c = GetParam();
    EXPECT_EQ(written(c.write), c.output);
    EXPECT_EQ(xml_stack_depth(), c.pushed ? 1u : 0u);
    EXPECT_EQ(xml_stack_top(), c.pushed);
    // Readers of reports refuse an element with more.
    EXPECT_LE(attributes_in_tag(c.output), xml_most_attributes);
}

// The table test checks xml_most_attributes only as an upper limit; this one shows that the limit
// is reached. Together they force the constant to change when the largest element does.
TEST_F(XmlWriter, MostAttributesAreANodeWithEveryValueGiven)
{
    EXPECT_EQ(
        attributes_in_tag(written([](std::FILE *s) { xml_open_node(s, "n", "t", "s", "1", "i"); })),
        xml_most_attributes);
}

// Null and "" are different inputs: a null style drops the attribute while an empty one writes
// STYLE="". Required attributes get a substitute when null, such as " " for a title or "0" for a
// span. DOCUMENT is the exception, as an empty tag counts as absent and a target is generated.
INSTANTIATE_TEST_SUITE_P(
    Tags, Element,
    ::testing::Values(
        ElementCase{"xrod", xml_open_xrod, "<XROD>", XML_XROD},
        ElementCase{"apidoc", xml_open_apidoc, "<APIDOC>", XML_APIDOC},
        ElementCase{"node_absent",
                    [](std::FILE *s) { xml_open_node(s, nullptr, nullptr, nullptr, nullptr, nullptr); },
                    "<XROD:NODE name=\" \" type=\" \">", XML_XROD_NODE},
        ElementCase{"node_empty", [](std::FILE *s) { xml_open_node(s, "", "", "", "", ""); },
                    "<XROD:NODE name=\"\" type=\"\" state=\"\" sum=\"\" icone=\"\">", XML_XROD_NODE},
        ElementCase{"node_full",
                    [](std::FILE *s) { xml_open_node(s, "a&b \xE9", "T&", "ko", "3", "m.xpm"); },
                    "<XROD:NODE name=\"a&amp;b \xC3\xA9\" type=\"T&\" state=\"ko\" sum=\"3\" "
                    "icone=\"m.xpm\">",
                    XML_XROD_NODE},
        ElementCase{"document_no_title",
                    [](std::FILE *s) { xml_open_document(s, nullptr, nullptr, "t"); },
                    "<DOCUMENT TITLE=\" \" TAG=\"t\">", XML_DOCUMENT},
        ElementCase{"document_full",
                    [](std::FILE *s) { xml_open_document(s, "R<1>", "S", "a\"b"); },
                    "<DOCUMENT TITLE=\"R&lt;1&gt;\" TAG=\"a&quot;b\" STYLE=\"S\">", XML_DOCUMENT},
        ElementCase{"document_empty_tag",
                    [](std::FILE *s) { xml_open_document(s, "Rep", "", ""); },
                    "<DOCUMENT TITLE=\"Rep\" TAG=\"Repx1\" STYLE=\"\">", XML_DOCUMENT},
        ElementCase{"document_no_tag",
                    [](std::FILE *s) { xml_open_document(s, "R&D", nullptr, nullptr); },
                    "<DOCUMENT TITLE=\"R&amp;D\" TAG=\"R&amp;Dx1\">", XML_DOCUMENT},
        ElementCase{"section", [](std::FILE *s) { xml_open_section(s, nullptr, false); },
                    "<SECTION>", XML_SECTION},
        ElementCase{"section_numbered", [](std::FILE *s) { xml_open_section(s, "", true); },
                    "<SECTION TAG=\"SECTIONx1\" STYLE=\"\">", XML_SECTION},
        ElementCase{"title", [](std::FILE *s) { xml_open_title(s, nullptr, nullptr, false); },
                    "<TITLE LEVEL=\"0\">", XML_TITLE},
        ElementCase{"title_numbered",
                    [](std::FILE *s) { xml_open_title(s, "2", "Title2", true); },
                    "<TITLE LEVEL=\"2\" TAG=\"TITLEx1\" STYLE=\"Title2\">", XML_TITLE},
        ElementCase{"table", [](std::FILE *s) { xml_open_table(s, nullptr, nullptr, nullptr); },
                    "<TABLE BORDER=\"0\">", XML_TABLE},
        ElementCase{"table_full", [](std::FILE *s) { xml_open_table(s, "1", "100%", "Array"); },
                    "<TABLE BORDER=\"1\" WIDTH=\"100%\" STYLE=\"Array\">", XML_TABLE},
        ElementCase{"row", [](std::FILE *s) { xml_open_row(s, nullptr); }, "<ROW>", XML_ROW},
        ElementCase{"row_empty_style", [](std::FILE *s) { xml_open_row(s, ""); },
                    "<ROW STYLE=\"\">", XML_ROW},
        ElementCase{"cell", [](std::FILE *s) { xml_open_cell(s, nullptr, nullptr, nullptr); },
                    "<CELL COLSPAN=\"0\" ROWSPAN=\"0\">", XML_CELL},
        ElementCase{"cell_full", [](std::FILE *s) { xml_open_cell(s, "2", "3", "S"); },
                    "<CELL COLSPAN=\"2\" ROWSPAN=\"3\" STYLE=\"S\">", XML_CELL},
        ElementCase{"cell_rowspan_only", [](std::FILE *s) { xml_open_cell(s, nullptr, "4", ""); },
                    "<CELL COLSPAN=\"0\" ROWSPAN=\"4\" STYLE=\"\">", XML_CELL},
        // Values at, around and well past the 32 bytes an attribute copies
        // as it reads them.
        ElementCase{"table_long_values",
                    [](std::FILE *s) {
                        // The string temporaries live until the end of the full call expression,
                        // so the pointers stay valid while the table is written. The lengths 31,
                        // 32 and 33 lie just below, at and just above the copy limit.
                        xml_open_table(s, std::string(31, 'b').c_str(),
                                       std::string(32, 'w').c_str(),
                                       std::string(33, 's').c_str());
                    },
                    "<TABLE BORDER=\"" + std::string(31, 'b') + "\" WIDTH=\"" +
                        std::string(32, 'w') + "\" STYLE=\"" + std::string(33, 's') + "\">",
                    XML_TABLE},
        ElementCase{"row_very_long_style",
                    [](std::FILE *s) { xml_open_row(s, std::string(5000, 'r').c_str()); },
                    "<ROW STYLE=\"" + std::string(5000, 'r') + "\">", XML_ROW},
        ElementCase{"link", [](std::FILE *s) { xml_open_link(s, nullptr, nullptr); },
                    "<LINK TARGET=\" \">", XML_LINK},
        ElementCase{"link_full", [](std::FILE *s) { xml_open_link(s, "a&b", "Link"); },
                    "<LINK TARGET=\"a&amp;b\" STYLE=\"Link\">", XML_LINK},
        ElementCase{"cell_text",
                    [](std::FILE *s) { xml_write_cell_text(s, nullptr, nullptr, nullptr, nullptr); },
                    "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\"></CELL_TEXT>\n", 0},
        ElementCase{"cell_text_full",
                    [](std::FILE *s) { xml_write_cell_text(s, "1", "", "A", "x<y"); },
                    "<CELL_TEXT COLSPAN=\"1\" ROWSPAN=\"\" STYLE=\"A\">x&lt;y</CELL_TEXT>\n", 0},
        ElementCase{"cell_text_colspan_only",
                    [](std::FILE *s) { xml_write_cell_text(s, "12", nullptr, nullptr, "t"); },
                    "<CELL_TEXT COLSPAN=\"12\" ROWSPAN=\"0\">t</CELL_TEXT>\n", 0},
        ElementCase{"text", [](std::FILE *s) { xml_write_text(s, nullptr, nullptr); },
                    "<TEXT></TEXT>\n", 0},
        ElementCase{"text_full", [](std::FILE *s) { xml_write_text(s, "", "\xE9\n"); },
                    "<TEXT STYLE=\"\">\xC3\xA9\n</TEXT>\n", 0},
        ElementCase{"image", [](std::FILE *s) { xml_write_image(s, nullptr, nullptr); },
                    "<IMAGE/>\n", 0},
        ElementCase{"image_full", [](std::FILE *s) { xml_write_image(s, "a&.xpm", "S"); },
                    "<IMAGE NAME=\"a&amp;.xpm\" STYLE=\"S\"/>\n", 0},
        ElementCase{"page_break", xml_write_page_break, "<PAGE_BREAK/>\n", 0}),
    [](const ::testing::TestParamInfo<ElementCase> &info) { return std::string(info.param.name); });

// Codes 9 and 37 are the nearest ones outside the range 10 to 36, so an off-by-one in the range
// check shows up here.
TEST_F(XmlWriter, NodeNamesCoverTheCodesOnly)
{
    EXPECT_STREQ(xml_node_name(XML_XROD), "XROD");
    EXPECT_STREQ(xml_node_name(XML_XROD_NODE), "XROD:NODE");
    EXPECT_STREQ(xml_node_name(XML_CELL_TEXT), "CELL_TEXT");
    EXPECT_STREQ(xml_node_name(XML_POPUPLINK), "POPUPLINK");
    EXPECT_STREQ(xml_node_name(XML_PARAGRAPH), "PARAGRAPH");
    EXPECT_EQ(xml_node_name(9), nullptr);
    EXPECT_EQ(xml_node_name(37), nullptr);
}

// ---------------------------------------------------------------------------
// Item lists

struct ListCase {
    // Serves as the test name suffix, so the same limits on characters and uniqueness apply as for
    // the element table.
    const char *name;
    Writer write;
    std::string output;
};

// One item list per test, each written while an element is already open.
class ItemList : public XmlWriter, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ItemList, FollowsTheGrammarAndLeavesTheStackAlone)
{
    // Opened on a null stream, the XROD is recorded without adding bytes to the expected output.
    // It gives the list operation something it could wrongly pop; depth 1 with XROD on top
    // afterwards shows that pushes and pops balanced.
    xml_open_xrod(nullptr);
    EXPECT_EQ(written(GetParam().write), GetParam().output);
    EXPECT_EQ(xml_stack_depth(), 1u);
    EXPECT_EQ(xml_stack_top(), XML_XROD);
}

// Start tag of a cell with neither spans nor style, shared by the expected outputs below.
const std::string cell0 = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\">";

INSTANTIATE_TEST_SUITE_P(
    Lists, ItemList,
    ::testing::Values(
        ListCase{"row_two_cells",
                 [](std::FILE *s) {
                     // The first style goes to the row, not to the first cell. To style that cell
                     // the list needs two styles in succession, or another cell item between them.
                     xml_write_row(s, 2, {{ITEM_STYLE, "Array"}, {ITEM_TEXT, "Name"}, {ITEM_TEXT, "Value"}});
                 },
                 "<ROW STYLE=\"Array\">" + cell0 + "Name</CELL_TEXT>\n" + cell0 +
                     "Value</CELL_TEXT>\n</ROW>\n"},
        ListCase{"row_count_zero", [](std::FILE *s) { xml_write_row(s, 0, {}); }, "<ROW></ROW>\n"},
        ListCase{"row_count_zero_in_node",
                 [](std::FILE *s) { xml_write_row(s, 0, {{ITEM_NODE, "n"}, {ITEM_TEXT, "t"}}); },
                 "<XROD:NODE name=\"n\" type=\" \"><ROW></ROW>\n</XROD:NODE>\n"},
        ListCase{"row_cell_without_text",
                 [](std::FILE *s) {
                     // ITEM_ROWSPAN arrives where the first cell could only take its text, so that
                     // cell closes empty and the span opens the second cell. An item that does not
                     // fit is left for the next cell rather than dropped.
                     xml_write_row(s, 2, {{ITEM_STYLE, "R"}, {ITEM_COLSPAN_NUM, 4}, {ITEM_STYLE, "c1"},
                                          {ITEM_ROWSPAN, "2"}, {ITEM_TEXT, "t"}});
                 },
                 "<ROW STYLE=\"R\"><CELL_TEXT COLSPAN=\"4\" ROWSPAN=\"0\" STYLE=\"c1\"></CELL_TEXT>\n"
                 "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"2\">t</CELL_TEXT>\n</ROW>\n"},
        ListCase{"row_spans_both_forms",
                 [](std::FILE *s) {
                     // A span may come as text or as number, and each is written as given; -1 is
                     // not checked against a range.
                     xml_write_row(s, 1, {{ITEM_COLSPAN, "3"}, {ITEM_ROWSPAN_NUM, -1}, {ITEM_TEXT, "a&"}});
                 },
                 "<ROW><CELL_TEXT COLSPAN=\"3\" ROWSPAN=\"-1\">a&amp;</CELL_TEXT>\n</ROW>\n"},
        ListCase{"row_items_out_of_order_are_skipped",
                 [](std::FILE *s) {
                     // The text completes the only cell, so the style behind it is not read and
                     // does not reach the output.
                     xml_write_row(s, 1, {{ITEM_TEXT, "a"}, {ITEM_STYLE, "late"}});
                 },
                 "<ROW>" + cell0 + "a</CELL_TEXT>\n</ROW>\n"},
        ListCase{"row_list_runs_out",
                 [](std::FILE *s) { xml_write_row(s, 2, {{ITEM_TEXT, "a"}}); },
                 "<ROW>" + cell0 + "a</CELL_TEXT>\n" + cell0 + "</CELL_TEXT>\n</ROW>\n"},
        ListCase{"row_in_node_without_sum",
                 [](std::FILE *s) {
                     // The sum is left out between state and icon. Each optional item is tested at
                     // its place, so a gap does not stop the ones after it from being read.
                     xml_write_row(s, 1, {{ITEM_NODE, "v&1"}, {ITEM_TYPE, "Vars"}, {ITEM_STATE, "ko"},
                                          {ITEM_ICON, "i.xpm"}, {ITEM_STYLE, "Array Failed"},
                                          {ITEM_TEXT, "x"}});
                 },
                 "<XROD:NODE name=\"v&amp;1\" type=\"Vars\" state=\"ko\" icone=\"i.xpm\">"
                 "<ROW STYLE=\"Array Failed\">" + cell0 + "x</CELL_TEXT>\n</ROW>\n</XROD:NODE>\n"},
        ListCase{"row_number_as_text",
                 [](std::FILE *s) {
                     // The item's presence opens the node, not its value: a null name still gives
                     // a node with name " ". The values 12u and 7 show that a number is written in
                     // decimal where a text is expected.
                     xml_write_row(s, 1, {{ITEM_NODE, nullptr}, {ITEM_SUM, 12u}, {ITEM_TEXT, 7}});
                 },
                 "<XROD:NODE name=\" \" type=\" \" sum=\"12\"><ROW>" + cell0 +
                     "7</CELL_TEXT>\n</ROW>\n</XROD:NODE>\n"},
        ListCase{"link_row",
                 [](std::FILE *s) {
                     // The first style is the row's and the second the cell's. The link encloses
                     // only the text of its own cell, so the second cell holds a bare TEXT.
                     xml_write_link_row(s, 2, {{ITEM_STYLE, "R"}, {ITEM_STYLE, "c"},
                                               {ITEM_LINK, "f.c line 3&"}, {ITEM_TEXT, "v"},
                                               {ITEM_TEXT, "w"}});
                 },
                 "<ROW STYLE=\"R\"><CELL COLSPAN=\"0\" ROWSPAN=\"0\" STYLE=\"c\">"
                 "<LINK TARGET=\"f.c line 3&amp;\"><TEXT>v</TEXT>\n</LINK>\n</CELL>\n"
                 "<CELL COLSPAN=\"0\" ROWSPAN=\"0\"><TEXT>w</TEXT>\n</CELL>\n</ROW>\n"},
        ListCase{"link_row_popup",
                 [](std::FILE *s) {
                     // Behind a link and its pop-up method the first style belongs to the link and
                     // the second to the text. A single style there would go to the link.
                     xml_write_link_row(s, 1, {{ITEM_LINK, "t"}, {ITEM_POPUP, "LIST"}, {ITEM_STYLE, "L"},
                                               {ITEM_STYLE, "T"}, {ITEM_TEXT, "x"}});
                 },
                 "<ROW><CELL COLSPAN=\"0\" ROWSPAN=\"0\"><POPUPLINK TARGET=\"t\" METHOD=\"LIST\" "
                 "STYLE=\"L\"><TEXT STYLE=\"T\">x</TEXT>\n</POPUPLINK>\n</CELL>\n</ROW>\n"},
        ListCase{"link_row_popup_absent_values",
                 [](std::FILE *s) {
                     // Both items are present with null values, so the pop-up link is still
                     // written: the target falls back to " " and the method to "BULLETED".
                     xml_write_link_row(s, 1, {{ITEM_LINK, nullptr}, {ITEM_POPUP, nullptr}});
                 },
                 "<ROW><CELL COLSPAN=\"0\" ROWSPAN=\"0\"><POPUPLINK TARGET=\" \" "
                 "METHOD=\"BULLETED\"><TEXT></TEXT>\n</POPUPLINK>\n</CELL>\n</ROW>\n"},
        ListCase{"link_row_in_node",
                 [](std::FILE *s) {
                     // The node takes only its own items, so the first style after them is the
                     // row's. The link row closes both its row and the node around it.
                     xml_write_link_row(s, 1, {{ITEM_NODE, "n"}, {ITEM_TYPE, "Vars"}, {ITEM_STYLE, "R"},
                                               {ITEM_LINK, "t"}, {ITEM_TEXT, "x"}});
                 },
                 "<XROD:NODE name=\"n\" type=\"Vars\"><ROW STYLE=\"R\"><CELL COLSPAN=\"0\" "
                 "ROWSPAN=\"0\"><LINK TARGET=\"t\"><TEXT>x</TEXT>\n</LINK>\n</CELL>\n</ROW>\n"
                 "</XROD:NODE>\n"},
        ListCase{"texts",
                 [](std::FILE *s) {
                     // A style holds for one text only; the second text gets none. The line feed
                     // is content and is written as it stands.
                     xml_write_texts(s, 2, {{ITEM_STYLE, "a"}, {ITEM_TEXT, "1"}, {ITEM_TEXT, "2\n"}});
                 },
                 "<TEXT STYLE=\"a\">1</TEXT>\n<TEXT>2\n</TEXT>\n"},
        ListCase{"texts_none", [](std::FILE *s) { xml_write_texts(s, 0, {{ITEM_TEXT, "x"}}); }, ""},
        ListCase{"texts_empty_list", [](std::FILE *s) { xml_write_texts(s, 1, {}); },
                 "<TEXT></TEXT>\n"},
        ListCase{"title_numbered_with_image",
                 [](std::FILE *s) {
                     // The image is not counted, so a count of 1 still reaches the text behind it.
                     // The tag ends in "x1" because the fixture has just reset the counter.
                     xml_write_title(s, 1, true, {{ITEM_LEVEL, "2"}, {ITEM_STYLE, "Title2"},
                                                  {ITEM_IMAGE, "badreport.xpm"}, {ITEM_TEXT, "T"}});
                 },
                 "<TITLE LEVEL=\"2\" TAG=\"TITLEx1\" STYLE=\"Title2\"><IMAGE NAME=\"badreport.xpm\"/>\n"
                 "<TEXT>T</TEXT>\n</TITLE>\n"},
        ListCase{"title_failed_form",
                 [](std::FILE *s) {
                     // The image comes where the title's style would be, which closes that place.
                     // The style after it therefore lands on the TEXT and the TITLE has none.
                     xml_write_title(s, 1, false, {{ITEM_LEVEL, "1"}, {ITEM_IMAGE, "b"},
                                                   {ITEM_STYLE, "s"}, {ITEM_TEXT, "t"}});
                 },
                 "<TITLE LEVEL=\"1\"><IMAGE NAME=\"b\"/>\n<TEXT STYLE=\"s\">t</TEXT>\n</TITLE>\n"},
        ListCase{"title_with_link",
                 [](std::FILE *s) {
                     // The style precedes the link and so belongs to the title. Once opened, the
                     // link encloses the image as well as the text and is closed just before the
                     // title.
                     xml_write_title(s, 1, false, {{ITEM_STYLE, "s"}, {ITEM_LINK, "Test12"},
                                                   {ITEM_IMAGE, "b"}, {ITEM_TEXT, "t"}});
                 },
                 "<TITLE LEVEL=\"0\" STYLE=\"s\"><LINK TARGET=\"Test12\"><IMAGE NAME=\"b\"/>\n"
                 "<TEXT>t</TEXT>\n</LINK>\n</TITLE>\n"},
        ListCase{"title_images_after_last_text_unread",
                 [](std::FILE *s) {
                     // Images are read only on the way to a text, so once the last counted text is
                     // written an image behind it is ignored.
                     xml_write_title(s, 1, false, {{ITEM_TEXT, "a"}, {ITEM_IMAGE, "b"}});
                 },
                 "<TITLE LEVEL=\"0\"><TEXT>a</TEXT>\n</TITLE>\n"},
        ListCase{"title_two_texts",
                 [](std::FILE *s) {
                     // An image between two texts is written between them. The level is given as
                     // an int here and appears as "3", the same as its text form would.
                     xml_write_title(s, 2, false, {{ITEM_LEVEL, 3}, {ITEM_TEXT, "a"}, {ITEM_IMAGE, "i"},
                                                   {ITEM_STYLE, "s"}, {ITEM_TEXT, "b"}});
                 },
                 "<TITLE LEVEL=\"3\"><TEXT>a</TEXT>\n<IMAGE NAME=\"i\"/>\n<TEXT STYLE=\"s\">b</TEXT>\n"
                 "</TITLE>\n"}),
    [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// NULL is a long in this compiler: it must not pass for the number 0.
static_assert(!std::is_constructible<XmlItem, int, decltype(NULL)>::value,
              "NULL must not be taken as an item value");

TEST_F(XmlWriter, ItemListsTakeVectorsAndByteArrays)
{
    std::vector<XmlItem> items{{ITEM_STYLE, "Array"}};
    // Kept in a named variable because an item stores only a pointer into the array. A temporary
    // would be gone by the time the vector is written below, unlike one in a call's braced list.
    const QByteArray text = QStringLiteral("\u00e9t\u00e9").toUtf8();
    items.push_back({ITEM_TEXT, text});
    // A null array leaves a null text in the item and no pointer into the temporary, so its early
    // destruction does no harm. The cell is written empty.
    items.push_back({ITEM_TEXT, QByteArray()});
    EXPECT_EQ(written([&](std::FILE *s) { xml_write_row(s, 2, items); }),
              "<ROW STYLE=\"Array\">" + cell0 + "\xC3\xA9t\xC3\xA9</CELL_TEXT>\n" + cell0 +
                  "</CELL_TEXT>\n</ROW>\n");
}

// ---------------------------------------------------------------------------
// Node stack

TEST_F(XmlWriter, ClosingAnEmptyStackWritesNothing)
{
    // Tests the lower bound of the pop loop: with nothing open, even a valid code must neither
    // write nor take the depth below zero.
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_XROD); }), "");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

TEST_F(XmlWriter, ClosingACodeNotOnTheStackClosesEverythingInnermostFirst)
{
    xml_open_xrod(nullptr);
    xml_open_apidoc(nullptr);
    xml_open_document(nullptr, "d", nullptr, "t");
    xml_open_table(nullptr, nullptr, nullptr, nullptr);
    // No ROW is open, so the search for one runs through the whole stack. A caller that passes a
    // code it did not open loses its enclosing elements too.
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_ROW); }),
              "</TABLE>\n</DOCUMENT>\n</APIDOC>\n</XROD>\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

// The stack is XROD, SECTION, TABLE, SECTION, ROW. Closing to SECTION takes the ROW and the inner
// SECTION and stops, leaving three elements with TABLE on top.
TEST_F(XmlWriter, ClosingStopsAtTheInnermostElementOfTheCode)
{
    xml_open_xrod(nullptr);
    xml_open_section(nullptr, nullptr, false);
    xml_open_table(nullptr, nullptr, nullptr, nullptr);
    xml_open_section(nullptr, nullptr, false);
    xml_open_row(nullptr, nullptr);
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_SECTION); }),
              "</ROW>\n</SECTION>\n");
    EXPECT_EQ(xml_stack_depth(), 3u);
    EXPECT_EQ(xml_stack_top(), XML_TABLE);
}

// 301 open elements exceed the first room, so the stack has to grow while in use. The closing tags
// then show that the earlier entries survived the move.
TEST_F(XmlWriter, StackGrowsPastItsFirstRoom)
{
    const int rows = 300;
    xml_open_xrod(nullptr);
    for (int i = 0; i < rows; ++i)
        xml_open_row(nullptr, nullptr);
    EXPECT_EQ(xml_stack_depth(), unsigned(rows + 1));
    std::string expected;
    for (int i = 0; i < rows; ++i)
        expected += "</ROW>\n";
    expected += "</XROD>\n";
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_XROD); }), expected);
}

TEST_F(XmlWriter, CodesWithoutNamePopSilently)
{
    xml_open_xrod(nullptr);
    // Code 99 lies outside the named range. It still takes a place on the stack and has to be
    // popped on the way to the XROD, but gives no closing tag.
    xml_stack_push_node(nullptr, 99);
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_XROD); }), "</XROD>\n");
}

TEST_F(XmlWriter, FailedGrowthReportsTwiceAndLeavesTheElementUnrecorded)
{
    // The first room of 128 holds 126 open elements; the 127th push grows it.
    for (int i = 0; i < 125; ++i)
        xml_open_row(nullptr, nullptr);
    // With 125 rows recorded, the next push still fits and must not ask the heap for anything,
    // hence the empty diagnostics. The push after it needs room, fails, prints the message twice
    // and leaves the depth at 126.
    mem_heap_request = no_memory;
    EXPECT_EQ(stderr_of([] { xml_open_row(nullptr, nullptr); }), "");
    EXPECT_EQ(xml_stack_depth(), 126u);
    const std::string errors = stderr_of([] { xml_open_row(nullptr, nullptr); });
    // Put back before the cell is opened, which needs the growth that has just failed. That the
    // cell is recorded on top shows the stack stays usable after a failure.
    mem_heap_request = saved_request;
    EXPECT_EQ(errors, "xml_level1: Not enought memory.\nxml_level1: Not enought memory.\n");
    EXPECT_EQ(xml_stack_depth(), 126u);
    xml_open_cell(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(xml_stack_depth(), 127u);
    EXPECT_EQ(xml_stack_top(), XML_CELL);
    std::string expected = "</CELL>\n";
    for (int i = 0; i < 126; ++i)
        expected += "</ROW>\n";
    // No XROD was opened here, so asking for one closes the lot: the cell first, then the 126
    // recorded rows. The row that failed to register has no closing tag.
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_XROD); }), expected);
}

// Every work buffer that cannot grow ends the process after the memory
// message, the target buffer included.
TEST_F(XmlWriter, BuffersThatCannotGrowReportAndAbort)
{
    // Long enough that each buffer taking it has to ask the heap for more room, so the replaced
    // request is actually reached.
    const std::string long_text(5000, 'a');
    const std::function<void()> growing[] = {
        [&] { xml_set_target(long_text.c_str()); },
        [&] { xml_set_target_prefix(long_text.c_str()); },
        [&] { xml_make_target(long_text.c_str()); },
        [&] { xml_escape(long_text.c_str()); },
        [&] { xml_write_text(stderr, nullptr, long_text.c_str()); },
        [] { xml_init_stack(); },
    };
    // EXPECT_DEATH runs its block in a child process, so the failing heap does not stay installed
    // in this one. The pattern is anchored at both ends: the message must stand alone on stderr,
    // which also shows that the case writing its text to stderr let none of it out before the
    // abort.
    for (const auto &grow : growing)
        EXPECT_DEATH(
            {
                mem_heap_request = no_memory;
                grow();
            },
            "^xml_level1: Not enought memory\\.\n$");
}

// A split report file writes its elements above the main report's open
// ones; closing it down to its XROD gives the main report back untouched.
TEST_F(XmlWriter, SplitFileElementsCloseWithoutTouchingTheMainReport)
{
    // Starting at -1 with the level unfrozen, the root node raises it to 0, the value the main
    // report must get back later.
    xml_set_level(-1);
    xml_freeze_level(false);
    const std::string main_head = written([](std::FILE *s) {
        xml_open_xrod(s);
        xml_open_apidoc(s);
        xml_open_document(s, "r", nullptr, nullptr);
        xml_open_node(s, "root", "Global Report", nullptr, nullptr, nullptr);
        xml_open_section(s, nullptr, true);
    });
    EXPECT_EQ(main_head,
              "<XROD><APIDOC><DOCUMENT TITLE=\"r\" TAG=\"rx1\"><XROD:NODE name=\"root\" "
              "type=\"Global Report\"><SECTION TAG=\"SECTIONx2\">");
    // The split document brings its own tag and so uses no number, and its section takes 3,
    // straight after the main report's 1 and 2. Its node raises the level from 0 to 1, and closing
    // lowers it again.
    const std::string split = written([](std::FILE *s) {
        xml_open_xrod(s);
        xml_open_apidoc(s);
        xml_open_document(s, "t", nullptr, "report_push_0");
        xml_open_section(s, nullptr, true);
        xml_open_node(s, "test", "Tests", "ok", nullptr, nullptr);
        xml_close_until(s, XML_XROD);
    });
    EXPECT_EQ(split,
              "<XROD><APIDOC><DOCUMENT TITLE=\"t\" TAG=\"report_push_0\"><SECTION "
              "TAG=\"SECTIONx3\"><XROD:NODE name=\"test\" type=\"Tests\" state=\"ok\">"
              "</XROD:NODE>\n</SECTION>\n</DOCUMENT>\n</APIDOC>\n</XROD>\n");
    // XROD, APIDOC, DOCUMENT, XROD:NODE and SECTION of the main report are still open. Level 0 is
    // as before the split file, but the counter keeps its advance to 4, so targets do not repeat
    // between the files.
    EXPECT_EQ(xml_stack_depth(), 5u);
    EXPECT_EQ(xml_level(), 0);
    EXPECT_EQ(xml_target_counter(), 4);
    EXPECT_EQ(written([](std::FILE *s) { xml_close_until(s, XML_XROD); }),
              "</SECTION>\n</XROD:NODE>\n</DOCUMENT>\n</APIDOC>\n</XROD>\n");
}

// ---------------------------------------------------------------------------
// Title level

TEST_F(XmlWriter, UnfrozenNodesMoveTheLevel)
{
    EXPECT_EQ(xml_level(), 0);
    EXPECT_STREQ(xml_level_text(), "0");
    xml_open_node(nullptr, "frozen", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(xml_level(), 0);
    // From here on nodes count. The node opened before did not raise the level, and the stack
    // keeps no record of that.
    xml_freeze_level(false);
    for (int i = 0; i < 3; ++i)
        xml_open_node(nullptr, "n", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(xml_level(), 3);
    EXPECT_STREQ(xml_level_text(), "3");
    xml_close_until(nullptr, XML_XROD_NODE);
    EXPECT_EQ(xml_level(), 2);
    xml_stack_push_node(nullptr, XML_ROW);
    // Three nodes and the row are open at level 2. Closing the three nodes takes off 3 and ends at
    // -1, so the frozen setting should not change between opening and closing a node if the level
    // is to balance.
    xml_close_until(nullptr, XML_XROD); // not on the stack: closes all four
    EXPECT_EQ(xml_level(), -1);         // the frozen-time node is lowered too
    EXPECT_STREQ(xml_level_text(), "-1");
}

TEST_F(XmlWriter, LevelOperationsKeepTheTextInStep)
{
    // The number and its decimal text are kept together, so each way of changing the level is
    // followed by a look at the text: set, up, down and reset, with a negative and a nine-digit
    // value among them.
    xml_set_level(-1);
    EXPECT_STREQ(xml_level_text(), "-1");
    xml_level_up();
    xml_level_up();
    EXPECT_EQ(xml_level(), 1);
    EXPECT_STREQ(xml_level_text(), "1");
    xml_level_down();
    EXPECT_STREQ(xml_level_text(), "0");
    xml_set_level(123456789);
    EXPECT_STREQ(xml_level_text(), "123456789");
    xml_init_stack();
    EXPECT_STREQ(xml_level_text(), "0");
}

// ---------------------------------------------------------------------------
// Targets

TEST_F(XmlWriter, TargetsFollowPresetsAndTheCounter)
{
    const std::string out = written([](std::FILE *s) {
        xml_open_section(s, nullptr, true);
        xml_open_section(s, nullptr, true);
        xml_set_target_prefix("Servicepush");
        xml_write_title(s, 1, true, {{ITEM_TEXT, "a"}});
        // An exact preset shows no number but still uses one up: this title takes 4 unseen, so the
        // next generated target ends in "x5".
        xml_set_target("Test12");
        xml_write_title(s, 1, true, {{ITEM_TEXT, "b"}});
        xml_set_target("Replaced");
        // A later preset replaces the one waiting, including its exactness, so "Replaced" is never
        // written. The ampersand is stored as given and escaped only when the tag is written.
        xml_set_target_prefix("P&Q");
        xml_open_title(s, "1", nullptr, true);
        // A title that is not numbered takes no number, so the section after it gets 6 and the
        // counter ends at 7.
        xml_open_title(s, "1", nullptr, false);
        xml_open_section(s, nullptr, true);
    });
    EXPECT_EQ(out,
              "<SECTION TAG=\"SECTIONx1\"><SECTION TAG=\"SECTIONx2\">"
              "<TITLE LEVEL=\"0\" TAG=\"Servicepushx3\"><TEXT>a</TEXT>\n</TITLE>\n"
              "<TITLE LEVEL=\"0\" TAG=\"Test12\"><TEXT>b</TEXT>\n</TITLE>\n"
              "<TITLE LEVEL=\"1\" TAG=\"P&amp;Qx5\"><TITLE LEVEL=\"1\">"
              "<SECTION TAG=\"SECTIONx6\">");
    EXPECT_EQ(xml_target_counter(), 7);
}

TEST_F(XmlWriter, DocumentWithItsOwnTagKeepsThePresetAndTheCounter)
{
    // A document with its own tag asks for no target, so this prefix waits past it and is taken by
    // the section as "Px1". The second document has an empty tag and takes the exact preset; two
    // generated targets leave the counter at 3.
    xml_set_target_prefix("P");
    const std::string out = written([](std::FILE *s) {
        xml_open_document(s, "d", nullptr, "own");
        xml_open_section(s, nullptr, true);
        xml_set_target("Exact");
        xml_open_document(s, "d", nullptr, "");
    });
    EXPECT_EQ(out,
              "<DOCUMENT TITLE=\"d\" TAG=\"own\"><SECTION TAG=\"Px1\">"
              "<DOCUMENT TITLE=\"d\" TAG=\"Exact\">");
    EXPECT_EQ(xml_target_counter(), 3);
}

TEST_F(XmlWriter, MakeTargetGivesPlainTextAndLeavesTheCounter)
{
    // The result is raw text with the ampersand unescaped; escaping is left to the operation that
    // writes it. The counter stays at 1 throughout, which is why the null base also gives "x1".
    EXPECT_STREQ(xml_make_target("a&b"), "a&bx1");
    xml_set_target("x<y");
    EXPECT_STREQ(xml_make_target("ignored"), "x<y");
    EXPECT_STREQ(xml_make_target(nullptr), "x1");
    EXPECT_EQ(xml_target_counter(), 1);
}

// A target's own text given back as a preset, a base or a title is read
// before the target buffer is overwritten.
TEST_F(XmlWriter, TargetTextsFedBackIntoTargets)
{
    // The counter stays at 1 because nothing is written: "a" gives "ax1", which as a prefix gives
    // "ax1x1". In the document case "Tx1" must serve as the title and as the base of the tag,
    // although building the tag reuses the buffer it sits in.
    xml_set_target_prefix(xml_make_target("a"));
    EXPECT_STREQ(xml_make_target("ignored"), "ax1x1");
    EXPECT_STREQ(xml_make_target(xml_make_target("b")), "bx1x1");
    EXPECT_EQ(
        written([](std::FILE *s) { xml_open_document(s, xml_make_target("T"), nullptr, nullptr); }),
        "<DOCUMENT TITLE=\"Tx1\" TAG=\"Tx1x1\">");
}

TEST_F(XmlWriter, TargetCounterGoesPastFiveDigits)
{
    for (int i = 0; i < 100000; ++i) {
        xml_open_section(nullptr, nullptr, true);
        // Closed in each round so that the stack stays at one element and only the counter grows.
        // After 100000 targets the next number has six digits.
        xml_close_until(nullptr, XML_SECTION);
    }
    EXPECT_EQ(written([](std::FILE *s) { xml_open_section(s, nullptr, true); }),
              "<SECTION TAG=\"SECTIONx100001\">");
}

TEST_F(XmlWriter, BuildTarget)
{
    // Copies the result into a string and then releases it, so the checks below leak nothing. A
    // null result is turned into "(null)" to make it comparable.
    auto built = [](const char *name, int line) {
        char *target = xml_build_target(name, line);
        std::string text = target ? target : "(null)";
        mem_free(target);
        return text;
    };
    EXPECT_EQ(built("f.c", 12), "f.c line 12");
    EXPECT_EQ(built("", -4), " line -4");
    EXPECT_EQ(built("a b.c", 2147483647), "a b.c line 2147483647");
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value
    // cannot be spelled as one negated int literal.
    EXPECT_EQ(built("x", -2147483647 - 1), "x line -2147483648");
    EXPECT_EQ(built(nullptr, 3), "(null)");
    EXPECT_EQ(built("f.c", 0), "(null)");
    mem_heap_request = no_memory;
    std::string result;
    const std::string errors = stderr_of([&] { result = built("f.c", 1); });
    // The outcome is held in result and errors, so the working heap is back before they are
    // compared.
    mem_heap_request = saved_request;
    EXPECT_EQ(result, "(null)");
    EXPECT_EQ(errors, "xml_level1: Not enought memory.\n");
}

// ---------------------------------------------------------------------------
// Null stream

TEST_F(XmlWriter, NullStreamWritesNothingButMovesStackAndCounters)
{
    // Goes through the writing operations in one sequence and can be given either kind of stream.
    // It resets the writer itself, so both runs start alike although the second follows the first.
    auto run = [](std::FILE *s) {
        xml_init_stack();
        xml_freeze_level(false);
        xml_write_prolog(s);
        xml_write_comment(s, "c");
        xml_open_xrod(s);
        xml_open_apidoc(s);
        xml_open_document(s, "d", nullptr, nullptr);
        xml_open_node(s, "n", nullptr, nullptr, nullptr, nullptr);
        xml_open_section(s, nullptr, true);
        xml_write_title(s, 1, true, {{ITEM_TEXT, "t"}});
        xml_open_table(s, nullptr, nullptr, nullptr);
        xml_write_row(s, 1, {{ITEM_NODE, "r"}, {ITEM_TEXT, "x"}});
        xml_write_link_row(s, 1, {{ITEM_LINK, "l"}, {ITEM_TEXT, "x"}});
        xml_open_row(s, nullptr);
        xml_open_cell(s, nullptr, nullptr, nullptr);
        xml_open_link(s, "t", nullptr);
        xml_write_texts(s, 1, {{ITEM_TEXT, "x"}});
        xml_write_cell_text(s, nullptr, nullptr, nullptr, "x");
        xml_write_text(s, nullptr, "x");
        xml_write_image(s, "i", nullptr);
        xml_write_page_break(s);
        xml_write_escaped(s, "x");
    };
    run(nullptr);
    const unsigned depth = xml_stack_depth();
    const int level = xml_level();
    const long long counter = xml_target_counter();
    // The nine are XROD, APIDOC, DOCUMENT, XROD:NODE, SECTION, TABLE, ROW, CELL and LINK. The
    // level is 1 since the node inside xml_write_row closes again, and document, section and title
    // have each taken a number, leaving 4.
    EXPECT_EQ(depth, 9u);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(counter, 4);
    xml_close_until(nullptr, XML_XROD);
    EXPECT_EQ(xml_stack_depth(), 0u);
    EXPECT_EQ(xml_level(), 0);
    const std::string out = written(run);
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(xml_stack_depth(), depth);
    EXPECT_EQ(xml_level(), level);
    EXPECT_EQ(xml_target_counter(), counter);
}

// ---------------------------------------------------------------------------
// Diagnostics

struct ErrorCase {
    // Values without a message of their own are allowed here: 3 and -1 stand just outside the
    // known codes on either side and expect the fallback text.
    int code;
    std::string message;
};

// One diagnostic per test, captured from stderr.
class Diagnostics : public XmlWriter, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Diagnostics, WritesTheMessageOfTheCode)
{
    // Checks that the hook points to xml_error by default, then calls through the hook as a user
    // of it would. The last argument does not appear in the expected messages.
    EXPECT_EQ(xml_error_hook, &xml_error);
    EXPECT_EQ(stderr_of([] { xml_error_hook(GetParam().code, "out.xrd", "xml_reload"); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Diagnostics,
    ::testing::Values(ErrorCase{XML_ERROR_MEMORY, "xml_level1: Not enought memory.\n"},
                      ErrorCase{XML_ERROR_WRITE,
                                "xml_level1: Unable to write to file \"out.xrd\".\n"},
                      ErrorCase{XML_ERROR_OPEN, "xml_level1: Unable to open file \"out.xrd\".\n"},
                      ErrorCase{3, "xml_level1: Unknown error.\n"},
                      ErrorCase{-1, "xml_level1: Unknown error.\n"}));

TEST_F(XmlWriter, DiagnosticsAreTranslated)
{
    QTranslator translator;
    // Stops the test before the translator is installed if the file cannot be loaded; the checks
    // after it would otherwise only compare untranslated text.
    ASSERT_TRUE(translator.load(QStringLiteral(TALLYREP_STAGE_DIR "/lib/locale/tallyrep_fr.qm")));
    QCoreApplication::installTranslator(&translator);
    const std::string memory = stderr_of([] { xml_error(0, "xml_level1", "xml_reload"); });
    const std::string open = stderr_of([] { xml_error(2, "a.xrd", "xml_reload"); });
    // Removed as soon as both messages are held in strings, so the tests that follow see
    // untranslated diagnostics again.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(memory, "xml_level1 : M\xC3\xA9moire insuffisante.\n");
    EXPECT_EQ(open, "xml_level1 : Impossible d'ouvrir le fichier \"a.xrd\".\n");
}

// ---------------------------------------------------------------------------
// Any bytes give a well-formed document

std::string random_bytes(std::mt19937 &random)
{
    // Bytes where conversion takes decisions: markup characters, dashes, control characters, and
    // lead and continuation bytes of UTF-8. Purely random bytes would rarely form such neighbours.
    // The size is used less 1 so that the literal's terminating NUL is not drawn.
    static const char interesting[] =
        "<>&\"'--\t\n\r\x01\x1f\x7f\x80\xbf\xc0\xc3\xe2\xed\xef\xf0\xf4\xff ";
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 24)(random);
    for (int i = 0; i < length; ++i) {
        // Half of the bytes on average come from the list, the rest from 1 to 255. Zero is left
        // out because the texts are passed as C strings and would end there.
        if (random() % 2)
            text.push_back(interesting[random() % (sizeof interesting - 1)]);
        else
            text.push_back(static_cast<char>(1 + random() % 255));
    }
    return text;
}

TEST_F(XmlWriter, AnyBytesGiveAWellFormedDocument)
{
    // The seed is fixed so that a failing round comes back on the next run and can be examined.
    std::mt19937 random(20261222);
    static const char *const styles[] = {nullptr, "", "Array", "Title1", "Array Failed"};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> t;
        for (int i = 0; i < 16; ++i)
            t.push_back(random_bytes(random));
        // Hands out pointers into t, which is not changed again in this round, so they stay valid
        // for the whole document. Sixteen texts cover the indexes 0 to 15 used below.
        auto c = [&](int i) { return t[i].c_str(); };
        const char *style = styles[random() % 5];
        // Counts TEXT elements only. The cells of xml_write_row and xml_write_cell_text are
        // CELL_TEXT and do not add to it.
        const int texts_written = 4; // title, link row, text, texts
        const std::string document = written([&](std::FILE *s) {
            // Needed in each round, because the level, its frozen state and the counter would
            // otherwise carry over from the round before.
            xml_init_stack();
            xml_freeze_level(random() % 2);
            xml_write_prolog(s);
            xml_open_xrod(s);
            xml_open_apidoc(s);
            xml_open_document(s, c(0), style, random() % 2 ? c(1) : nullptr);
            xml_write_comment(s, c(2));
            xml_set_target_prefix(c(3));
            xml_open_section(s, style, true);
            xml_open_node(s, c(4), "Tests", "ok", "1", "method.xpm");
            xml_set_target(c(5));
            xml_write_title(s, 1, true,
                            {{ITEM_LEVEL, xml_level_text()},
                             {ITEM_STYLE, style},
                             {ITEM_LINK, c(6)},
                             {ITEM_IMAGE, c(7)},
                             {ITEM_TEXT, c(8)}});
            xml_open_table(s, "1", nullptr, style);
            xml_write_row(s, 2,
                          {{ITEM_NODE, c(9)},
                           {ITEM_TYPE, "Vars"},
                           {ITEM_STYLE, style},
                           {ITEM_COLSPAN_NUM, 2},
                           {ITEM_TEXT, c(10)},
                           {ITEM_TEXT, c(11)}});
            xml_write_link_row(s, 1,
                               {{ITEM_LINK, c(12)}, {ITEM_POPUP, nullptr}, {ITEM_TEXT, c(13)}});
            xml_open_row(s, style);
            xml_open_cell(s, nullptr, nullptr, style);
            xml_open_link(s, c(14), "Link");
            xml_write_image(s, c(15), style);
            xml_write_text(s, style, c(8));
            // Closes the link, cell and row opened by hand and leaves the table open, so the
            // elements after it land directly in the table. Only well-formedness is under test
            // here, not whether the vocabulary allows that nesting.
            xml_close_until(s, XML_ROW);
            xml_write_cell_text(s, nullptr, nullptr, style, c(10));
            xml_write_texts(s, 1, {{ITEM_TEXT, c(11)}});
            xml_write_page_break(s);
            xml_close_until(s, XML_XROD);
        });
        QXmlStreamReader reader(QByteArray::fromStdString(document));
        // XROD:NODE uses a prefix that no xmlns attribute declares. A reader with namespace
        // processing on would reject it, although the document is well-formed XML.
        reader.setNamespaceProcessing(false);
        int texts_read = 0;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                reader.name() == QLatin1String("TEXT"))
                ++texts_read;
        // The reading loop also ends on an error, so this has to be asked afterwards. The element
        // count below then catches a document that parses but has lost or gained a TEXT.
        ASSERT_FALSE(reader.hasError())
            << reader.errorString().toStdString() << " at line " << reader.lineNumber() << " in\n"
            << document;
        EXPECT_EQ(texts_read, texts_written);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Building on several threads

namespace {

// One test-like part: a node with numbered titles and a section, the last
// part leaving a target preset waiting.
void write_part(std::FILE *stream, int index, bool last)
{
    const std::string name = "part <" + std::to_string(index) + ">";
    xml_open_node(stream, name.c_str(), "Tests", "ok", nullptr, "method.xpm");
    // Set after the node is opened and taken by the first title; the section and the inner title
    // then fall back to their own bases. One part uses up three target numbers.
    xml_set_target_prefix(name.c_str());
    xml_write_title(stream, 1, true, {{ITEM_LEVEL, xml_level_text()}, {ITEM_TEXT, name}});
    xml_open_section(stream, nullptr, true);
    xml_write_title(stream, 1, true, {{ITEM_LEVEL, xml_level_text()}, {ITEM_TEXT, "inner"}});
    // Closes the section together with the node, which brings the level back to where the part
    // found it. The next part can then start from the same level.
    xml_close_until(stream, XML_XROD_NODE);
    if (last)
        xml_set_target_prefix("left waiting");
}

// What follows the parts: a title that shows the counter and the preset.
void write_after(std::FILE *stream)
{
    // Shows what the parts left behind. The opening section takes number 1 and three parts take 2
    // to 10, so this title must be tagged "left waitingx11" if counter and preset were both
    // carried over.
    xml_write_title(stream, 1, true, {{ITEM_LEVEL, xml_level_text()}, {ITEM_TEXT, "after"}});
    xml_close_until(stream, XML_XROD);
}

// Moves the writer away from its defaults: level 2, unfrozen, one number used and two elements
// open. A part built from default state would then give different level texts and tags.
void write_before(std::FILE *stream)
{
    xml_open_xrod(stream);
    xml_set_level(2);
    xml_freeze_level(false);
    xml_open_section(stream, nullptr, true);
}

} // namespace

TEST_F(XmlWriter, CapturedPartsWriteTheBytesOfPartsWrittenInPlace)
{
    const int parts = 3;
    const std::string in_place = written([&](std::FILE *s) {
        write_before(s);
        for (int i = 0; i < parts; ++i)
            write_part(s, i, i == parts - 1);
        write_after(s);
    });
    const std::string captured = written([&](std::FILE *s) {
        // Same stream function, but the run in place has already moved this thread's counter and
        // level, so the state is reset to give both runs the same start.
        xml_init_stack();
        write_before(s);
        // Taken after write_before and before the parts, as this is the state the first part has
        // to continue from on the other thread.
        const XmlCaptureStart start = xml_capture_start();
        XmlCapture capture;
        // Built on a thread of its own, with its own writer state.
        // Started as the tool starts its threads: what it made is freed.
        std::thread builder = outfile_start_thread([&] {
            xml_capture_begin(capture, start);
            for (int i = 0; i < parts; ++i) {
                write_part(s, i, i == parts - 1);
                // Ends one part after each write_part, so that the parts can be written out below
                // by the index they were built with.
                xml_capture_part_end();
            }
            xml_capture_end();
            // Releases the writer state that belongs to the builder thread; the fixture's TearDown
            // covers only the thread the test runs on.
            xml_end_module();
        });
        // The capture is filled by the builder thread, so it must have finished before its parts
        // are read here.
        builder.join();
        for (int i = 0; i < parts; ++i)
            xml_write_capture_part(s, capture, static_cast<std::size_t>(i));
        // Runs on the original thread, whose state did not take part in building. The bytes can
        // match only if writing the parts also brought over the counter and the waiting preset.
        write_after(s);
    });
    EXPECT_EQ(captured, in_place);
    // Equal outputs alone would also result if the preset were lost both ways. Looking for it in
    // the in-place text shows that the comparison really covers it.
    EXPECT_NE(in_place.find("TAG=\"left waitingx"), std::string::npos) << in_place;
}
