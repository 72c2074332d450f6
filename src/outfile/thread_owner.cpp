/*
 * Starts the wrong-thread hook on a handler that aborts, ignoring the name.
 */
#include "outfile/thread_owner.h"

#include <cstdlib>

namespace {

[[noreturn]] void abort_off_thread(const char *) { std::abort(); }

} // namespace

void (*outfile_wrong_thread)(const char *what) = abort_off_thread;
