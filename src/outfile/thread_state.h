#ifndef TALLYREP_OUTFILE_THREAD_STATE_H
#define TALLYREP_OUTFILE_THREAD_STATE_H

/*
 * thread_state: what a thread of the tool keeps for itself (the markup
 * writer's state, the report builder's caches and scratch texts), made on
 * its first use and freed when the thread's work ends.
 *
 * A thread_local object with a destructor has the C library record that
 * destructor the first time a thread touches it, in memory of its own; when
 * there is none left, the library ends the process with a message of its
 * own, the tool's message is never told and its temporary files stay.  So
 * each piece is a plain thread-local pointer here: it is made with new,
 * whose std::bad_alloc ends the run as running out anywhere else does, and
 * it is linked into the thread's own list through the link it carries, which
 * outfile_start_thread releases when the thread's work is done.  The
 * process's first thread never ends before the process does: what it made
 * is kept until then.
 */

#include <new>

/// The link a thread's piece of state carries in the thread's list.
struct OutfileThreadState {
    OutfileThreadState *next = nullptr;
    void (*release)(OutfileThreadState *state) = nullptr;
};

/// Adds state to the calling thread's list: release(&state) is called when
/// the thread's work ends.
void outfile_thread_state_keep(OutfileThreadState &state, void (*release)(OutfileThreadState *));

/// Releases every piece of state the calling thread made, the newest first.
void outfile_thread_state_release();

/// Where the calling thread's T is kept: a plain pointer, null until made.
template <typename T> struct OutfileThreadLocal {
    static inline thread_local T *current = nullptr;

    /// Frees the thread's T; the thread makes a new one if it uses it again.
    static void release(OutfileThreadState *state)
    {
        delete static_cast<T *>(state);
        current = nullptr;
    }
};

/// The calling thread's T (a record derived from OutfileThreadState, one
/// type for each use), made on first use; std::bad_alloc when there is no
/// memory to make it.
template <typename T> T &outfile_thread_local()
{
    if (T *state = OutfileThreadLocal<T>::current)
        return *state;
    T *made = new T();
    outfile_thread_state_keep(*made, OutfileThreadLocal<T>::release);
    OutfileThreadLocal<T>::current = made;
    return *made;
}

#endif
