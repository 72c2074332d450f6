#ifndef TALLYREP_DIFF_DIFF_GATE_H
#define TALLYREP_DIFF_DIFF_GATE_H

/*
 * diff_gate: the exit status that lets a CI stop a change on its own
 * regressions only.
 *
 * --fail-on names what stops it: "new-failures" (the default: tests that
 * passed before and fail now), "removed" (tests gone), "changes" (tests
 * that keep their verdict but obtain or expect other values) and
 * "any-failure" (any test failing in the new run, known failures
 * included).  Tests that failed before and still fail do not stop it
 * unless any-failure is named.
 */

#include "diff/diff_compare.h"

#include <string>

/// What --fail-on asks for.
struct DiffFailOn {
    bool new_failures = false;
    bool removed = false;
    bool changes = false;
    bool any_failure = false;
};

/// The default: new failures alone.
DiffFailOn diff_fail_on_default();

/// Reads a comma-separated list; false with *bad the first item it does
/// not know (an empty item included) when it cannot.
bool diff_parse_fail_on(const std::string &list, DiffFailOn *fail_on, std::string *bad);

/// The names --fail-on knows, comma-separated, for the help and messages.
const char *diff_fail_on_names();

/// Whether result holds anything fail_on names.
bool diff_gate_fails(const DiffFailOn &fail_on, const DiffResult &result);

#endif
