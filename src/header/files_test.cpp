/*
 * Checks the loading of the studio header file and the line reader under it. The fixture's load
 * writes a header into a temporary directory, points PLOM_STUDIO_HEADER_FILE at it and calls
 * studio_header_load; the tests then compare copies of the five values with what each case
 * expects. Since those values belong to the whole process, the fixture releases them before and
 * after each of its tests. The reader's own tests need no fixture.
 */
#include "header/files.h"

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Text = std::optional<std::string>;

// Null and empty must stay apart, as a key without a value gives null and a blank value an empty
// text. The copy also stays good after a release frees the original.
Text text_of(const char *text) { return text ? Text(text) : std::nullopt; }

/// The five studio values after a load.
struct StudioValues {
    Text project_name, project_file, node_name, configuration, workspace;
};

StudioValues current_values()
{
    // The order has to match the fields of StudioValues: all five have the same type, so a swap
    // would still compile.
    return {text_of(studio_project_name()), text_of(studio_project_file()),
            text_of(studio_node_name()), text_of(studio_configuration()),
            text_of(studio_workspace())};
}

void expect_values(const StudioValues &expected, const std::string &label)
{
    StudioValues got = current_values();
    EXPECT_EQ(got.project_name, expected.project_name) << label;
    EXPECT_EQ(got.project_file, expected.project_file) << label;
    EXPECT_EQ(got.node_name, expected.node_name) << label;
    EXPECT_EQ(got.configuration, expected.configuration) << label;
    EXPECT_EQ(got.workspace, expected.workspace) << label;
}

/// Sets PLOM_STUDIO_HEADER_FILE for one test and unsets it afterwards.
class StudioHeader : public ::testing::Test {
  protected:
    void SetUp() override { studio_header_release(); }
    void TearDown() override
    {
        // A load leaves its stream open; this closes it before dir is destroyed.
        studio_header_release();
        unsetenv("PLOM_STUDIO_HEADER_FILE");
    }
    int load(const std::string &contents)
    {
        write_file(dir.file("studio.hdr"), contents);
        setenv("PLOM_STUDIO_HEADER_FILE", dir.file("studio.hdr").c_str(), 1);
        return studio_header_load();
    }
    TempDir dir;
};

const std::nullopt_t none = std::nullopt;

TEST_F(StudioHeader, ValuesTakenFromTheFirstLineOfEachKey)
{
    struct Case {
        const char *label;
        std::string contents;
        StudioValues expected;
    };
    // One piece of a line holds 2046 characters, so a key placed after these starts the second
    // piece.
    const std::string long_piece(2046, 'x');
    // work//calc/ joined with /Calc.prj has two double slashes, each reduced to one. A path line
    // read before the name has no name to join and still uses up its key. In = 'Calc' the blank
    // hides the opening quote from the quote removal, so only the closing one goes. $NAME wins
    // over $CONFIGURATION on one line by key order, not by place.
    const std::vector<Case> cases = {
        {"all five keys, quoted, with comments",
         "$PROJECT_NAME='Calc';\n$PROJECT_PATH=work//calc/\n$NAME=node1 ; comment\n"
         "$CONFIGURATION = Debug\n$WORKSPACE_NAME=ws\r\n",
         {"Calc", "work/calc/Calc.prj", "node1", "Debug", "ws"}},
        {"path before name gives no project file",
         "$PROJECT_PATH=work//calc/\n$PROJECT_NAME='Calc';\n",
         {"Calc", none, none, none, none}},
        {"quote dropped before the blanks",
         "$PROJECT_NAME = 'Calc'\n",
         {"'Calc", none, none, none, none}},
        {"mixed separator runs keep their first character",
         "$PROJECT_NAME=Calc\n$PROJECT_PATH=C:\\\\work\\/calc//\\\n",
         {"Calc", "C:\\work\\calc/Calc.prj", none, none, none}},
        {"one line holding two keys sets the first in key order",
         "$CONFIGURATION $NAME=both\n",
         {none, none, "both", none, none}},
        {"a later line of a found key is ignored",
         "$PROJECT_NAME=Calc\n$PROJECT_NAME=Other\n$NAME=n1\n$NAME=n2\n",
         {"Calc", none, "n1", none, none}},
        {"a key line without a value still counts as found",
         "$NAME\n$NAME=late\n$CONFIGURATION=\n$CONFIGURATION=late\n",
         {none, none, none, none, none}},
        {"a blank value is an empty value", "$WORKSPACE_NAME=  \n", {none, none, none, none, ""}},
        {"the first equals sign of the line counts, even before the key",
         "a=b $NAME\n",
         {none, none, "b $NAME", none, none}},
        {"tab and what follows it are dropped",
         "$CONFIGURATION=Release\tignored\n",
         {none, none, none, "Release", none}},
        {"keys are case-sensitive", "$name=x\n$Project_Name=y\n", {none, none, none, none, none}},
        {"a project path with no value gives no project file",
         "$PROJECT_NAME=Calc\n$PROJECT_PATH=\n$PROJECT_PATH=dir\n",
         {"Calc", none, none, none, none}},
        {"a key in the second piece of a long line is found",
         long_piece + "$NAME=far\n",
         {none, none, "far", none, none}},
        {"empty file", "", {none, none, none, none, none}},
    };
    for (const Case &c : cases) {
        // Opening the file is enough for a 1, so even an empty one gives it.
        EXPECT_EQ(load(c.contents), 1) << c.label;
        expect_values(c.expected, c.label);
        studio_header_release();
    }
}

