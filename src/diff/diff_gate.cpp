/*
 * Turns a comma-separated list of names into flags and tells from them whether a comparison fails.
 * A table ties each name to the flag it sets. One named condition that holds is enough to fail;
 * three of them read a group's count, the fourth a flag of the result.
 */
#include "diff/diff_gate.h"

#include <cstring>

namespace {

/// One name of the list and the flag it sets.
struct FailOnName {
    const char *name;
    bool DiffFailOn::*flag;
};

const FailOnName fail_on_names[] = {
    {"new-failures", &DiffFailOn::new_failures},
    {"removed", &DiffFailOn::removed},
    {"changes", &DiffFailOn::changes},
    {"any-failure", &DiffFailOn::any_failure},
};

int count(const DiffResult &result, DiffGroup group)
{
    return result.counts[static_cast<std::size_t>(group)];
}

} // namespace

DiffFailOn diff_fail_on_default()
{
    DiffFailOn fail_on;
    fail_on.new_failures = true;
    return fail_on;
}

// Written out by hand, so it changes together with fail_on_names.
const char *diff_fail_on_names() { return "new-failures, removed, changes, any-failure"; }

bool diff_parse_fail_on(const std::string &list, DiffFailOn *fail_on, std::string *bad)
{
    // Starts with no flag set and is copied to *fail_on only after the last item, so a refused
    // list leaves the caller's flags as they were.
    DiffFailOn parsed;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? comma : comma - start);
        bool known = false;
        for (const FailOnName &name : fail_on_names)
            if (item == name.name) {
                parsed.*(name.flag) = true;
                known = true;
            }
        if (!known) {
            *bad = item;
            return false;
        }
        if (comma == std::string::npos)
            break;
        // For "removed," start becomes 8, the list's length, and substr gives an empty item, which
        // is refused.
        start = comma + 1;
    }
    *fail_on = parsed;
    return true;
}

bool diff_gate_fails(const DiffFailOn &fail_on, const DiffResult &result)
{
    return (fail_on.new_failures && count(result, DiffGroup::newly_failed) > 0) ||
           (fail_on.removed && count(result, DiffGroup::removed) > 0) ||
           (fail_on.changes && count(result, DiffGroup::changed) > 0) ||
           (fail_on.any_failure && result.any_new_failure);
}
