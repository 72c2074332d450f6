#ifndef TALLYREP_DIFF_DIFF_LINES_H
#define TALLYREP_DIFF_DIFF_LINES_H

/*
 * diff_lines: a comparison of runs as lines for a terminal or a CI log.
 *
 * One line per test that is not unchanged, in the form compilers use, as
 * the run summary writes its failed tests, so that editors and CI problem
 * matchers find the test: "file:line: service/test: newly failed:
 * variable status expected STACK_FULL, obtained STACK_OK (was STACK_FULL)",
 * the changes of one test joined by "; ".  Groups come newly failed first,
 * then removed, added, changed, fixed and still failing; a results file
 * found on one side only gets a line of its own ahead of its group.  One
 * line of counts ends the output.
 */

#include "diff/diff_compare.h"

#include <QString>
#include <cstdio>

/// What lines call group: "newly failed", "still failing" ...
const char *diff_group_word(DiffGroup group);

/// One change in words: "variable x expected 1, obtained 2 (was 1)".
QString diff_change_text(const DiffChange &change);

/// The line of one test, without its line feed.
QString diff_test_line(const DiffTest &test);

/// The counts line: "1 newly failed, 0 removed, ..., 3 unchanged".
QString diff_counts_line(const DiffCounts &counts);

/// Writes the lines of result to out; quiet writes the counts line alone.
void diff_write_lines(const DiffResult &result, bool quiet, std::FILE *out);

#endif
