#include "blocks/block_stream.h"

#include "outfile/outfile.h"
#include "outfile/thread_owner.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// Blocks on their way to their files at most, per lane; building
/// waits beyond that.
constexpr std::size_t blocks_in_flight = 4;

/// Blocks kept for the next ones to fill, at most.
constexpr std::size_t spare_blocks_most = 8;

/// A stretch of what a block writes: its own bytes from offset on (bytes
/// null), or bytes that live elsewhere.
struct Piece {
    const char *bytes;
    std::size_t offset;
    std::size_t length;
};

/// What a block writes beside its own bytes, in order.
struct Refs {
    std::vector<Piece> pieces;      ///< empty: the block writes its own bytes alone
    std::vector<BlockHold *> holds; ///< dropped once the block is written
    std::size_t own_from = 0;       ///< own bytes from here on are in no piece yet
    std::size_t bytes = 0;          ///< bytes referred to
};

/// A block's memory, out of the BlockBytes that filled it, and what it
/// refers to.
struct Block {
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    Refs refs;
};

Block take(BlockBytes &bytes, Refs &refs)
{
    if (!refs.pieces.empty() && bytes.size > refs.own_from)
        refs.pieces.push_back(Piece{nullptr, refs.own_from, bytes.size - refs.own_from});
    Block block{bytes.data, bytes.size, bytes.capacity, std::move(refs)};
    refs = Refs();
    bytes.data = nullptr;
    bytes.size = bytes.capacity = 0;
    return block;
}

void give(BlockBytes &bytes, const Block &block)
{
    bytes.data = block.data;
    bytes.size = 0;
    bytes.capacity = block.capacity;
}

void free_block(const Block &block) { mem_free(block.data); }

