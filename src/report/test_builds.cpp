#include "report/test_builds.h"

#include "outfile/outfile.h"
#include "outfile/thread_owner.h"
#include "report/common.h"
#include "report/test_section.h"
#include "rod/rod.h"
#include "xml/xml_capture.h"
#include "xml/xml_level1.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Rows (variables, stub values, parameters) a job of consecutive tests
/// gathers before it is handed out: a few hundred kilobytes of report, so
/// that threads meet once per job, not once per test.
constexpr std::size_t job_rows = 256;

/// A test of more rows than this is written in place, not captured: the
/// memory a capture takes stays that of a few jobs.
constexpr std::size_t captured_rows_most = 1 << 15;

/// Jobs built ahead of the one being written, per builder thread.
constexpr std::size_t jobs_ahead_per_thread = 2;

/// Jobs that may be claimed before a waiting builder is woken: a woken
/// builder builds them one after the other, so that a wake-up (a system
/// call) serves several jobs.
constexpr std::size_t wake_batch = 4;

/// Captures kept for the next jobs, at most.
constexpr std::size_t spare_captures_most = 128;

/// Consecutive tests built by one thread into one capture, a part each;
/// or one large test written in place.
struct Job {
    const RodNode *first = nullptr;
    std::size_t tests = 0;
    bool in_place = false;
    XmlCapture *capture = nullptr;
    bool done = false;
};

/// The rows of a variables list.
std::size_t variable_rows(const RodNode *first)
{
    std::size_t rows = 0;
    for (const RodNode *node = first; node; node = rod_next(node))
        ++rows;
    return rows;
}

/// About how many rows the test section of test holds.
std::size_t test_rows(const RodNode *test)
{
    std::size_t rows = 1;
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        rows += 1 + variable_rows(rod_variables(element));
        for (const RodNode *env = rod_environments(element); env; env = rod_next(env))
            rows += 1 + variable_rows(rod_variables(env));
        for (const RodNode *stub = rod_stubs(element); stub; stub = rod_next(stub)) {
            rows += 2;
            for (const RodNode *call = rod_calls(stub); call; call = rod_next(call))
                rows += 1 + variable_rows(rod_variables(call));
        }
    }
    return rows;
}

/// Captures done with, to build the next jobs into: memory written a
/// moment ago takes new bytes faster than memory fresh from the system.
/// A capture comes back when its job is written and every block that
/// refers to it is in its file, on whichever thread that happens last; so
/// the pool outlives the builder threads of a report.
struct CapturePool {
    std::mutex mutex;
    std::vector<XmlCapture *> spare;
};

// Never destroyed: a writer thread may still give a capture back while a
// fatal error ends the process.
CapturePool &capture_pool = *new CapturePool;

void return_capture(void *owner)
{
    {
        std::lock_guard<std::mutex> lock(capture_pool.mutex);
        if (capture_pool.spare.size() < spare_captures_most) {
            capture_pool.spare.push_back(static_cast<XmlCapture *>(owner));
            return;
        }
    }
    delete static_cast<XmlCapture *>(owner);
}

/// A capture for a job, held by it until the job is written.
XmlCapture *job_capture()
{
    XmlCapture *capture = nullptr;
    {
        std::lock_guard<std::mutex> lock(capture_pool.mutex);
        if (!capture_pool.spare.empty()) {
            capture = capture_pool.spare.back();
            capture_pool.spare.pop_back();
        }
    }
    if (!capture) {
        capture = new XmlCapture;
        capture->hold.release = return_capture;
        capture->hold.owner = capture;
    }
    capture->hold.count.store(1, std::memory_order_relaxed);
    return capture;
}

} // namespace

struct XrdTestBuilds {
    std::vector<Job> jobs;
    std::size_t claimed = 0;       // jobs handed to a builder
    std::size_t written = 0;       // jobs written out or passed over
    std::size_t part = 0;          // tests of the job being written that are written
    const RodNode *next = nullptr; // the test written next when none is passed over
    XmlCaptureStart start;
};

