// Captures: parts of a report built on a builder thread, written out later
// on the report's thread.

#include "xml/xml_capture.h"

#include "messages/fatal.h"
#include "xml/xml_level1.h"
#include "xml/xml_writer_state.h"

#include <charconv>
#include <cstring>

namespace {

/// Captured stretches at least this long are referred to by a block
/// stream's block rather than copied into it: shorter ones cost more as a
/// piece of the write and a hold than as a copy.
const std::size_t referred_least = 64;

/// One writing operation of the element writers' kind, for its lifetime.
struct Emission {
    std::FILE *stream;
    explicit Emission(std::FILE *target) : stream(target) { xml_emission_begin(stream); }
    ~Emission() { xml_emission_end(stream); }
    // A copy would run xml_emission_end a second time for one xml_emission_begin.
    Emission(const Emission &) = delete;
    Emission &operator=(const Emission &) = delete;
};

} // namespace

// Copies the open elements out of the calling thread's state, so start holds its own list when
// another thread later begins from it.
XmlCaptureStart xml_capture_start()
{
    XmlWriterState &state = xml_writer_state();
    XmlCaptureStart start;
    start.level = state.level;
    start.frozen = state.level_frozen;
    start.stack.assign(state.stack, state.stack + state.depth);
    start.capacity = state.capacity;
    start.tapped = state.tap_count > 0;
    return start;
}

// Makes the calling thread's state look like the one start was taken from, then empties capture.
// Setting state.capture comes last, once both are ready.
void xml_capture_begin(XmlCapture &capture, const XmlCaptureStart &start)
{
    XmlWriterState &state = xml_writer_state();
    if (!state.pending.data)
        xml_init_module();
    // The stack is replaced only when its capacity differs, so a thread that makes several
    // captures from equal capacities keeps one allocation.
    if (state.capacity != start.capacity) {
        mem_free(state.stack);
        state.stack = static_cast<unsigned char *>(mem_heap_request(start.capacity));
        if (!state.stack) {
            xml_abort_no_memory("xml_capture_begin");
        }
        state.capacity = start.capacity;
    }
    // Clears entries left by earlier work on this thread; those above the copied depth stay zero.
    std::memset(state.stack, 0, state.capacity);
    if (!start.stack.empty())
        std::memcpy(state.stack, start.stack.data(), start.stack.size());
    state.depth = start.stack.size();
    xml_set_level(start.level);
    state.level_frozen = start.frozen;
    // Numbers are counted from zero here, and xml_write_capture_part shifts them to the writing
    // thread's counter.
    state.target_counter = 0;
    state.preset_waiting = false;
    state.preset_exact = false;
    capture.bytes.clear();
    capture.targets.clear();
    capture.parts.clear();
    capture.tapped = start.tapped;
    capture.events.clear();
    state.capture = &capture;
}

void xml_capture_part_end()
{
    XmlWriterState &state = xml_writer_state();
    XmlCapture &capture = *state.capture;
    // The ends are running totals, not lengths: a part begins where the one before it ended.
    capture.parts.push_back(
        {capture.bytes.size, capture.targets.size(), state.target_counter, capture.events.size});
}

void xml_capture_end()
{
    XmlWriterState &state = xml_writer_state();
    XmlCapture &capture = *state.capture;
    capture.preset_waiting = state.preset_waiting;
    capture.preset_exact = state.preset_exact;
    // The waiting preset lives in this thread's state, so it is copied for the writing thread to
    // take over.
    if (state.preset_waiting) {
        capture.preset.assign(state.target.c_str());
        capture.preset.c_str(); // terminated, for xml_write_capture_part
    }
    state.capture = nullptr;
}

void xml_write_capture_part(std::FILE *stream, XmlCapture &capture, std::size_t part)
{
    XmlWriterState &state = xml_writer_state();
    const XmlCapture::PartEnd begin =
        part ? capture.parts[part - 1] : XmlCapture::PartEnd{0, 0, 0, 0};
    const XmlCapture::PartEnd &end = capture.parts[part];
    {
        Emission emission(stream);
        BlockBytes &out = *state.out;
        // Straight from the capture into the file, when a block stream
        // takes it whole.
        BlockFile *const blocks = state.nesting == 1 && !state.capture ? state.blocks : nullptr;
        // Copies or refers to the captured bytes from from up to to; a stretch of 63 bytes is
        // copied even when blocks is set.
        auto put = [&](std::size_t from, std::size_t to) {
            if (blocks && to - from >= referred_least)
                block_refer(blocks, capture.bytes.data + from, to - from, capture.hold);
            else
                out.append(capture.bytes.data + from, to - from);
        };
        std::size_t at = begin.bytes;
        // With the writer's counter at 12 and begin.counted at 5, a target recorded as 7 is
        // written as 12 + (7 - 5) = 14.
        for (std::size_t t = begin.targets; t < end.targets; ++t) {
            const auto &target = capture.targets[t];
            put(at, target.first);
            char digits[24];
            const char *end_of_digits =
                std::to_chars(digits, digits + sizeof digits,
                              state.target_counter + (target.second - begin.counted))
                    .ptr;
            out.append(digits, static_cast<std::size_t>(end_of_digits - digits));
            // The number takes up no captured bytes, so the next stretch starts at the same
            // offset.
            at = target.first;
        }
        // The bytes after the last target, or the whole part when it has none.
        put(at, end.bytes);
        if (state.tap && !state.capture)
            xml_tap_replay(*state.tap, capture, begin.events, end.events, state.target_counter,
                           begin.counted);
    }
    // Moved on only after the loop and the tap replay, which both need the counter from before
    // this part.
    state.target_counter += end.counted - begin.counted;
    if (part + 1 < capture.parts.size())
        return;
    state.preset_waiting = capture.preset_waiting;
    state.preset_exact = capture.preset_exact;
    if (capture.preset_waiting)
        state.target.assign(capture.preset.data ? capture.preset.data : "");
}
