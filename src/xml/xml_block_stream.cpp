#include "xml/xml_block_stream.h"

#include "xml/xml_level1.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// Blocks on their way to the file at most; building waits beyond that.
constexpr std::size_t blocks_in_flight = 4;

/// A block's memory, out of the XmlBytes that filled it.
struct Block {
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

Block take(XmlBytes &bytes)
{
    Block block{bytes.data, bytes.size, bytes.capacity};
    bytes.data = nullptr;
    bytes.size = bytes.capacity = 0;
    return block;
}

void give(XmlBytes &bytes, const Block &block)
{
    bytes.data = block.data;
    bytes.size = 0;
    bytes.capacity = block.capacity;
}

/// Writes every byte of block to fd; false (errno set) when it cannot.
bool write_all(int fd, const Block &block)
{
    const char *at = block.data;
    std::size_t left = block.size;
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

struct XmlBlockStream {
    std::size_t block_size = XML_BLOCK_SIZE;
    std::FILE *file = nullptr;    // the wrapped file
    std::FILE *stream = nullptr;  // what the writer is given
    XmlBytes current;             // the block being filled
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Block> full;       // handed over, oldest first
    std::vector<Block> spare;     // written, to be filled again
    bool writing = false;         // the thread holds a block
    bool closing = false;
    bool failed = false;          // a write failed: the rest is dropped
    std::thread writer;

    void run();
    void hand_over();
    int close();
};

namespace {

/// The open block streams (a report and a split report file at most).
std::vector<XmlBlockStream *> open_streams;

void free_block(const Block &block) { mem_free(block.data); }

/// Blocks of closed streams, kept for the next ones: memory written a
/// moment ago takes new bytes faster than memory fresh from the system.
struct BlockPool {
    std::vector<Block> blocks;
    BlockPool() = default;
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;
    ~BlockPool()
    {
        for (const Block &block : blocks)
            free_block(block);
    }
};

BlockPool pool;
constexpr std::size_t pooled_most = 8;

/// Room for a block's bytes: a pooled block, or a new one.
void fill_with_block(XmlBytes &bytes)
{
    if (!pool.blocks.empty()) {
        give(bytes, pool.blocks.back());
        pool.blocks.pop_back();
    } else if (!bytes.reset(XML_BLOCK_SIZE + XML_BLOCK_SIZE / 8)) {
        // None: the buffer then grows as it is appended to.
        bytes.release();
    }
}

ssize_t cookie_write(void *cookie, const char *data, std::size_t size)
{
    auto *blocks = static_cast<XmlBlockStream *>(cookie);
    blocks->current.append(data, size);
    xml_block_written(blocks);
    return static_cast<ssize_t>(size);
}

int cookie_close(void *cookie)
{
    auto *blocks = static_cast<XmlBlockStream *>(cookie);
    const int result = blocks->close();
    delete blocks;
    return result;
}

} // namespace

void XmlBlockStream::run()
{
    const int fd = fileno(file);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !full.empty() || closing; });
        if (full.empty())
            return;
        Block block = full.front();
        full.pop_front();
        writing = true;
        const bool skip = failed;
        lock.unlock();
        const bool ok = skip || write_all(fd, block);
        lock.lock();
        writing = false;
        if (!ok)
            failed = true;
        spare.push_back(block);
        changed.notify_all();
    }
}

void XmlBlockStream::hand_over()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return full.size() < blocks_in_flight; });
    full.push_back(take(current));
    changed.notify_all();
    if (!spare.empty()) {
        give(current, spare.back());
        spare.pop_back();
    }
    lock.unlock();
    if (!current.data)
        fill_with_block(current);
}

int XmlBlockStream::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (current.size)
            full.push_back(take(current));
        closing = true;
    }
    changed.notify_all();
    writer.join();
    for (const Block &block : spare) {
        if (pool.blocks.size() < pooled_most)
            pool.blocks.push_back(block);
        else
            free_block(block);
    }
    spare.clear();
    current.release();
    for (std::size_t i = 0; i < open_streams.size(); ++i)
        if (open_streams[i] == this)
            open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(i));
    const bool closed = std::fclose(file) == 0;
    return failed || !closed ? EOF : 0;
}

std::FILE *xml_block_stream(std::FILE *file, std::size_t block_size)
{
    if (!file)
        return nullptr;
    auto *blocks = new XmlBlockStream;
    blocks->block_size = block_size;
    blocks->file = file;
    const cookie_io_functions_t functions = {nullptr, cookie_write, nullptr, cookie_close};
    blocks->stream = fopencookie(blocks, "w", functions);
    if (!blocks->stream) {
        delete blocks;
        return file;
    }
    // Unbuffered: stdio hands every write straight to the block.
    std::setvbuf(blocks->stream, nullptr, _IONBF, 0);
    fill_with_block(blocks->current);
    blocks->writer = std::thread([blocks] { blocks->run(); });
    open_streams.push_back(blocks);
    return blocks->stream;
}

XmlBlockStream *xml_block_of(std::FILE *stream)
{
    for (XmlBlockStream *blocks : open_streams)
        if (blocks->stream == stream)
            return blocks;
    return nullptr;
}

XmlBytes &xml_block_bytes(XmlBlockStream *blocks) { return blocks->current; }

void xml_block_written(XmlBlockStream *blocks)
{
    if (blocks->current.size >= blocks->block_size)
        blocks->hand_over();
}
