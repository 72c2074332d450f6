// tallyrep-diff on small pairs of runs: every group and its line, moved
// tests and repeated names, directories with reports added and removed,
// the JSON document, the gate's statuses and the bad inputs; and a large
// generated pair in which every planted change is found, and nothing else.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The path ends in a slash, so fixtures + "old.rod" names a file. Most tests instead give bare
// names and let run_diff make this the working directory.
const std::string fixtures = std::string(TALLYREP_FIXTURES) + "/diff/";

// Runs the compare tool inside the fixture directory, so a relative argument such as old.rod shows
// up unchanged in the messages, the JSON and the HTML that the tests compare. Tests that ask for
// an output file give a path in a TempDir, because a relative one would land among the fixtures.
ToolResult run_diff(const std::vector<std::string> &args, const ToolEnv &env = {})
{
    std::vector<std::string> argv{TALLYREP_DIFF_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, env, fixtures);
}

// The checks here do not stop the test: bytes that do not parse give a null document, whose object
// is empty, and the caller's own comparisons then fail on the missing values.
QJsonObject json_of(const std::string &path)
{
    bool ok = false;
    const std::string bytes = read_file(path, &ok);
    EXPECT_TRUE(ok) << path;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// The lines the fixture pair gives: groups in their order, each test's
// changes as the items of the test come, the counts last.
const std::string pair_lines =
    "stack_test.ptu:20: stack/push_full: newly failed: variable status expected STACK_FULL, "
    "obtained STACK_OK (was STACK_FULL); requirement SRS_PUSH_1 no longer verified by a passing "
    "test\n"
    "stack_test.ptu:80: stack/gone: removed (was failed)\n"
    "stack_test.ptu:90: stack/fresh: added (passed)\n"
    "stack_test.ptu:54: stack/moved: changed: moved from stack_test.ptu:50\n"
    "stack_test.ptu:64: stack/check#2: changed: variable n expected 0..5, obtained 2 (was 1)\n"
    "stack_test.ptu:70: stack/stubbed: changed: variable Coverage statement expected 100, "
    "obtained 90 (was 100); stub push_hw expected calls 2 (was 1), calls 2 (was 1); stub push_hw "
    "call 1 parameter v expected 7 (was 5), obtained 7 (was 5); stub push_hw call 2 parameter v "
    "added: expected 6, obtained 6\n"
    "stack_test.ptu:30: stack/pop_crash: fixed: no longer aborted (was: segmentation fault in "
    "pop); variable top added: expected 2, obtained 2\n"
    "stack_test.ptu:40: stack/peek: still failing: variable top expected 4 (was 3), obtained 5\n"
    "1 newly failed, 1 removed, 1 added, 3 changed, 1 fixed, 1 still failing, 2 unchanged\n";

TEST(DiffTool, APairGivesEveryGroupInOrderWithItsChanges)
{
    // No installation is needed to compare.
    const ToolResult r = run_diff({"old.rod", "new.rod"}, {{"TOLVEXDIR", std::nullopt}});
    EXPECT_EQ(r.out, pair_lines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1); // a new failure, the default gate

    const ToolResult quiet = run_diff({"--quiet", "old.rod", "new.rod"});
    // The search starts at size - 2 to step over the final line feed, finds the one ending the
    // line before, and takes what follows. For "a\nb\n" it starts at index 2, finds index 1 and
    // gives "b\n". With --quiet the counts line is thus all that is printed.
    EXPECT_EQ(quiet.out, pair_lines.substr(pair_lines.rfind('\n', pair_lines.size() - 2) + 1));
    EXPECT_EQ(quiet.status, 1);
}

TEST(DiffTool, OneFileAgainstItselfChangesNothing)
{
    // A known failure still gets a line, though with no change after it. The 3 still failing and 6
    // unchanged make the nine tests of old.rod, the same nine the pair gives without its added
    // one: 1 + 1 + 3 + 1 + 1 + 2.
    const ToolResult r = run_diff({"old.rod", "old.rod"});
    EXPECT_EQ(r.out,
              "stack_test.ptu:30: stack/pop_crash: still failing\n"
              "stack_test.ptu:40: stack/peek: still failing\n"
              "stack_test.ptu:80: stack/gone: still failing\n"
              "0 newly failed, 0 removed, 0 added, 0 changed, 0 fixed, 3 still failing, "
              "6 unchanged\n");
    EXPECT_EQ(r.status, 0);
}

TEST(DiffTool, DirectoriesPairFilesByNameAndTellReportsAddedAndRemoved)
{
    // A report found on one side gives a line of its own and then one line for each of its tests.
    // The unchanged test belongs to a report both directories hold, and shows up in the counts
    // alone. Removed and added tests do not trip the default gate, hence status 0.
    const ToolResult r = run_diff({"old_dir", "new_dir"});
    EXPECT_EQ(r.out,
              "old_dir/dropped.rod: report removed (2 tests)\n"
              "old_dir/dropped.rod: list/append: removed (was passed)\n"
              "old_dir/dropped.rod: list/remove: removed (was passed)\n"
              "new_dir/arrived.rod: report added (1 test)\n"
              "new_dir/arrived.rod: map/insert: added (passed)\n"
              "0 newly failed, 2 removed, 1 added, 0 changed, 0 fixed, 0 still failing, "
              "1 unchanged\n");
    EXPECT_EQ(r.status, 0);
}

TEST(DiffTool, ALineNamesThePlaceTheSummaryNames)
{
    // The test is declared in the script's own file, named without its
    // directory: the line opens the script where it lies, as --summary does.
    TempDir dir;
    const std::string head =
        "KORVA Valdora ROD: 1.1.0\nPT tests/suite/main.ptu\nFX  1 main.ptu\n"
        "NS s\nFP6 1 10\nNT a\n";
    write_file(dir.file("old.rod"), head + "RT CORRECT\n");
    write_file(dir.file("new.rod"), head + "RT INCORRECT\n");
    const ToolResult summary = run_program({TALLYREP_BIN, "--summary", "new.rod"}, {}, dir.path());
    const std::string place = "tests/suite/main.ptu:10: s/a: ";
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a "starts with" test. The same place string is checked against both tools, which ties their
    // output together.
    EXPECT_EQ(summary.out.rfind(place, 0), 0u) << summary.out;
    const ToolResult r = run_program({TALLYREP_DIFF_BIN, "old.rod", "new.rod"}, {}, dir.path());
    EXPECT_EQ(r.out.rfind(place + "newly failed", 0), 0u) << r.out;
}

TEST(DiffTool, TheGateFailsOnTheGroupsItIsGiven)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The same inputs recur with different gates, so each status shows what the named group adds.
    // Removed and added tests do not count as changes: old_dir against new_dir passes
    // --fail-on=changes and fails as soon as removed is in the list.
    const Case cases[] = {
        // Known failures alone stop nothing but any-failure.
        {{"old.rod", "old.rod"}, 0},
        {{"--fail-on=new-failures,removed,changes", "old.rod", "old.rod"}, 0},
        {{"--fail-on=any-failure", "old.rod", "old.rod"}, 1},
        // Reports removed and added, nothing failing.
        {{"old_dir", "new_dir"}, 0},
        {{"--fail-on=changes", "old_dir", "new_dir"}, 0},
        {{"--fail-on=any-failure", "old_dir", "new_dir"}, 0},
        {{"--fail-on=removed", "old_dir", "new_dir"}, 1},
        {{"--fail-on=changes,removed", "old_dir", "new_dir"}, 1},
        // The pair has a changed test: changes alone stops it.
        {{"--fail-on=changes", "old.rod", "new.rod"}, 1},
        {{"--fail-on=removed", "new.rod", "new.rod"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = run_diff(args);
        // The whole argument list is the label of a failed check, since the first argument alone
        // would not tell the cases apart: several begin with old_dir or with the same --fail-on
        // value.
        std::string shown;
        for (const std::string &arg : c.args)
            shown += arg + " ";
        EXPECT_EQ(r.status, c.status) << shown << r.err;
    }
}

TEST(DiffTool, BadOptionsAndUnreadableInputs)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string try_help = "Try 'tallyrep-diff --help'.\n";
    // Two kinds of refusal are told apart. A command line that cannot be understood ends with 255
    // and the hint to --help; inputs that cannot be read or paired end with 2 and no hint. A
    // caller's script can therefore tell both from status 1, the gate's.
    const Case cases[] = {
        {{"--jsno=x.json", "old.rod", "new.rod"},
         255,
         "tallyrep-diff: unknown option '--jsno=x.json'; did you mean --json?\n" + try_help},
        {{"--fail-on=new-failures,everything", "old.rod", "new.rod"},
         255,
         "tallyrep-diff: option '--fail-on=new-failures,everything': 'everything' is none of "
         "new-failures, removed, changes, any-failure\n" +
             try_help},
        {{"--fail-on=", "old.rod", "new.rod"},
         255,
         "tallyrep-diff: option '--fail-on=' needs a value\n" + try_help},
        {{"--quiet=yes", "old.rod", "new.rod"},
         255,
         "tallyrep-diff: option '--quiet=yes' takes no value\n" + try_help},
        {{"-q", "old.rod", "new.rod"},
         255,
         "tallyrep-diff: unknown option '-q'; did you mean --quiet?\n" + try_help},
        {{"old.rod"},
         255,
         "tallyrep-diff: two results files or two directories are needed, OLD and NEW\n" +
             try_help},
        {{"old.rod", "missing.rod"},
         2,
         "Tolvex-E-IMPOUVFIC: qlmrod: Unable to open file \"missing.rod\".\n"},
        // Both sides are read at once; their messages come old first.
        {{"gone_old.rod", "gone_new.rod"},
         2,
         "Tolvex-E-IMPOUVFIC: qlmrod: Unable to open file \"gone_old.rod\".\n"
         "Tolvex-E-IMPOUVFIC: qlmrod: Unable to open file \"gone_new.rod\".\n"},
        {{"old_dir/kept.rod", "new_dir"},
         2,
         "tallyrep-diff: 'new_dir' is a directory and 'old_dir/kept.rod' is not: give two "
         "results files or two directories\n"},
    };
    for (const Case &c : cases) {
        const ToolResult r = run_diff(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        // A refused run prints nothing on standard output, not even a counts line, so a reader of
        // the output cannot take it for a comparison without changes.
        EXPECT_EQ(r.out, "") << c.args[0];
    }

    // A file that is not a results file: the reader's message, status 2.
    TempDir dir;
    write_file(dir.file("notes.rod"), "not a results file\n");
    // Both paths are given in full because the tool runs in the fixture directory while notes.rod
    // lies in the scratch one. The reader repeats the path as it was given, and its message ends
    // with an empty line.
    const ToolResult r = run_diff({fixtures + "old.rod", dir.file("notes.rod")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Tolvex-E-BADRODFIL: qlmrod: File \"" + dir.file("notes.rod") +
                         "\" not recognized.\n\n");
}

TEST(DiffTool, HelpAndVersion)
{
    const ToolResult version = run_diff({"--version"}, {{"TOLVEXDIR", std::nullopt}});
    // The version macro is joined to the literals around it by the preprocessor and compiler, so
    // it has to expand to a string literal.
    EXPECT_EQ(version.out, "tallyrep-diff " TALLYREP_VERSION_TEXT "\n");
    EXPECT_EQ(version.status, 0);
    const ToolResult help = run_diff({"--help"});
    EXPECT_EQ(help.status, 0);
    // Looks for the usage line, some options, a status and the manual page rather than the whole
    // text, so the help can be reworded without touching this test.
    for (const char *item : {"Usage: tallyrep-diff", "--json=FILE", "--junit=FILE",
                             "--fail-on=LIST", "--quiet", "255", "man tallyrep-diff"})
        EXPECT_NE(help.out.find(item), std::string::npos) << item;
}

/// The changes of one test of the document as "kind name old new" lines.
std::set<std::string> changes_of(const QJsonObject &test)
{
    // A set makes the comparison independent of the order in which the document lists the changes;
    // the order is checked through the text lines in pair_lines.
    std::set<std::string> changes;
    for (const QJsonValue &value : test.value(QStringLiteral("changes")).toArray()) {
        const QJsonObject change = value.toObject();
        // A JSON null becomes the word null, while a key that is absent gives an undefined value,
        // for which isNull is false, and so an empty text. The expected lines can thus tell "no
        // value on that side" from a key left out.
        const auto text = [&](const char *key) {
            const QJsonValue v = change.value(QLatin1String(key));
            return v.isNull() ? std::string("null") : v.toString().toStdString();
        };
        std::string line =
            text("kind") + " " + text("name") + " " + text("old") + " " + text("new");
        // Changes of a declaration's place, of a requirement and of an abort carry no side, so
        // their lines end with the new value. With a side the line reads, for instance, "expected
        // top null 2 expectation".
        if (change.contains(QStringLiteral("side")))
            line += " " + text("side");
        changes.insert(line);
    }
    return changes;
}

TEST(DiffTool, TheJsonDocumentHoldsCountsTestsAndTheirChanges)
{
    TempDir dir;
    const ToolResult r =
        run_diff({"--quiet", "--json=" + dir.file("diff.json"), "old.rod", "new.rod"});
    EXPECT_EQ(r.status, 1) << r.err;
    const QJsonObject document = json_of(dir.file("diff.json"));
    EXPECT_EQ(document.value(QStringLiteral("old")).toString(), QStringLiteral("old.rod"));
    EXPECT_EQ(document.value(QStringLiteral("new")).toString(), QStringLiteral("new.rod"));
    const QJsonObject counts = document.value(QStringLiteral("counts")).toObject();
    const std::map<std::string, int> expected_counts = {
        {"newly_failed", 1}, {"fixed", 1},   {"still_failing", 1}, {"added", 1},
        {"removed", 1},      {"changed", 3}, {"unchanged", 2}};
    std::map<std::string, int> found_counts;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // toInt gives 0 for a value that is not a number, so a count written as a string would
        // turn into a misleading 0; this check names the key at fault.
        EXPECT_TRUE(it.value().isDouble()) << it.key().toStdString();
        found_counts[it.key().toStdString()] = it.value().toInt();
    }
    // Comparing whole maps also catches a group in the document that is not expected here, which
    // looking up each known group would miss.
    EXPECT_EQ(found_counts, expected_counts);

    // The name alone is enough as a key because the fixture has one service and the second test
    // called check is listed as check#2.
    std::map<std::string, QJsonObject> tests;
    for (const QJsonValue &value : document.value(QStringLiteral("tests")).toArray())
        tests[value.toObject().value(QStringLiteral("test")).toString().toStdString()] =
            value.toObject();
    // Newly failed, fixed, still failing, added and removed give one each and changed gives three:
    // 8 of the 10 counted. This check has to stay ahead of the lookups below, because operator[]
    // inserts an empty object for a name that is not there.
    EXPECT_EQ(tests.size(), 8u); // every test but the two unchanged ones

    const QJsonObject push_full = tests["push_full"];
    EXPECT_EQ(push_full.value(QStringLiteral("file")).toString(), QStringLiteral("new.rod"));
    EXPECT_EQ(push_full.value(QStringLiteral("service")).toString(), QStringLiteral("stack"));
    EXPECT_EQ(push_full.value(QStringLiteral("group")).toString(), QStringLiteral("newly_failed"));
    EXPECT_EQ(push_full.value(QStringLiteral("old")).toString(), QStringLiteral("passed"));
    EXPECT_EQ(push_full.value(QStringLiteral("new")).toString(), QStringLiteral("failed"));
    // The inner parentheses keep the commas of the braced list from being read as further macro
    // arguments. The expected value of status is the same in both runs, so it gives no change of
    // its own.
    EXPECT_EQ(changes_of(push_full),
              (std::set<std::string>{"obtained status STACK_FULL STACK_OK behaviour",
                                     "requirement SRS_PUSH_1 verified listed"}));

    const QJsonObject gone = tests["gone"];
    EXPECT_EQ(gone.value(QStringLiteral("group")).toString(), QStringLiteral("removed"));
    EXPECT_EQ(gone.value(QStringLiteral("old")).toString(), QStringLiteral("failed"));
    // The key must be there and hold null: an absent key gives an undefined value, and isNull is
    // false for that.
    EXPECT_TRUE(gone.value(QStringLiteral("new")).isNull());
    EXPECT_TRUE(tests["fresh"].value(QStringLiteral("old")).isNull());

    EXPECT_EQ(changes_of(tests["moved"]),
              (std::set<std::string>{"place declaration stack_test.ptu:50 stack_test.ptu:54"}));
    EXPECT_EQ(tests["check#2"].value(QStringLiteral("occurrence")).toInt(), 2);
    // What a text line packs into one phrase is kept here as separate changes, expectation apart
    // from behaviour. The second call of push_hw exists in the new run alone, so both halves of
    // its parameter have null as their old value.
    EXPECT_EQ(changes_of(tests["stubbed"]),
              (std::set<std::string>{
                  "coverage_obtained Coverage statement 100 90 behaviour",
                  "expected_calls push_hw 1 2 expectation", "calls push_hw 1 2 behaviour",
                  "parameter_expected push_hw call 1 parameter v 5 7 expectation",
                  "parameter_obtained push_hw call 1 parameter v 5 7 behaviour",
                  "parameter_expected push_hw call 2 parameter v null 6 expectation",
                  "parameter_obtained push_hw call 2 parameter v null 6 behaviour"}));
    // The abort has an old text and null as its new value because the test no longer aborts. The
    // variable top is the reverse: the old run has no value for it.
    EXPECT_EQ(changes_of(tests["pop_crash"]),
              (std::set<std::string>{"abort test segmentation fault in pop null",
                                     "expected top null 2 expectation",
                                     "obtained top null 2 behaviour"}));
    EXPECT_EQ(changes_of(tests["peek"]), (std::set<std::string>{"expected top 3 4 expectation"}));
}

TEST(DiffTool, TheOutputFilesAreWrittenOnlyWhenAskedAndNeverHalf)
{
    TempDir dir;
    // The working directory is the empty scratch one and the inputs are given in full, so any file
    // the tool wrote unasked would appear in the listing that follows.
    EXPECT_EQ(
        run_program({TALLYREP_DIFF_BIN, fixtures + "old.rod", fixtures + "new.rod"}, {}, dir.path())
            .status,
        1);
    EXPECT_EQ(run_program({"/bin/ls", "-A", dir.path()}).out, "");

    // The directory "missing" does not exist, so the file cannot be created. The pair alone would
    // give status 1; a failed output takes precedence with 2. The system's reason after the colon
    // is left out of the comparison.
    for (const char *option : {"--json=", "--html="}) {
        const ToolResult r =
            run_diff({option + dir.file("missing/diff.out"), "old.rod", "new.rod"});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(
            r.err.rfind("tallyrep-diff: cannot write '" + dir.file("missing/diff.out") + "': ", 0),
            0u)
            << r.err;
    }
}

TEST(DiffTool, TheHtmlPageHoldsTheCountsThenEachGroupWithItsChangesSideBySide)
{
    TempDir dir;
    const ToolResult r = run_diff({"--html=" + dir.file("diff.html"), "old.rod", "new.rod"});
    EXPECT_EQ(r.out, pair_lines);
    EXPECT_EQ(r.status, 1);
    const std::string page = read_file(dir.file("diff.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.find("<h1>Changes from old.rod to new.rod</h1>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos) << "the page reads without a script";
    // The counts, every group, ahead of the first group.
    const std::size_t first_group = page.find("<h2");
    const std::pair<const char *, int> counts[] = {
        {"newly failed", 1}, {"removed", 1}, {"fixed", 1},     {"still failing", 1},
        {"added", 1},        {"changed", 3}, {"unchanged", 2},
    };
    for (const auto &[group, count] : counts) {
        // A row that is not found gives npos, the largest position, so the comparison below fails
        // for a missing row as well as for one placed after the first group.
        const std::size_t row = page.find(std::string("<tr><th scope=\"row\">") + group +
                                          "</th><td>" + std::to_string(count) + "</td></tr>");
        EXPECT_LT(row, first_group) << group;
    }
    // The groups in their order, each with its own tests; no section for
    // the unchanged ones.
    const std::pair<const char *, const char *> groups[] = {
        {"Newly failed (1)", "stack/push_full"},
        {"Removed (1)", "stack/gone"},
        {"Added (1)", "stack/fresh"},
        {"Changed (3)", "stack/moved"},
        {"Fixed (1)", "stack/pop_crash"},
        {"Still failing (1)", "stack/peek"},
    };
    std::size_t previous = 0;
    for (const auto &[heading, test] : groups) {
        const std::size_t at = page.find(std::string("\">") + heading + "</h2>");
        // The test stops here if the heading is missing, since the comparisons below would mean
        // nothing with npos as the start of the section.
        ASSERT_NE(at, std::string::npos) << heading;
        EXPECT_GT(at, previous) << heading;
        // The search runs from the start of the page, so a test shown first under an earlier group
        // fails the check against at. A missing row gives npos, passes that check and fails the
        // next one. After the last heading the end of the section is itself npos, which any row
        // found lies before.
        const std::size_t row = page.find(std::string("<th scope=\"row\">") + test + "</th>");
        EXPECT_GT(row, at) << test;
        EXPECT_LT(row, page.find("<h2", at + 1)) << test;
        previous = at;
    }
    EXPECT_EQ(page.find("Unchanged ("), std::string::npos);
    // Old and new side by side: the value that moved is marked on both
    // sides, with a word on the new one; the one that stayed is not.
    EXPECT_NE(
        page.find("<td class=\"srcpos\">stack_test.ptu:54</td><th scope=\"row\">stack/moved</th>"),
        std::string::npos);
    EXPECT_NE(page.find("<th scope=\"row\">variable status</th><td>expected</td>"
                        "<td>STACK_FULL</td><td>STACK_FULL</td></tr>"),
              std::string::npos);
    // Here the obtained value moved from STACK_FULL to STACK_OK, so both cells carry the class;
    // the word in the new cell says the same without relying on colour. The expected row checked
    // above has plain cells.
    EXPECT_NE(page.find("<th scope=\"row\">variable status</th><td>obtained</td>"
                        "<td class=\"changed\">STACK_FULL</td><td class=\"changed\">STACK_OK "
                        "<span class=\"changed-mark\">changed</span></td></tr>"),
              std::string::npos);
    // The three bytes are the UTF-8 form of the arrow U+2192 between the old and the new verdict.
    EXPECT_NE(page.find("<span class=\"mark ok\">Passed</span> \xE2\x86\x92 "
                        "<span class=\"mark ko\">Failed</span>"),
              std::string::npos);
}

TEST(DiffTool, TheHtmlPageEscapesEveryTextOfTheRuns)
{
    TempDir dir;
    const ToolResult r =
        run_diff({"--html=" + dir.file("diff.html"), "hostile_old.rod", "hostile_new.rod"});
    EXPECT_EQ(r.status, 1);
    const std::string page = read_file(dir.file("diff.html"));
    // Between them these texts need all five replacements: ampersand, less-than, greater-than,
    // double quote and apostrophe.
    for (const char *escaped : {"a&amp;b/&lt;script&gt;alert(1)&lt;/script&gt;",
                                "variable &quot;x&#39;", "&lt;b&gt;2&lt;/b&gt;"})
        EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
    // These must be absent from the whole page, its own markup included: using a b element in the
    // page's layout would fail this test too.
    for (const char *raw : {"<script", "<b>", "a&b", "\"x'"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
}

/// The test cases of a JUnit file: "suite/name" -> "passed", "failure
/// TYPE: MESSAGE" or "skipped: MESSAGE"; "(not well-formed)" when a
/// reader refuses it.
std::map<std::string, std::string> junit_cases(const std::string &path)
{
    QXmlStreamReader xml(QByteArray::fromStdString(read_file(path)));
    std::map<std::string, std::string> cases;
    // The suite and test names are remembered between elements, because failure and skipped are
    // children of testcase and do not repeat them.
    std::string suite, name;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const auto value = [&](const char *key) {
            return a.value(QLatin1String(key)).toString().toStdString();
        };
        // Every testcase is entered as passed at its start tag; a failure or skipped element met
        // inside it then overwrites that entry. A case with neither child stays passed.
        if (xml.name() == QStringLiteral("testsuite"))
            suite = value("name");
        else if (xml.name() == QStringLiteral("testcase"))
            cases[suite + "/" + (name = value("name"))] = "passed";
        else if (xml.name() == QStringLiteral("failure"))
            cases[suite + "/" + name] = "failure " + value("type") + ": " + value("message");
        else if (xml.name() == QStringLiteral("skipped"))
            cases[suite + "/" + name] = "skipped: " + value("message");
    }
    // The reader also reports its end after an error, so the loop stops and the error is looked at
    // here. The single entry returned matches no expected map, and the failure message shows the
    // reader's reason.
    if (xml.hasError())
        return {{"(not well-formed)", xml.errorString().toStdString()}};
    return cases;
}

TEST(DiffTool, JunitFailsTheNewRunsOwnRegressionsAndSkipsKnownFailures)
{
    TempDir dir;
    const std::string junit = dir.file("diff.junit.xml");
    ASSERT_EQ(run_diff({"--quiet", "--junit=" + junit, "old.rod", "new.rod"}).status, 1);
    // The test gone is absent because the file describes the new run. The message of push_full
    // holds the variable's change but not the lost requirement that its text line also names.
    std::map<std::string, std::string> expected = {
        {"new.rod/push_ok", "passed"},
        {"new.rod/push_full",
         "failure newly_failed: variable status expected STACK_FULL, "
         "obtained STACK_OK (was STACK_FULL)"},
        {"new.rod/pop_crash", "passed"},
        {"new.rod/peek", "skipped: failing before this change"},
        {"new.rod/moved", "passed"},
        {"new.rod/check", "passed"},
        {"new.rod/check#2", "passed"},
        {"new.rod/stubbed", "passed"},
        {"new.rod/fresh", "passed"},
    };
    EXPECT_EQ(junit_cases(junit), expected);

    // Changed tests fail too when the gate names changes.
    ASSERT_EQ(
        run_diff({"--quiet", "--fail-on=changes", "--junit=" + junit, "old.rod", "new.rod"}).status,
        1);
    // The map is adjusted rather than rebuilt: push_full stays a failure even though this gate
    // names changes alone. The test stubbed has several changes, and its message gives the first
    // of them.
    expected["new.rod/moved"] = "failure changed: moved from stack_test.ptu:50";
    expected["new.rod/check#2"] = "failure changed: variable n expected 0..5, obtained 2 (was 1)";
    expected["new.rod/stubbed"] =
        "failure changed: variable Coverage statement expected 100, obtained 90 (was 100)";
    EXPECT_EQ(junit_cases(junit), expected);

    // The other way round: a failing test the old run lacks is not hidden.
    ASSERT_EQ(run_diff({"--quiet", "--junit=" + junit, "new.rod", "old.rod"}).status, 1);
    // With the sides swapped, gone is a failing test the older side lacks and is reported as
    // skipped, while pop_crash goes from passing to aborted and is what makes the status 1. at
    // throws for an absent case, so a missing entry fails the test.
    const std::map<std::string, std::string> cases = junit_cases(junit);
    EXPECT_EQ(cases.at("old.rod/gone"), "skipped: failing, not in the old run");
    EXPECT_EQ(cases.at("old.rod/pop_crash"),
              "failure newly_failed: aborted: segmentation fault in pop");
    EXPECT_EQ(cases.count("old.rod/fresh"), 0u); // removed: not in the new run
}

TEST(DiffTool, JunitCarriesControlCharactersAsReplacements)
{
    TempDir dir;
    const std::string head = "KORVA Valdora ROD: 1.1.0\nMO m\nNS s\nNT t\nNB e\nNV v\nVA 1\n";
    write_file(dir.file("old.rod"), head + "V1 1\n");
    // XML 1.0 does not allow the character U+0001, even as a character reference, so writing it
    // through would make the file unreadable for junit_cases. The expected text has U+FFFD in its
    // place, the bytes EF BF BD. The suite is called new.rod although the path was given in full.
    write_file(dir.file("new.rod"), head + "V1 \x01\nRV INCORRECT\n");
    const ToolResult r = run_diff(
        {"--quiet", "--junit=" + dir.file("j.xml"), dir.file("old.rod"), dir.file("new.rod")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(junit_cases(dir.file("j.xml")),
              (std::map<std::string, std::string>{
                  {"new.rod/t",
                   "failure newly_failed: variable v expected 1, obtained \xEF\xBF\xBD "
                   "(was 1)"}}));
}

/// A generated pair of runs: many services and tests, with changes of
/// every kind planted in known tests of the new run.
struct PlantedPair {
    std::string old_text;
    std::string new_text;
    /// "service/test" -> its group and its changes as changes_of gives them.
    std::map<std::string, std::pair<std::string, std::set<std::string>>> planted;
};

/// The lines of one passing test: a variable, a stub with one call.
std::string test_text(const std::string &name, int line, const std::string &expected,
                      const std::string &obtained, const std::string &verdict, int calls)
{
    // The verdict belongs to the variable alone. The stub's expected and obtained call counts come
    // from the same number and its records are CORRECT, so changing calls alters the test without
    // making it fail.
    std::string text = "FP6 1 " + std::to_string(line) + "\nNT " + name +
                       "\nNB body\nNV value\nVA " + expected + "\nV1 " + obtained + "\nRV " +
                       verdict + "\nMN hw\nVA " + std::to_string(calls) + "\nV1 " +
                       std::to_string(calls) + "\nRV CORRECT\n";
    for (int call = 0; call < calls; ++call)
        text += "MC hw\nMP p\nVA 1\nV1 1\nRV CORRECT\n";
    return text + "VI 0\n";
}

PlantedPair planted_pair()
{
    // 20 services of 50 tests make 1000 tests. With about one in ten planted, some 100 plants are
    // spread over eight kinds, around a dozen of each.
    constexpr int services = 20;
    constexpr int tests_per_service = 50;
    const std::string head = "KORVA Valdora ROD: 1.1.0\nMO generated\nFX  1 gen.ptu\n";
    PlantedPair pair;
    pair.old_text = head;
    pair.new_text = head;
    // The seed is fixed and the standard defines the generator's sequence, so the pair is the same
    // on every run and platform. The draws are reduced with % because the results of the library's
    // distributions may differ between implementations.
    std::mt19937 random(20270101);
    // One plant in about one test of ten; every kind planted many times.
    enum Plant { none, fail, fix, obtained, expected, moved, calls, removed, added, count };
    for (int s = 0; s < services; ++s) {
        const std::string service = "svc" + std::to_string(s);
        pair.old_text += "NS " + service + "\n";
        pair.new_text += "NS " + service + "\n";
        // In the name below, t % 5 / 4 is 1 just when t % 5 is 4, and 0 otherwise. Tests 3 and 4
        // are therefore both called t3, tests 8 and 9 both t8, while the others keep their own
        // number.
        for (int t = 0; t < tests_per_service; ++t) {
            // Every fifth test repeats its neighbour's name.
            const std::string name = "t" + std::to_string(t - t % 5 / 4);
            // Lines are ten apart, so a test moved by 5 stays between its neighbours: test 3 goes
            // from 40 to 45, still ahead of test 4 at 50. The order of two tests sharing a name is
            // kept.
            const int line = 10 * t + 10;
            const std::string value = std::to_string(t);
            const int kind =
                random() % 10 == 0 ? 1 + static_cast<int>(random() % (count - 1)) : int(none);
            std::string old_test = test_text(name, line, value, value, "CORRECT", 1);
            std::string new_test = old_test;
            std::string key = service + "/" + name;
            std::set<std::string> changes;
            std::string group = "changed";
            switch (kind) {
            case fail:
                new_test = test_text(name, line, value, "x", "INCORRECT", 1);
                group = "newly_failed";
                changes = {"obtained value " + value + " x behaviour"};
                break;
            // The one kind that rewrites the old side: the old test fails and the new one keeps
            // the passing text made above.
            case fix:
                old_test = test_text(name, line, value, "x", "INCORRECT", 1);
                group = "fixed";
                changes = {"obtained value x " + value + " behaviour"};
                break;
            // Appending 0 to both values keeps the test passing, so it counts as changed and not
            // as failed. It works for test 0 too, as "00" and "0" differ as text.
            case obtained:
                new_test = test_text(name, line, value + "0", value + "0", "CORRECT", 1);
                changes = {"expected value " + value + " " + value + "0 expectation",
                           "obtained value " + value + " " + value + "0 behaviour"};
                break;
            case expected:
                new_test = test_text(name, line, "0.." + value, value, "CORRECT", 1);
                changes = {"expected value " + value + " 0.." + value + " expectation"};
                break;
            case moved:
                new_test = test_text(name, line + 5, value, value, "CORRECT", 1);
                changes = {"place declaration gen.ptu:" + std::to_string(line) +
                           " gen.ptu:" + std::to_string(line + 5)};
                break;
            case calls:
                new_test = test_text(name, line, value, value, "CORRECT", 2);
                changes = {"expected_calls hw 1 2 expectation", "calls hw 1 2 behaviour",
                           "parameter_expected hw call 2 parameter p null 1 expectation",
                           "parameter_obtained hw call 2 parameter p null 1 behaviour"};
                break;
            // Tests without a plant come here, and so do removed and added: the ordinary test
            // stays the same on both sides, and the planted one is an extra test written below.
            default: break;
            }
            if (kind == removed || kind == added) {
                // A test of a name of its own, on one side only, at the end.
                const std::string lone = "lone" + std::to_string(t);
                // The name is unique in its service. Dropping or adding one of a repeated pair
                // instead would shift which test counts as #2 and plant changes this function does
                // not record.
                const std::string text = test_text(lone, line, value, value, "CORRECT", 1);
                (kind == removed ? pair.old_text : pair.new_text) += text;
                // The set of changes is empty because a test found on one side has nothing to be
                // compared with; the document is expected to list none for it.
                pair.planted[service + "/" + lone] = {kind == removed ? "removed" : "added", {}};
            }
            pair.old_text += old_test;
            pair.new_text += new_test;
            // An empty set means no plant, or a removed or added test already recorded above. For
            // test 4 the key becomes svc0/t3#2 in the first service, the form the document uses
            // for a second test of that name.
            if (!changes.empty()) {
                // A repeated name is told apart by its order.
                if (t % 5 == 4)
                    key += "#2";
                pair.planted[key] = {group, changes};
            }
        }
    }
    return pair;
}

TEST(DiffTool, EveryPlantedChangeOfAGeneratedPairIsFoundAndNothingElse)
{
    const PlantedPair pair = planted_pair();
    TempDir dir;
    write_file(dir.file("old.rod"), pair.old_text);
    write_file(dir.file("new.rod"), pair.new_text);
    const ToolResult r = run_diff(
        {"--quiet", "--json=" + dir.file("diff.json"), dir.file("old.rod"), dir.file("new.rod")});
    ASSERT_EQ(r.err, "");
    const QJsonObject document = json_of(dir.file("diff.json"));
    std::map<std::string, std::pair<std::string, std::set<std::string>>> found;
    for (const QJsonValue &value : document.value(QStringLiteral("tests")).toArray()) {
        const QJsonObject test = value.toObject();
        const std::string key = test.value(QStringLiteral("service")).toString().toStdString() +
                                "/" + test.value(QStringLiteral("test")).toString().toStdString();
        found[key] = {test.value(QStringLiteral("group")).toString().toStdString(),
                      changes_of(test)};
    }
    // Guards the comparison below against passing on a pair with hardly any plants, for instance
    // after the seed or the odds are changed.
    EXPECT_GT(pair.planted.size(), 50u);
    // Equality works in both directions: a plant that was missed, a test reported without cause, a
    // wrong group or one differing change each break it.
    EXPECT_EQ(found, pair.planted);
    EXPECT_EQ(r.status, 1);
}

} // namespace
