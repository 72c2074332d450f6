#include "report/test_builds.h"

#include "messages/fatal.h"
#include "report/common.h"
#include "report/test_section.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

/// Tests built ahead of the one being written, per builder thread.
constexpr std::size_t tests_ahead_per_thread = 4;

/// The heap request as the program starts, before any test may change it.
void *(*const initial_heap_request)(std::size_t) = mem_heap_request;

/// One test of a list and its capture.
struct Slot {
    const RodNode *test = nullptr;
    XmlCapture *capture = nullptr;
    bool done = false;
};

} // namespace

struct XrdTestBuilds {
    std::vector<Slot> tests;
    std::size_t claimed = 0;  // tests handed to a builder
    std::size_t written = 0;  // tests written out
    XmlCaptureStart start;
};

namespace {

/// The builder threads of the report being written.
struct Builders {
    std::mutex mutex;
    std::condition_variable work;  // a slot can be claimed, or stopping
    std::condition_variable done;  // a slot is done
    std::vector<std::thread> threads;
    XrdTestBuilds *builds = nullptr;  // the list being built
    std::vector<std::unique_ptr<XmlCapture>> spare;
    std::size_t ahead = 0;
    unsigned idle = 0;           // builder threads waiting for work
    bool writer_waiting = false; // the report's thread waits for a test
    bool stopping = false;
};

Builders *builders = nullptr;

/// The number of threads to build with: TALLYREP_THREADS when it is a
/// positive number, else the cores the process may run on.
unsigned thread_count()
{
    if (const char *value = std::getenv("TALLYREP_THREADS")) {
        char *end = nullptr;
        const long count = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && count > 0)
            return count > 256 ? 256u : static_cast<unsigned>(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

/// True while everything a test may call does what the tool does.
bool hooks_as_shipped()
{
    return mem_heap_request == initial_heap_request && xml_error_hook == xml_error &&
           xrd_error_hook == xrd_error;
}

bool claimable(const XrdTestBuilds *builds, std::size_t ahead)
{
    return builds && builds->claimed < builds->tests.size() &&
           builds->claimed < builds->written + ahead;
}

/// Builds slot into its capture; the lock is released meanwhile.
void build(std::unique_lock<std::mutex> &lock, XrdTestBuilds *builds, std::size_t index)
{
    Slot &slot = builds->tests[index];
    if (builders->spare.empty()) {
        slot.capture = new XmlCapture;
    } else {
        slot.capture = builders->spare.back().release();
        builders->spare.pop_back();
    }
    lock.unlock();
    xml_capture_begin(*slot.capture, builds->start);
    // The stream is not written to while capturing; any non-null one will do.
    xrd_test_node(stdout, slot.test);
    xml_capture_end();
    lock.lock();
    slot.done = true;
    // Every wake-up is a system call: only the report's thread waits here.
    if (builders->writer_waiting)
        builders->done.notify_one();
}

void builder_thread()
{
    xrd_translation_cache(true);
    std::unique_lock<std::mutex> lock(builders->mutex);
    for (;;) {
        while (!builders->stopping && !claimable(builders->builds, builders->ahead)) {
            ++builders->idle;
            builders->work.wait(lock);
            --builders->idle;
        }
        if (builders->stopping)
            break;
        XrdTestBuilds *builds = builders->builds;
        build(lock, builds, builds->claimed++);
    }
    lock.unlock();
    xrd_translation_cache(false);
    xml_end_module();
}

} // namespace

void xrd_builders_start()
{
    const unsigned threads = thread_count();
    if (threads < 2 || builders)
        return;
    // Made once here, read by every thread afterwards.
    for (int type = 0; type < XRD_NODE_TYPE_COUNT; ++type)
        xrd_node_type_utf8(static_cast<XrdNodeType>(type));
    builders = new Builders;
    builders->ahead = tests_ahead_per_thread * threads;
    // The report's thread writes what they build.
    for (unsigned i = 0; i < threads; ++i)
        builders->threads.emplace_back(builder_thread);
}

void xrd_builders_stop()
{
    if (!builders)
        return;
    {
        std::lock_guard<std::mutex> lock(builders->mutex);
        builders->stopping = true;
    }
    builders->work.notify_all();
    for (std::thread &thread : builders->threads)
        thread.join();
    delete builders;
    builders = nullptr;
}

XrdTestBuilds *xrd_test_builds_start(const RodNode *first)
{
    if (!builders || !first || !hooks_as_shipped())
        return nullptr;
    auto *builds = new XrdTestBuilds;
    for (const RodNode *test = first; test; test = rod_next(test))
        builds->tests.push_back(Slot{test, nullptr, false});
    builds->start = xml_capture_start();
    {
        std::lock_guard<std::mutex> lock(builders->mutex);
        builders->builds = builds;
    }
    builders->work.notify_all();
    return builds;
}

void xrd_test_builds_write(XrdTestBuilds *builds, std::FILE *stream, const RodNode *test)
{
    if (!builds) {
        xrd_test_node(stream, test);
        return;
    }
    std::unique_lock<std::mutex> lock(builders->mutex);
    const std::size_t index = builds->written;
    Slot &slot = builds->tests[index];
    while (!slot.done) {
        builders->writer_waiting = true;
        builders->done.wait(lock);
        builders->writer_waiting = false;
    }
    lock.unlock();
    xml_write_capture(stream, *slot.capture);
    lock.lock();
    builders->spare.emplace_back(slot.capture);
    slot.capture = nullptr;
    ++builds->written;
    // One more test may be built ahead now.
    if (builders->idle)
        builders->work.notify_one();
}

void xrd_test_builds_end(XrdTestBuilds *builds)
{
    if (!builds)
        return;
    std::unique_lock<std::mutex> lock(builders->mutex);
    // Nothing more is claimed; what is being built is waited for.
    builds->tests.resize(builds->claimed);
    const auto all_done = [builds] {
        for (std::size_t i = builds->written; i < builds->tests.size(); ++i)
            if (!builds->tests[i].done)
                return false;
        return true;
    };
    while (!all_done()) {
        builders->writer_waiting = true;
        builders->done.wait(lock);
        builders->writer_waiting = false;
    }
    for (std::size_t i = builds->written; i < builds->tests.size(); ++i)
        builders->spare.emplace_back(builds->tests[i].capture);
    builders->builds = nullptr;
    lock.unlock();
    delete builds;
}
