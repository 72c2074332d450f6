#include "xml/xml_block_stream.h"

#include "outfile/outfile.h"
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

/// Blocks on their way to their files at most; building waits beyond that.
constexpr std::size_t blocks_in_flight = 4;

/// Blocks kept for the next ones to fill, at most.
constexpr std::size_t spare_blocks_most = 8;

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

void free_block(const Block &block) { mem_free(block.data); }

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
    std::FILE *file = nullptr; // the wrapped file
    int fd = -1;
    std::FILE *stream = nullptr; // what the markup writer is given
    XmlBytes current;            // the block being filled
    std::size_t in_flight = 0;   // blocks handed over, not yet written
    bool failed = false;         // a write failed: the rest is dropped
};

namespace {

/// A block on its way, and the stream it belongs to.
struct Handed {
    XmlBlockStream *blocks;
    Block block;
};

/// The one writer thread of every open block stream (a report and a split
/// report file at most), with the blocks handed to it, oldest first, and
/// the written blocks kept to be filled again: memory written a moment ago
/// takes new bytes faster than memory fresh from the system.  The thread
/// runs while a block stream is open.
struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Handed> handed;
    std::vector<Block> spare;
    std::vector<XmlBlockStream *> open_streams;
    std::thread thread;
    bool stopping = false;

    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer()
    {
        for (const Block &block : spare)
            free_block(block);
    }
    void run();
};

Writer writer;

void Writer::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return !handed.empty() || stopping; });
        if (handed.empty())
            return;
        const Handed next = handed.front();
        handed.pop_front();
        const bool skip = next.blocks->failed;
        const int fd = next.blocks->fd;
        lock.unlock();
        const bool ok = skip || write_all(fd, next.block);
        lock.lock();
        if (!ok)
            next.blocks->failed = true;
        --next.blocks->in_flight;
        if (spare.size() < spare_blocks_most)
            spare.push_back(next.block);
        else
            free_block(next.block);
        changed.notify_all();
    }
}

/// Room for a block's bytes: a spare block, or a new one.  The lock is
/// held.
void fill_with_block(XmlBytes &bytes)
{
    if (!writer.spare.empty()) {
        give(bytes, writer.spare.back());
        writer.spare.pop_back();
    } else if (!bytes.reset(XML_BLOCK_SIZE + XML_BLOCK_SIZE / 8)) {
        // None: the buffer then grows as it is appended to.
        bytes.release();
    }
}

/// Hands blocks's block to the writer thread, when it holds anything, and
/// gives the stream another.  The lock is held.
void hand_over(std::unique_lock<std::mutex> &lock, XmlBlockStream *blocks, bool last)
{
    writer.changed.wait(lock, [] { return writer.handed.size() < blocks_in_flight; });
    if (blocks->current.size) {
        writer.handed.push_back(Handed{blocks, take(blocks->current)});
        ++blocks->in_flight;
        writer.changed.notify_all();
    }
    if (!last && !blocks->current.data)
        fill_with_block(blocks->current);
}

ssize_t cookie_write(void *cookie, const char *data, std::size_t size)
{
    auto *blocks = static_cast<XmlBlockStream *>(cookie);
    blocks->current.append(data, size);
    xml_block_written(blocks);
    return static_cast<ssize_t>(size);
}

/// Writes what is left, waits for every block, closes the wrapped file:
/// EOF when a write or that close failed.
int cookie_close(void *cookie)
{
    auto *blocks = static_cast<XmlBlockStream *>(cookie);
    bool stop = false;
    {
        std::unique_lock<std::mutex> lock(writer.mutex);
        hand_over(lock, blocks, true);
        writer.changed.wait(lock, [blocks] { return blocks->in_flight == 0; });
        for (std::size_t i = 0; i < writer.open_streams.size(); ++i)
            if (writer.open_streams[i] == blocks)
                writer.open_streams.erase(writer.open_streams.begin() +
                                          static_cast<std::ptrdiff_t>(i));
        if (blocks->current.data && writer.spare.size() < spare_blocks_most)
            writer.spare.push_back(take(blocks->current));
        stop = writer.open_streams.empty();
        if (stop)
            writer.stopping = true;
    }
    if (stop) {
        writer.changed.notify_all();
        writer.thread.join();
        writer.stopping = false;
    }
    const bool failed = blocks->failed;
    const bool closed = std::fclose(blocks->file) == 0;
    delete blocks;
    return failed || !closed ? EOF : 0;
}

} // namespace

std::FILE *xml_block_stream(std::FILE *file, std::size_t block_size)
{
    if (!file)
        return nullptr;
    auto *blocks = new XmlBlockStream;
    blocks->block_size = block_size;
    blocks->file = file;
    blocks->fd = fileno(file);
    const cookie_io_functions_t functions = {nullptr, cookie_write, nullptr, cookie_close};
    blocks->stream = fopencookie(blocks, "w", functions);
    if (!blocks->stream) {
        delete blocks;
        return file;
    }
    // Unbuffered: stdio hands every write straight to the block.
    std::setvbuf(blocks->stream, nullptr, _IONBF, 0);
    std::lock_guard<std::mutex> lock(writer.mutex);
    fill_with_block(blocks->current);
    if (writer.open_streams.empty())
        writer.thread = outfile_start_thread([] { writer.run(); });
    writer.open_streams.push_back(blocks);
    return blocks->stream;
}

XmlBlockStream *xml_block_of(std::FILE *stream)
{
    // Read by the thread that writes the report, the one that opens and
    // closes its streams.
    for (XmlBlockStream *blocks : writer.open_streams)
        if (blocks->stream == stream)
            return blocks;
    return nullptr;
}

XmlBytes &xml_block_bytes(XmlBlockStream *blocks) { return blocks->current; }

void xml_block_written(XmlBlockStream *blocks)
{
    if (blocks->current.size < blocks->block_size)
        return;
    std::unique_lock<std::mutex> lock(writer.mutex);
    hand_over(lock, blocks, false);
}

void xml_block_finish(std::FILE *stream)
{
    if (XmlBlockStream *blocks = xml_block_of(stream)) {
        std::unique_lock<std::mutex> lock(writer.mutex);
        hand_over(lock, blocks, true);
    }
}
