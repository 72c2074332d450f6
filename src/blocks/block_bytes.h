#ifndef TALLYREP_BLOCKS_BLOCK_BYTES_H
#define TALLYREP_BLOCKS_BLOCK_BYTES_H

/*
 * block_bytes: the byte buffer report files are assembled in, by the
 * markup writer and by the block streams that take its buffers as they
 * are and hand them to write().
 *
 * A buffer that cannot grow ends the process: block_out_of_memory tells
 * why and removes the pending temporary files first.
 */

#include "messages/fatal.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

/// A growable byte buffer, appended to in the writer's inner loops: the
/// appends are inline and only growing leaves them.  There is always room
/// for a terminating 0 after the bytes.
struct BlockBytes {
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0; // room for bytes, the terminating 0 not counted

    BlockBytes() = default;
    BlockBytes(const BlockBytes &) = delete;
    BlockBytes &operator=(const BlockBytes &) = delete;
    ~BlockBytes() { mem_free(data); }

    // Makes the buffer empty with room for room bytes; false when the heap
    // is exhausted (the buffer is then left as it was).
    bool reset(std::size_t room)
    {
        auto *fresh = static_cast<char *>(mem_heap_request(room + 1));
        if (!fresh)
            return false;
        mem_free(data);
        data = fresh;
        size = 0;
        capacity = room;
        return true;
    }
    // Room for size + more bytes: at least doubles, never shrinks.  Ends
    // the process, after a diagnostic, when the heap is exhausted.
    void grow(std::size_t more);
    void release()
    {
        mem_free(data);
        data = nullptr;
        size = capacity = 0;
    }
    // Room for count more bytes: where they go.  commit then takes the
    // bytes written up to end.
    char *room(std::size_t count)
    {
        if (capacity - size < count)
            grow(count);
        return data + size;
    }
    void commit(char *end) { size = static_cast<std::size_t>(end - data); }
    void append(const char *bytes, std::size_t count)
    {
        if (capacity - size < count)
            grow(count);
        std::memcpy(data + size, bytes, count);
        size += count;
    }
    void append(const char *text) { append(text, std::strlen(text)); }
    void append(const std::string &text) { append(text.data(), text.size()); }
    // Replaces the bytes by text, which may lie in this buffer itself.
    void assign(const char *text)
    {
        const std::size_t count = std::strlen(text);
        if (capacity < count) {
            BlockBytes copy;
            copy.append(text, count);
            std::swap(data, copy.data);
            std::swap(capacity, copy.capacity);
        } else if (count) {
            std::memmove(data, text, count);
        }
        size = count;
    }
    void push_back(char byte)
    {
        if (capacity == size)
            grow(1);
        data[size++] = byte;
    }
    void clear() { size = 0; }
    bool empty() const { return size == 0; }
    const char *c_str()
    {
        if (!data)
            grow(0);
        data[size] = 0;
        return data;
    }
};

/// Ends the process when a buffer cannot grow, the operation that asked
/// named.  Process-wide: pointed once, as the program starts, at the markup
/// writer's memory diagnostic (xml_abort_no_memory); until then the process
/// aborts.
extern void (*block_out_of_memory)(const char *operation);

#endif
