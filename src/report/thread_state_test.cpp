// Memory running out as a worker thread first sets up the state it keeps
// for itself (the markup writer's, the report builder's texts): the run ends
// with the tool's own message and its temporary files removed, never with
// the C library's message for a thread-local destructor it could not record.
//
// The C library records such a destructor in memory it takes then, after
// the object is made: running out in between cannot be brought about by
// exhausting the heap beforehand, so this binary records them itself, and
// fails to as the C library does when told to.

#include "exhaust_heap.h"
#include "messages/fatal.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "report/variables.h"
#include "sanitizers.h"
#include "tool_run.h"
#include "xml/xml_level1.h"

#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

/// True while recording a thread-local destructor fails.
std::atomic<bool> destructors_fail{false};

} // namespace

/// Records a thread-local destructor through the C library's own function,
/// or, while destructors_fail, ends the process as the C library does when
/// it has no memory to record it in.
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void *), void *object, void *dso)
{
    if (destructors_fail) {
        static const char message[] =
            "Fatal glibc error: failed to register TLS destructor: out of memory\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
    using Record = int (*)(void (*)(void *), void *, void *);
    static const auto record =
        reinterpret_cast<Record>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    return record(destructor, object, dso);
}

namespace {

/// A first use of one piece of a thread's state.
struct FirstUse {
    const char *what;
    void (*use)();
};

const FirstUse first_uses[] = {
    {"markup writer's state", [] { xml_set_level(1); }},
    {"translation cache", [] { xrd_translation_cache(true); }},
    {"row texts", [] { xrd_row_texts(); }},
    {"stripped title", [] { xrd_strip_blanks("a b"); }},
    {"decoded value", [] { xrd_decode_value("a\\101"); }},
    {"expanded comment", [] { expand_env_vars(QStringLiteral("$HOME/x")); }},
};

TEST(ThreadStateDeathTest, MemoryRunningOutAsAThreadFirstUsesItsStateIsTheToolsFatalError)
{
#if defined(TALLYREP_SANITIZER_BUILD)
    GTEST_SKIP() << TALLYREP_SANITIZER_SKIP_REASON;
#endif
    // Forked, not run again: the child's file is made in this directory.
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    for (const FirstUse &first : first_uses) {
        SCOPED_TRACE(first.what);
        TempDir dir;
        const std::string report = dir.file("r.xrd");
        EXPECT_EXIT(
            {
                mem_exhausted_prepare();
                OutfileHandle file;
                if (!file.create(report.c_str()))
                    std::_Exit(1);
                outfile_start_thread([&first] {
                    exhaust_heap();
                    first.use();
                }).join();
                std::_Exit(2);
            },
            ::testing::ExitedWithCode(FATAL_EXIT_STATUS),
            "^Tolvex <unnamed binary> - FATAL ERROR: No memory left\n$");
        EXPECT_FALSE(file_exists(report + ".tmp"));
    }
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
}

TEST(ThreadStateDeathTest, AThreadsFirstUseOfItsStateRecordsNoThreadLocalDestructor)
{
    for (const FirstUse &first : first_uses) {
        SCOPED_TRACE(first.what);
        EXPECT_EXIT(
            {
                outfile_start_thread([&first] {
                    destructors_fail = true;
                    first.use();
                    destructors_fail = false;
                }).join();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "^$");
    }
}

} // namespace
