// The floor of a run over many results files, for the speed benchmark
// script: reads every results file (*.rod) of a directory and writes the
// bytes of every report (*.xrd) the tool left there into a directory of its
// own, each file opened, read or written and closed with plain system
// calls; prints the seconds that took.  The reports' bytes are loaded
// before the clock starts, and the copies are removed after it stops.
//
//   files_floor directory

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/// Bytes read at a time.
constexpr std::size_t read_chunk = std::size_t(1) << 16;

/// The names in directory that end with ending, in the order it lists them.
std::vector<std::string> names_ending(const std::string &directory, const std::string &ending)
{
    std::vector<std::string> names;
    DIR *listing = opendir(directory.c_str());
    if (!listing)
        return names;
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

/// Reads the whole file at path into bytes; false when it cannot be read.
bool read_whole(const std::string &path, std::string *bytes)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char buffer[read_chunk];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        if (bytes)
            bytes->append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return got == 0;
}

/// Writes bytes into a new file at path; false when it cannot.
bool write_whole(const std::string &path, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    return close(fd) == 0 && done == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: files_floor directory\n");
        return 2;
    }
    const std::string directory = argv[1];
    const std::string copies = directory + "/floor-copies";
    const std::vector<std::string> inputs = names_ending(directory, ".rod");
    const std::vector<std::string> outputs = names_ending(directory, ".xrd");
    std::vector<std::string> output_bytes(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (!read_whole(directory + "/" + outputs[i], &output_bytes[i])) {
            std::perror(outputs[i].c_str());
            return 1;
        }
    if (mkdir(copies.c_str(), 0755) != 0) {
        std::perror(copies.c_str());
        return 1;
    }
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string &input : inputs)
        ok = read_whole(directory + "/" + input, nullptr) && ok;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        ok = write_whole(copies + "/" + outputs[i], output_bytes[i]) && ok;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (const std::string &output : outputs)
        unlink((copies + "/" + output).c_str());
    rmdir(copies.c_str());
    if (!ok) {
        std::fprintf(stderr, "files_floor: a file could not be read or written\n");
        return 1;
    }
    std::printf("%.4f\n", took.count());
    return 0;
}
