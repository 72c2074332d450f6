#ifndef TALLYREP_ROD_ROD_IDENTITY_H
#define TALLYREP_ROD_ROD_IDENTITY_H

/*
 * rod_identity: which test of one run is which test of another.
 *
 * A test is known by its service's name and its own name; where a name
 * occurs more than once among the tests of that service name, the
 * occurrences are told apart by their order (1 for the first), counted
 * across every service of that name.  Where a test is declared is data of
 * the test, not part of its identity: a test that moved to other lines is
 * still the same test.  The comparison of runs and the run history both
 * key tests so; this is the one place that counts the occurrences.
 */

#include <vector>

struct RodNode;

/// The occurrence of every test of root (a ROD_FILE), in file order
/// (services, then their tests): 1 for the first test of its name among
/// the services of its service's name, 2 for the next, and so on.  Names
/// are compared as the results file's bytes.
std::vector<int> rod_test_occurrences(const RodNode *root);

#endif
