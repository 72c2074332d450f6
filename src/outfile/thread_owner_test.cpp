// State one thread alone may use: its owner's calls pass, any thread's pass
// while no thread owns it, and a call from any other thread is caught.

#include "outfile/thread_owner.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

/// The functions caught off their thread, in order (joins order the
/// threads' calls).
std::vector<std::string> caught;

void note_caught(const char *what) { caught.push_back(what); }

/// Runs work on a thread of its own and waits for it.
template <class Work> void on_other_thread(Work work) { std::thread(work).join(); }

TEST(ThreadOwner, OnlyTheOwnersCallsPassWhileItIsTaken)
{
    void (*const saved)(const char *) = outfile_wrong_thread;
    outfile_wrong_thread = note_caught;
    caught.clear();
    OutfileThreadOwner owner;
    on_other_thread([&] { outfile_owner_check(owner, "free, elsewhere"); });
    outfile_owner_take(owner);
    outfile_owner_check(owner, "owner");
    on_other_thread([&] { outfile_owner_check(owner, "taken, elsewhere"); });
    // Released, it is any thread's to take.
    outfile_owner_release(owner);
    on_other_thread([&] {
        outfile_owner_check(owner, "released, elsewhere");
        outfile_owner_take(owner);
        outfile_owner_check(owner, "new owner");
    });
    outfile_owner_check(owner, "first owner, after the hand-over");
    outfile_wrong_thread = saved;
    EXPECT_EQ(caught,
              (std::vector<std::string>{"taken, elsewhere", "first owner, after the hand-over"}));
}

} // namespace
