#ifndef TALLYREP_DIFF_DIFF_JUNIT_H
#define TALLYREP_DIFF_DIFF_JUNIT_H

/*
 * diff_junit: the new run as JUnit XML in which a change's own
 * regressions alone are failures, so that a CI shows a merge request what
 * it broke and not what was broken before it.
 *
 * Every test of the new run is a test case (removed tests are not: they
 * are not in the run), one test suite per results file.  Newly failed
 * tests are failures, and changed ones too when --fail-on names changes;
 * their message is the first change in words and their text every change,
 * one a line.  Tests that failed before and still fail are skipped with
 * the message "failing before this change".  A test only in the new run
 * that fails is skipped with the message "failing, not in the old run":
 * it is no regression of a test that passed, and it is not hidden as
 * passing.
 */

#include "diff/diff_compare.h"

#include <QByteArray>

/// The JUnit document of result's new run; changes_fail makes changed
/// tests failures.
QByteArray diff_junit_document(const DiffResult &result, bool changes_fail);

#endif
