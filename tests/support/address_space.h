#ifndef TALLYREP_TESTS_SUPPORT_ADDRESS_SPACE_H
#define TALLYREP_TESTS_SUPPORT_ADDRESS_SPACE_H

/*
 * Tests that cap a process's address space (setrlimit RLIMIT_AS) cannot
 * run in a sanitizer build: the address and thread sanitizers reserve
 * terabytes of address space for their shadow memory when the process
 * starts, so any cap ends it before it runs.
 */

/// Defined in a build whose sanitizer reserves its shadow memory up front.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLYREP_SANITIZER_RESERVES_ADDRESS_SPACE 1
#endif

/// Why a capped test is skipped in such a build.
#define TALLYREP_SANITIZER_SKIP_REASON "the sanitizer needs the address space it has reserved"

#endif
