#include "outfile/thread_state.h"

namespace {

/// The calling thread's pieces of state, the newest first.
thread_local OutfileThreadState *thread_states = nullptr;

} // namespace

void outfile_thread_state_keep(OutfileThreadState &state, void (*release)(OutfileThreadState *))
{
    state.release = release;
    state.next = thread_states;
    thread_states = &state;
}

void outfile_thread_state_release()
{
    while (OutfileThreadState *state = thread_states) {
        thread_states = state->next;
        state->release(state);
    }
}
