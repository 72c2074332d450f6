// What each record of a results file adds to the tree: one table of small
// record sequences per concern, each against the outline of the tree it
// must give (see rod_test_util.h for the outline's form).

#include "rod_test_util.h"

#include <gtest/gtest.h>

using rodtest::outline;
using rodtest::read_records;

namespace {

// One row of a table: the records to read and the outline they must give. The members point at
// string literals, which live for the whole run, so gtest may copy rows freely.
struct TreeCase {
    // Says which rule the row pins down. It appears in failure messages only and is not the gtest
    // name of the instance, so blanks and semicolons are fine here.
    const char *name;
    // The whole input, one record per line with the keyword first. Blanks and tabs count: several
    // rows differ only in how many follow the keyword.
    const char *records;
    // The complete expected outline, with two more blanks per level. Under a node the outline
    // groups children by kind, not by record order: a variable read after a stub is still printed
    // before it.
    const char *tree;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// TreeCase. Without it a failing row would be printed as the raw bytes of three pointers.
void PrintTo(const TreeCase &c, std::ostream *os) { *os << c.name; }

// Shared body of the parameterized tests. The ASSERT below returns from this function only, not
// from its caller, which is enough because the TEST_P bodies do nothing after the call.
void expect_tree(const TreeCase &c)
{
    // Keeps the tree alive for the checks below, since outline gets a bare pointer into it.
    const rodtest::Read read = read_records(c.records);
    // Fatal, so that outline is not called on a missing tree.
    ASSERT_TRUE(read.tree) << c.name;
    EXPECT_EQ(outline(read.tree.get()), c.tree) << c.name;
    // Dropped records must be silent as well: the row of "levels without a parent" expects a bare
    // root and still no diagnostics.
    EXPECT_TRUE(read.diagnostics.empty()) << c.name;
}

/* ---- Cursors and linking -------------------------------------------------- */

const TreeCase linking_cases[] = {
    {"levels nest and follow each other", "NS s\nNT t1\nNB e1\nNV v1\nNV v2\nNB e2\nNT t2\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\"\n"
     "      element \"e1\"\n"
     "        var \"v1\"\n"
     "        var \"v2\"\n"
     "      element \"e2\"\n"
     "    test \"t2\"\n"},
    {"a continued service keeps its earlier tests", "NS A\nNT a1\nNS B\nNT b1\nNS A\nNT a2\n",
     "root\n"
     "  service \"A\"\n"
     "    test \"a1\"\n"
     "    test \"a2\"\n"
     "  service \"B\"\n"
     "    test \"b1\"\n"},
    {"a new service after a continued one keeps the services between", "NS A\nNS B\nNS A\nNS C\n",
     "root\n"
     "  service \"A\"\n"
     "  service \"B\"\n"
     "  service \"C\"\n"},
    {"a table after a stub keeps the element's variables",
     "NS s\nNT t\nNB e\nNV v\nMN st\nBD tab x y\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"v\"\n"
     "        var \"tab\" init=x exp=y begin\n"
     "        stub \"st\"\n"},
    {"comments and TF lines of a continued service are kept",
     "NS A\nKL k1\nTF f1\nNS B\nNS A\nKL k2\nTF f2\n",
     "root\n"
     "  service \"A\"\n"
     "    text K k1\n"
     "    text K k2\n"
     "    text T f1\n"
     "    text T f2\n"
     "  service \"B\"\n"},
    {"a parameter after VI joins the current call",
     "NS s\nNT t\nNB e\nMN st\nMC c1\nMP p1\nVI\nMP p2\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        stub \"st\"\n"
     "          call \"c1\"\n"
     "            var \"p1\"\n"
     "            var \"p2\"\n"},
    {"a stub after VI follows the current stub in its element",
     "NS s\nNT t\nNB e\nMN st1\nVI\nMN st2\nMC c\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        stub \"st1\"\n"
     "        stub \"st2\"\n"
     "          call \"c\"\n"},
    {"a variable after a stub call leaves the stub for the element",
     "NS s\nNT t\nNB e\nNV a\nMN st\nMC c\nMP p\nNV b\nVA 1\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"a\"\n"
     "        var \"b\" exp=1\n"
     "        stub \"st\"\n"
     "          call \"c\"\n"
     "            var \"p\"\n"},
    {"BG and MO close every level",
     "NS s\nNT t\nBG\nNT dropped\nNB dropped\nNS u\nNT t2\nMO m\nNT dropped\n",
     "root \"m\"\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "  service \"u\"\n"
     "    test \"t2\"\n"},
    {"levels without a parent are dropped",
     "NT t\nNB e\nNV v\nEN env\nMN st\nMC c\nMP p\nBD\nFB\nVI 3\n", "root\n"},
};

// The order of services is the delicate part here. With A, B, A, C the second A makes the first
// service current again, so C has to be added after B, the end of the list; linking it behind the
// current service would lose B. In the same way a2 joins A after a1, although B was opened in
// between.
class Linking : public ::testing::TestWithParam<TreeCase> {};
// VI does not close every level. After "MC c1, MP p1, VI" the record "MP p2" still joins call c1,
// and "MN st2" after a VI lands in the element of st1. BG and MO do close all levels, so an NT
// straight after either has no service and is dropped.
TEST_P(Linking, BuildsTree) { expect_tree(GetParam()); }
// Rows are numbered by position, as in Records/Linking.BuildsTree/0. Inserting a row in the middle
// therefore shifts the numbers that a test filter would use.
INSTANTIATE_TEST_SUITE_P(Records, Linking, ::testing::ValuesIn(linking_cases));

/* ---- Implicit elements ---------------------------------------------------- */

const TreeCase implicit_cases[] = {
    {"EN without element", "NS s\nNT t\nEN env1\nNV v\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"Environment\"\n"
     "        env \"env1\"\n"
     "          var \"v\"\n"},
    {"MN without element", "NS s\nNT t\nMN st\nVA 5\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"Stub\"\n"
     "        stub \"st\" exp=5\n"},
    {"NV without element", "NS s\nNT t\nNV v\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"Exception\"\n"
     "        var \"v\"\n"},
    {"BD and FB without element", "NS s\nNT t1\nBD\nNT t2\nFB ignored\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\"\n"
     "      element \"sql table\"\n"
     "        var begin\n"
     "    test \"t2\"\n"
     "      element \"End of sql table\"\n"
     "        var \"End of sql table\" end\n"},
    {"NV after VI goes to an Exception element after the others",
     "NS s\nNT t\nNB e\nNV a\nVI 1\nNV x\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\" failed=1\n"
     "      element \"e\"\n"
     "        var \"a\"\n"
     "      element \"Exception\"\n"
     "        var \"x\"\n"},
    {"an implicit element made after VI keeps the elements before it",
     "NS s\nNT t\nNB e\nNV v\nVI 0\nBD\nNV w\nVI\nMN st\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"v\"\n"
     "      element \"sql table\"\n"
     "        var begin\n"
     "        var \"w\"\n"
     "      element \"Stub\"\n"
     "        stub \"st\"\n"},
    {"EN after VI with an environment current follows that environment",
     "NS s\nNT t\nNB e\nEN env1\nVI\nEN env2\nNV v\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        env \"env1\"\n"
     "        env \"env2\"\n"
     "          var \"v\"\n"},
};

// A record that needs an element and finds none open makes one with a fixed name: "Environment"
// for EN, "Stub" for MN, "Exception" for NV, "sql table" for BD and "End of sql table" for FB. The
// word after FB is not kept.
class ImplicitElements : public ::testing::TestWithParam<TreeCase> {};
// VI ends the current element, so a later record makes a new one behind it. In "NB e, NV v, VI 0,
// BD, NV w, VI, MN st" the BD makes "sql table" after e, w joins that element, and MN makes "Stub"
// after both. The exception is EN while an environment is current: env2 follows env1 inside e.
TEST_P(ImplicitElements, BuildsTree) { expect_tree(GetParam()); }
// The number after VI shows up as failed= on the test, as with "VI 1". In the row with "VI 0" and
// a later bare VI, the outline shows no failed= at all.
INSTANTIATE_TEST_SUITE_P(Records, ImplicitElements, ::testing::ValuesIn(implicit_cases));

/* ---- Positions and the file-name table ----------------------------------- */

const TreeCase position_cases[] = {
    {"FP7 serves one service only", "FX  1 a.c\nFP7 1 10\nNS s\nNS t\n",
     "root\n"
     "  service \"s\" @a.c:10\n"
     "  service \"t\"\n"},
    {"FP6 serves every later test", "FX  1 a.c\nNS s\nFP6 1 5\nNT t1\nNT t2\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\" @a.c:5\n"
     "    test \"t2\" @a.c:5\n"},
    {"each declaring record has its slot",
     "FX  2 b.c\nNS s\nNT t\nFP4 2 20\nNB e\nFP5 2 21\nEN env\nFP2 2 22\nNV v\nFP3 2 23\nMN st\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\" @b.c:20\n"
     "        env \"env\" @b.c:21\n"
     "          var \"v\" @b.c:22\n"
     "        stub \"st\" @b.c:23\n"},
    {"an FP naming an empty slot resets its slot",
     "FX  1 a.c\nFP5 1 7\nFP5 3 8\nNS s\nNT t\nNB e\nEN env\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        env \"env\"\n"},
    {"FP1 and FP8 change nothing", "FX  1 a.c\nFP6 1 4\nFP8 1 9\nFP1 1 9\nFP 1 9\nNS s\nNT t\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\" @a.c:4\n"},
    {"FP numbers that cannot be read reset the slot",
     "FX  1 a.c\nNS s\nFP6 1 4\nFP6 1\nNT t1\nFP6 1 4\nFP6 x 3\nNT t2\nFP6 1 4\nFP6 1 -2\nNT t3\n"
     "FP6 1 4\nFP6 -1 2\nNT t4\nFP6 1 4\nFP6 100 2\nNT t5\nFP6 1 4\nFP6\nNT t6\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\"\n"
     "    test \"t2\"\n"
     "    test \"t3\"\n"
     "    test \"t4\"\n"
     "    test \"t5\"\n"
     "    test \"t6\"\n"},
    {"DB forgets FP7", "FX  1 a.c\nFP7 1 10\nDB\nNS s\n",
     "root\n"
     "  service \"s\"\n"},
    {"an FX index must start at the fifth character",
     "FX 1 a.c\nFX  1 b.c\nFX 2 c.c\nFP6 2 3\nNS s\nNT t\nFP6 1 3\nNT u\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "    test \"u\" @b.c:3\n"},
    {"a later FX replaces its slot; an FX name may be empty or have blanks",
     "FX  1 a.c\nFX  1 b.c\nFX   4\nFX  5   my file.c\nNS s\nFP6 1 3\nNT t\nFP6 4 2\nNT u\nFP6 5 "
     "1\nNT w\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\" @b.c:3\n"
     "    test \"u\" @:2\n"
     "    test \"w\" @my file.c:1\n"},
    {"FX records without a usable index are dropped",
     "FX\nFX 1\nFX  x a.c\nFX  -1 a.c\nFX  99999999999999999999 a.c\nFP6 0 1\nNS s\nNT t\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"},
};

// Each FP digit feeds one kind of declaration: 7 services, 6 tests, 4 elements, 5 environments, 2
// variables, 3 stubs. FP7 is used up by the next NS, while FP6 stays in force: after "FP6 1 5"
// both t1 and t2 are at a.c:5.
class Positions : public ::testing::TestWithParam<TreeCase> {};
// In the row of unreadable numbers each bad FP6 comes after a good "FP6 1 4". A position that was
// merely left alone would show as @a.c:4, so its absence proves the reset. Index 100 counts as bad
// there because it is one past the 100 slots a new file starts with.
TEST_P(Positions, BuildsTree) { expect_tree(GetParam()); }
// An FX index is read from the fifth character on. "FX  1 b.c" has its 1 there, but in "FX 1 a.c"
// the fifth character is the blank after the 1, and "a.c" is no number. "FX   4" names slot 4 with
// an empty text, which gives "@:2"; that differs from an empty slot, which gives no position.
INSTANTIATE_TEST_SUITE_P(Records, Positions, ::testing::ValuesIn(position_cases));

// Checks the growth of the table together with the sharing of its names by the nodes.
TEST(FileTable, GrowsByDoublingAndPositionsShareItsTexts)
{
    // The record with index 3000000000 comes last, so the size checked below also shows that a
    // refused index leaves the table as it was.
    const rodtest::Read read =
        read_records("FX  250 far.c\nFX  1 near.c\nFP6 250 7\nNS s\nNT t\nFX  3000000000 huge.c\n");
    ASSERT_TRUE(read.tree);
    // The root node is the RodFile itself; the table is reachable only through that type.
    const RodFile *root = static_cast<const RodFile *>(read.tree.get());
    // Index 250 does not fit 100 or 200, so the size doubles twice: 100, 200, 400. Index 1 needs
    // no growth.
    EXPECT_EQ(root->file_table_size, 400);
    EXPECT_STREQ(rod_file_slot(root, 250), "far.c");
    EXPECT_STREQ(rod_file_slot(root, 1), "near.c");
    // Slot 0 is inside the table but was never named, so it reads as null and not as an empty
    // text.
    EXPECT_EQ(rod_file_slot(root, 0), nullptr);
    const RodNode *test = rod_tests(rod_services(root));
    // On two char pointers EXPECT_EQ compares addresses. EXPECT_STREQ would pass for a copy too
    // and prove nothing about sharing.
    EXPECT_EQ(rod_decl_file(test), rod_file_slot(root, 250)); // the same text, not a copy
    EXPECT_EQ(rod_decl_line(test), 7);
}

// The size starts at 100 and doubles while it is at most INT32_MAX / 2, that is 1073741823. After
// 24 doublings it is 1677721600, which may not double again, so 1677721599 is the last index that
// fits.
TEST(FileTable, FarIndexesCostNoDenseSlots)
{
    // The largest index a 32-bit table size can reach, and one beyond it.
    const rodtest::Read read = read_records(
        "FX  1677721599 far.c\nFX  1677721600 beyond.c\nFP6 1677721599 2\n"
        "NS s\nNT t\n");
    ASSERT_TRUE(read.tree);
    const RodFile *root = static_cast<const RodFile *>(read.tree.get());
    // This is the nominal size only. With 8-byte pointers a real array of that length would take
    // over 13 GB.
    EXPECT_EQ(root->file_table_size, 1677721600);
    // The far name is held in the map beside the dense array, so the array stays within its cap
    // whatever index is used.
    EXPECT_LE(root->file_slots.size(), static_cast<std::size_t>(ROD_DENSE_FILE_SLOTS));
    EXPECT_STREQ(rod_file_slot(root, 1677721599), "far.c");
    // This index equals the table size, so it is out of range. Its FX record was refused and left
    // the size unchanged.
    EXPECT_EQ(rod_file_slot(root, 1677721600), nullptr);
    // The FP6 record looked the name up by the same far index, so positions work for names outside
    // the dense array too.
    EXPECT_STREQ(rod_decl_file(rod_tests(rod_services(root))), "far.c");
}

/* ---- Notes ------------------------------------------------------------------ */

const TreeCase note_cases[] = {
    {"notes go to the innermost open level",
     "CO on root\nNS s\nCO on service\nNT t\nCO on test\nNB e\nCO on element\nNV v\nCO on "
     "variable\nRQ still variable\n",
     "root\n"
     "  text C on root\n"
     "  service \"s\"\n"
     "    text C on service\n"
     "    test \"t\"\n"
     "      text C on test\n"
     "      element \"e\"\n"
     "        text C on element\n"
     "        var \"v\"\n"
     "          text C on variable\n"
     "          text R still variable\n"},
    {"CO keeps the blanks after the first one; an empty CO has no text", "CO   indented\nCO\nRQ \n",
     "root\n"
     "  text C   indented\n"
     "  text C\n"
     "  text R\n"},
    {"notes after VI wait for the next test", "NS s\nNT t1\nVI\nCO p1\nRQ p2\nNT t2\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\"\n"
     "    test \"t2\"\n"
     "      text C p1\n"
     "      text R p2\n"},
    {"notes gathered after two VI records all wait",
     "NS s\nNT t1\nVI\nCO p1\nVI\nCO p2\nNT t2\nCO own\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t1\"\n"
     "    test \"t2\"\n"
     "      text C p1\n"
     "      text C p2\n"
     "      text C own\n"},
    {"pending notes go to the next service", "NS s\nNT t\nVI\nCO p\nNS u\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "  service \"u\"\n"
     "    text C p\n"},
    {"pending notes stay pending over a continued service", "NS s\nNT t\nVI\nCO p\nNS s\nNT t2\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "    test \"t2\"\n"
     "      text C p\n"},
    {"notes still pending at the end of the file are not kept", "NS s\nNT t\nVI\nCO lost\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"},
    {"a note after a record that forgot the last note joins the same list",
     "NS s\nNT t\nCO a\nMC\nCO b\nNB e\nCO c\nEN env\nCO d\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      text C a\n"
     "      text C b\n"
     "      element \"e\"\n"
     "        text C c\n"
     "        text C d\n"
     "        env \"env\"\n"},
    {"root notes are kept over BG", "CO a\nBG\nCO b\n",
     "root\n"
     "  text C a\n"
     "  text C b\n"},
    {"AT without a cause; AT after VI is not held back", "NS s\nNT t\nAT\nNT u\nVI\nAT   boom\n",
     "root\n"
     "  service \"s\" st=INCORRECT\n"
     "    test \"t\" st=INCORRECT test_abort=\n"
     "      text A Warning: *** TEST EXECUTION ABORTED ***\n"
     "    test \"u\" st=INCORRECT test_abort=  boom\n"
     "      text A   boom: *** TEST EXECUTION ABORTED ***\n"},
    {"AS outside a test, and outside a service", "AS early\nNS s\nAS crash\nNT t\nAS late\n",
     "root\n"
     "  text S early: *** SERVICE EXECUTION ABORTED ***\n"
     "  service \"s\" st=INCORRECT\n"
     "    text S crash: *** SERVICE EXECUTION ABORTED ***\n"
     "    test \"t\" st=INCORRECT service_abort=late\n"
     "      text S late: *** SERVICE EXECUTION ABORTED ***\n"},
    {"KL goes to the test, else the service, else the root",
     "KL k0\nNS s\nKL k1\nNT t\nKL k2\nKL   k3\n",
     "root\n"
     "  text K k0\n"
     "  service \"s\"\n"
     "    text K k1\n"
     "    test \"t\"\n"
     "      text K k2\n"
     "      text K   k3\n"},
    {"TF needs a service and drops leading blanks", "TF dropped\nNS s\nTF   f1\nNT t\nTF f2\n",
     "root\n"
     "  service \"s\"\n"
     "    text T f1\n"
     "    text T f2\n"
     "    test \"t\"\n"},
};

// Once VI has ended a test, CO and RQ no longer belong to it: they wait and become the first notes
// of the next new test or service. Going back to a known service does not take them, so p passes
// over the second "NS s" and lands in t2. With nothing new after them they are lost.
class Notes : public ::testing::TestWithParam<TreeCase> {};
// AT is never held back, even after VI: it marks both the test and its service INCORRECT. Only the
// first blank after the keyword is a separator, so "AT   boom" keeps two blanks in its cause, and
// a bare AT gives an empty cause with the text "Warning". AS outside a service leaves a text on
// the root.
TEST_P(Notes, BuildsTree) { expect_tree(GetParam()); }
// The MC in "CO a, MC, CO b" has no stub to belong to, yet b must still follow a. A note added
// after such a record has to find the end of the existing list and not start a new one.
INSTANTIATE_TEST_SUITE_P(Records, Notes, ::testing::ValuesIn(note_cases));

/* ---- Value records ------------------------------------------------------------ */

const TreeCase value_cases[] = {
    {"variable values, replacing",
     "NS s\nNT t\nNB e\nNV v\nIN 9\nIN 1\nVA 2\nV1   3\nV2 4\nRV CORRECT\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"v\" init=1 exp=2 obt=3 cmp=4 st=CORRECT\n"},
    {"stub values go to the stub until a call, then to its last parameter",
     "NS s\nNT t\nNB e\nMN st\nVA 5\nV1 6\nV2 7\nRV INCORRECT\nMC c\nVA dropped\nMP p\nVA 8\nRV "
     "CORRECT\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        stub \"st\" exp=5 obt=6 cmp=7 st=INCORRECT\n"
     "          call \"c\"\n"
     "            var \"p\" exp=8 st=CORRECT\n"},
    {"RT and RS fill an empty status only; AT and AS replace it",
     "NS s\nRS CORRECT\nRS INCORRECT\nNT t1\nRT CORRECT\nRT INCORRECT\nNT t2\nAT x\nRT CORRECT\nNT "
     "t3\n"
     "RT CORRECT\nAS y\n",
     "root\n"
     "  service \"s\" st=INCORRECT\n"
     "    test \"t1\" st=CORRECT\n"
     "    test \"t2\" st=INCORRECT test_abort=x\n"
     "      text A x: *** TEST EXECUTION ABORTED ***\n"
     "    test \"t3\" st=INCORRECT service_abort=y\n"
     "      text S y: *** SERVICE EXECUTION ABORTED ***\n"},
    {"test and service fields",
     "NS s\nTS unit\nTE 1\nTV 2\nTC 3\nTI 4\nLI a\nLI\nLI b c\nNT t\nFT fam\nDT 0.5\nEI 7\nIC "
     "8\nVI 2\nVI 3\n",
     "root\n"
     "  service \"s\" type=unit te=1 tv=2 tc=3 ti=4 li=a, b c\n"
     "    test \"t\" family=fam time=0.5 failed=3 ei=7 ic=8\n"},
    {"LI of a continued service joins its earlier text", "NS A\nLI a\nNS B\nLI x\nNS A\nLI b\n",
     "root\n"
     "  service \"A\" li=a, b\n"
     "  service \"B\" li=x\n"},
    {"root fields; TE TV TC TI go to the root outside a service",
     "MO first\nVM vm\nTG tg\nSO so\nVS vs\nPT script\nVP vp\nVO gcc 12\nCI ci\nDP today\nDE "
     "now\nCP cp\nOP op\n"
     "FO C\nTE 1\nTV 2\nTC 3\nTI 4\nMO   calc\nDI anything\n",
     "root \"calc\" vm=vm tg=tg so=so vs=vs pt=script vp=vp vo=gcc 12 ci=ci dp=today de=now cp=cp "
     "op=op"
     " fo=C te=1 tv=2 tc=3 ti=4\n"},
    {"value records without a target are dropped",
     "IN 1\nVA 2\nV1 3\nV2 4\nRV I\nRT I\nRS I\nFT f\nDT d\nEI 1\nIC 1\nTS t\nLI l\nNI n\nFA f\nNS "
     "s\nIN 1\nFT f\n"
     "NT t\nIN 1\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"},
    {"KRVCOV_ names are coverage results",
     "NS s\nNT t\nNB e\nNV KRVCOV_branch\nNV KRVCOV_\nNV KRVCOVX\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"Coverage branch\" coverage\n"
     "        var \"Coverage \" coverage\n"
     "        var \"KRVCOVX\"\n"},
    {"BD takes three words; missing words are empty",
     "NS s\nNT t\nNB e\nBD a b c d\nBD\ta\tb\nBD \nFB\n",
     "root\n"
     "  service \"s\"\n"
     "    test \"t\"\n"
     "      element \"e\"\n"
     "        var \"a\" init=b exp=c begin\n"
     "        var \"a\" init=b exp= begin\n"
     "        var \"\" init= exp= begin\n"
     "        var \"End of sql table\" end\n"},
    {"includes", "NI dropped\nFI inc1\nNI f1.h\nFA /usr/inc\nNS s\nFI inc2\nNI f2.h\nNI f3.h\n",
     "root\n"
     "  include \"inc1\" file=f1.h loc=/usr/inc\n"
     "  include \"inc2\" file=f3.h\n"
     "  service \"s\"\n"},
};

// Statuses follow two rules. RT and RS only fill an empty status, so "RT CORRECT, RT INCORRECT"
// stays CORRECT. AT and AS overwrite: t3 is CORRECT until "AS y" makes it INCORRECT, and the
// service, first CORRECT by RS, has already lost that to "AT x" in t2.
class Values : public ::testing::TestWithParam<TreeCase> {};
// Values go to the innermost target. After "MN st" they fill the stub; after "MC c" the stub is
// closed to them, so "VA dropped" vanishes and exp=5 stays; after "MP p" they fill the parameter.
// Most value records replace, but LI collects: "a", an empty one and "b c" give "a, b c", with no
// separator for the empty one.
TEST_P(Values, BuildsTree) { expect_tree(GetParam()); }
// A bare BD and "BD " with a blank differ: the first gives a variable without name or values, the
// second gives empty texts for all three. A fourth word is ignored. The prefix KRVCOV_ becomes
// "Coverage " even with nothing after it, while KRVCOVX lacks the underscore and stays an ordinary
// name.
INSTANTIATE_TEST_SUITE_P(Records, Values, ::testing::ValuesIn(value_cases));

/* ---- Services of the same name -------------------------------------------- */

TEST(DuplicateServices, FP7MakesASecondServiceWithAWarning)
{
    const rodtest::Read read =
        read_records("FX  1 a.c\nFP7 1 10\nNS s\nNT a\nFP7 1 40\nNS s\nNT b\nNS s\nNT c\n");
    ASSERT_TRUE(read.tree);
    // Both line numbers come from the FP7 records, 40 and 10, not from the place of the NS records
    // in the input.
    EXPECT_EQ(
        read.err,
        "Tolvex-W-DUPSRVNAM: Duplicate service name s: line 40. first declaration at line 10.\n");
    // Without FP7 the first service of that name (in list order) goes on.
    EXPECT_EQ(outline(read.tree.get()),
              "root\n"
              "  service \"s\" @a.c:10\n"
              "    test \"a\"\n"
              "    test \"c\"\n"
              "  service \"s\" @a.c:40\n"
              "    test \"b\"\n");
}

// Two bare NS records must not be matched by their missing names. Each opens its own service, and
// no duplicate is reported.
TEST(DuplicateServices, ServicesWithoutNameAreNeverTheSame)
{
    const rodtest::Read read = read_records("NS\nNT a\nNS\nNT b\n");
    ASSERT_TRUE(read.tree);
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(outline(read.tree.get()),
              "root\n"
              "  service\n"
              "    test \"a\"\n"
              "  service\n"
              "    test \"b\"\n");
}

// The second round repeats every name without an FP7, so it must add tests to the 3000 services
// already there and create none.
TEST(DuplicateServices, ManyNamesEachFindTheirFirstService)
{
    std::string records;
    // The rounds are the outer loop on purpose: s0 is continued only after s2999 exists, so each
    // lookup has to reach a service other than the current one.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i)
            records += "NS s" + std::to_string(i) + "\nNT t" + std::to_string(round) + "\n";
    const rodtest::Read read = read_records(records);
    ASSERT_TRUE(read.tree);
    int services = 0;
    // The list must keep the order of first declaration. The counter doubles as the expected
    // number in the name, so a swapped or repeated service fails at once.
    for (const RodNode *service = rod_services(read.tree.get()); service;
         service = rod_next(service)) {
        EXPECT_EQ(rod_name(service), "s" + std::to_string(services));
        const RodNode *first = rod_tests(service);
        // Fatal, since the next lines go on from this second test.
        ASSERT_NE(rod_next(first), nullptr) << rod_name(service);
        EXPECT_STREQ(rod_name(first), "t0");
        EXPECT_STREQ(rod_name(rod_next(first)), "t1");
        // Exactly two tests per service: the list ends with null here.
        EXPECT_EQ(rod_next(rod_next(first)), nullptr);
        ++services;
    }
    // The loop cannot notice services missing from the end of the list; the count does.
    EXPECT_EQ(services, 3000);
}

/* ---- The worked example ------------------------------------------------------ */

TEST(WorkedExample, GivesTheWholeTree)
{
    // The macro has to be a string literal, as it is joined to the next literal by the compiler.
    const std::string path = TALLYREP_FIXTURES "/rod/worked_example.rod";
    const rodtest::Read read = rodtest::read_path(path);
    ASSERT_TRUE(read.tree);
    const RodNode *root = read.tree.get();
    EXPECT_TRUE(read.diagnostics.empty());
    EXPECT_EQ(read.err, "");
    // The outline shows failed=0 for test_add and nothing for test_div: a count of zero is kept
    // apart from no count.
    EXPECT_EQ(outline(root),
              "root \"calc\"\n"
              "  service \"compute\" @calc.tst:10 st=INCORRECT\n"
              "    test \"test_add\" @calc.tst:12 st=CORRECT failed=0\n"
              "      element \"block1\"\n"
              "        var \"result\" init=0 exp=3 obt=3 st=CORRECT\n"
              "    test \"test_div\" @calc.tst:30 st=INCORRECT test_abort=divide by zero\n"
              "      text C second test follows\n"
              "      text A divide by zero: *** TEST EXECUTION ABORTED ***\n");
    // The root holds its own copy of the path, so the text is compared and not the pointer.
    EXPECT_STREQ(rod_file_name(root), path.c_str());
    EXPECT_STREQ(rod_name(root), "calc");
    EXPECT_STREQ(rod_file_slot(static_cast<const RodFile *>(root), 1), "calc.tst");
    const RodNode *service = rod_services(root);
    const RodNode *test_add = rod_tests(service);
    const RodNode *test_div = rod_next(test_add);
    // In these checks 1 stands for CORRECT and 0 for INCORRECT. The outline has no st= for the
    // root, but rod_status answers 0 for it as well.
    EXPECT_EQ(rod_status(test_add), 1);
    EXPECT_EQ(rod_status(test_div), 0);
    EXPECT_EQ(rod_status(service), 0);
    EXPECT_EQ(rod_status(root), 0);
    EXPECT_EQ(rod_test_failed_variables(test_add), 0);
    EXPECT_STREQ(rod_test_abort_cause(test_div), "divide by zero");
    // Notes of different letters share one list in the order of reading, so the comment comes
    // before the abort text.
    EXPECT_EQ(rod_text_letter(rod_notes(test_div)), 'C');
    EXPECT_EQ(rod_text_letter(rod_next(rod_notes(test_div))), 'A');
    // An aborted test counts as failed, so the two tests split into one passed and one failed.
    EXPECT_EQ(rod_count_tests(root), 2);
    EXPECT_EQ(rod_count_passed(root), 1);
    EXPECT_EQ(rod_count_failed(root), 1);
}

} // namespace
