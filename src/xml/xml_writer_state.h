#ifndef TALLYREP_XML_XML_WRITER_STATE_H
#define TALLYREP_XML_XML_WRITER_STATE_H

/*
 * xml_writer_state: the markup writer's state of a thread, shared by the two
 * halves of the writer: the element writers (xml_level1.cpp), which keep
 * it, and the captures (xml_capture.cpp), which start a builder thread's
 * state from the report's and write a capture out where the report's
 * state stands.  Nothing outside this module reads it: everyone else goes
 * through the operations of xml_level1.h and xml_capture.h.
 */

#include "blocks/block_stream.h"
#include "messages/fatal.h"
#include "xml/xml_text.h"

#include <cstddef>
#include <cstdio>

struct XmlCapture;

/// The writer's state of one thread that writes (a report's thread, or a
/// thread that builds parts of it into a capture).  The buffers keep their
/// room from one element to the next and only grow.
struct XmlWriterState {
    unsigned char *stack = nullptr; // codes of the open elements, outermost first
    std::size_t depth = 0;
    std::size_t capacity = 0;
    BlockBytes target;                // preset or last generated target
    BlockBytes pending;               // what the running operation writes to a plain stream
    BlockBytes *out = &pending;       // where the running operation writes
    BlockFile *blocks = nullptr;      // the block stream written to, if any
    BlockBytes escaped;               // result of xml_escape
    int nesting = 0;                  // writing operations running (item lists nest them)
    int level = 0;
    char level_text[24] = "0";
    bool level_frozen = true;
    long long target_counter = 1;
    bool preset_waiting = false;
    bool preset_exact = false;
    XmlCapture *capture = nullptr; // what this thread captures into, if it does

    XmlWriterState() = default;
    XmlWriterState(const XmlWriterState &) = delete;
    XmlWriterState &operator=(const XmlWriterState &) = delete;
    ~XmlWriterState() { mem_free(stack); }
};

/// The calling thread's writer state, made on first use.
XmlWriterState &xml_writer_state();

/// Starts a writing operation on stream: until the matching
/// xml_emission_end, the state's out is where its bytes go (a capture, a
/// block stream's block, or the bytes gathered for a plain stream).
/// Operations nest; only the outermost one chooses and hands on.
void xml_emission_begin(std::FILE *stream);

/// Ends the writing operation xml_emission_begin started on stream.
void xml_emission_end(std::FILE *stream);

#endif
