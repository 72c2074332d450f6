#ifndef TALLYREP_DIFF_DIFF_JSON_H
#define TALLYREP_DIFF_DIFF_JSON_H

/*
 * diff_json: a comparison of runs as one JSON document, for tools.
 *
 * The document holds "old" and "new" (the paths given), "counts" (one
 * number per group, keyed as diff_group_key names them), "reports" (each
 * results file pair: "file", "old" and "new" paths, null on the side that
 * lacks it) and "tests": every test that is not unchanged, in the order
 * the lines give them, with "file", "service", "test" (the label, "name#2"
 * for a later occurrence), "occurrence", "place", "group", "old" and "new"
 * ("passed", "failed" or null) and "changes".  A value item gives one
 * change per value that differs: kinds "expected" and "obtained"
 * (variables), "coverage_expected" and "coverage_obtained",
 * "expected_calls" and "calls" (stubs), "parameter_expected" and
 * "parameter_obtained", each with "side": "expectation" or "behaviour";
 * the others give kinds "place", "abort", "service_abort" and
 * "requirement" ("listed", "verified" or null).  Every change has "kind",
 * "name", "old" and "new" (null: absent).
 */

#include "diff/diff_compare.h"

#include <QByteArray>
#include <QString>

/// The document of result, old_arg and new_arg being the paths given.
QByteArray diff_json_document(const DiffResult &result, const QString &old_arg,
                              const QString &new_arg);

#endif
