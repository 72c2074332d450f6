#include "tpm/lock.h"

#include "tpm/tpm.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// How long the wait for a held lock sleeps between two attempts: short
/// enough for a quick hand-over, long enough not to keep a core busy.
constexpr long pause_ns = 5L * 1000 * 1000;

/// Set by the keyboard interrupt while a wait is under way.
volatile std::sig_atomic_t break_requested = 0;

void on_interrupt(int) { break_requested = 1; }

int create_exclusive(const std::string &name)
{
    return open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, S_IRUSR | S_IWUSR);
}

QString file_name_text(const std::string &name) { return QString::fromLocal8Bit(name.c_str()); }

/// "Cannot open file" and the system's reason for error.
void report_cannot_open(const std::string &name, int error)
{
    tpm_error_display(QCoreApplication::translate("Error", "Cannot open file :%1\n",
                                                  "%1 is a file name")
                          .arg(file_name_text(name)));
    tpm_error_display(QCoreApplication::translate("Error", "Reason is : %1\n",
                                                  "%1 is a system message")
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
    if (error == EEXIST)
        return wait_for_lock(name);
    report_cannot_open(name, error);
    return -1;
}

bool tpm_lock_release(const std::string &name, int fd)
{
    if (close(fd) != 0 || unlink(name.c_str()) != 0) {
        report_unlock_failure();
        return false;
    }
    return true;
}