/// Writes every byte of the count buffers of iov to fd (changing iov as
/// it goes); false (errno set) when it cannot.
bool write_vector(int fd, iovec *iov, std::size_t count)
{
    while (count > 0) {
        const int batch = static_cast<int>(count < IOV_MAX ? count : IOV_MAX);
        ssize_t written = ::writev(fd, iov, batch);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Past the buffers written whole, into the one written in part.
        while (count > 0 && static_cast<std::size_t>(written) >= iov->iov_len) {
            written -= static_cast<ssize_t>(iov->iov_len);
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + written;
            iov->iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

/// Writes every byte of block to fd; false (errno set) when it cannot.
bool write_all(int fd, const Block &block)
{
    if (block.refs.pieces.empty()) {
        iovec whole{block.data, block.size};
        return write_vector(fd, &whole, block.size ? 1 : 0);
    }
    std::vector<iovec> iov;
    iov.reserve(block.refs.pieces.size());
    for (const Piece &piece : block.refs.pieces)
        iov.push_back(
            iovec{const_cast<char *>(piece.bytes ? piece.bytes : block.data + piece.offset),
                  piece.length});
    return write_vector(fd, iov.data(), iov.size());
}

} // namespace

void block_hold_drop(BlockHold &hold)
{
    if (hold.count.fetch_sub(1, std::memory_order_acq_rel) == 1 && hold.release)
        hold.release(hold.owner);
}

struct BlockFile {
    std::FILE *file = nullptr; // the wrapped file
    int fd = -1;
    std::FILE *stream = nullptr; // what the markup writer is given
    BlockBytes current;          // the block being filled: its own bytes
    Refs refs;                   // and the bytes it refers to
    std::size_t lane = 0;        // the lane that writes its blocks
    std::size_t in_flight = 0;   // blocks handed over, not yet written
    bool failed = false;         // a write failed: the rest is dropped
    // Disk space taken ahead of the writes, by the stream's lane alone.
    bool may_reserve = true;      // not found yet a file where it does not pay
    bool reserve_checked = false; // whether it pays is known
    std::size_t written = 0;      // bytes its lane has written
    std::size_t reserved_to = 0;  // the file's space is taken up to here
};

namespace {

/// A file grows without space taken ahead up to this size: split report
/// files stay below it and take no reserving at all.
constexpr std::size_t reserve_from = std::size_t(4) << 20;

/// Space is taken ahead in steps of the file's size so far, within these.
constexpr std::size_t reserve_step_least = std::size_t(4) << 20;
constexpr std::size_t reserve_step_most = std::size_t(32) << 20;

/// True for a file that holds the written bytes the stream wrote and
/// nothing else, on a file system that takes space for written pages one by
/// one (ext4's delayed allocation): there, space taken ahead in large
/// extents makes writing the pages a good deal cheaper.  A device, a pipe,
/// a file opened to append or holding other bytes is never reserved for.
bool worth_reserving(int fd, std::size_t written)
{
    struct stat status;
    struct statfs system;
    const int flags = fcntl(fd, F_GETFL);
    const off_t at = static_cast<off_t>(written);
    return flags >= 0 && !(flags & O_APPEND) && fstat(fd, &status) == 0 &&
           S_ISREG(status.st_mode) && status.st_size == at && lseek(fd, 0, SEEK_CUR) == at &&
           fstatfs(fd, &system) == 0 && system.f_type == EXT4_SUPER_MAGIC;
}

/// Gives back the space taken beyond the end of the file: truncating to
/// the size the file has changes no byte of it.
void release_reserved(int fd)
{
    struct stat status;
    if (fstat(fd, &status) == 0)
        while (ftruncate(fd, status.st_size) != 0 && errno == EINTR) {
        }
}

/// Takes space ahead of the next length bytes of blocks's file, in a step
/// of the file's size so far.  When the space cannot be taken (a full
/// disk), whatever was taken goes back and the file grows as any other.
void reserve_ahead(BlockFile *blocks, std::size_t length)
{
    if (!blocks->may_reserve || blocks->written < reserve_from ||
        blocks->written + length <= blocks->reserved_to)
        return;
    if (!blocks->reserve_checked) {
        // Only a file that grows this far is looked at.
        blocks->reserve_checked = true;
        blocks->may_reserve = worth_reserving(blocks->fd, blocks->written);
        if (!blocks->may_reserve)
            return;
    }
    const std::size_t from =
        blocks->reserved_to > blocks->written ? blocks->reserved_to : blocks->written;
    std::size_t step = blocks->written;
    if (step < reserve_step_least)
        step = reserve_step_least;
    if (step > reserve_step_most)
        step = reserve_step_most;
    if (step < length)
        step = length;
    if (fallocate(blocks->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(step)) == 0) {
        blocks->reserved_to = from + step;
        return;
    }
    blocks->may_reserve = false;
    if (blocks->reserved_to > 0)
        release_reserved(blocks->fd);
}

/// The bytes a block writes.
std::size_t block_length(const Block &block) { return block.size + block.refs.bytes; }

/// Lane threads: a file takes one at a time (the system writes into one
/// file from one thread at a time), so several serve the split files that
/// follow one another, their closes waiting (xml_close_file_later), while
/// the report stays open.
constexpr std::size_t lane_count = 5;

/// A block on its way, and the stream it belongs to.
struct Handed {
    BlockFile *blocks;
    Block block;
};

/// One lane thread and the blocks handed to it, oldest first.  The blocks
/// of a stream all go through one lane, so they reach the file in order.
struct Lane {
    std::condition_variable work; // a block is handed to the lane, or stopping
    std::deque<Handed> handed;
    std::size_t open_streams = 0; // streams written through this lane
    std::thread thread;

    Lane() = default;
    Lane(const Lane &) = delete;
    Lane &operator=(const Lane &) = delete;
};

/// The lane threads of every open block stream (a report, the split
/// report file being made and those whose closes wait), and the written
/// blocks kept to be filled again: memory written a moment ago takes new
/// bytes faster than memory fresh from the system.  A lane's thread is
/// started with the first stream it takes and waits for the next one's
/// blocks until the process ends: a run of many large reports starts each
/// once.
struct LanePool {
    std::mutex mutex;
    std::condition_variable changed; // a block is written
    Lane lanes[lane_count];
    std::vector<Block> spare;
    std::vector<BlockFile *> open_streams;
    OutfileThreadOwner streams_owner; // opens, finds and closes the streams while any is open
    std::size_t last_lane = lane_count - 1; // the lane given the last stream
    bool threads = true;                          // new streams may start lane threads
    BlockIdleStep (*idle_step)(void *) = nullptr; // work instead of waiting, or none
    void *idle_context = nullptr;

    LanePool() = default;
    LanePool(const LanePool &) = delete;
    LanePool &operator=(const LanePool &) = delete;
    void run(Lane &lane);
};

/// Never destroyed: its lane threads wait on it until the process ends,
/// and a fatal error (no memory left) may end the process while they are
/// writing; the system takes the spare blocks back.  A child process of a
/// fork has none of the threads, and takes a pool of its own.
LanePool *lanes_of_process = new LanePool;

/// The pool of the parent process in a child of a fork: still referred
/// to, as its memory stays.
LanePool *parents_lanes = nullptr;

/// In a child process of a fork: the lane threads are the parent's, and
/// so may be the pool's lock; the child starts afresh.
void forget_lanes()
{
    parents_lanes = lanes_of_process;
    lanes_of_process = new LanePool;
}

/// The pool; the first call arranges for a forked child to take its own.
LanePool &lane_pool()
{
    static const int forget_in_child = pthread_atfork(nullptr, nullptr, forget_lanes);
    (void)forget_in_child;
    return *lanes_of_process;
}

/// Writes block, one of blocks's, and lets go of what it refers to; the
/// lock is held, and released meanwhile.
void write_block(std::unique_lock<std::mutex> &lock, BlockFile *blocks, const Block &block)
{
    LanePool &pool = lane_pool();
    const bool skip = blocks->failed;
    lock.unlock();
    bool ok = skip;
    if (!skip) {
        reserve_ahead(blocks, block_length(block));
        ok = write_all(blocks->fd, block);
        blocks->written += block_length(block);
    }
    for (BlockHold *hold : block.refs.holds)
        block_hold_drop(*hold);
    lock.lock();
    if (!ok)
        blocks->failed = true;
    if (pool.spare.size() < spare_blocks_most)
        pool.spare.push_back(Block{block.data, 0, block.capacity, Refs()});
    else
        free_block(block);
}

void LanePool::run(Lane &lane)
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        lane.work.wait(lock, [&lane] { return !lane.handed.empty(); });
        Handed next = std::move(lane.handed.front());
        lane.handed.pop_front();
        write_block(lock, next.blocks, next.block);
        --next.blocks->in_flight;
        changed.notify_all();
    }
}

/// The lane for a new stream: the one with the fewest streams, of those
/// one whose thread runs, the lanes after the last one given first; its
/// thread is started when it has none and threads may be started.
/// The lock is held.
std::size_t take_lane()
{
    LanePool &pool = lane_pool();
    const auto fewer = [&pool](std::size_t lane, std::size_t than) {
        const Lane &a = pool.lanes[lane], &b = pool.lanes[than];
        return a.open_streams != b.open_streams ? a.open_streams < b.open_streams
                                                : a.thread.joinable() && !b.thread.joinable();
    };
    std::size_t best = (pool.last_lane + 1) % lane_count;
    for (std::size_t i = 1; i < lane_count; ++i) {
        const std::size_t lane = (pool.last_lane + 1 + i) % lane_count;
        if (fewer(lane, best))
            best = lane;
    }
    if (!pool.lanes[best].thread.joinable() && pool.threads) {
        Lane &lane = pool.lanes[best];
        try {
            lane.thread = outfile_start_thread([&pool, &lane] { pool.run(lane); });
        } catch (const std::system_error &) {
            // No thread to be had (a capped address space): a lane that
            // has one, else none, the stream's blocks written as they fill.
            for (std::size_t i = 0; i < lane_count; ++i)
                if (pool.lanes[i].thread.joinable())
                    best = i;
        }
    }
    ++pool.lanes[best].open_streams;
    pool.last_lane = best;
    return best;
}

/// Waits until ready() holds, doing a step of the idle work, with the lock
/// released, before each wait while there is some; the lock is held.
template <class Ready> void wait_working(std::unique_lock<std::mutex> &lock, Ready ready)
{
    LanePool &pool = lane_pool();
    while (!ready()) {
        BlockIdleStep (*const step)(void *) = pool.idle_step;
        BlockIdleStep done = BLOCK_IDLE_LATER;
        if (step) {
            void *const context = pool.idle_context;
            lock.unlock();
            done = step(context);
            lock.lock();
            if (done == BLOCK_IDLE_DONE && pool.idle_step == step) {
                pool.idle_step = nullptr;
                pool.idle_context = nullptr;
            }
        }
        if (done != BLOCK_IDLE_WORKED && !ready())
            pool.changed.wait(lock);
    }
}

/// Room for a block's bytes: a spare block, or a new one.  The lock is
/// held.
void fill_with_block(BlockBytes &bytes)
{
    LanePool &pool = lane_pool();
    if (!pool.spare.empty()) {
        give(bytes, pool.spare.back());
        pool.spare.pop_back();
    } else if (!bytes.reset(BLOCK_FILL_SIZE + BLOCK_FILL_SIZE / 8)) {
        // None: the buffer then grows as it is appended to.
        bytes.release();
    }
}

/// Hands blocks's block to its lane, when it holds anything, and
/// gives the stream another.  The lock is held.  Only a block to hand over
/// waits for room: a stream whose last block is on its way closes without
/// waiting for the blocks of others.
void hand_over(std::unique_lock<std::mutex> &lock, BlockFile *blocks, bool last)
{
    LanePool &pool = lane_pool();
    if (blocks->current.size || !blocks->refs.pieces.empty()) {
        Lane &lane = pool.lanes[blocks->lane];
        if (!lane.thread.joinable()) {
            write_block(lock, blocks, take(blocks->current, blocks->refs));
        } else {
            wait_working(lock, [&lane] { return lane.handed.size() < blocks_in_flight; });
            lane.handed.push_back(Handed{blocks, take(blocks->current, blocks->refs)});
            ++blocks->in_flight;
            lane.work.notify_one();
        }
    }
    if (!last && !blocks->current.data)
        fill_with_block(blocks->current);
}

ssize_t cookie_write(void *cookie, const char *data, std::size_t size)
{
    auto *blocks = static_cast<BlockFile *>(cookie);
    blocks->current.append(data, size);
    block_written(blocks);
    return static_cast<ssize_t>(size);
}

/// Writes what is left, waits for every block, closes the wrapped file:
/// EOF when a write or that close failed.
int cookie_close(void *cookie)
{
    LanePool &pool = lane_pool();
    auto *blocks = static_cast<BlockFile *>(cookie);
    outfile_owner_check(pool.streams_owner, "block_stream close");
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        hand_over(lock, blocks, true);
        wait_working(lock, [blocks] { return blocks->in_flight == 0; });
        for (std::size_t i = 0; i < pool.open_streams.size(); ++i)
            if (pool.open_streams[i] == blocks)
                pool.open_streams.erase(pool.open_streams.begin() + static_cast<std::ptrdiff_t>(i));
        --pool.lanes[blocks->lane].open_streams;
        if (blocks->current.data && pool.spare.size() < spare_blocks_most)
            pool.spare.push_back(take(blocks->current, blocks->refs));
        // The lanes' threads wait for the next streams' blocks.
        if (pool.open_streams.empty())
            outfile_owner_release(pool.streams_owner);
    }
    if (blocks->reserved_to > 0)
        release_reserved(blocks->fd);
    const bool failed = blocks->failed;
    const bool closed = std::fclose(blocks->file) == 0;
    delete blocks;
    return failed || !closed ? EOF : 0;
}

} // namespace

