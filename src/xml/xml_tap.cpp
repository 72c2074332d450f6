// Taps: what a document says, heard as it is written.

#include "xml/xml_tap.h"

#include "xml/xml_capture.h"
#include "xml/xml_writer_state.h"

#include <charconv>
#include <cstring>

namespace {

/// The line feed the writer puts after an end tag and a comment.
const char line_feed[] = "\n";

/// What a capture keeps of each event, in its events.
enum Kept : char { KEPT_START = 'S', KEPT_TEXT = 'T', KEPT_END = 'E', KEPT_COMMENT = 'C' };

// Copies the raw bytes of value, so a pointer is kept as an address and not as the characters it
// points to. The type is deduced from the argument, and replay must name the same type in kept, or
// everything after it is read from the wrong place.
template <typename T> void keep(BlockBytes &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

template <typename T> T kept(const char *&at)
{
    // Values lie packed behind one-byte marks, so at may be unaligned for T; copying into a local
    // avoids a misaligned read.
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

/// Reads bytes[from..size) as XML reads them: a carriage return and the
/// line feed after it become one line feed, a lone one a line feed; in an
/// attribute value every blank is then a space.
void normalise(BlockBytes &bytes, std::size_t from, bool attribute)
{
    char *const begin = bytes.data + from;
    char *const end = bytes.data + bytes.size;
    char *p = begin;
    // The prefix that needs no change is only scanned. From the first blank or carriage return on,
    // bytes are moved down in place, which works because out never passes p.
    while (p < end && *p != '\r' && (!attribute || (*p != '\n' && *p != '\t')))
        ++p;
    char *out = p;
    for (; p < end; ++p) {
        char c = *p;
        if (c == '\r') {
            // The bound check keeps a carriage return in the last position from looking past the
            // end. As text, "a\r\nb" shrinks from four bytes to the three of "a\nb".
            if (p + 1 < end && p[1] == '\n')
                ++p;
            c = '\n';
        }
        // Tested after the carriage return has become a line feed, so "a\r\nb" in an attribute
        // ends as "a b", with one space and not two.
        if (attribute && (c == '\n' || c == '\t'))
            c = ' ';
        *out++ = c;
    }
    bytes.commit(out);
}

/// Hands the start assembled on (and its end, when empty), or keeps it in
/// the capture.
void deliver_start(XmlWriterState &state, bool empty)
{
    XmlTapStart &start = state.tap_start;
    if (state.capture) {
        BlockBytes &out = state.capture->events;
        out.push_back(KEPT_START);
        // Only the address of the name is kept, so the name must stay valid until the capture is
        // replayed. The same holds for attribute names.
        keep(out, start.name);
        out.push_back(static_cast<char>(start.count));
        for (int i = 0; i < start.count; ++i) {
            keep(out, start.names[i]);
            out.push_back(start.numbered[i] ? 1 : 0);
            if (start.numbered[i])
                keep(out, start.number[i]);
            // For a numbered attribute this length covers the base and the 'x' but not the digits,
            // which replay adds.
            keep(out, start.length[i]);
            out.append(start.values.data + start.at[i], start.length[i]);
        }
        // An empty element gives the same events as one closed through xml_tap_ended: the end,
        // then the line feed as text.
        if (empty) {
            out.push_back(KEPT_END);
            keep(out, start.name);
            out.push_back(KEPT_TEXT);
            keep(out, sizeof line_feed - 1);
            out.append(line_feed, sizeof line_feed - 1);
        }
        return;
    }
    XmlTapAttribute attributes[XmlTapStart::most];
    // Pointers into values are formed only here, once all attributes are in, because the buffer
    // may move while it grows. Until then at holds offsets.
    for (int i = 0; i < start.count; ++i)
        attributes[i] = {start.names[i], start.values.data + start.at[i], start.length[i]};
    const XmlTap &tap = *state.tap;
    tap.start(tap.context, start.name, attributes, start.count);
    if (empty) {
        tap.end(tap.context, start.name);
        tap.text(tap.context, line_feed, sizeof line_feed - 1);
    }
}

void deliver_text(XmlWriterState &state, const char *text, std::size_t length)
{
    // An empty text makes no event, whether heard directly or kept.
    if (!length)
        return;
    if (state.capture) {
        BlockBytes &out = state.capture->events;
        out.push_back(KEPT_TEXT);
        keep(out, length);
        out.append(text, length);
        return;
    }
    state.tap->text(state.tap->context, text, length);
}

/// Begins an attribute of the start being assembled.
void begin_attribute(XmlTapStart &start, const char *name)
{
    const int i = start.count;
    start.names[i] = name;
    start.at[i] = start.values.size;
    // The arrays are reused from element to element, so a flag left by an earlier one has to be
    // cleared.
    start.numbered[i] = false;
}

/// Ends the attribute begun, its value the bytes added since.
void end_attribute(XmlTapStart &start)
{
    // The count rises only here; until then start.count is the index of the attribute begun, which
    // xml_tap_target relies on.
    const int i = start.count++;
    normalise(start.values, start.at[i], true);
    start.length[i] = start.values.size - start.at[i];
}

void ignore_start(void *, const char *, const XmlTapAttribute *, int) {}
void ignore_text(void *, const char *, std::size_t) {}
void ignore_end(void *, const char *) {}
void ignore_comment(void *) {}

/// The scratch for converted text, one per thread.
BlockBytes &content_scratch(XmlWriterState &state) { return state.tap_start.values; }

} // namespace

// A tap that is not null but does nothing. While state.capture is set, the functions here store
// events and do not call the tap's functions.
const XmlTap xml_tap_recording = {nullptr, ignore_start, ignore_text, ignore_end, ignore_comment};

void xml_tap_attach(std::FILE *stream, const XmlTap *tap)
{
    XmlWriterState &state = xml_writer_state();
    int i = 0;
    while (i < state.tap_count && state.taps[i].stream != stream)
        ++i;
    if (!tap) {
        // The last entry fills the gap, so the table stays dense but does not keep its order. A
        // stream that was not found leaves it unchanged.
        if (i < state.tap_count)
            state.taps[i] = state.taps[--state.tap_count];
        return;
    }
    // A stream already in the table has its tap replaced, even when the table is full; a new
    // stream is then ignored without notice.
    if (i == state.tap_count) {
        if (state.tap_count == xml_taps_most)
            return;
        ++state.tap_count;
    }
    state.taps[i] = {stream, tap};
}

const XmlTap *xml_tap_of(const XmlWriterState &state, std::FILE *stream)
{
    for (int i = 0; i < state.tap_count; ++i)
        if (state.taps[i].stream == stream)
            return state.taps[i].tap;
    return nullptr;
}

// Opens the assembly: attributes and targets follow, then xml_tap_started hands the start on. The
// name is held by address until then.
void xml_tap_element(XmlWriterState &state, const char *name)
{
    state.tap_start.name = name;
    state.tap_start.count = 0;
    state.tap_start.values.clear();
}

void xml_tap_attribute(XmlWriterState &state, const char *name, const char *value, bool escaped)
{
    XmlTapStart &start = state.tap_start;
    // Attributes beyond the array size are dropped, and the start is still told with those before
    // them.
    if (start.count == XmlTapStart::most)
        return;
    begin_attribute(start, name);
    if (escaped)
        xml_append_carried(start.values, value);
    else
        start.values.append(value);
    end_attribute(start);
}

void xml_tap_target(XmlWriterState &state, const char *base, bool numbered, long long number)
{
    XmlTapStart &start = state.tap_start;
    if (start.count == XmlTapStart::most)
        return;
    begin_attribute(start, "TAG");
    xml_append_carried(start.values, base);
    if (numbered) {
        start.values.push_back('x');
        // In a capture the number is not final yet, so it is stored apart from the text for replay
        // to shift. Otherwise the digits go straight into the value, base "T" and number 7 giving
        // "Tx7".
        if (state.capture) {
            start.numbered[start.count] = true;
            start.number[start.count] = number;
        } else {
            // 24 bytes hold any long long, which needs at most 19 digits and a sign, so to_chars
            // cannot run out of room.
            char digits[24];
            start.values.append(
                digits, static_cast<std::size_t>(
                            std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
        }
    }
    end_attribute(start);
}

void xml_tap_started(XmlWriterState &state, bool empty) { deliver_start(state, empty); }

void xml_tap_content(XmlWriterState &state, const char *text)
{
    BlockBytes &converted = content_scratch(state);
    // This is the buffer that holds the attribute values, so a start being assembled must be
    // delivered before any content is told.
    converted.clear();
    xml_append_carried(converted, text);
    normalise(converted, 0, false);
    deliver_text(state, converted.data, converted.size);
}

void xml_tap_ended(XmlWriterState &state, const char *name)
{
    if (state.capture) {
        BlockBytes &out = state.capture->events;
        out.push_back(KEPT_END);
        keep(out, name);
    } else {
        state.tap->end(state.tap->context, name);
    }
    deliver_text(state, line_feed, sizeof line_feed - 1);
}

void xml_tap_comment(XmlWriterState &state)
{
    if (state.capture)
        state.capture->events.push_back(KEPT_COMMENT);
    else
        state.tap->comment(state.tap->context);
    deliver_text(state, line_feed, sizeof line_feed - 1);
}

void xml_tap_replay(const XmlTap &tap, const XmlCapture &capture, std::size_t from, std::size_t to,
                    long long first, long long counted)
{
    // Both from and to must fall on event boundaries, since the byte at from is taken as a mark
    // and each event is read whole.
    const char *at = capture.events.data + from;
    const char *const end = capture.events.data + to;
    BlockBytes values;
    while (at < end) {
        switch (*at++) {
        case KEPT_START: {
            const char *const name = kept<const char *>(at);
            const int count = static_cast<unsigned char>(*at++);
            XmlTapAttribute attributes[XmlTapStart::most];
            std::size_t offsets[XmlTapStart::most];
            values.clear();
            for (int i = 0; i < count; ++i) {
                attributes[i].name = kept<const char *>(at);
                const bool numbered = *at++ != 0;
                // The number is present only when the flag byte before it is set, just as
                // deliver_start wrote it.
                const long long number = numbered ? kept<long long>(at) : 0;
                const std::size_t length = kept<std::size_t>(at);
                offsets[i] = values.size;
                values.append(at, length);
                at += length;
                if (numbered) {
                    char digits[24];
                    // Moves the number from the capture's counting to the document's: with counted
                    // 5 and first 20, a kept 7 becomes 20 + (7 - 5) = 22, and "Tx" becomes "Tx22".
                    values.append(digits, static_cast<std::size_t>(
                                              std::to_chars(digits, digits + sizeof digits,
                                                            first + (number - counted))
                                                  .ptr -
                                              digits));
                }
                attributes[i].length = values.size - offsets[i];
            }
            // Done in a second pass because appending a later value may move the buffer and leave
            // earlier pointers dangling.
            for (int i = 0; i < count; ++i)
                attributes[i].value = values.data + offsets[i];
            tap.start(tap.context, name, attributes, count);
            break;
        }
        case KEPT_TEXT: {
            const std::size_t length = kept<std::size_t>(at);
            tap.text(tap.context, at, length);
            at += length;
            break;
        }
        case KEPT_END: tap.end(tap.context, kept<const char *>(at)); break;
        // A comment is its mark alone, with no data to step over.
        default: tap.comment(tap.context); break;
        }
    }
}
