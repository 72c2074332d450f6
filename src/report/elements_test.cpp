// Element and environment sections: a whole section byte for byte, the
// element's own verdict against its blocks', bare environments, implicit
// elements and the fixed order of an element's parts.

#include "report/elements.h"

#include "report/common.h"
#include "report_harness.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using report_test::Capture;
using report_test::FixtureTree;
using report_test::one_variable_table;
using report_test::start_writer;

TEST(ElementSection, WholeSectionBytes)
{
    FixtureTree tree("flow", "element_example.rod");
    ASSERT_NE(tree.root, nullptr);
    xrd_language_is_c = false;
    start_writer(2, 20);
    Capture out;
    xrd_element_node(out.stream, tree.test("t"));
    const std::string expected =
        "<XROD:NODE name=\"Element init\" type=\"Elements\" state=\"ok\" icone=\"method2.xpm\">"
        "<TITLE LEVEL=\"3\" TAG=\"Elementinitx20\" STYLE=\"Title4 Passed\">"
        "<TEXT>Element init</TEXT>\n</TITLE>\n"
        "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">"
        "<TITLE LEVEL=\"4\" TAG=\"Variablesx21\" STYLE=\"Title5 Passed\">"
        "<TEXT>Variables</TEXT>\n</TITLE>\n" +
        one_variable_table("a", "1", "2", "2") +
        "</XROD:NODE>\n"
        "<XROD:NODE name=\"Environment env1\" type=\"Environments\" state=\"ok\" "
        "icone=\"envir_ok.xpm\">"
        "<TITLE LEVEL=\"4\" TAG=\"Environmentenv1x22\" STYLE=\"Title5 Passed\">"
        "<TEXT>Environment env1</TEXT>\n</TITLE>\n" +
        one_variable_table("b", "3", "4", "4") + "</XROD:NODE>\n</XROD:NODE>\n";
    EXPECT_EQ(out.text(), expected);
    EXPECT_EQ(xml_level(), 2);
    EXPECT_EQ(xml_stack_depth(), 0u);
    xml_end_module();
}

TEST(ElementSection, VerdictsOrderAndImplicitElements)
{
    FixtureTree tree("flow", "element_cases.rod");
    ASSERT_NE(tree.root, nullptr);
    xrd_language_is_c = false;
    start_writer(2, 1);
    Capture out;
    xrd_element_node(out.stream, tree.test("t"));
    const std::string text = out.text();
    // A failed stub fails the element while its variables block passes; the
    // stubs block comes before the environment the file listed first, and
    // an environment without variables is a passed title without a table.
    const std::string parts[] = {
        "<XROD:NODE name=\"Element stubbed\" type=\"Elements\" state=\"ko\" icone=\"method2.xpm\">"
        "<TITLE LEVEL=\"3\" TAG=\"Elementstubbedx1\"><IMAGE NAME=\"badreport.xpm\"/>\n"
        "<TEXT STYLE=\"Title4 Failed\">Element stubbed</TEXT>\n</TITLE>\n"
        "<XROD:NODE name=\"Variables\" type=\"Vars\" state=\"ok\" icone=\"variable_ok.xpm\">",
        "<XROD:NODE name=\"Element envfirst\" type=\"Elements\" state=\"ok\" "
        "icone=\"method2.xpm\">",
        "type=\"Stubs\"",
        "<XROD:NODE name=\"Environment bare\" type=\"Environments\" state=\"ok\" "
        "icone=\"envir_ok.xpm\"><TITLE LEVEL=\"4\" TAG=\"Environmentbarex",
        "<TEXT>Environment bare</TEXT>\n</TITLE>\n</XROD:NODE>\n</XROD:NODE>\n",
    };
    size_t at = 0;
    for (const std::string &part : parts) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin:\n" << text;
        at = found + part.size();
    }
    EXPECT_EQ(at, text.size());
    xml_end_module();

    // An element without blocks is its title alone; the implicit element
    // made for a late variable is titled with its fixed name.
    start_writer(2, 1);
    Capture late;
    xrd_element_node(late.stream, tree.test("t_exc"));
    const std::string late_text = late.text();
    EXPECT_EQ(
        late_text.rfind("<XROD:NODE name=\"Element main\" type=\"Elements\" state=\"ok\" "
                        "icone=\"method2.xpm\"><TITLE LEVEL=\"3\" TAG=\"Elementmainx1\" "
                        "STYLE=\"Title4 Passed\"><TEXT>Element main</TEXT>\n</TITLE>\n"
                        "</XROD:NODE>\n"
                        "<XROD:NODE name=\"Element Exception\" type=\"Elements\" state=\"ok\" "
                        "icone=\"method2.xpm\"><TITLE LEVEL=\"3\" TAG=\"ElementExceptionx2\" "
                        "STYLE=\"Title4 Passed\"><TEXT>Element Exception</TEXT>\n</TITLE>\n",
                        0),
        0u)
        << late_text;
    xml_end_module();
}

TEST(ElementSection, FailedEnvironment)
{
    // A failed variable of an environment fails the environment (its own
    // icon and a failed title) and the element around it.
    FixtureTree tree("flow", "element_cases.rod");
    ASSERT_NE(tree.root, nullptr);
    xrd_language_is_c = false;
    start_writer(2, 1);
    Capture out;
    xrd_element_node(out.stream, tree.test("t_env"));
    const std::string text = out.text();
    EXPECT_EQ(text.rfind("<XROD:NODE name=\"Element holder\" type=\"Elements\" state=\"ko\" "
                         "icone=\"method2.xpm\"><TITLE LEVEL=\"3\" TAG=\"Elementholderx1\">"
                         "<IMAGE NAME=\"badreport.xpm\"/>\n<TEXT STYLE=\"Title4 Failed\">"
                         "Element holder</TEXT>\n</TITLE>\n"
                         "<XROD:NODE name=\"Environment bad\" type=\"Environments\" state=\"ko\" "
                         "icone=\"envir_ko.xpm\"><TITLE LEVEL=\"4\" TAG=\"Environmentbadx2\">"
                         "<IMAGE NAME=\"badreport.xpm\"/>\n<TEXT STYLE=\"Title5 Failed\">"
                         "Environment bad</TEXT>\n</TITLE>\n<TABLE BORDER=\"1\">",
                         0),
              0u)
        << text;
    const std::string tail = "</TABLE>\n</XROD:NODE>\n</XROD:NODE>\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(xml_level(), 2);
    xml_end_module();
}

} // namespace