std::FILE *block_stream(std::FILE *file)
{
    if (!file)
        return nullptr;
    auto *blocks = new BlockFile;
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
    LanePool &pool = lane_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    outfile_owner_check(pool.streams_owner, "block_stream");
    outfile_owner_take(pool.streams_owner);
    fill_with_block(blocks->current);
    blocks->lane = take_lane();
    pool.open_streams.push_back(blocks);
    return blocks->stream;
}

BlockFile *block_of(std::FILE *stream)
{
    LanePool &pool = lane_pool();
    // Read by the thread that writes the report, the one that opens and
    // closes its streams.
    outfile_owner_check(pool.streams_owner, "block_of");
    for (BlockFile *blocks : pool.open_streams)
        if (blocks->stream == stream)
            return blocks;
    return nullptr;
}

BlockBytes &block_current(BlockFile *blocks) { return blocks->current; }

void block_refer(BlockFile *blocks, const char *bytes, std::size_t length, BlockHold &hold)
{
    Refs &refs = blocks->refs;
    const std::size_t own = blocks->current.size;
    if (own > refs.own_from)
        refs.pieces.push_back(Piece{nullptr, refs.own_from, own - refs.own_from});
    refs.pieces.push_back(Piece{bytes, 0, length});
    refs.own_from = own;
    refs.bytes += length;
    if (refs.holds.empty() || refs.holds.back() != &hold) {
        hold.count.fetch_add(1, std::memory_order_relaxed);
        refs.holds.push_back(&hold);
    }
}

void block_written(BlockFile *blocks)
{
    if (blocks->current.size + blocks->refs.bytes < BLOCK_FILL_SIZE)
        return;
    std::unique_lock<std::mutex> lock(lane_pool().mutex);
    hand_over(lock, blocks, false);
}

void block_set_threads(bool allowed)
{
    LanePool &pool = lane_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.threads = allowed;
}

void block_set_idle_work(BlockIdleStep (*step)(void *context), void *context)
{
    LanePool &pool = lane_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    outfile_owner_check(pool.streams_owner, "block_set_idle_work");
    pool.idle_step = step;
    pool.idle_context = context;
}

void block_finish(std::FILE *stream)
{
    if (BlockFile *blocks = block_of(stream)) {
        std::unique_lock<std::mutex> lock(lane_pool().mutex);
        hand_over(lock, blocks, true);
    }
}
