#ifndef TALLYREP_XML_XML_BLOCK_STREAM_H
#define TALLYREP_XML_XML_BLOCK_STREAM_H

/*
 * xml_block_stream: the output path of report files.
 *
 * A report runs to gigabytes.  Its bytes are assembled straight into large
 * blocks (about 1 MiB) that a writer thread of the stream hands to write(),
 * so that making the next block and copying the last one into the file
 * overlap, and no byte goes through a stdio buffer on the way.
 *
 * The stream is a FILE of its own, unbuffered, wrapped around a file opened
 * for writing: whatever stdio writes to it joins the current block, in
 * order.  The markup writer finds the block of such a stream with
 * xml_block_of and appends to it directly.  fclose of the stream writes the
 * last block, waits for the writer thread, closes the wrapped file and
 * fails when a write or that close failed, so that the checked close of a
 * report sees a full disk exactly as before.
 *
 * The open block streams are process-wide state, used by the thread that
 * writes the report.
 */

#include "xml/xml_text.h"

#include <cstdio>

/// A file written in large blocks by a thread of its own (opaque).
struct XmlBlockStream;

/// Bytes a block of a report holds before it is handed to the writer
/// thread.
constexpr std::size_t XML_BLOCK_SIZE = std::size_t(1) << 20;

/// Bytes a block of a split report file holds: such a file is small, and
/// its close waits for its last block only.
constexpr std::size_t XML_SPLIT_BLOCK_SIZE = std::size_t(1) << 17;

/// A stream that writes to file (open for writing, nothing written to it
/// yet) in blocks of block_size bytes; closing it closes file.  Returns
/// file itself when no such stream can be made.
std::FILE *xml_block_stream(std::FILE *file, std::size_t block_size = XML_BLOCK_SIZE);

/// The block stream behind stream, or null for any other stream.
XmlBlockStream *xml_block_of(std::FILE *stream);

/// The block being filled, to append to.
XmlBytes &xml_block_bytes(XmlBlockStream *blocks);

/// Hands the block over to the writer thread once it holds the stream's
/// block size; called after appending.
void xml_block_written(XmlBlockStream *blocks);

/// Hands the last block of stream, a block stream, to the writer thread
/// without waiting; nothing more is written to the stream, which its close
/// then only waits for.
void xml_block_finish(std::FILE *stream);

#endif
