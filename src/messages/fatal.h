#ifndef TALLYREP_MESSAGES_FATAL_H
#define TALLYREP_MESSAGES_FATAL_H

/*
 * fatal: the two error reports that end the process, the names they show
 * (product and executable), and checked allocation.
 *
 * Everything that cannot be recovered from goes through here so that the
 * wording and the exit statuses (7 fatal, 9 internal) are the same
 * everywhere.  mem_alloc never returns null: running out ends the run
 * here, as std::bad_alloc on any thread does.  The markup writer and the
 * report builder tell their own want of memory with messages of their own.
 */

#include <QString>
#include <cstddef>

/// Exit status after a fatal error (no memory, no installation).
constexpr int FATAL_EXIT_STATUS = 7;

/// Exit status after an internal error.
constexpr int INTERNAL_EXIT_STATUS = 9;

/// The product's full name, "Tolvex" (a copy).
QString product_name();

/// The executable name shown in error reports; never set, so always
/// "<unnamed binary>".
QString executable_name();

/// Removes the pending temporary files, writes the translated fatal error
/// line for message and exits with 7.
[[noreturn]] void fatal_error(const QString &message);

/// Writes the translated internal error line, then "[file:line]\n" or "\n",
/// and exits with 9.
[[noreturn]] void internal_error(const QString &message, const char *file, unsigned line);

/// A zero-filled block of size bytes; ends the process with "No memory left"
/// (status 7) when the heap is exhausted.  Never returns null.
void *mem_alloc(std::size_t size);

/// Ends the process with "No memory left" (status 7), from any thread:
/// where memory runs out, whether in mem_alloc or as std::bad_alloc.  The
/// line is the one mem_exhausted_prepare made, when it was called.
[[noreturn]] void mem_exhausted();

/// Makes the "No memory left" line once the catalogues are in place, so
/// that telling memory ran out takes none.
void mem_exhausted_prepare();

/// Releases a block from mem_alloc; null is ignored.
void mem_free(void *block);

/// The heap request behind mem_alloc.  Tests point it at a failing
/// function to reach the exhausted-heap path; the tool never changes it.
extern void *(*mem_heap_request)(std::size_t size);

#endif
