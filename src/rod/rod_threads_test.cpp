// The reader's kept threads: every task of a group runs at once with the
// others (the framing tasks wait for one another's chunks), waiting for a
// group waits for all of its tasks, and later groups, even while another
// group's tasks still run, are served by kept threads or new ones.

#include "rod/rod_threads.h"

#include "outfile/outfile.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace {

/// Seconds a test process is given before its alarm ends it: a task left
/// waiting for a thread never lets its group end.
constexpr unsigned threads_deadline = 20;

/// Tasks that each wait until count of them have arrived.
struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    unsigned count = 0;
    unsigned here = 0;
    std::atomic<unsigned> left{0}; ///< tasks that returned

    void meet()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++here;
        arrived.notify_all();
        arrived.wait(lock, [this] { return here >= count; });
        ++left;
    }
};

/// Runs count meeting tasks on group; the threads started for them.
int run_meeting(RodThreadGroup &group, Meeting &meeting, unsigned count)
{
    meeting.count = count;
    const int before = outfile_threads_left;
    for (unsigned i = 0; i < count; ++i)
        if (!rod_threads_run(group, [&meeting] { meeting.meet(); }))
            std::_Exit(64);
    return before - outfile_threads_left;
}

TEST(RodThreadsDeathTest, TasksRunTogetherOnKeptThreadsAndAreWaitedFor)
{
    // Each exit status bit is a fault: 1 a group waited for before its
    // tasks returned, 2 threads started beyond those a group needs, 4 a
    // thread started with none to be had, 8 a task lost or a refused one run.
    EXPECT_EXIT(
        {
            alarm(threads_deadline);
            int faults = 0;
            outfile_threads_left = 100;
            Meeting first;
            RodThreadGroup first_group;
            if (run_meeting(first_group, first, 4) != 4)
                faults |= 2;
            rod_threads_wait(first_group);
            if (first.left != 4)
                faults |= 1;
            // The same threads serve the next group, and a second group
            // run while it waits gets threads of its own.
            Meeting second;
            Meeting third;
            RodThreadGroup second_group;
            RodThreadGroup third_group;
            if (run_meeting(second_group, second, 4) != 0)
                faults |= 2;
            if (run_meeting(third_group, third, 2) != 2)
                faults |= 2;
            rod_threads_wait(third_group);
            rod_threads_wait(second_group);
            if (second.left != 4 || third.left != 2)
                faults |= 1;
            // With no thread to be had, a group takes every kept thread
            // and no more: the task beyond them is not run.
            outfile_threads_left = 0;
            Meeting gate;
            gate.count = 1000;
            RodThreadGroup last;
            unsigned run = 0;
            while (run < gate.count && rod_threads_run(last, [&gate] { gate.meet(); }))
                ++run;
            if (run != 6 || outfile_threads_left != 0)
                faults |= 4;
            {
                std::lock_guard<std::mutex> lock(gate.mutex);
                gate.count = 0;
            }
            gate.arrived.notify_all();
            rod_threads_wait(last);
            if (gate.left != run)
                faults |= 8;
            std::_Exit(faults);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
