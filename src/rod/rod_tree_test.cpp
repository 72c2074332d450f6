// The result tree's accessors, verdicts and counts.

#include "rod_test_util.h"

#include "rod/rod_tree.h"

#include <gtest/gtest.h>

#include <cstring>

using rodtest::read_records;

namespace {

/* ---- Verdicts and counts ---------------------------------------------------- */

struct StatusCase {
    // Printed by PrintTo when a case fails, so it states the rule the row checks.
    const char *name;
    // Input for read_records, one record a line: a two-letter code, then its text. A record
    // applies to what was opened before it, so an RV after NV is the status of that variable, and
    // an RV after MN that of the stub.
    const char *records;
    // 1 is passed, 0 failed. A missing node is asked as null, which answers 0: the row "no
    // services" therefore expects 1, 0, 0, a passing root above a service and a test that do not
    // exist.
    int file, service, test;   ///< rod_status of the root, first service, its first test
    // Summed over every service of the root; in each row passed and failed add up to tests.
    int tests, passed, failed; ///< counts of the root
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase; without it a failure would show the bytes of the struct instead of the name of the
// case.
void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

class Verdicts : public ::testing::TestWithParam<StatusCase> {};

// Asks for the verdict at three levels and for the counts of the root, since a failure must climb
// from the failed child to the file while sibling tests keep their own verdict.
TEST_P(Verdicts, FollowTheFailedChildAndTheStatusTexts)
{
    const StatusCase &c = GetParam();
    // Keeps the tree alive for the whole body: the nodes below are plain pointers into its arena.
    const rodtest::Read read = read_records(c.records);
    ASSERT_TRUE(read.tree);
    const RodNode *root = read.tree.get();
    const RodNode *service = rod_services(root);
    EXPECT_EQ(rod_status(root), c.file);
    EXPECT_EQ(rod_status(service), c.service);
    EXPECT_EQ(rod_status(rod_tests(service)), c.test);
    EXPECT_EQ(rod_count_tests(root), c.tests);
    EXPECT_EQ(rod_count_passed(root), c.passed);
    EXPECT_EQ(rod_count_failed(root), c.failed);
}

// The numbers follow the fields: file, service, first test, then tests, passed, failed. With "NT
// t, RT CORRECT, NT u, AT" they are 0, 0, 1, 2, 1, 1: u aborts and fails service and file, while
// t, the first test, still passes. In the row with RS INCORRECT the service fails by its own
// status, yet t and u count as passed; the one failure is x in the second service, hence 3, 2, 1.
const StatusCase status_cases[] = {
    {"a test with nothing in it passes", "NS s\nNT t\n", 1, 1, 1, 1, 1, 0},
    {"a status starting with * is passed and empty", "NS s\nNT t\nRT *empty\nNT u\n", 1, 1, 2, 2, 2,
     0},
    {"INCORRECT fails a test whose elements pass",
     "NS s\nNT t\nNB e\nNV v\nRV CORRECT\nRT INCORRECT\n", 0, 0, 0, 1, 0, 1},
    {"an abort fails the test and its service", "NS s\nNT t\nRT CORRECT\nNT u\nAT\n", 0, 0, 1, 2, 1,
     1},
    {"only a first 'I' marks failed", "NS s\nNT t\nRT Incomplete\nNT u\nRT incorrect\n", 0, 0, 0, 2,
     1, 1},
    {"a failed variable fails element, test, service and file",
     "NS s\nNT t\nNB e\nNV a\nRV CORRECT\nNV b\nRV INCORRECT\nNT u\n", 0, 0, 0, 2, 1, 1},
    {"a failed stub", "NS s\nNT t\nNB e\nMN st\nRV INCORRECT\n", 0, 0, 0, 1, 0, 1},
    {"a failed call parameter", "NS s\nNT t\nNB e\nMN st\nRV CORRECT\nMC c\nMP p\nRV INCORRECT\n",
     0, 0, 0, 1, 0, 1},
    {"a failed environment variable", "NS s\nNT t\nNB e\nEN env\nNV v\nRV INCORRECT\n", 0, 0, 0, 1,
     0, 1},
    {"a failed service with passing tests",
     "NS s\nRS INCORRECT\nNT t\nNT u\nNS w\nNT x\nRT INCORRECT\n", 0, 0, 1, 3, 2, 1},
    {"notes and includes never fail", "FI inc\nNS s\nNT t\nNB e\nNV v\nRV CORRECT\nCO INCORRECT\n",
     1, 1, 1, 1, 1, 0},
    {"no services", "MO m\nCO note\n", 1, 0, 0, 0, 0, 0},
};

// Each row becomes a test of its own, so a new rule needs only a new row.
INSTANTIATE_TEST_SUITE_P(Tree, Verdicts, ::testing::ValuesIn(status_cases));

// The first test, t, gets a test abort cause (AT) and the second, u, a service abort cause (AS),
// so the loop covers both fields.
TEST(Verdicts, AbortCauseFailsEvenACorrectTest)
{
    const rodtest::Read read = read_records("NS s\nNT t\nAT why\nNT u\nAS why\n");
    // The cast holds because the node is the root, a RodFile; its arena is needed to store a new
    // text.
    RodFile *root = static_cast<RodFile *>(read.tree.get());
    // The text has to lie in the arena of the tree: a link is a 32-bit distance from its own
    // field, and rod_ref_set ends the process for a target it cannot reach. The 7 leaves out the
    // NUL, for which rod_arena_text allocates one more byte, already zero.
    const char *correct = rod_arena_text(root->arena, "CORRECT", 7);
    for (const RodNode *test = rod_tests(rod_services(root)); test; test = rod_next(test)) {
        // AT and AS also write INCORRECT; the cause alone must fail the test.
        rod_ref_set(const_cast<RodTest *>(static_cast<const RodTest *>(test))->status, correct);
        // The name tells which of the two causes was ignored when this fails.
        EXPECT_EQ(rod_status(test), 0) << rod_name(test);
    }
}

// A test without RT and one whose RT is only "*" both read CORRECT; the text is never null, not
// even for a null node.
TEST(Verdicts, StatusTexts)
{
    const rodtest::Read read =
        read_records("NS s\nNT good\nNT bad\nRT INCORRECT\nNT empty\nRT *\n");
    const RodNode *good = rod_tests(rod_services(read.tree.get()));
    EXPECT_STREQ(rod_status_text(good), "CORRECT");
    EXPECT_STREQ(rod_status_text(rod_next(good)), "INCORRECT");
    EXPECT_STREQ(rod_status_text(rod_next(rod_next(good))), "CORRECT");
    // Null counts as failed in both forms, as text and as number.
    EXPECT_STREQ(rod_status_text(nullptr), "INCORRECT");
    EXPECT_EQ(rod_status(nullptr), 0);
    EXPECT_EQ(rod_count_tests(good), 0); // counts serve services and roots only
    // A service counts its own tests: good, bad and empty make 3, of which only bad fails.
    EXPECT_EQ(rod_count_tests(rod_services(read.tree.get())), 3);
    EXPECT_EQ(rod_count_failed(rod_services(read.tree.get())), 1);
}

/* ---- Accessors ------------------------------------------------------------------ */

/// A tree holding one node of every kind, with every field filled.
const char every_kind[] =
    "MO calc\nFO C++\nVM vm\nVP vp\nPT script\nCP cp\nVO gcc\nDP gen\nDE exec\n"
    "FX  1 a.c\nFI inc\nNI inc.h\nFA /usr\nCO root note\nKL root comment\n"
    "FP7 1 7\nNS s\nTS unit\nKL service comment\nCO service note\n"
    "FP6 1 6\nNT t\nFT fam\nDT 1.5\nEI -3\nIC abc\nKL test comment\nCO test note\nAS boom\nVI "
    "12abc\n"
    "FP4 1 4\nNB e\nCO element note\n"
    "FP2 1 2\nNV v\nIN 1\nVA 2\nV1 3\nV2 4\nRV CORRECT\nCO variable note\n"
    "FP5 1 5\nEN env\nNV ev\n"
    "FP3 1 3\nMN st\nMC c\nMP p\nVA 9\n";

TEST(Accessors, ReachEveryField)
{
    const rodtest::Read read = read_records(every_kind);
    ASSERT_TRUE(read.tree);
    const RodNode *root = read.tree.get();
    EXPECT_EQ(rod_kind(root), ROD_FILE);
    EXPECT_STREQ(rod_name(root), "calc");
    EXPECT_EQ(rod_language_is_c(root), 1);
    EXPECT_STREQ(rod_header_vm(root), "vm");
    EXPECT_STREQ(rod_header_vp(root), "vp");
    EXPECT_STREQ(rod_test_script(root), "script");
    EXPECT_STREQ(rod_file_cp(root), "cp");
    EXPECT_STREQ(rod_compiler_version(root), "gcc");
    EXPECT_STREQ(rod_generation_time(root), "gen");
    EXPECT_STREQ(rod_execution_time(root), "exec");
    // At each level CO makes a note and KL a comment; the two go to separate lists.
    EXPECT_STREQ(rod_text(rod_notes(root)), "root note");
    EXPECT_STREQ(rod_text(rod_comments(root)), "root comment");

    const RodNode *include = rod_includes(root);
    EXPECT_EQ(rod_kind(include), ROD_INCLUDE);
    EXPECT_STREQ(rod_name(include), "inc");
    EXPECT_STREQ(rod_file_name(include), "inc.h");
    EXPECT_STREQ(rod_include_location(include), "/usr");

    const RodNode *service = rod_services(root);
    EXPECT_EQ(rod_kind(service), ROD_SERVICE);
    EXPECT_STREQ(rod_service_type(service), "unit");
    // The name comes from the file table: FX put a.c in slot 1, and the FP record ahead of NS
    // refers to that slot.
    EXPECT_STREQ(rod_decl_file(service), "a.c");
    EXPECT_EQ(rod_decl_line(service), 7);
    EXPECT_STREQ(rod_text(rod_comments(service)), "service comment");
    EXPECT_STREQ(rod_text(rod_notes(service)), "service note");

    const RodNode *test = rod_tests(service);
    EXPECT_EQ(rod_kind(test), ROD_TEST);
    EXPECT_STREQ(rod_name(test), "t");
    EXPECT_EQ(rod_decl_line(test), 6);
    EXPECT_STREQ(rod_test_family(test), "fam");
    EXPECT_STREQ(rod_test_time(test), "1.5");
    // The record is "VI 12abc": reading stops at the first character that is no digit. "IC abc"
    // below has no digits at all and gives 0.
    EXPECT_EQ(rod_test_failed_variables(test), 12);
    EXPECT_EQ(rod_test_ei(test), -3);
    EXPECT_EQ(rod_test_ic(test), 0);
    // Only AS was read, so the cause of the service is set and that of the test stays null.
    EXPECT_STREQ(rod_service_abort_cause(test), "boom");
    EXPECT_EQ(rod_test_abort_cause(test), nullptr);
    EXPECT_STREQ(rod_text(rod_comments(test)), "test comment");
    EXPECT_EQ(rod_text_letter(rod_comments(test)), 'K');
    // The second note: AS adds one of its own behind "test note", because lists keep the order of
    // the records.
    const RodNode *abort_note = rod_next(rod_notes(test));
    EXPECT_EQ(rod_kind(abort_note), ROD_TEXT);
    EXPECT_EQ(rod_text_letter(abort_note), 'S');
    // For a text node rod_name answers the text itself, here the cause followed by a fixed
    // message.
    EXPECT_STREQ(rod_name(abort_note), "boom: *** SERVICE EXECUTION ABORTED ***");

    const RodNode *element = rod_elements(test);
    EXPECT_EQ(rod_kind(element), ROD_ELEMENT);
    EXPECT_EQ(rod_decl_line(element), 4);
    EXPECT_STREQ(rod_text(rod_notes(element)), "element note");

    const RodNode *variable = rod_variables(element);
    EXPECT_EQ(rod_kind(variable), ROD_VARIABLE);
    EXPECT_EQ(rod_decl_line(variable), 2);
    // IN, VA, V1 and V2 fill the initial, expected, obtained and comparison value in that order.
    EXPECT_STREQ(rod_init_value(variable), "1");
    EXPECT_STREQ(rod_expected_value(variable), "2");
    EXPECT_STREQ(rod_obtained_value(variable), "3");
    EXPECT_STREQ(rod_comparison_value(variable), "4");
    EXPECT_STREQ(rod_text(rod_notes(variable)), "variable note");

    const RodNode *environment = rod_environments(element);
    EXPECT_EQ(rod_kind(environment), ROD_ENVIRONMENT);
    EXPECT_EQ(rod_decl_line(environment), 5);
    // An NV after EN joins the environment, not the element, whose own list holds only v.
    EXPECT_STREQ(rod_name(rod_variables(environment)), "ev");

    const RodNode *stub = rod_stubs(element);
    EXPECT_EQ(rod_kind(stub), ROD_STUB);
    EXPECT_EQ(rod_decl_line(stub), 3);
    EXPECT_STREQ(rod_init_value(stub), "st"); // a stub's "initial value" is its name
    const RodNode *call = rod_calls(stub);
    EXPECT_EQ(rod_kind(call), ROD_CALL);
    // Calls and includes have no declaring position, so their line is 0 even though FP records
    // came before the call.
    EXPECT_EQ(rod_decl_line(call), 0);
    EXPECT_EQ(rod_decl_line(include), 0);
    // The parameters of a call are variables too and are reached through the same accessor.
    EXPECT_STREQ(rod_expected_value(rod_variables(call)), "9");
}

TEST(Accessors, AbsentStubValuesReadAsOneZeroText)
{
    const rodtest::Read read = read_records("NS s\nNT t\nNB e\nMN st\nV1 5\nNV v\n");
    const RodNode *element = rod_elements(rod_tests(rod_services(read.tree.get())));
    const RodNode *stub = rod_stubs(element);
    const char *expected = rod_expected_value(stub);
    EXPECT_STREQ(expected, "0");
    // Compares addresses, not characters: asking twice must give the very same text.
    EXPECT_EQ(rod_expected_value(stub), expected);
    EXPECT_STREQ(rod_comparison_value(stub), "0");
    EXPECT_STREQ(rod_obtained_value(stub), "5");
    const RodNode *variable = rod_variables(element);
    EXPECT_EQ(rod_expected_value(variable), nullptr); // a variable's absent value stays absent
    EXPECT_EQ(rod_obtained_value(variable), nullptr);
}

// An accessor must look at the kind before it reads a field, as the node structs differ in layout.
// Null and a text node go through the same list of questions; pointers come back null and numbers
// 0.
TEST(Accessors, OtherKindsAndNullAnswerNothing)
{
    const rodtest::Read read = read_records(every_kind);
    const RodNode *root = read.tree.get();
    const RodNode *text = rod_notes(root);
    const RodNode *test = rod_tests(rod_services(root));
    // The cast gives both elements one type; a bare nullptr would keep the list's type from being
    // deduced.
    for (const RodNode *node : {static_cast<const RodNode *>(nullptr), text}) {
        EXPECT_EQ(rod_services(node), nullptr);
        EXPECT_EQ(rod_tests(node), nullptr);
        EXPECT_EQ(rod_elements(node), nullptr);
        EXPECT_EQ(rod_variables(node), nullptr);
        EXPECT_EQ(rod_environments(node), nullptr);
        EXPECT_EQ(rod_stubs(node), nullptr);
        EXPECT_EQ(rod_calls(node), nullptr);
        EXPECT_EQ(rod_includes(node), nullptr);
        EXPECT_EQ(rod_notes(node), nullptr);
        EXPECT_EQ(rod_comments(node), nullptr);
        EXPECT_EQ(rod_decl_file(node), nullptr);
        EXPECT_EQ(rod_decl_line(node), 0);
        EXPECT_EQ(rod_file_name(node), nullptr);
        EXPECT_EQ(rod_include_location(node), nullptr);
        EXPECT_EQ(rod_test_family(node), nullptr);
        EXPECT_EQ(rod_test_failed_variables(node), 0);
        EXPECT_EQ(rod_service_type(node), nullptr);
        EXPECT_EQ(rod_generation_time(node), nullptr);
        EXPECT_EQ(rod_language_is_c(node), 0);
        EXPECT_EQ(rod_count_tests(node), 0);
    }
    // Asked apart from the loop, because a text node does have a kind, a name and a text.
    EXPECT_EQ(rod_kind(nullptr), 0);
    EXPECT_EQ(rod_name(nullptr), nullptr);
    EXPECT_EQ(rod_text(nullptr), nullptr);
    EXPECT_EQ(rod_text(test), nullptr);
    EXPECT_EQ(rod_text_letter(test), 0);
    EXPECT_EQ(rod_next(root), nullptr);
    EXPECT_EQ(rod_header_vm(test), nullptr);
    EXPECT_EQ(rod_test_family(root), nullptr);
    EXPECT_EQ(rod_expected_value(text), nullptr);
    // A stub would answer its name here; a test has nothing to offer.
    EXPECT_EQ(rod_init_value(test), nullptr);
    rod_free(nullptr);
    // The tree still belongs to read, which is used again below; reading the name afterwards shows
    // that the call released nothing.
    rod_free(const_cast<RodNode *>(test)); // not a root: nothing happens
    EXPECT_STREQ(rod_name(test), "t");
}

// Leading white space and one sign are accepted, then digits up to the first other character. "-
// 3" gives 0 because the sign must touch the digits, and 99999999999 stops at the largest int,
// 2147483647.
TEST(Accessors, NumbersReadAsScanfDecimal)
{
    const struct {
        const char *text;
        int value;
    } cases[] = {{"12abc", 12},
                 {"abc", 0},
                 {"-3", -3},
                 {"  +7", 7},
                 {"\t42 1", 42},
                 {"- 3", 0},
                 {"", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483648}};
    for (const auto &c : cases) {
        const std::string text = c.text;
        // The same text goes into three records, so the three accessors are held to one rule.
        const rodtest::Read read =
            read_records("NS s\nNT t\nVI " + text + "\nEI " + text + "\nIC " + text + "\n");
        const RodNode *test = rod_tests(rod_services(read.tree.get()));
        EXPECT_EQ(rod_test_failed_variables(test), c.value) << c.text;
        EXPECT_EQ(rod_test_ei(test), c.value) << c.text;
        EXPECT_EQ(rod_test_ic(test), c.value) << c.text;
    }
    // Without a VI record the count is 0 as well. The temporary tree lives until the whole
    // expression ends, long enough for the number to be read.
    EXPECT_EQ(
        rod_test_failed_variables(rod_tests(rod_services(read_records("NS s\nNT t\n").tree.get()))),
        0);
}

// The comparison minds case, so "c" is not C; an empty FO and a missing one both answer 0.
TEST(Accessors, LanguageFlag)
{
    const struct {
        const char *records;
        int is_c;
    } cases[] = {{"FO C\n", 1}, {"FO C++\n", 1}, {"FO Ada\n", 0},
                 {"FO c\n", 0}, {"FO\n", 0},     {"MO m\n", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(rod_language_is_c(read_records(c.records).tree.get()), c.is_c) << c.records;
}

} // namespace

// Relies on 64 KiB being below the 4 MiB limit for keeping an arena and on nothing being split
// off; otherwise rod_arena_close would unmap the block and the second round would see fresh pages.
TEST(Arena, OneUsedBeforeHandsOutZeroedBytesAgain)
{
    // A small arena is kept for the next tree: what the last one wrote must
    // not show through.
    constexpr std::size_t bytes = 64 * 1024;
    // The first round leaves a written arena behind, the second takes it over and looks for
    // leftovers.
    for (int round = 0; round < 2; ++round) {
        RodArena arena;
        rod_arena_open(arena);
        auto *block = static_cast<unsigned char *>(rod_arena_alloc(arena, bytes, 8));
        // Counted rather than checked byte by byte, so that a failure gives one message and not up
        // to 65536.
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        // Leaves no byte zero, so that each one not cleared on closing is counted in the next
        // round.
        std::memset(block, 0xa5, bytes);
        rod_arena_close(arena);
        // The handle is emptied whether the block was kept or unmapped, so it no longer refers to
        // memory the next tree may own.
        EXPECT_EQ(arena.base, nullptr);
    }
}