TEST_F(StudioHeader, NoFileGivesZeroAndNoValues)
{
    unsetenv("PLOM_STUDIO_HEADER_FILE");
    EXPECT_EQ(studio_header_load(), 0);
    expect_values({}, "variable unset");
    setenv("PLOM_STUDIO_HEADER_FILE", dir.file("missing.hdr").c_str(), 1);
    EXPECT_EQ(studio_header_load(), 0);
    expect_values({}, "file missing");
}

TEST_F(StudioHeader, ReleaseEmptiesAndReloadReplaces)
{
    ASSERT_EQ(load("$PROJECT_NAME=First\n$NAME=n1\n"), 1);
    studio_header_release();
    expect_values({}, "after release");
    ASSERT_EQ(load("$PROJECT_NAME=First\n$NAME=n1\n"), 1);
    // A second load without release starts from an empty state.
    ASSERT_EQ(load("$CONFIGURATION=c2\n"), 1);
    // The project and node names of the load before must be gone, not left standing because the
    // new file lacks them.
    expect_values({none, none, none, "c2", none}, "second load");
}

TEST(HeaderReadLine, CutsLinesAndReturnsLongOnesInPieces)
{
    struct Case {
        const char *label;
        std::string contents;
        std::vector<std::string> lines;
    };
    // 3000 characters give pieces of 2046 and 954. A line of exactly 2046 fills the buffer, and
    // its line feed comes back alone as an empty piece. Line feed, tab and carriage return are cut
    // in turn, each at its last place, so a\tb\tc keeps its first tab.
    const std::vector<Case> cases = {
        {"3000 characters come in two pieces",
         std::string(3000, 'x') + "\n",
         {std::string(2046, 'x'), std::string(954, 'x')}},
        {"2046 characters leave the line feed for a second, empty piece",
         std::string(2046, 'y') + "\nz\n",
         {std::string(2046, 'y'), "", "z"}},
        {"tab cut", "a\tb\n", {"a"}},
        {"only the last tab cuts", "a\tb\tc\n", {"a\tb"}},
        {"carriage return and line feed", "line\r\nnext\r\n", {"line", "next"}},
        {"a carriage return inside the line cuts", "a\rb\n", {"a"}},
        {"last line without a line feed", "one\ntwo", {"one", "two"}},
        {"empty lines", "\n\n", {"", ""}},
        {"empty stream", "", {}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        write_file(dir.file("header.txt"), c.contents);
        std::FILE *stream = std::fopen(dir.file("header.txt").c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        std::vector<std::string> got;
        // Each piece is copied at once because the next read overwrites the shared buffer. An
        // empty line is an empty text, not null, so it does not end the loop.
        while (const char *line = header_read_line(stream))
            got.push_back(line);
        std::fclose(stream);
        EXPECT_EQ(got, c.lines) << c.label;
    }
}

TEST(HeaderReadLine, NoStreamGivesNoLine) { EXPECT_EQ(header_read_line(nullptr), nullptr); }

} // namespace
