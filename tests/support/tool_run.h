#ifndef TALLYREP_TESTS_TOOL_RUN_H
#define TALLYREP_TESTS_TOOL_RUN_H

// Runs the built tallyrep binary as a user would and captures what it says.

#include <map>
#include <optional>
#include <string>
#include <vector>

/// What one run of the tool left behind.
struct ToolResult {
    int status = -1; ///< exit status as a shell sees it (0..255), or -1
    std::string out; ///< standard output bytes
    std::string err; ///< standard error bytes
};

/// Environment changes for a run: a value sets the variable, nullopt
/// removes it.  The base environment is PATH, LANG=C, TOLVEXDIR naming
/// the build's staged installation, and the sanitizer settings and
/// TALLYREP_THREADS, TALLYREP_THREADED_BYTES and TALLYREP_JOBS of the
/// tests' own environment.
using ToolEnv = std::map<std::string, std::optional<std::string>>;

/// Runs the tool with args (argument 0 is added) in directory cwd (empty:
/// the current one), standard input closed.
ToolResult run_tool(const std::vector<std::string> &args, const ToolEnv &env = {},
                    const std::string &cwd = "");

/// Runs any program with a full argument vector, same environment rules.
ToolResult run_program(const std::vector<std::string> &argv, const ToolEnv &env = {},
                       const std::string &cwd = "");

/// Starts any program in the background, same environment rules, in cwd
/// (empty: the current one), every signal at its default action, standard
/// input and output on /dev/null and standard error into err_file (empty:
/// /dev/null); its process id.
int start_program(const std::vector<std::string> &argv, const ToolEnv &env = {},
                  const std::string &err_file = "", const std::string &cwd = "");

/// Why a test cannot have a private mount namespace holding a small tmpfs
/// of its own (`unshare -rm`, as the full-disk cases use): unshare refused
/// as in most containers and in a chroot, or no tmpfs mount allowed; the
/// words of the refusal.  Empty when it can.  wrapper: the argument vector
/// the trial is run under, before its own (empty: none).
std::string private_mount_refusal(const std::vector<std::string> &wrapper = {});

/// A fresh empty directory under the system temporary directory, removed
/// with its contents when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string &name) const;

  private:
    std::string path_;
};

/// Whole contents of a file; empty and *ok false when it cannot be read.
std::string read_file(const std::string &path, bool *ok = nullptr);

/// Writes bytes to path, replacing it.
void write_file(const std::string &path, const std::string &bytes);

/// True when path exists.
bool file_exists(const std::string &path);

#endif
