#ifndef TALLYREP_TESTS_SUPPORT_EXHAUST_HEAP_H
#define TALLYREP_TESTS_SUPPORT_EXHAUST_HEAP_H

// Running out of memory for real, in a death test's child: the tool's
// handling of it is what is tested, not a stand-in allocator's.  Not for a
// sanitizer build (see sanitizers.h): the cap would end its runtime first.

#include <cstddef>

/// Caps the address space room bytes above what the process has taken.
void cap_address_space(std::size_t room);

/// Caps the address space just above what the process has taken and takes
/// every byte the heap can still give, largest blocks first, keeping them:
/// after it, nothing can be allocated, by the tool or by the C library.
void exhaust_heap();

#endif
