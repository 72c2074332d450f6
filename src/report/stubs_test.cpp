// Stubs blocks: shown, hidden and ranged stubs, calls and parameters.

#include "report/stubs.h"

#include "messages/fatal.h"
#include "report/common.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using report_test::capture;
using report_test::FixtureTree;
using report_test::row;

/// The markup writer afresh for each test, the language reset after it.
struct StubsMarkup : report_test::LanguageMarkupTest {};

// Expected markup of the row naming a call: one cell stretched over span columns. The span is "4"
// in the five-column C table and "3" in the four-column one, so the last column stays uncovered in
// both.
std::string call_row(const char *span, const std::string &text)
{
    return std::string("<ROW STYLE=\"Array\"><CELL_TEXT COLSPAN=\"") + span + "\" ROWSPAN=\"0\">" +
           text + "</CELL_TEXT>\n</ROW>\n";
}

// Pins the complete markup of a passed stub with one call and one parameter in the five-column C
// layout.
TEST_F(StubsMarkup, StubsBlockOfWorkedExample)
{
    FixtureTree tree("sections", "stubs.rod");
    ASSERT_NE(tree.root, nullptr);
    // The flag has to be set before the block is written, since the column count follows it. The
    // assertion below ends the test early if the fixture is not a C result, because the expected
    // rows would then have one cell too many.
    xrd_language_is_c = rod_language_is_c(tree.root);
    ASSERT_TRUE(xrd_language_is_c);
    // Each opened node lies one level deeper, so starting at 3 puts the block title at level 4 and
    // the stub title at 5. Style numbers are one higher again: "Title5" and "Title6".
    xml_set_level(3);
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_stub_node(s, tree.element(0)); }),
              "<XROD:NODE name=\"Stubs\" type=\"Stubs\" state=\"ok\" icone=\"stub_node_ok.xpm\">"
              "<TITLE LEVEL=\"4\" TAG=\"Stubsx1\" STYLE=\"Title5 Passed\"><TEXT>Stubs</TEXT>\n"
              "</TITLE>\n"
              "<XROD:NODE name=\"push_hw\" type=\"Stubs\" state=\"ok\" icone=\"stub_node_ok.xpm\">"
              "<TITLE LEVEL=\"5\" TAG=\"Stubpush_hwx2\" STYLE=\"Title6 Passed\">"
              "<TEXT>Stub push_hw</TEXT>\n</TITLE>\n"
              "<TABLE BORDER=\"1\">" +
                  row("Array Title", {"Parameter", "Status", "Expected value", "Obtained value",
                                      "Obtained value comparison"}) +
                  row("Array Passed", {"Call", "Passed", "1", "1", "1"}) +
                  call_row("4", "Call push_hw") +
                  row("Array Passed", {"v", "Passed", "5", "5", "5"}) +
                  "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n");
    // The starting level and an empty stack show that both nodes, the block's and the stub's, were
    // closed again.
    EXPECT_EQ(xml_level(), 3);
    EXPECT_EQ(xml_stack_depth(), 0u);
}

// Covers two ways to get no output: an element whose stubs are all hidden, and a null element.
TEST_F(StubsMarkup, OnlyHiddenStubsGiveNoBlock)
{
    FixtureTree tree("sections", "stubs_shown.rod");
    ASSERT_NE(tree.root, nullptr);
    // Expected value -1, no obtained value: read as "0", so hidden.
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_stub_node(s, tree.element(0)); }), "");
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_stub_node(s, nullptr); }), "");
    // The first title written takes number 1, as in the tag "Stubsx1", so a counter still at 1
    // shows that no title was numbered by either call.
    EXPECT_EQ(xml_target_counter(), 1);
}

