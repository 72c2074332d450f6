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
#include "xml/xml_tap.h"
#include "xml/xml_text.h"

#include <cstddef>
#include <cstdio>

struct XmlCapture;

/// An element start being assembled for a tap: its name and attributes,
/// their values one after the other in values.
struct XmlTapStart {
    static constexpr int most = xml_tap_attributes_most;
    const char *name = nullptr;
    int count = 0;
    const char *names[most] = {};
    std::size_t at[most] = {};
    std::size_t length[most] = {};
    bool numbered[most] = {};    ///< while capturing: a target number goes after the value
    long long number[most] = {}; ///< that number, counted from the capture's start
    BlockBytes values;
};

/// A stream heard by a tap.
struct XmlTapBinding {
    std::FILE *stream = nullptr;
    const XmlTap *tap = nullptr;
};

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
    XmlTapBinding taps[xml_taps_most];
    int tap_count = 0;
    const XmlTap *tap = nullptr; // who hears the running operation, if anyone
    XmlTapStart tap_start;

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

// What the element writers tell the tap of the running operation (state's
// tap, not null); while capturing, it is kept in the capture instead.

/// The tap of stream on the calling thread, or null.
const XmlTap *xml_tap_of(const XmlWriterState &state, std::FILE *stream);

/// The stand-in tap of a capture that keeps what it hears.
extern const XmlTap xml_tap_recording;

/// Starts assembling the start of the element called name.
void xml_tap_element(XmlWriterState &state, const char *name);

/// Adds an attribute to the start being assembled: value as written
/// (escaped: converted as xml_append_escaped converts it).
void xml_tap_attribute(XmlWriterState &state, const char *name, const char *value, bool escaped);

/// Adds the TAG attribute of a generated target: base converted, then
/// "x" and number when numbered.
void xml_tap_target(XmlWriterState &state, const char *base, bool numbered, long long number);

/// The start assembled is complete; empty: the element ends there too
/// ("/>" and a line feed).
void xml_tap_started(XmlWriterState &state, bool empty);

/// Text content: text converted as xml_append_escaped converts it.
void xml_tap_content(XmlWriterState &state, const char *text);

/// The element called name ends, and a line feed follows.
void xml_tap_ended(XmlWriterState &state, const char *name);

/// A comment, and a line feed after it.
void xml_tap_comment(XmlWriterState &state);

/// Tells tap what capture kept from offset from to offset to, the target
/// numbers counted from first (the writing thread's counter at the part's
/// start) less counted (the capture's count there).
void xml_tap_replay(const XmlTap &tap, const XmlCapture &capture, std::size_t from, std::size_t to,
                    long long first, long long counted);

#endif
