#ifndef TALLYREP_JUNIT_JUNIT_WRITER_H
#define TALLYREP_JUNIT_JUNIT_WRITER_H

/*
 * junit: JUnit XML files, the test result format that every CI system
 * reads, written from result trees.
 *
 * A document has one testsuites root over any number of results files: one
 * testsuite per service, one testcase per test, a failure for each failed
 * test (junit_failure.h says what it holds).  A results file has no error
 * or skipped states, so those counts stay 0.  Readers key suites and cases
 * by name, so a repeated service or test name gets " #2", " #3", ... and
 * stays an entry of its own.  Whatever bytes the results file held, the
 * document is well-formed UTF-8: texts are decoded as the report decodes
 * them, and characters that XML cannot carry become U+FFFD.
 *
 * The suites are kept in memory until the file is written, since the root
 * carries the totals of the whole run.
 */

#include <QByteArray>
#include <QString>

struct RodNode;

/// The JUnit document of a run in the making.
struct JunitDocument {
    QByteArray suites; ///< the testsuite elements added so far, as UTF-8 markup
    int tests = 0;     ///< tests of every suite added
    int failures = 0;  ///< failed tests of every suite added
};

/// Adds one testsuite per service of root, read from results_file (the
/// path as given, local 8-bit), to document.
void junit_add_results(JunitDocument *document, const RodNode *root, const char *results_file);

/// Writes document to file_name (local 8-bit) as every output file is
/// written (outfile.h: a temporary file renamed over it when complete, a
/// device written directly); displays why and returns false when it could
/// not.
bool junit_write_file(const JunitDocument &document, const char *file_name);

/// text with every character that XML cannot hold (xml_char_allowed)
/// replaced by U+FFFD.
QString junit_xml_text(QString text);

#endif