namespace {

/// The builder threads, started by the first report that wants them and
/// kept for the process, each waiting for the next report's jobs.
struct Builders {
    std::mutex mutex;
    std::condition_variable work;   // a job can be claimed
    std::condition_variable parked; // a builder beyond those of the report may take part
    std::condition_variable done;   // a job is done
    std::vector<std::thread> threads;
    XrdTestBuilds *builds = nullptr; // the list being built
    std::size_t ahead = 0;
    unsigned active = 0;         // the first active builders take jobs
    unsigned long report = 0;    // reports that held the builders so far
    unsigned idle = 0;           // active builder threads waiting for work
    bool writer_waiting = false; // the report's thread waits for a job
    Builders *parents = nullptr; // those of the parent process, when forked
};

/// Never destroyed: its threads wait on it until the process ends.  A
/// child process of a fork has none of them, and starts its own.
Builders *builders = nullptr;

/// A report holds the builders: between xrd_builders_start and
/// xrd_builders_stop, with builders to be had.
bool holding = false;

/// The report's thread: the one that started the builders, and alone
/// hands them work, writes what they built and stops them.
OutfileThreadOwner report_thread;

/// The builders of the parent process in a child of a fork, until the
/// child starts its own: still referred to, as their memory stays.
Builders *parents_builders = nullptr;

/// In a child process of a fork: the builders' threads are the parent's.
void forget_builders()
{
    if (builders)
        parents_builders = builders;
    builders = nullptr;
    holding = false;
    outfile_owner_release(report_thread);
}

/// The next job a builder may take, or null.
Job *claimable(XrdTestBuilds *builds, std::size_t ahead)
{
    if (!builds)
        return nullptr;
    while (builds->claimed < builds->jobs.size() && builds->claimed < builds->written + ahead) {
        Job &job = builds->jobs[builds->claimed];
        if (!job.in_place)
            return &job;
        // Written in place by the report's thread when its turn comes.
        ++builds->claimed;
    }
    return nullptr;
}

/// Builds job into a capture; the lock is released meanwhile.
void build(std::unique_lock<std::mutex> &lock, const XrdTestBuilds &builds, Job &job)
{
    lock.unlock();
    job.capture = job_capture();
    xml_capture_begin(*job.capture, builds.start);
    const RodNode *test = job.first;
    for (std::size_t i = 0; i < job.tests; ++i, test = rod_next(test)) {
        // The stream is not written to while capturing; any non-null one
        // will do.
        xrd_test_node(stdout, test);
        xml_capture_part_end();
    }
    xml_capture_end();
    lock.lock();
    job.done = true;
    // Every wake-up is a system call: only the report's thread waits here.
    if (builders->writer_waiting)
        builders->done.notify_one();
}

/// The work of the builder thread of index among the builders.
void builder_thread(unsigned index)
{
    // The report whose texts the thread's translation cache holds (0: none
    // yet); each report translates afresh, as its language may differ.
    unsigned long report = 0;
    std::unique_lock<std::mutex> lock(builders->mutex);
    for (;;) {
        if (index >= builders->active) {
            builders->parked.wait(lock);
            continue;
        }
        Job *job = claimable(builders->builds, builders->ahead);
        if (!job) {
            ++builders->idle;
            builders->work.wait(lock);
            --builders->idle;
            continue;
        }
        if (report != builders->report) {
            if (report)
                xrd_translation_cache(false);
            xrd_translation_cache(true);
            report = builders->report;
        }
        ++builders->builds->claimed;
        build(lock, *builders->builds, *job);
    }
}

/// Waits until ready() holds; the lock is held.
template <class Ready> void wait_for_builders(std::unique_lock<std::mutex> &lock, Ready ready)
{
    while (!ready()) {
        builders->writer_waiting = true;
        builders->done.wait(lock);
        builders->writer_waiting = false;
    }
}

} // namespace

void xrd_builders_start(unsigned threads)
{
    if (threads < 2 || holding)
        return;
    if (!builders) {
        // Made once here, read by every thread afterwards.
        for (int type = 0; type < XRD_NODE_TYPE_COUNT; ++type)
            xrd_node_type_utf8(static_cast<XrdNodeType>(type));
        builders = new Builders;
        builders->parents = parents_builders;
        parents_builders = nullptr;
        static const int forget_in_child = pthread_atfork(nullptr, nullptr, forget_builders);
        (void)forget_in_child;
    }
    // The report's thread writes what they build.  Fewer threads than asked
    // for may be had (a capped address space); with none, the build is
    // serial.  Those started stay for the reports after this one.
    while (builders->threads.size() < threads) {
        const auto index = static_cast<unsigned>(builders->threads.size());
        try {
            builders->threads.push_back(outfile_start_thread([index] { builder_thread(index); }));
        } catch (const std::system_error &) {
            break;
        }
    }
    if (builders->threads.empty())
        return;
    holding = true;
    outfile_owner_take(report_thread);
    const unsigned active = std::min(threads, static_cast<unsigned>(builders->threads.size()));
    {
        std::lock_guard<std::mutex> lock(builders->mutex);
        // The builders beyond this report's leave the work to the others.
        const bool fewer = active < builders->active;
        builders->active = active;
        builders->ahead = jobs_ahead_per_thread * active;
        ++builders->report;
        if (fewer)
            builders->work.notify_all();
        else
            builders->parked.notify_all();
    }
}

