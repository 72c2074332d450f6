// The lock: a stale lock file makes a recording wait (pausing, not
// spinning), removing it lets the recording go on, the keyboard interrupt
// ends the wait without touching the database, and release failures are
// said.

#include "tpm/lock.h"
#include "tpm_test_support.h"
#include "tpm/tpm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tpm_test::EnvGuard;
using tpm_test::in_use_line;
using tpm_test::spawn_child;
using tpm_test::tpm_line;
using tpm_test::wait_child;
using tpm_test::wait_for_text;
using tpm_test::words;

volatile std::sig_atomic_t own_handler_ran = 0;
void own_handler(int) { own_handler_ran = 1; }

/// A database directory whose lock file a crashed run left behind.
struct StaleLock {
    TempDir dir;
    EnvGuard env{{{"KORVA_TPM_ROOT", dir.path()}, {"KORVA_TPM_USER", std::string("tester")}}};
    std::string lock = dir.file("UnitTesting.tester.2.lck");
    std::string err = dir.file("child.err");
    StaleLock() { write_file(lock, ""); }

    /// A child that installs its own interrupt handler, records (7, 2) and
    /// then checks that its handler is back: exit 10 + the recorder's
    /// result when it is, 20 + it when not.
    pid_t start_recording() const
    {
        return spawn_child(err, [] {
            struct sigaction mine {};
            mine.sa_handler = own_handler;
            sigemptyset(&mine.sa_mask);
            sigaction(SIGINT, &mine, nullptr);
            const std::int32_t values[2] = {7, 2};
            const int result = tpm_record("UnitTesting", 0x1234u, 5, 2, values);
            raise(SIGINT);
            return (own_handler_ran ? 10 : 20) + result;
        });
    }
};

TEST(Lock, StaleLockIsWaitedForWithoutSpinning)
{
    StaleLock db;
    const pid_t child = db.start_recording();
    ASSERT_TRUE(wait_for_text(db.err, "or remove file", 10));
    // While the lock stays, the waiting child must mostly sleep.
    const struct timespec wait = {0, 400L * 1000 * 1000};
    nanosleep(&wait, nullptr);
    std::remove(db.lock.c_str());
    struct rusage usage {};
    EXPECT_EQ(wait_child(child, 10, &usage), 10);
    const double cpu_ms = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
                          usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
    EXPECT_LT(cpu_ms, 200.0) << "the wait spins";
    EXPECT_EQ(read_file(db.err), in_use_line(db.lock) + tpm_line("File is now available"));
    EXPECT_EQ(read_file(db.dir.file("UnitTesting.tester.2.tpm")), words({5, 0x1234u, 7, 7, 2, 2}));
    EXPECT_FALSE(file_exists(db.lock));
}

TEST(Lock, InterruptEndsTheWaitAndLeavesTheDatabaseAlone)
{
    StaleLock db;
    const pid_t child = db.start_recording();
    ASSERT_TRUE(wait_for_text(db.err, "or remove file", 10));
    kill(child, SIGINT);
    EXPECT_EQ(wait_child(child, 10), 11);
    EXPECT_EQ(read_file(db.err), in_use_line(db.lock) + tpm_test::user_break_line(db.lock));
    EXPECT_TRUE(file_exists(db.lock));
    EXPECT_FALSE(file_exists(db.dir.file("UnitTesting.tester.2.tpm")));
    EXPECT_FALSE(file_exists(db.dir.file("UnitTesting.tester.2.idx")));
}

TEST(Lock, ReleaseFailuresAreSaid)
{
    TempDir dir;
    const std::string lock = dir.file("x.lck");
    struct Case {
        const char *what;
        bool create; ///< the lock file exists (its descriptor is no longer valid)
        int error;
        bool file_stays;
    } cases[] = {
        {"lock file removed behind our back", false, ENOENT, false},
        {"descriptor cannot be closed", true, EBADF, true},
    };
    for (const Case &c : cases) {
        int fd = -1;
        if (c.create) {
            const int taken = tpm_lock_take(lock);
            ASSERT_GE(taken, 0);
            close(taken); // a descriptor that can no longer be closed
        } else {
            fd = open("/dev/null", O_RDONLY);
        }
        bool released = true;
        const std::string err =
            tpm_test::capture_stderr([&] { released = tpm_lock_release(lock, fd); });
        EXPECT_FALSE(released) << c.what;
        EXPECT_EQ(err, tpm_line("Error unlocking transaction") + std::strerror(c.error) + "\n")
            << c.what;
        EXPECT_EQ(file_exists(lock), c.file_stays) << c.what;
        std::remove(lock.c_str());
    }
}

} // namespace
