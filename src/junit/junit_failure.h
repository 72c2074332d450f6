#ifndef TALLYREP_JUNIT_JUNIT_FAILURE_H
#define TALLYREP_JUNIT_JUNIT_FAILURE_H

/*
 * Why a test failed, in words: the first cause in one line, for a JUnit
 * failure message and for the compiler-style lines of a run summary, and
 * every failed item in one line each, for the failure text.  And where the
 * test is declared, for both: a JUnit file and a summary must send an
 * editor or a CI annotation to the same line of the same file.
 *
 * The verdicts are the result tree's own (rod_status): a test that ran
 * nothing passes, an aborted test fails.  Texts are decoded from the local
 * 8-bit encoding as the report decodes them; an absent value reads
 * "(none)".
 */

#include <QString>
#include <QStringList>

struct RodNode;

/// The failure of one test; empty cause when the test passed.
struct JunitFailure {
    QString type;        ///< "aborted" or "failed"
    QString cause;       ///< first cause: "3 failed variables", "aborted: <cause>", ...
    QStringList details; ///< every abort cause and failed item, one per line
};

/// The failure of test (a ROD_TEST); empty when rod_status passes it.
JunitFailure junit_test_failure(const RodNode *test);

/// Where a test is declared.
struct JunitPlace {
    QString file; ///< empty when the results file does not say
    int line = 0; ///< 1 or more when file is set
};

/// The file and line of the declaration of test (a ROD_TEST), both from
/// that one record.  A file named without a directory that is the file
/// name of test_script (the results file's own, may be null) is given as
/// test_script, which says where it is.
JunitPlace junit_test_place(const RodNode *test, const char *test_script);

#endif