void xrd_builders_stop()
{
    if (!holding)
        return;
    outfile_owner_check(report_thread, "xrd_builders_stop");
    {
        std::unique_lock<std::mutex> lock(builders->mutex);
        if (XrdTestBuilds *builds = builders->builds) {
            // What is being built is waited for; the rest is not built.
            builds->jobs.resize(builds->claimed);
            wait_for_builders(lock, [builds] {
                for (std::size_t i = builds->written; i < builds->jobs.size(); ++i)
                    if (!builds->jobs[i].in_place && !builds->jobs[i].done)
                        return false;
                return true;
            });
            // A job written in part has blocks that still refer to it.
            for (std::size_t i = builds->written; i < builds->jobs.size(); ++i)
                if (builds->jobs[i].capture)
                    block_hold_drop(builds->jobs[i].capture->hold);
            delete builds;
            builders->builds = nullptr;
        }
    }
    holding = false;
    outfile_owner_release(report_thread);
}

XrdTestBuilds *xrd_test_builds(const RodNode *service)
{
    if (!holding)
        return nullptr;
    outfile_owner_check(report_thread, "xrd_test_builds");
    if (builders->builds)
        return builders->builds;
    auto *builds = new XrdTestBuilds;
    // Jobs never reach over the end of a service, so that passing over the
    // rest of one leaves whole jobs.
    for (; service; service = rod_next(service)) {
        std::size_t rows = job_rows;
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            const std::size_t weight = test_rows(test);
            if (weight > captured_rows_most) {
                builds->jobs.push_back(Job{test, 1, true, nullptr, false});
                rows = job_rows; // the next test starts a job of its own
                continue;
            }
            if (rows >= job_rows) {
                builds->jobs.push_back(Job{test, 0, false, nullptr, false});
                rows = 0;
            }
            ++builds->jobs.back().tests;
            rows += weight;
        }
    }
    builds->next = builds->jobs.empty() ? nullptr : builds->jobs.front().first;
    builds->start = xml_capture_start();
    {
        std::lock_guard<std::mutex> lock(builders->mutex);
        builders->builds = builds;
    }
    builders->work.notify_all();
    return builds;
}

namespace {

/// Done with the job being written: its capture goes back once no block
/// refers to it, one more job may be built ahead.  The lock is held.
void finish_job(XrdTestBuilds *builds)
{
    Job &job = builds->jobs[builds->written];
    if (job.capture)
        block_hold_drop(job.capture->hold);
    job.capture = nullptr;
    ++builds->written;
    builds->part = 0;
    // A builder is woken once wake_batch jobs may be claimed, or every job
    // built ahead when fewer are (a single builder): otherwise it would
    // never be.
    const std::size_t batch = std::min(wake_batch, builders->ahead);
    if (builders->idle && builds->claimed + batch <= builds->written + builders->ahead)
        builders->work.notify_one();
}

} // namespace

void xrd_test_builds_write(XrdTestBuilds *builds, std::FILE *stream, const RodNode *test)
{
    if (!builds) {
        xrd_test_node(stream, test);
        return;
    }
    outfile_owner_check(report_thread, "xrd_test_builds_write");
    std::unique_lock<std::mutex> lock(builders->mutex);
    if (test != builds->next) {
        // The tests a service left unwritten are passed over, whole jobs.
        while (builds->written < builds->jobs.size() &&
               builds->jobs[builds->written].first != test) {
            Job &job = builds->jobs[builds->written];
            if (builds->claimed <= builds->written)
                builds->claimed = builds->written + 1; // never to be built
            else
                wait_for_builders(lock, [&job] { return job.in_place || job.done; });
            finish_job(builds);
        }
        if (builds->written == builds->jobs.size()) {
            lock.unlock();
            xrd_test_node(stream, test);
            return;
        }
        builds->part = 0;
    }
    Job &job = builds->jobs[builds->written];
    wait_for_builders(lock, [&job] { return job.in_place || job.done; });
    lock.unlock();
    // A service left open (its split file could not be made) puts the
    // tests after it a level deeper than they were built at: those are
    // written in place.
    if (job.in_place || xml_level() != builds->start.level)
        xrd_test_node(stream, test);
    else
        xml_write_capture_part(stream, *job.capture, builds->part);
    builds->next = rod_next(test);
    if (++builds->part < job.tests)
        return;
    lock.lock();
    finish_job(builds);
    if (builds->written < builds->jobs.size())
        builds->next = builds->jobs[builds->written].first;
}
