#ifndef TALLYREP_TESTS_SUPPORT_SANITIZERS_H
#define TALLYREP_TESTS_SUPPORT_SANITIZERS_H

/*
 * What a sanitizer build cannot test.  The address and thread sanitizers
 * reserve terabytes of address space for their shadow memory when the
 * process starts, so a capped address space (setrlimit RLIMIT_AS) ends it
 * before it runs; their runtimes start threads of their own (the leak
 * checker's at exit), so a task limit of a few tasks fails in them rather
 * than in the tool; and the package built from such a build is not one
 * that is shipped (its binaries keep what the runtime needs).
 */

/// Defined in a build whose sanitizer reserves its shadow memory up front.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLYREP_SANITIZER_BUILD 1
#endif

/// Why a test is skipped in such a build.
#define TALLYREP_SANITIZER_SKIP_REASON "a sanitizer build cannot run this test (its runtime's own needs)"

#endif
