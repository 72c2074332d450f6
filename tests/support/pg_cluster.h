#ifndef TALLYREP_TESTS_PG_CLUSTER_H
#define TALLYREP_TESTS_PG_CLUSTER_H

// A private throwaway PostgreSQL cluster for the tests of the history's
// server engine: made with initdb in a temporary directory, started with
// pg_ctl listening only on a Unix socket in that directory, stopped and
// removed when the object dies.  A watchdog process holds the read end of
// a pipe whose write end only this process has: when the process ends
// without the object dying (a crash, SIGKILL), the pipe closes and the
// watchdog stops the server and removes the directory, so that no cluster
// outlives its test program.  As root, the server runs as the
// unprivileged user "nobody" (PostgreSQL refuses to run as root).

#include "tool_run.h"

#include <memory>
#include <string>

class PgCluster {
  public:
    /// Starts a cluster; started() tells whether it runs, why_not() why not.
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;
    bool started() const { return started_; }
    const std::string &why_not() const { return why_not_; }
    /// A new empty database of the cluster; its postgresql:// address, or
    /// empty when it could not be made.
    std::string new_database(const std::string &name);
    /// The cluster's directory (its data, socket and log).
    const std::string &directory() const { return dir_->path(); }
    /// An address at which no server listens.
    std::string unreachable_address() const;

  private:
    std::string command(const std::string &program) const;
    /// The words that run a command as the server's owner (none unless root).
    std::vector<std::string> owner_prefix() const;
    /// Runs argv as the server's owner, waiting for its output to end.
    ToolResult run_as_owner(const std::vector<std::string> &argv) const;
    /// The server's stop command, as its owner.
    std::vector<std::string> stop_command() const;
    /// Starts the watchdog; false when it could not be.
    bool start_watchdog();

    std::unique_ptr<TempDir> dir_;
    std::string bin_;
    bool started_ = false;
    std::string why_not_;
    int watchdog_pid_ = -1;
    int watchdog_pipe_ = -1; ///< the write end, closed when the cluster goes
};

/// The directory of the PostgreSQL server programs (initdb, pg_ctl) of the
/// newest version installed from Debian's lists; empty when there is none.
std::string pg_server_bin_dir();

#endif