// Expects four columns without setting xrd_language_is_c, so the flag must be false on entry; a
// value left over from another test would add the comparison column and widen the call rows.
TEST_F(StubsMarkup, HiddenRangedAndDefaultedStubsWithoutComparisonColumn)
{
    FixtureTree tree("sections", "stubs_shown.rod");
    xml_set_level(3);
    const std::vector<std::string> header = {"Parameter", "Status", "Expected value",
                                             "Obtained value"};
    // The hidden stub is left out but its failure makes the block failed;
    // the ranged stub shows "0" as its expected value; the stub without
    // values shows the "0" defaults and fails by its call's parameter, whose
    // values are shown without escape decoding.
    EXPECT_EQ(capture([&](std::FILE *s) { xrd_stub_node(s, tree.element(1)); }),
              "<XROD:NODE name=\"Stubs\" type=\"Stubs\" state=\"ko\" icone=\"stub_node_ko.xpm\">"
              "<TITLE LEVEL=\"4\" TAG=\"Stubsx1\"><IMAGE NAME=\"badreport.xpm\"/>\n"
              "<TEXT STYLE=\"Title5 Failed\">Stubs</TEXT>\n</TITLE>\n"
              "<XROD:NODE name=\"ranged\" type=\"Stubs\" state=\"ok\" icone=\"stub_node_ok.xpm\">"
              "<TITLE LEVEL=\"5\" TAG=\"Stubrangedx2\" STYLE=\"Title6 Passed\">"
              "<TEXT>Stub ranged</TEXT>\n</TITLE>\n"
              "<TABLE BORDER=\"1\">" +
                  row("Array Title", header) + row("Array Passed", {"Call", "Passed", "0", "3"}) +
                  call_row("3", "Call ranged") + "</TABLE>\n</XROD:NODE>\n" +
                  "<XROD:NODE name=\"defaults\" type=\"Stubs\" state=\"ko\" "
                  "icone=\"stub_node_ko.xpm\">"
                  "<TITLE LEVEL=\"5\" TAG=\"Stubdefaultsx3\"><IMAGE NAME=\"badreport.xpm\"/>\n"
                  "<TEXT STYLE=\"Title6 Failed\">Stub defaults</TEXT>\n</TITLE>\n"
                  "<TABLE BORDER=\"1\">" +
                  row("Array Title", header) + row("Array Failed", {"Call", "Failed", "0", "0"}) +
                  call_row("3", "Call c1") +
                  row("Array Failed", {"p\\101", "Failed", "\\101", "\\101"}) +
                  "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n");
    // A block with failed and left-out stubs must close its nodes just as a passed one does.
    EXPECT_EQ(xml_level(), 3);
    EXPECT_EQ(xml_stack_depth(), 0u);
}

// Makes the title copy in xrd_open_status_block fail and checks that the block is dropped whole:
// no partial markup, one diagnostic and no node left open.
TEST_F(StubsMarkup, ExhaustedHeapDropsTheBlock)
{
    // Loaded before the heap hook is replaced, so that only the writing of the block meets the
    // failing requests.
    FixtureTree tree("sections", "stubs.rod");
    void *(*const heap)(std::size_t) = mem_heap_request;
    mem_heap_request = [](std::size_t) -> void * { return nullptr; };
    ::testing::internal::CaptureStderr();
    const std::string block = capture([&](std::FILE *s) { xrd_stub_node(s, tree.element(0)); });
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Put back before the checks, so that they and the release of the tree run with the usual
    // hook.
    mem_heap_request = heap;
    EXPECT_EQ(block, "");
    EXPECT_EQ(diagnostics, "qlmxrd: Not enought memory.\n");
    EXPECT_EQ(xml_stack_depth(), 0u);
}

// Writes the same failed row in both layouts. The null second text must give an empty cell rather
// than shift the later ones to the left.
TEST_F(StubsMarkup, StubRowColumnsFollowTheLanguage)
{
    for (bool c_language : {false, true}) {
        xrd_language_is_c = c_language;
        const std::vector<std::string> cells =
            c_language ? std::vector<std::string>{"a", "", "c", "d", "e"}
                       : std::vector<std::string>{"a", "", "c", "d"};
        // The fifth text is passed in both rounds, so its absence from the first shows that the
        // language flag drops it and not the argument.
        EXPECT_EQ(capture([](std::FILE *s) {
                      xrd_stub_row(s, XRD_ARRAY_FAILED, "a", nullptr, "c", "d", "e");
                  }),
                  row("Array Failed", cells));
    }
}

} // namespace
