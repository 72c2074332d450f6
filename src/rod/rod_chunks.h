#ifndef TALLYREP_ROD_ROD_CHUNKS_H
#define TALLYREP_ROD_ROD_CHUNKS_H

/*
 * rod_chunks: the lines of a large results file, framed ahead of the
 * reader on threads of their own.
 *
 * Every record handler depends on what the records before it opened, so
 * the records are handled on the reader's thread, in order.  What does not
 * depend on them is done ahead, on several threads at once: copying the
 * file's bytes out of the system, cutting them into lines, looking up each
 * line's record, and storing in the tree the payload its handler stores
 * (rod_record_payload).  The file is cut into chunks of a fixed size; a
 * chunk holds the lines that start in it (the last one read on past its
 * end).  Each thread stores its texts in a part of the tree's arena of its
 * own, filled from its start as the reader fills the rest, so that threads
 * never share a block of it.  A fixed number of chunks are held at a time,
 * so the memory stays that of a few megabytes whatever the file's size.
 *
 * A text stored ahead for a line whose handler, in the reader's state,
 * stores nothing is left unlinked in the arena: the tree is the same as
 * the one the plain reader builds, and only a little larger.
 */

#include "rod/rod_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>

/// Bytes of the file in one chunk.
constexpr std::size_t ROD_CHUNK_BYTES = std::size_t(1) << 18;

/// Files from this size on are worth reading in chunks of chunk_bytes.
long long rod_chunked_file_bytes(std::size_t chunk_bytes);

/// rod_read_file_threads, a large file read in chunks of chunk_bytes: a
/// test picks small ones, so that chunks are cut everywhere in its files.
RodNode *rod_read_file_chunked(const char *path, unsigned threads, std::size_t chunk_bytes);

/// The lines of one results file, framed ahead.
class RodChunkLines {
  public:
    /// Starts framing the size bytes of the file open as descriptor in
    /// chunks of chunk_bytes on up to workers threads, storing payloads in
    /// root's arena; null (nothing started) when root's arena has too
    /// little room or no thread starts.
    static std::unique_ptr<RodChunkLines> start(int descriptor, long long size, RodFile *root,
                                                unsigned workers, std::size_t chunk_bytes);
    ~RodChunkLines();
    RodChunkLines(const RodChunkLines &) = delete;
    RodChunkLines &operator=(const RodChunkLines &) = delete;

    /// The next line, as the plain line reader gives it, with its record
    /// looked up and its payload stored when that was done ahead; false at
    /// the end of the file (a read error ends it too).  The text stays valid
    /// until the next call.
    bool next(RodLine &line)
    {
        if (at_ == end_)
            return next_chunk(line);
        line.text = bytes_ + at_->start;
        line.length = at_->length;
        line.record = at_->record;
        line.stored = at_->stored ? parts_ + at_->stored - 1 : nullptr;
        ++at_;
        return true;
    }

    /// One line of a chunk: where in the chunk's bytes, its record and its
    /// payload stored ahead (its offset in the parts plus 1; 0 for none).
    struct Line {
        std::size_t start;
        std::size_t length;
        std::uint32_t stored;
        std::int32_t record;
    };

    struct State;

  private:
    explicit RodChunkLines(std::unique_ptr<State> state);

    /// next, once the lines of the current chunk are all taken.
    bool next_chunk(RodLine &line);

    std::unique_ptr<State> state_;
    const Line *at_ = nullptr;    ///< the current chunk's next line
    const Line *end_ = nullptr;   ///< and its end
    const char *bytes_ = nullptr; ///< the current chunk's bytes
    const char *parts_ = nullptr; ///< the chunks' parts of the arena
};

#endif
