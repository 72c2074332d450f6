#ifndef TALLYREP_REPORT_TEST_SECTION_H
#define TALLYREP_REPORT_TEST_SECTION_H

/*
 * Test sections: one report node per test of a service.
 *
 * A test section holds the test's title (with its fixed target "Test<line>"
 * so that links from outside the report can name a test by its line), the
 * test information table, the test's comments and requirements, its
 * element sections and its coverage block.  The writer never looks at
 * which file it writes to: the main report and split report files get the
 * same bytes.
 */

#include <cstdio>

struct RodNode;

/// Marker appended to the titles of failed services and tests: ten blanks
/// and "[FAILED]".
inline constexpr const char XRD_FAILED_MARKER[] = "          [FAILED]";

/// Writes the whole section of test; nothing for a null test.
void xrd_test_node(std::FILE *stream, const RodNode *test);

/// Writes the "Test information" title and table of test.
void xrd_test_info(std::FILE *stream, const RodNode *test);

#endif
