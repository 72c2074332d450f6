// The reader's kept threads (see rod_threads.h).

#include "rod/rod_threads.h"

#include "outfile/outfile.h"
#include "outfile/thread_state.h"

#include <deque>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace {

/// A task waiting for a kept thread, with the group it belongs to.
struct Task {
    std::function<void()> work;
    RodThreadGroup *group;
};

} // namespace

struct RodThreads {
    std::mutex mutex;
    std::condition_variable work; ///< a task waits
    std::deque<Task> tasks;
    std::size_t idle = 0;          ///< threads waiting for a task
    RodThreads *parents = nullptr; ///< those of the parent process, when forked
};

namespace {

/// Never destroyed: its threads wait on it until the process ends.  A
/// child process of a fork has none of them, and starts its own.
RodThreads *kept_threads = nullptr;

/// The threads of the parent process in a child of a fork, until the child
/// starts its own: still referred to, as their memory stays.
RodThreads *parents_threads = nullptr;

/// Held while kept_threads is made, and across a fork, so that a child
/// never sees it half made.
std::mutex making;

void lock_making() { making.lock(); }

void unlock_making() { making.unlock(); }

/// In a child process of a fork: the kept threads are the parent's.
void forget_threads()
{
    if (kept_threads)
        parents_threads = kept_threads;
    kept_threads = nullptr;
    making.unlock();
}

/// The process's kept threads, their record made on first use.
RodThreads &current_threads()
{
    static const int forget_in_child = pthread_atfork(lock_making, unlock_making, forget_threads);
    (void)forget_in_child;
    std::lock_guard<std::mutex> lock(making);
    if (!kept_threads) {
        kept_threads = new RodThreads;
        kept_threads->parents = parents_threads;
        parents_threads = nullptr;
    }
    return *kept_threads;
}

/// Runs task, then marks it returned in its group; the lock is released
/// meanwhile.
void run_task(std::unique_lock<std::mutex> &lock, Task task)
{
    lock.unlock();
    task.work();
    // What the task made for the thread goes, as when a thread ended.
    outfile_thread_state_release();
    task.work = nullptr;
    lock.lock();
    // Told under the lock: the waiter may free the group as soon as it
    // sees no task running.
    if (--task.group->running == 0)
        task.group->done.notify_all();
}

/// A kept thread of kept: first, then each task handed to them, for good.
void kept_thread(RodThreads *kept, Task first)
{
    std::unique_lock<std::mutex> lock(kept->mutex);
    run_task(lock, std::move(first));
    for (;;) {
        if (kept->tasks.empty()) {
            ++kept->idle;
            kept->work.wait(lock);
            --kept->idle;
            continue;
        }
        Task task = std::move(kept->tasks.front());
        kept->tasks.pop_front();
        run_task(lock, std::move(task));
    }
}

} // namespace

bool rod_threads_run(RodThreadGroup &group, std::function<void()> task)
{
    RodThreads &kept = current_threads();
    std::lock_guard<std::mutex> lock(kept.mutex);
    group.threads = &kept;
    if (kept.idle > kept.tasks.size()) {
        kept.tasks.push_back(Task{std::move(task), &group});
        ++group.running;
        kept.work.notify_one();
        return true;
    }
    try {
        // Never joined: it waits for the next task until the process ends.
        outfile_start_thread([&kept, first = Task{std::move(task), &group}]() mutable {
            kept_thread(&kept, std::move(first));
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    ++group.running;
    return true;
}

void rod_threads_wait(RodThreadGroup &group)
{
    if (!group.threads)
        return;
    std::unique_lock<std::mutex> lock(group.threads->mutex);
    group.done.wait(lock, [&group] { return group.running == 0; });
}
