/*
 * Moves a buffer's bytes into a larger allocation, or ends the process when there is none.
 */
#include "blocks/block_bytes.h"

#include <cstdlib>

namespace {

[[noreturn]] void abort_no_memory(const char *) { std::abort(); }

} // namespace

void (*block_out_of_memory)(const char *operation) = abort_no_memory;

void BlockBytes::grow(std::size_t more)
{
    // Capacity 100, size 90 and more 150 give 240, not 200.
    const std::size_t room = capacity * 2 > size + more ? capacity * 2 : size + more;
    auto *bigger = static_cast<char *>(mem_heap_request(room + 1));
    if (!bigger) {
        block_out_of_memory("xml_reload");
        std::abort(); // a diagnostic never returns
    }
    // An empty buffer's data may be null, which memcpy forbids.
    if (size)
        std::memcpy(bigger, data, size);
    mem_free(data);
    data = bigger;
    capacity = room;
}
