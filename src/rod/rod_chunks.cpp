// Framing a large results file ahead of the reader, a chunk at a time on
// several threads (see rod_chunks.h).

#include "rod/rod_chunks.h"

#include "rod/rod_threads.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

/// Chunks a file must hold to be read in chunks: of the default size, a
/// file of 4 MiB.
constexpr long long chunks_least = 16;

/// Bytes of the part of the arena of each of threads framing chunks of a
/// file of size bytes, for the texts they store.  A text stored ahead is
/// no longer than its line, and a file's texts take less than half of it:
/// a part of one and a half times a thread's share of the file holds them
/// even when that thread frames far more than its share of the chunks;
/// the reader stores what does not fit.  4 bytes more for the first,
/// unused (offset 0 means "none").
std::size_t part_bytes(long long size, unsigned threads)
{
    const std::size_t share = static_cast<std::size_t>(size) / threads + 1;
    return (share + share / 2 + 4 + 3) & ~std::size_t(3);
}

/// Chunks held (being framed or waiting for the reader) beyond one per
/// thread, so that a thread rarely waits for the reader to free one and
/// the reader rarely waits for a chunk whose thread lost its core: many
/// small chunks keep it fed with less memory than a few large ones.
constexpr std::size_t spare_slots = 12;

/// The most of the arena's room the chunks' parts may take: the rest is
/// the tree's nodes and the texts stored by the reader.
constexpr std::size_t parts_share_of_room = 4;

/// A line's text stored ahead is placed from the start of the parts; they
/// take at most 4 GiB, so that the offset fits.
using ChunkLine = RodChunkLines::Line;

/// A chunk being framed or framed.
struct Slot {
    std::vector<char> bytes; ///< the chunk's lines, each NUL-terminated in place
    std::vector<ChunkLine> lines;
    long long chunk = -1; ///< the chunk held once framed; -1 while free or being framed
    bool last = false;    ///< the file ends with this chunk (its end, or a read error)
};

} // namespace

struct RodChunkLines::State {
    std::size_t chunk_bytes = ROD_CHUNK_BYTES;
    std::size_t part_bytes = 0; ///< of each thread's part of the arena
    int descriptor = -1;
    long long size = 0;
    long long chunks = 0;
    char *parts = nullptr; ///< the threads' parts of the arena, one after the other
    std::vector<Slot> slots;
    // At the start of a cache line: every framing thread takes it for each
    // chunk, and where it fell on a line with other fields, a 200 MB file
    // took half as long again to read.
    alignas(64) std::mutex mutex;
    std::condition_variable changed;
    long long handed_out = 0; ///< chunks given to threads so far
    long long released = 0;   ///< chunks the reader is done with
    bool stopping = false;
    RodThreadGroup workers;
    std::size_t shared_slots = 1; ///< each thread's table of shared texts

    // The reader's side.
    long long current = -1; ///< the chunk being read
    Slot *slot = nullptr;   ///< its slot, null between chunks
    bool ended = false;
};

namespace {

using State = RodChunkLines::State;

/// Frames one chunk into slot, storing payloads in its part.
class Framer {
  public:
    Framer(State &state, long long chunk, Slot &slot, RodArena &part,
           std::vector<RodSharedText> &shared)
        : state_(state), slot_(slot), bytes_(slot.bytes), part_(part), shared_(shared),
          chunk_bytes_(state.chunk_bytes), chunk_(chunk),
          from_(chunk ? chunk * static_cast<long long>(chunk_bytes_) - 1 : 0),
          final_(chunk == state.chunks - 1)
    {
    }

