// The installed tallyrep command: runs the tool of its own installation
// with TOLVEXDIR naming that installation when TOLVEXDIR is unset, so that
// the tool works right after the package is installed.  A TOLVEXDIR that
// is set, even to an empty value, is passed on as it is.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

/// The installation, relative to the directory of this launcher.
const char installation_from_launcher[] = TALLYREP_LAUNCHER_HOME;
/// The tool, relative to the installation.
const char tool_in_installation[] = "/bin/tallyrep";

/// The directory of the running launcher, or empty.
std::string launcher_directory()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::string();
    const std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

} // namespace

int main(int, char **argv)
{
    const std::string joined = launcher_directory() + "/" + installation_from_launcher;
    char resolved[PATH_MAX];
    if (!realpath(joined.c_str(), resolved)) {
        std::fprintf(stderr, "tallyrep: cannot find the installation %s: %s\n", joined.c_str(),
                     std::strerror(errno));
        return 127;
    }
    if (!std::getenv("TOLVEXDIR"))
        setenv("TOLVEXDIR", resolved, 1);
    const std::string tool = std::string(resolved) + tool_in_installation;
    execv(tool.c_str(), argv);
    std::fprintf(stderr, "tallyrep: cannot run %s: %s\n", tool.c_str(), std::strerror(errno));
    return 127;
}
