/*
 * Checks which lists the parser takes, which item it reports when it refuses one, and which flags
 * make a comparison fail. The results are filled in by hand, so the decision is tested without
 * comparing two runs.
 */
#include "diff/diff_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DiffGate, ReadsListsAndRefusesWhatItDoesNotKnow)
{
    struct Case {
        const char *list;
        bool ok;
        const char *bad;
    };
    // An empty item is refused after a trailing comma as well as in an empty list, and names are
    // matched by case, so "Removed" is not known.
    const Case cases[] = {
        {"new-failures", true, ""},
        {"removed,changes,any-failure", true, ""},
        {"removed,", false, ""},
        {"", false, ""},
        {"new-failure", false, "new-failure"},
        {"changes,Removed", false, "Removed"},
    };
    for (const Case &c : cases) {
        DiffFailOn fail_on = diff_fail_on_default();
        std::string bad;
        EXPECT_EQ(diff_parse_fail_on(c.list, &fail_on, &bad), c.ok) << c.list;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.list;
        }
    }
    DiffFailOn fail_on;
    std::string bad;
    ASSERT_TRUE(diff_parse_fail_on("removed,changes", &fail_on, &bad));
    // A list replaces the default: new failures no longer stop the run.
    EXPECT_FALSE(fail_on.new_failures);
    EXPECT_TRUE(fail_on.removed && fail_on.changes && !fail_on.any_failure);
}

TEST(DiffGate, FailsOnlyOnTheGroupsNamed)
{
    DiffResult still_failing;
    still_failing.counts[static_cast<std::size_t>(DiffGroup::still_failing)] = 1;
    // Set along with the count because any_failure reads this flag and not the count of
    // still_failing.
    still_failing.any_new_failure = true;
    DiffResult changed;
    changed.counts[static_cast<std::size_t>(DiffGroup::changed)] = 1;

    EXPECT_FALSE(diff_gate_fails(diff_fail_on_default(), still_failing));
    EXPECT_FALSE(diff_gate_fails(diff_fail_on_default(), changed));
    DiffFailOn any;
    any.any_failure = true;
    EXPECT_TRUE(diff_gate_fails(any, still_failing));
    EXPECT_FALSE(diff_gate_fails(any, changed));
    DiffFailOn changes;
    changes.changes = true;
    EXPECT_TRUE(diff_gate_fails(changes, changed));
}

} // namespace
