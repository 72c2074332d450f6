/*
 * Walks the services and their tests in file order and numbers each test with a running count kept
 * per pair of service name and test name.
 */
#include "rod/rod_identity.h"

#include "rod/rod.h"

#include <map>
#include <string>
#include <utility>

std::vector<int> rod_test_occurrences(const RodNode *root)
{
    std::vector<int> occurrences;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service)) {
        const char *service_name = rod_name(service);
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            const char *test_name = rod_name(test);
            // A null name counts as empty; a new pair starts at 0, so its first test gets 1.
            occurrences.push_back(
                ++seen[{service_name ? service_name : "", test_name ? test_name : ""}]);
        }
    }
    return occurrences;
}
