/*
 * Checks the two things a JUnit testcase takes from a test node: the type, cause and detail lines
 * of its failure, and the file and line it was declared at. Both tests are tables of rows; a row
 * is written as results file text and read back with rod_read_file, and the first test of the
 * first service goes to junit_test_failure or junit_test_place. No node is built by hand, so a
 * change in how the reader hangs records in the tree can fail these rows too.
 */
#include "junit/junit_failure.h"

#include "rod/rod.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Ends inside test t of service svc, so a body goes straight on with records of that test or, as
// with AS, of its service.
const char rod_magic[] = "KORVA Valdora ROD: 1.1.0\nMO m\nNS svc\nNT t\n";

/// The tree of a results file that holds one test: rod_magic then body.
struct OneTest {
    TempDir dir;
    std::unique_ptr<RodNode, void (*)(RodNode *)> root{nullptr, rod_free};

    explicit OneTest(const std::string &body)
    {
        const std::string path = dir.file("one.rod");
        write_file(path, rod_magic + body);
        root.reset(rod_read_file(path.c_str()));
    }
    // The head of the service's test list, which is the one test here. The node belongs to root
    // and goes with this object.
    const RodNode *test() const { return rod_tests(rod_services(root.get())); }
};

struct FailureCase {
    const char *what;
    std::string body;
    std::string type;
    std::string cause;
    std::string details;
};

// The cause is picked by rank: an abort, then the number of failed variables, then a stub, and the
// bare verdict when nothing inside failed. The details still list the items that the cause passes
// over.
TEST(JunitFailure, FirstCauseAndEveryFailedItem)
{
    const std::string failed_var = "NV a\nVA 1\nV1 2\nRV INCORRECT\n";
    // Under MN the same two values are a call count: 2 calls where 1 was expected.
    const std::string stub_count = "MN alloc\nVA 1\nV1 2\nRV INCORRECT\n";
    // VA holds the expected value and V1 the obtained one; without V1 the text is (none), as for
    // h. NB f also ends the environment, so a is reported under element f alone. The row with
    // three failed variables has no RT record and is a failure all the same, while ok, marked
    // CORRECT, is not counted.
    const std::vector<FailureCase> cases = {
        {"passed", "NB e\nNV a\nVA 1\nV1 1\nRV CORRECT\nRT CORRECT\n", "", "", ""},
        {"ran nothing", "RT *EMPTY\n", "", "", ""},
        {"one variable", "NB e\n" + failed_var + "RT INCORRECT\n", "failed", "1 failed variable",
         "element e: variable a: expected 1, obtained 2"},
        {"three variables, one in an environment",
         "NB e\nEN heap\nNV h\nVA 0\nRV INCORRECT\nNB f\n" + failed_var +
             "NV b\nVA x\nV1 y\nRV INCORRECT\nNV ok\nRV CORRECT\n",
         "failed", "3 failed variables",
         "element e: environment heap: variable h: expected 0, obtained (none)\n"
         "element f: variable a: expected 1, obtained 2\n"
         "element f: variable b: expected x, obtained y"},
        {"stub call count", "NB e\n" + stub_count + "RT INCORRECT\n", "failed",
         "stub alloc: call count 2 expected 1",
         "element e: stub alloc: call count: expected 1, obtained 2"},
        {"stub parameter", "NB e\nMN open\nMC open#1\nMP mode\nVA r\nV1 w\nRV INCORRECT\n",
         "failed", "stub open: call open#1: parameter mode w expected r",
         "element e: stub open: call open#1: parameter mode: expected r, obtained w"},
        {"stub marked failed alone", "NB e\nMN close\nRV INCORRECT\n", "failed",
         "stub close failed", "element e: stub close: failed"},
        {"variables come before stubs in the cause", "NB e\n" + stub_count + failed_var, "failed",
         "1 failed variable",
         "element e: variable a: expected 1, obtained 2\n"
         "element e: stub alloc: call count: expected 1, obtained 2"},
        {"abort wins", "NB e\n" + failed_var + "AT segmentation fault\n", "aborted",
         "aborted: segmentation fault",
         "aborted: segmentation fault\nelement e: variable a: expected 1, obtained 2"},
        {"service abort", "AS power cut\n", "aborted", "aborted: power cut",
         "service aborted: power cut"},
        {"marked failed with nothing failed inside", "RT INCORRECT\n", "failed",
         "test verdict INCORRECT", "test verdict INCORRECT"},
    };
    for (const FailureCase &c : cases) {
        const OneTest tree(c.body);
        ASSERT_NE(tree.test(), nullptr) << c.what;
        const JunitFailure failure = junit_test_failure(tree.test());
        EXPECT_EQ(failure.type.toStdString(), c.type) << c.what;
        EXPECT_EQ(failure.cause.toStdString(), c.cause) << c.what;
        // Joined the way the writer joins them, so one comparison covers the number, order and
        // text of the lines; no lines give an empty string.
        EXPECT_EQ(failure.details.join('\n').toStdString(), c.details) << c.what;
    }
}

struct PlaceCase {
    const char *what;
    std::string head; ///< records before NS, after the magic line
    std::string file;
    // 0 goes with an empty file: without a file the line is not given either.
    int line;
};

TEST(JunitPlace, FileAndLineOfTheSameDeclaration)
{
    const std::string script = "PT tests/stack/stack_test.ptu\n";
    // A bare name equal to the last part of the script's path is widened to that path, so
    // stack_test.ptu becomes tests/stack/stack_test.ptu. _test.ptu matches only as a string ending
    // and other/stack_test.ptu has a directory of its own, so both stay as given.
    const PlaceCase cases[] = {
        {"declared in another file than the script",
         script + "FX  1 stack_test.ptu\nFX  3 common.ptu\n", "common.ptu", 7},
        {"declared in the script, named without its directory", script + "FX  3 stack_test.ptu\n",
         "tests/stack/stack_test.ptu", 7},
        {"a name that only ends like the script's", script + "FX  3 _test.ptu\n", "_test.ptu", 7},
        {"declared with a directory", script + "FX  3 other/stack_test.ptu\n",
         "other/stack_test.ptu", 7},
        {"no test script", "FX  3 stack_test.ptu\n", "stack_test.ptu", 7},
        {"the position names no file of the table", script + "FX  1 stack_test.ptu\n", "", 0},
    };
    TempDir dir;
    for (const PlaceCase &c : cases) {
        const std::string path = dir.file("place.rod");
        write_file(path, "KORVA Valdora ROD: 1.1.0\n" + c.head + "NS svc\nFP6 3 7\nNT t\n");
        const std::unique_ptr<RodNode, void (*)(RodNode *)> root(rod_read_file(path.c_str()),
                                                                 rod_free);
        ASSERT_NE(root.get(), nullptr) << c.what;
        const JunitPlace place =
            junit_test_place(rod_tests(rod_services(root.get())), rod_test_script(root.get()));
        EXPECT_EQ(place.file.toStdString(), c.file) << c.what;
        EXPECT_EQ(place.line, c.line) << c.what;
    }
}

} // namespace
