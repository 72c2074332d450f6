#ifndef TALLYREP_XML_XML_CAPTURE_H
#define TALLYREP_XML_XML_CAPTURE_H

/*
 * xml_capture: building a report's parts on several threads.
 *
 * The writer's state belongs to the thread that writes.  Parts of a report
 * that each leave the stack and the level as they found them (test
 * sections) can be built on another thread, one after the other, into a
 * capture, and written out later, in order and one by one, with
 * xml_write_capture_part: the numbers of their generated targets are
 * filled in then from the writing thread's counter, so the bytes are those
 * the parts would have had if written in place.  A part must set a target
 * preset before it consumes one.
 *
 * The parallel build of a service's tests (report/test_builds.cpp) is what
 * this is for; the element writers (xml_level1.h) do not need it.
 */

#include "blocks/block_stream.h"
#include "xml/xml_text.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

/// Where a capture starts: the writing thread's title level, its freeze
/// and its open elements.
struct XmlCaptureStart {
    int level = 0;
    bool frozen = true;
    std::vector<unsigned char> stack;
    std::size_t capacity = 0;
    bool tapped = false; ///< the writing thread's streams are heard (xml_tap.h)
};

/// What a thread wrote while capturing.
struct XmlCapture {
    /// Where a part ends: its bytes, its targets and the target numbers
    /// used up to there.
    struct PartEnd {
        std::size_t bytes;
        std::size_t targets;
        long long counted;
        std::size_t events;
    };
    BlockBytes bytes;
    /// Where in bytes each generated target number goes, and the number
    /// counted from the capture's start.
    std::vector<std::pair<std::size_t, long long>> targets;
    std::vector<PartEnd> parts;
    bool preset_waiting = false; ///< a preset the last part left waiting
    bool preset_exact = false;
    BlockBytes preset;
    /// While tapped: what a tap would have heard, for when it is written out.
    bool tapped = false;
    BlockBytes events;
    /// Held while blocks of a block stream refer to bytes: the capture is
    /// then neither changed nor begun again until its release runs.
    BlockHold hold;
};

/// The calling thread's writer state, for captures to start from.
XmlCaptureStart xml_capture_start();

/// Starts capturing on the calling thread from start: every writing
/// operation given a stream (whichever) appends to capture instead.
void xml_capture_begin(XmlCapture &capture, const XmlCaptureStart &start);

/// Ends the part being captured on the calling thread.
void xml_capture_part_end();

/// Ends the capture of the calling thread.
void xml_capture_end();

/// Writes part (counted from 0) of capture to stream as it would have
/// been written there, and moves the target counter on as it would have;
/// after the last part, the preset too.  A block stream refers to the
/// longer stretches of the capture instead of copying them, holding
/// capture.hold.
void xml_write_capture_part(std::FILE *stream, XmlCapture &capture, std::size_t part);

#endif