    void run()
    {
        slot_.lines.clear();
        slot_.last = final_;
        // The lines that start before owned (a place in bytes_) are the chunk's.
        const std::size_t owned = final_ ? SIZE_MAX : chunk_ ? chunk_bytes_ + 1 : chunk_bytes_;
        fill(final_ ? chunk_bytes_ + 1 : owned);
        std::size_t at = 0;
        if (chunk_) {
            // A line starts at the chunk's first byte when the byte before
            // ends one, else after the chunk's first line feed.
            const std::size_t seen = have_ < owned ? have_ : owned;
            const void *feed = seen ? std::memchr(bytes_.data(), '\n', seen) : nullptr;
            if (!feed)
                return;
            at = static_cast<std::size_t>(static_cast<const char *>(feed) - bytes_.data()) + 1;
        }
        std::size_t scanned = at; // no line feed in bytes_ from at to here
        while (at < owned) {
            if (scanned == have_) {
                if (!at_end_) {
                    fill(have_ + (have_ > chunk_bytes_ ? have_ : chunk_bytes_));
                    continue;
                }
                // The last line, with no line feed.
                if (at < have_)
                    add_line(at, have_);
                break;
            }
            const void *found = std::memchr(bytes_.data() + scanned, '\n', have_ - scanned);
            if (!found) {
                scanned = have_;
                continue;
            }
            const std::size_t feed =
                static_cast<std::size_t>(static_cast<const char *>(found) - bytes_.data());
            add_line(at, feed);
            at = scanned = feed + 1;
        }
    }

  private:
    /// Reads on until bytes_ holds want bytes or the file ends; a read error
    /// ends it, and reading with it.  One byte more is kept for the NUL of
    /// a last line.
    void fill(std::size_t want)
    {
        if (bytes_.size() < want + 1)
            bytes_.resize(want + 1);
        while (have_ < want && !at_end_) {
            const ssize_t got = pread(state_.descriptor, bytes_.data() + have_, want - have_,
                                      static_cast<off_t>(from_ + static_cast<long long>(have_)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                at_end_ = true;
                // The file ends (or cannot be read on) before the next chunk.
                if (got < 0 || from_ + static_cast<long long>(have_) <=
                                   (chunk_ + 1) * static_cast<long long>(chunk_bytes_))
                    slot_.last = true;
                break;
            }
            // Results files hold no NUL byte but by accident: one look per
            // read spares a look per line.
            if (std::memchr(bytes_.data() + have_, '\0', static_cast<std::size_t>(got)))
                holds_nul_ = true;
            have_ += static_cast<std::size_t>(got);
        }
    }

    /// Adds the line from start to end (its line feed, or the end of the
    /// bytes), cut as the plain line reader cuts it.
    void add_line(std::size_t start, std::size_t end)
    {
        char *text = bytes_.data() + start;
        std::size_t length = end - start;
        if (holds_nul_)
            if (const void *nul = std::memchr(text, '\0', length))
                length = static_cast<std::size_t>(static_cast<const char *>(nul) - text);
        while (length && (text[length - 1] == '\r' || text[length - 1] == '\n'))
            --length;
        text[length] = '\0';
        ChunkLine line{start, length, 0, 0};
        if (length) {
            const RodLine view{text, length};
            line.record = rod_record_of(view);
            const std::string_view payload = rod_record_payload(view, line.record);
            if (!payload.empty())
                if (const char *stored = rod_store_shared(part_, shared_, payload))
                    line.stored = static_cast<std::uint32_t>(stored - state_.parts) + 1;
        }
        slot_.lines.push_back(line);
    }

    State &state_;
    Slot &slot_;
    std::vector<char> &bytes_;
    RodArena &part_;
    std::vector<RodSharedText> &shared_;
    std::size_t chunk_bytes_;
    long long chunk_;
    long long from_; ///< the file offset of bytes_[0]: the byte before the chunk, if any
    bool final_;
    std::size_t have_ = 0;
    bool at_end_ = false;
    bool holds_nul_ = false;
};

/// What framing thread number index does: the next chunk not yet handed
/// out, as soon as its slot is free, until none is left or reading stops.
void frame_chunks(State &state, unsigned index)
{
    RodArena part;
    part.base = state.parts + index * state.part_bytes;
    part.reserved = part.committed = state.part_bytes;
    // Offset 0 would read as "none".
    rod_arena_try_alloc(part, 4, 4);
    std::vector<RodSharedText> shared(state.shared_slots, RodSharedText{});
    const long long slots = static_cast<long long>(state.slots.size());
    for (;;) {
        long long chunk;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            if (state.stopping || state.handed_out == state.chunks)
                return;
            chunk = state.handed_out++;
            state.changed.wait(lock,
                               [&] { return state.stopping || chunk < state.released + slots; });
            if (state.stopping)
                return;
        }
        Slot &slot = state.slots[static_cast<std::size_t>(chunk % slots)];
        Framer(state, chunk, slot, part, shared).run();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            slot.chunk = chunk;
        }
        state.changed.notify_all();
    }
}

} // namespace

