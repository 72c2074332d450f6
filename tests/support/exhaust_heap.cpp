#include "exhaust_heap.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

/// Room the address space keeps beyond what the process has taken.
constexpr std::size_t address_room = std::size_t(64) << 20;

/// The blocks exhaust_heap took, in a chain.
void *volatile kept_blocks = nullptr;

} // namespace

void cap_address_space(std::size_t room)
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t cap =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    const struct rlimit limit = {cap, cap};
    setrlimit(RLIMIT_AS, &limit);
}

void exhaust_heap()
{
    cap_address_space(address_room);
    // Each block is kept in the one before it, so that none is freed.
    void *kept = nullptr;
    for (std::size_t size = std::size_t(1) << 20; size >= sizeof(void *); size /= 2)
        while (void *block = std::malloc(size)) {
            *static_cast<void **>(block) = kept;
            kept = block;
        }
    kept_blocks = kept;
}
