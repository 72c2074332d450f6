// Reads one results file several times and prints the least time taken to
// read it into a tree and the time to free that tree, in seconds, with the
// process's peak resident set: the reader's own share of a run, to set
// beside the run's time.  With threads above 1, a large file is framed on
// threads ahead of the reader (rod_read_file_threads).
//
//   rod_read_one file.rod [times [threads]]   (default 3 times, 1 thread)

#include "rod/rod.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: rod_read_one file.rod [times [threads]]\n");
        return 2;
    }
    const int times = argc >= 3 ? std::atoi(argv[2]) : 3;
    const int threads = argc == 4 ? std::atoi(argv[3]) : 1;
    double best_read = 0, best_free = 0;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        RodNode *tree = rod_read_file_threads(argv[1], threads > 1 ? threads : 1);
        const auto read = std::chrono::steady_clock::now();
        if (!tree)
            return 1;
        rod_free(tree);
        const auto freed = std::chrono::steady_clock::now();
        const double read_s = std::chrono::duration<double>(read - start).count();
        const double free_s = std::chrono::duration<double>(freed - read).count();
        if (i == 0 || read_s < best_read)
            best_read = read_s;
        if (i == 0 || free_s < best_free)
            best_free = free_s;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("read %.3f s, free %.3f s, peak RSS %.1f MiB\n", best_read, best_free,
                usage.ru_maxrss / 1024.0);
    return 0;
}
