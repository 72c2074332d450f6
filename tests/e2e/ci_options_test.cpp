// The long options that serve CI: JUnit files, the run summary and the exit
// status that gates a build; and what the tool says of a long option it
// does not know.

#include "report_support.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using report_test::xml_problem;

/// A scratch directory holding copies of the bundled examples.
struct ExampleDir {
    TempDir dir;
    ExampleDir()
    {
        for (const char *name : {"stack.rod", "queue.rod"})
            write_file(dir.file(name),
                       read_file(std::string(TALLYREP_SOURCE_DIR) + "/examples/" + name));
    }
    ToolResult run(const std::vector<std::string> &args) const
    {
        return run_tool(args, {}, dir.path());
    }
};

// The failed tests of examples/stack.rod, as its PT, FP6, NS, NT, VI and AT
// records give them.
const std::string stack_failures =
    "tests/stack/stack_test.ptu:24: push/push_full: failed: 1 failed variable\n"
    "tests/stack/stack_test.ptu:52: pop/pop_crash: failed: aborted: segmentation fault in pop\n";

TEST(RunSummary, LinesPerFailedTestPerResultsFileAndATotal)
{
    const ExampleDir examples;
    const ToolResult r = examples.run({"--summary", "stack.rod", "queue.rod"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, stack_failures +
                         "stack.rod: 2 passed, 2 failed (stack.xrd)\n"
                         "queue.rod: 5 passed, 0 failed (queue.xrd)\n"
                         "7 passed, 2 failed\n");
}

TEST(RunSummary, OneResultsFileHasNoTotalAndNamesTheReportWritten)
{
    const ExampleDir examples;
    const ToolResult r = examples.run({"-oall.xrd", "queue.rod", "--summary"});
    EXPECT_EQ(r.out, "queue.rod: 5 passed, 0 failed (all.xrd)\n");
    EXPECT_TRUE(file_exists(examples.dir.file("all.xrd")));
    // A report that could not be written is not named.
    EXPECT_EQ(examples.run({"-o/nonexistent/x.xrd", "queue.rod", "--summary"}).out,
              "queue.rod: 5 passed, 0 failed (report not written)\n");
    // Without a test script the results file stands for it; without a
    // declaration line the line is left out.
    write_file(examples.dir.file("bare.rod"),
               "KORVA Valdora ROD: 1.1.0\nNS s\nNT t\nRT INCORRECT\n");
    EXPECT_EQ(examples.run({"--summary", "bare.rod"}).out,
              "bare.rod: s/t: failed: test verdict INCORRECT\n"
              "bare.rod: 0 passed, 1 failed (bare.xrd)\n");
}

TEST(RunSummary, OnStandardErrorWhenADocumentTakesStandardOutput)
{
    const ExampleDir examples;
    struct Case {
        std::vector<std::string> args;
        std::string summary;  ///< what standard error holds
        const char *document; ///< how standard output starts
    } cases[] = {
        {{"-o/dev/fd/1", "--summary", "stack.rod"},
         stack_failures + "stack.rod: 2 passed, 2 failed (/dev/fd/1)\n",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
        {{"--junit=/proc/self/fd/1", "--summary", "stack.rod", "queue.rod"},
         stack_failures + "stack.rod: 2 passed, 2 failed (stack.xrd)\n"
                          "queue.rod: 5 passed, 0 failed (queue.xrd)\n"
                          "7 passed, 2 failed\n",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites"},
    };
    for (const Case &c : cases) {
        const ToolResult r = examples.run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.err, c.summary) << c.args[0];
        EXPECT_EQ(r.out.rfind(c.document, 0), 0u) << c.args[0];
        EXPECT_EQ(xml_problem(r.out), "") << c.args[0];
    }
}

TEST(RunSummary, PlaceOfAFailedTestIsItsDeclarationAsInTheJunitFile)
{
    const ExampleDir examples;
    // a is declared in the script, b in a file the script includes.
    write_file(examples.dir.file("places.rod"),
               "KORVA Valdora ROD: 1.1.0\nPT tests/suite/main.ptu\nFX  1 main.ptu\n"
               "FX  2 shared/common.ptu\nNS s\nFP6 1 10\nNT a\nRT INCORRECT\n"
               "FP6 2 33\nNT b\nRT INCORRECT\n");
    const ToolResult r = examples.run({"--summary", "--junit=run.xml", "places.rod"});
    EXPECT_EQ(r.out,
              "tests/suite/main.ptu:10: s/a: failed: test verdict INCORRECT\n"
              "shared/common.ptu:33: s/b: failed: test verdict INCORRECT\n"
              "places.rod: 0 passed, 2 failed (places.xrd)\n");
    const std::string junit = read_file(examples.dir.file("run.xml"));
    EXPECT_NE(junit.find("name=\"a\" classname=\"places.s\" file=\"tests/suite/main.ptu\" "
                         "line=\"10\">"),
              std::string::npos)
        << junit;
    EXPECT_NE(junit.find("name=\"b\" classname=\"places.s\" file=\"shared/common.ptu\" "
                         "line=\"33\">"),
              std::string::npos)
        << junit;
}

TEST(RunSummary, ControlsAndLineSeparatorsOfNamesAreReplaced)
{
    const ExampleDir examples;
    // ESC, CSI (U+009B), OSC (U+009D), BEL, NEL (U+0085), DEL, U+2028 and
    // U+2029 each become U+FFFD; other characters stay.
    write_file(examples.dir.file("names.rod"),
               "KORVA Valdora ROD: 1.1.0\nNS s\x1b[2J\nNT t\xC2\x9B"
               "31m\xC2\x9D"
               "0;x\x07\xC2\x85\x7f\xE2\x80\xA8"
               "7 passed, 0 failed\xE2\x80\xA9\xC3\xA9\xE2\x80\xA7\xC2\xA0|\nRT INCORRECT\n");
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(examples.run({"--summary", "names.rod"}).out,
              "names.rod: s" + r + "[2J/t" + r + "31m" + r + "0;x" + r + r + r + r +
                  "7 passed, 0 failed" + r +
                  "\xC3\xA9\xE2\x80\xA7\xC2\xA0|: failed: test verdict INCORRECT\n"
                  "names.rod: 0 passed, 1 failed (names.xrd)\n");
}

struct StatusCase {
    std::vector<std::string> args;
    int status;
};

TEST(FailIfFailed, StatusForEveryOutcome)
{
    const ExampleDir examples;
    write_file(examples.dir.file("empty.rod"), "KORVA Valdora ROD: 1.1.0\n");
    const std::vector<StatusCase> cases = {
        {{"queue.rod"}, 0},
        {{"empty.rod"}, 0},
        {{"stack.rod"}, 1},
        {{"queue.rod", "stack.rod"}, 1},
        {{"missing.rod"}, 2},
        {{"stack.rod", "missing.rod"}, 2},
        {{"queue.rod", "-onodir/r.xrd"}, 2},
        {{"queue.rod", "--junit=nodir/run.xml"}, 2},
        // Statuses the run already ends with stand.
        {{"stack.rod", "-s0"}, 255},
        {{}, 0},
    };
    for (StatusCase c : cases) {
        const std::string shown = c.args.empty() ? "(no file)" : c.args[0];
        std::vector<std::string> without = c.args;
        c.args.push_back("--fail-if-failed");
        EXPECT_EQ(examples.run(c.args).status, c.status) << shown;
        // Without the option the statuses stay the tool's own.
        if (!without.empty()) {
            EXPECT_EQ(examples.run(without).status, c.status == 255 ? 255 : 0) << shown;
        }
    }
}

TEST(UnknownLongOption, StopsTheRunBeforeAnyFileAsABadOption)
{
    const ExampleDir examples;
    const ToolResult typo =
        examples.run({"--summary", "-lrun.log", "stack.rod", "--fail-if-faild", "-g"});
    EXPECT_EQ(typo.status, 255);
    EXPECT_EQ(typo.out, "");
    EXPECT_EQ(typo.err,
              "tallyrep: unknown option '--fail-if-faild'; did you mean --fail-if-failed?\n");
    // Nothing is read or written: no report, no graphic results, no log.
    const ToolResult listing = run_program({"/bin/ls", "-A", examples.dir.path()});
    EXPECT_EQ(listing.out, "queue.rod\nstack.rod\n");
    // A value the option cannot take is as bad, and the line is translated.
    const ToolResult value = run_tool({"--fail-if-failed=yes", "stack.rod"},
                                      {{"LANG", "fr_FR.UTF-8"}}, examples.dir.path());
    EXPECT_EQ(value.status, 255);
    EXPECT_EQ(value.err, "tallyrep: l'option « --fail-if-failed=yes » ne prend pas de valeur\n");
    const ToolResult french =
        run_tool({"--junti", "stack.rod"}, {{"LANG", "fr_FR.UTF-8"}}, examples.dir.path());
    EXPECT_EQ(french.err, "tallyrep: option inconnue « --junti » ; vouliez-vous dire --junit ?\n");
    EXPECT_EQ(french.status, 255);
    // Single-dash arguments the tool does not know stay ignored.
    EXPECT_EQ(examples.run({"-fail-if-faild", "-x", "queue.rod"}).status, 0);
    EXPECT_TRUE(file_exists(examples.dir.file("queue.xrd")));
}

TEST(JunitFiles, BesideEachReportOrOneForTheRun)
{
    const ExampleDir examples;
    const ToolResult r = examples.run({"--junit", "--junit=run.junit", "stack.rod", "queue.rod"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    bool stack_ok = false, queue_ok = false, run_ok = false;
    const std::string stack = read_file(examples.dir.file("stack.junit.xml"), &stack_ok);
    const std::string queue = read_file(examples.dir.file("queue.junit.xml"), &queue_ok);
    const std::string run = read_file(examples.dir.file("run.junit"), &run_ok);
    ASSERT_TRUE(stack_ok && queue_ok && run_ok);
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tallyrep\" ";
    EXPECT_EQ(stack.rfind(head + "tests=\"4\" failures=\"2\" errors=\"0\" skipped=\"0\">", 0), 0u);
    EXPECT_EQ(queue.rfind(head + "tests=\"5\" failures=\"0\" errors=\"0\" skipped=\"0\">", 0), 0u);
    EXPECT_EQ(run.rfind(head + "tests=\"9\" failures=\"2\" errors=\"0\" skipped=\"0\">", 0), 0u);
    // The run's file holds the suites of both files, in command-line order
    // (each suite starts on a line of its own, and the root ends on one).
    const auto after_root = [](const std::string &doc) {
        const std::size_t from = doc.find('>', doc.find("<testsuites")) + 1;
        return doc.substr(from, doc.rfind("</testsuites>") - from);
    };
    EXPECT_EQ(after_root(run), after_root(stack) + after_root(queue).substr(1));
    // Nothing but the outputs is left: no temporary file.
    const ToolResult listing = run_program({"/bin/ls", "-A", examples.dir.path()});
    EXPECT_EQ(listing.out,
              "queue.junit.xml\nqueue.rod\nqueue.xrd\nrun.junit\nstack.junit.xml\n"
              "stack.rod\nstack.xrd\n");
}

} // namespace
