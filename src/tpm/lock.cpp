#include "tpm/lock.h"

#include "outfile/outfile.h"
#include "tpm/tpm.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString file_name_text(const std::string &name) { return QString::fromLocal8Bit(name.c_str()); }

/// How long the wait for a held lock sleeps between two attempts: short
/// enough for a quick hand-over, long enough not to keep a core busy.
constexpr long pause_ns = 5L * 1000 * 1000;

/// Age in seconds from which a lock file that no process holds is taken
/// for the leftover of a run that was killed: younger ones may belong to a
/// run that has created the file and not yet taken its advisory lock.
constexpr int abandoned_age_seconds = 10;

/// Set by the keyboard interrupt while a wait is under way.
volatile std::sig_atomic_t break_requested = 0;

void on_interrupt(int) { break_requested = 1; }

/// Creates the lock file exclusively and takes its advisory lock, which
/// tells waiters that its holder is alive; -1 with errno when it exists or
/// cannot be created.
int create_exclusive(const std::string &name)
{
    for (;;) {
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
        if (fd < 0 || outfile_hold_created(fd))
            return fd;
    }
}

/// True when something other than a regular file stands at name: a link or
/// a FIFO planted in a shared directory is never taken for a held lock.
bool planted(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

/// Removes the lock file when its creator is gone, saying so; true then.
bool remove_abandoned(const std::string &name)
{
    if (!outfile_remove_abandoned(name.c_str(), abandoned_age_seconds))
        return false;
    tpm_error_display(QCoreApplication::translate(
                          "Error", "Lock file %1 was left by a process that has ended: removed",
                          "%1 is a file name")
                          .arg(file_name_text(name)));
    return true;
}

void report_planted()
{
    tpm_error_display(QCoreApplication::translate("Error", "Unable to create TPM file"));
}

/// "Cannot open file" and the system's reason for error.
void report_cannot_open(const std::string &name, int error)
{
    tpm_error_display(
        QCoreApplication::translate("Error", "Cannot open file :%1\n", "%1 is a file name")
            .arg(file_name_text(name)));
    tpm_error_display(
        QCoreApplication::translate("Error", "Reason is : %1\n", "%1 is a system message")
            .arg(QString::fromLocal8Bit(std::strerror(error))));
}

/// Retries the creation until it succeeds, fails for another reason than a
/// held lock, or the keyboard interrupt asks to stop.  The pause between
/// attempts ends early when the interrupt arrives, so a break is seen at once.
int wait_for_lock(const std::string &name)
{
    // The handler is in place before the message invites a break, so an
    // interrupt that follows the message at once still ends only the wait.
    break_requested = 0;
    struct sigaction handler {};
    struct sigaction previous {};
    handler.sa_handler = on_interrupt;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &previous);
    tpm_error_display(QCoreApplication::translate(
                          "Error",
                          "File is currently in use.\n  Please break\n      or wait until "
                          "previous task has finished\n      or remove file: %1",
                          "%1 is a file name")
                          .arg(file_name_text(name)));

    int fd = -1;
    int error = EEXIST;
    while (!break_requested) {
        fd = create_exclusive(name);
        if (fd >= 0)
            break;
        error = errno;
        if (error != EEXIST && error != EINTR)
            break;
        if (break_requested)
            break;
        if (error == EEXIST && planted(name)) {
            sigaction(SIGINT, &previous, nullptr);
            report_planted();
            return -1;
        }
        if (error == EEXIST && remove_abandoned(name))
            continue;
        const struct timespec pause = {0, pause_ns};
        nanosleep(&pause, nullptr);
    }
    sigaction(SIGINT, &previous, nullptr);

    if (fd >= 0) {
        tpm_error_display(QCoreApplication::translate("Error", "File is now available"));
        return fd;
    }
    if (break_requested) {
        tpm_error_display(QCoreApplication::translate(
                              "Error",
                              "User break.\n  File is still in use.\n  Please wait until previous "
                              "task has finished\n      or remove file: %1",
                              "%1 is a file name")
                              .arg(file_name_text(name)));
        return -1;
    }
    report_cannot_open(name, error);
    return -1;
}

void report_unlock_failure()
{
    const int error = errno;
    tpm_error_display(QCoreApplication::translate("Error", "Error unlocking transaction"));
    errno = error;
    std::perror("");
}

} // namespace

int tpm_lock_take(const std::string &name)
{
    const int fd = create_exclusive(name);
    if (fd >= 0)
        return fd;
    const int error = errno;
    // A file that exists is a lock held by another run, even when that run
    // removes it before we could look: wait for it rather than give up.
    if (error == EEXIST && planted(name)) {
        report_planted();
        return -1;
    }
    if (error == EEXIST)
        return wait_for_lock(name);
    report_cannot_open(name, error);
    return -1;
}

bool tpm_lock_release(const std::string &name, int fd)
{
    // The advisory lock lives on in a copy of the descriptor until the file
    // is gone: between the close and the removal a waiter could otherwise
    // take this live lock for an abandoned one.
    const int keep = dup(fd);
    const bool released = close(fd) == 0 && unlink(name.c_str()) == 0;
    if (!released)
        report_unlock_failure();
    if (keep >= 0)
        close(keep);
    return released;
}
