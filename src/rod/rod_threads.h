#ifndef TALLYREP_ROD_THREADS_H
#define TALLYREP_ROD_THREADS_H

/*
 * rod_threads: the threads the reader of a large results file runs work
 * on (the read-ahead, the chunk framing, the closing of the tree), started
 * when first needed and kept for the process.
 *
 * A call that reads many large files would otherwise create, wake and join
 * threads for each: the kept ones wait for the next file's work instead.
 * Every thread is still started through outfile_start_thread, so the
 * cleanup signals stay blocked on it, running out of memory there ends the
 * run as anywhere else, and the limit tests set on threads started holds;
 * what a task made for its thread (thread_state.h) is released when the
 * task returns, as when its thread ended.  A child process of a fork has
 * none of the parent's threads: it starts its own, and leaves the parent's
 * records referred to, never destroyed.  The threads of a task group come
 * from the caller as before; a small file asks for none.
 */

#include <condition_variable>
#include <functional>

/// The kept threads of one process.
struct RodThreads;

/// Tasks run on kept threads and waited for together.
struct RodThreadGroup {
    RodThreads *threads = nullptr; ///< those its tasks run on, once one is run
    unsigned running = 0;          ///< tasks not yet returned, under their lock
    std::condition_variable done;
};

/// Runs task on a kept thread of group, one started when none waits for
/// work; false (task not run) when no thread can be started.
bool rod_threads_run(RodThreadGroup &group, std::function<void()> task);

/// Waits until every task run on group has returned.
void rod_threads_wait(RodThreadGroup &group);

#endif