long long rod_chunked_file_bytes(std::size_t chunk_bytes)
{
    return chunks_least * static_cast<long long>(chunk_bytes);
}

RodChunkLines::RodChunkLines(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<RodChunkLines> RodChunkLines::start(int descriptor, long long size, RodFile *root,
                                                    unsigned workers, std::size_t chunk_bytes)
{
    if (chunk_bytes == 0)
        return nullptr;
    auto state = std::make_unique<State>();
    state->chunk_bytes = chunk_bytes;
    state->descriptor = descriptor;
    state->size = size;
    state->chunks =
        (size + static_cast<long long>(chunk_bytes) - 1) / static_cast<long long>(chunk_bytes);
    if (state->chunks < 1 || workers == 0)
        return nullptr;
    if (static_cast<unsigned long long>(state->chunks) < workers)
        workers = static_cast<unsigned>(state->chunks);
    state->part_bytes = part_bytes(size, workers);
    const std::size_t parts_size = workers * state->part_bytes;
    RodArena &arena = root->arena;
    RodArena parts;
    if (parts_size > (arena.reserved - arena.used) / parts_share_of_room ||
        parts_size > std::size_t(UINT32_MAX) || !rod_arena_split_off(arena, parts_size, &parts))
        return nullptr;
    state->parts = parts.base;
    state->shared_slots = rod_shared_slots(size);
    state->slots.resize(workers + spare_slots);
    std::unique_ptr<RodChunkLines> lines(new RodChunkLines(std::move(state)));
    State &started = *lines->state_;
    unsigned framing = 0;
    while (framing < workers && rod_threads_run(started.workers, [&started, index = framing] {
               frame_chunks(started, index);
           }))
        ++framing;
    if (framing == 0)
        return nullptr;
    lines->parts_ = started.parts;
    return lines;
}

namespace {

/// Stops the framing threads' tasks and waits for them to return.
void stop_framing(State &state)
{
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
    }
    state.changed.notify_all();
    rod_threads_wait(state.workers);
}

} // namespace

RodChunkLines::~RodChunkLines() { stop_framing(*state_); }

bool RodChunkLines::next_chunk(RodLine &line)
{
    State &state = *state_;
    const long long slots = static_cast<long long>(state.slots.size());
    while (!state.ended) {
        if (state.slot) {
            const bool last = state.slot->last;
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                state.slot->chunk = -1;
                state.released = state.current + 1;
            }
            state.changed.notify_all();
            state.slot = nullptr;
            if (last)
                state.ended = true;
            continue;
        }
        if (state.current + 1 >= state.chunks) {
            state.ended = true;
            continue;
        }
        ++state.current;
        Slot &slot = state.slots[static_cast<std::size_t>(state.current % slots)];
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.changed.wait(lock, [&] { return slot.chunk == state.current; });
        }
        state.slot = &slot;
        at_ = slot.lines.data();
        end_ = at_ + slot.lines.size();
        bytes_ = slot.bytes.data();
        if (at_ != end_)
            return next(line);
    }
    // The framing threads are free for the closing of the tree.
    stop_framing(state);
    at_ = end_ = nullptr;
    return false;
}
