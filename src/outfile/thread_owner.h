#ifndef TALLYREP_OUTFILE_THREAD_OWNER_H
#define TALLYREP_OUTFILE_THREAD_OWNER_H

/*
 * thread_owner: state that one thread alone may use, checked.
 *
 * Some process-wide state is used without a lock because one thread alone
 * uses it: the open block streams (their list is read by every markup
 * write), the builder threads of a report and the order their captures are
 * written in, the graphic results files made ahead.  A call from another
 * thread would race silently, and only now and then; so each such piece
 * keeps the thread that took it, and each function that may only run there
 * checks, in every build: a compare of thread ids costs next to nothing
 * beside what those functions do, and a debug-only assertion would never
 * run where the tool is used or tested as shipped.  A call from the wrong
 * thread ends the process as an internal error.
 */

#include <atomic>
#include <thread>

/// The thread a piece of state belongs to while it is taken; none before.
struct OutfileThreadOwner {
    std::atomic<std::thread::id> id{std::thread::id()};
};

/// Ends the process when a function runs off the thread that owns what it
/// uses; what names the function.  The internal error path points it at
/// itself as the program starts; until then the process aborts.
extern void (*outfile_wrong_thread)(const char *what);

/// Makes the calling thread owner's owner.
inline void outfile_owner_take(OutfileThreadOwner &owner)
{
    owner.id.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

/// Leaves owner to no thread: any may take it, or use what it guards.
inline void outfile_owner_release(OutfileThreadOwner &owner)
{
    owner.id.store(std::thread::id(), std::memory_order_relaxed);
}

/// Calls outfile_wrong_thread(what) unless owner is free or the calling
/// thread's.
inline void outfile_owner_check(const OutfileThreadOwner &owner, const char *what)
{
    const std::thread::id id = owner.id.load(std::memory_order_relaxed);
    if (id != std::thread::id() && id != std::this_thread::get_id())
        outfile_wrong_thread(what);
}

#endif
