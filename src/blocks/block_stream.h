#ifndef TALLYREP_BLOCKS_BLOCK_STREAM_H
#define TALLYREP_BLOCKS_BLOCK_STREAM_H

/*
 * block_stream: the output path of report files.
 *
 * A report runs to gigabytes.  Its bytes are assembled straight into large
 * blocks (about 1 MiB) that a lane thread hands to write(), so that
 * making the next block and copying the last one into the file overlap,
 * and no byte goes through a stdio buffer on the way.  Bytes built on
 * another thread (a capture) are not even copied into the block: the block
 * refers to them, holds them until it is written, and the lane thread
 * hands them to writev() where they are.
 *
 * The system writes into one file from one thread at a time, so there are
 * a few lane threads ("lanes"), each stream's blocks going through one in
 * order: the split report files that follow one another, each closed
 * while the next is made, are written side by side.
 *
 * The stream is a FILE of its own, unbuffered, wrapped around a file opened
 * for writing: whatever stdio writes to it joins the current block, in
 * order.  The markup writer finds the block of such a stream with
 * block_of and appends to it directly.  fclose of the stream writes the
 * last block, waits for the lane thread, closes the wrapped file and
 * fails when a write or that close failed, so that the checked close of a
 * report sees a full disk as it would on a plain file.
 *
 * The lane threads are started as streams first need them and kept,
 * waiting, for the process, so that a run of many reports starts each once
 * (a child process of a fork starts its own).
 *
 * The open block streams and the lane threads are process-wide state,
 * used by the thread that writes the report: while any stream is open, no
 * other thread may open, find or close one, nor set the idle work
 * (checked: another ends the process as an internal error).
 */

#include "blocks/block_bytes.h"

#include <atomic>
#include <cstdio>

/// A file written in large blocks by a thread of its own (opaque).
struct BlockFile;

/// Bytes a block of a report or split report file holds before it is
/// handed to a lane thread: most split files fit in one.
constexpr std::size_t BLOCK_FILL_SIZE = std::size_t(1) << 20;

/// A stream that writes to file (open for writing, nothing written to it
/// yet) in blocks of BLOCK_FILL_SIZE bytes; closing it closes file.  Returns
/// file itself when no such stream can be made.
std::FILE *block_stream(std::FILE *file);

/// The block stream behind stream, or null for any other stream.
BlockFile *block_of(std::FILE *stream);

/// The block being filled, to append to.
BlockBytes &block_current(BlockFile *blocks);

/// Bytes that blocks refer to instead of copying them (a capture): each
/// block that refers to them holds them until it is written, and release
/// runs with owner, on whichever thread drops the last hold.
struct BlockHold {
    std::atomic<long> count{0};
    void (*release)(void *owner) = nullptr;
    void *owner = nullptr;
};

/// Drops a hold on hold; the last one releases it.
void block_hold_drop(BlockHold &hold);

/// Appends the length bytes at bytes to the block being filled without
/// copying them: they stay as they are while hold is held, and the block
/// holds it until it is written.
void block_refer(BlockFile *blocks, const char *bytes, std::size_t length, BlockHold &hold);

/// Hands the block over to the lane thread once it holds BLOCK_FILL_SIZE
/// bytes, the bytes it refers to counted; called after appending.
void block_written(BlockFile *blocks);

/// Whether the streams made from now on may start writer threads; without,
/// a stream's blocks are written on the thread that fills them, as they
/// fill (a small report, written in a block or two, gains nothing from a
/// thread it would have to start and wake).
void block_set_threads(bool allowed);

/// What a step of idle work did.
enum BlockIdleStep {
    BLOCK_IDLE_DONE,   ///< nothing is left to do
    BLOCK_IDLE_LATER,  ///< nothing can be done yet
    BLOCK_IDLE_WORKED, ///< a step was done; more may follow
};

/// Work for the thread that writes reports to do, a step at a time, while
/// it would wait for a lane thread (null: none).  Process-wide, set by
/// that thread.
void block_set_idle_work(BlockIdleStep (*step)(void *context), void *context);

/// Hands the last block of stream, a block stream, to the lane thread
/// without waiting; nothing more is written to the stream, which its close
/// then only waits for.
void block_finish(std::FILE *stream);

#endif
