#ifndef TALLYREP_TESTS_TPM_TEST_SUPPORT_H
#define TALLYREP_TESTS_TPM_TEST_SUPPORT_H

// Shared pieces of the recorder's unit tests: environment settings undone
// at scope exit, standard error captured from this process or a forked
// child, and the database files read back as plain values.

#include "tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tpm_test {

/// Sets (or with nullopt removes) environment variables until destroyed.
class EnvGuard {
  public:
    explicit EnvGuard(const std::map<std::string, std::optional<std::string>> &vars)
    {
        for (const auto &[name, value] : vars) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~EnvGuard()
    {
        for (const auto &[name, value] : saved_)
            apply(name, value);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

  private:
    static void apply(const std::string &name, const std::optional<std::string> &value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

/// What run writes to standard error (file descriptor 2).
inline std::string capture_stderr(const std::function<void()> &run)
{
    TempDir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return read_file(path);
}

/// Forks a child that sends its standard error to err_path, runs body and
/// ends with body's result as exit status.
inline pid_t spawn_child(const std::string &err_path, const std::function<int()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    return pid;
}

/// Exit status of child pid (-1 when killed by a signal), waiting at most
/// limit_seconds before killing it (then -2); fills usage when given.
inline int wait_child(pid_t pid, int limit_seconds, struct rusage *usage = nullptr)
{
    struct rusage ignored;
    if (!usage)
        usage = &ignored;
    const std::time_t deadline = std::time(nullptr) + limit_seconds;
    for (;;) {
        int status = 0;
        const pid_t done = wait4(pid, &status, WNOHANG, usage);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -3;
        if (std::time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, usage);
            return -2;
        }
        usleep(2000);
    }
}

/// Waits (at most limit_seconds) until the file at path contains text.
inline bool wait_for_text(const std::string &path, const std::string &text, int limit_seconds)
{
    const std::time_t deadline = std::time(nullptr) + limit_seconds;
    while (read_file(path).find(text) == std::string::npos) {
        if (std::time(nullptr) > deadline)
            return false;
        usleep(2000);
    }
    return true;
}

/// Little-endian bytes of 32-bit words, as the database stores them.
inline std::string words(const std::vector<std::uint32_t> &values)
{
    std::string out;
    for (std::uint32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<char>((v >> shift) & 0xff));
    return out;
}

/// The 32-bit words of bytes (whose size must be a multiple of four).
inline std::vector<std::uint32_t> read_words(const std::string &bytes)
{
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        out.push_back(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
    }
    return out;
}

/// One line as the error display writes it.
inline std::string tpm_line(const std::string &message)
{
    return "Tolvex - Test Process Monitor: " + message + "\n";
}

inline std::string in_use_line(const std::string &lock)
{
    return tpm_line(
        "File is currently in use.\n  Please break\n      or wait until previous "
        "task has finished\n      or remove file: " +
        lock);
}

inline std::string user_break_line(const std::string &lock)
{
    return tpm_line(
        "User break.\n  File is still in use.\n  Please wait until previous task "
        "has finished\n      or remove file: " +
        lock);
}

} // namespace tpm_test

#endif
