#ifndef TALLYREP_ROD_ROD_READER_H
#define TALLYREP_ROD_ROD_READER_H

/*
 * rod_reader: the reading state shared by the framing (rod_read.cpp) and the
 * record handlers (rod_records.cpp).
 *
 * A results file has no explicit nesting: a service, test, element ... stays
 * open until a record opens another one, so the reader keeps one cursor per
 * level.  Each cursor remembers the list its node was linked into: a new
 * node that follows a cursor joins the end of that list, and a new node
 * with no cursor joins the end of its parent's list, so nothing read is
 * ever unlinked again.
 */

#include "rod/rod_tree.h"
#include "scan/decimal.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// RodLine::record before the line's code is looked up.
constexpr int ROD_RECORD_NOT_LOOKED_UP = -1;

/// One line of a results file, line ends removed, cut at its first NUL byte.
struct RodLine {
    const char *text; ///< NUL-terminated
    std::size_t length;
    /// The line's record (rod_record_of), or ROD_RECORD_NOT_LOOKED_UP.
    int record = ROD_RECORD_NOT_LOOKED_UP;
    /// The tree's copy of rod_record_payload's text, stored ahead of its
    /// handler; null when not stored ahead (or when there is none).
    const char *stored = nullptr;
};

/// The record of line: its place in the record table plus 1, 0 for an
/// unknown code.
int rod_record_of(const RodLine &line);

/// The text the handler of line's record (rod_record_of) stores as the
/// payload of line whatever the reader's state, so that it may be stored
/// ahead; empty when it stores none of that kind.
std::string_view rod_record_payload(const RodLine &line, int record);

/// A reading position in the tree: a node and the list that holds it.
template <class T> struct RodCursor {
    T *node = nullptr;
    RodList *list = nullptr;
};

/// The position slots, by the number of the FP record that sets them and
/// the kind of node that takes its position from them.
enum RodPositionSlot : int {
    ROD_FP_NONE = 0,        ///< no slot: the node has no position
    ROD_FP_VARIABLE = 2,    ///< FP2
    ROD_FP_STUB = 3,        ///< FP3
    ROD_FP_ELEMENT = 4,     ///< FP4
    ROD_FP_ENVIRONMENT = 5, ///< FP5
    ROD_FP_TEST = 6,        ///< FP6
    ROD_FP_SERVICE = 7,     ///< FP7
    ROD_FP_FIRST = ROD_FP_VARIABLE,
    ROD_FP_LAST = ROD_FP_SERVICE,
};

/// A position slot set by an FP record.
struct RodSlot {
    std::int32_t index = 0;
    std::int32_t line = 0;
};

/// Number of short texts remembered for sharing, and the longest shared.
/// The table (256 KiB) stays in a core's own cache beside the lines being
/// read; twice as many slots share a little more and read slower.
constexpr std::size_t ROD_SHARED_TEXTS = 1 << 13;

/// The shared texts of a file of size bytes (negative: not known): one slot
/// for each ROD_SHARED_FILE_BYTES of a small file, as clearing the whole
/// table would take longer than reading the file.
std::size_t rod_shared_slots(long long size);

/// Bytes of a file for each slot of its shared texts.
constexpr long long ROD_SHARED_FILE_BYTES = 16;
constexpr std::size_t ROD_SHARED_MAX = 48;

/// Bytes of a shared text kept beside it (the slot takes 32 bytes).
constexpr std::size_t ROD_SHARED_KEPT = 20;

/// A short text stored in the tree: where, its length (0: none yet) and
/// its first ROD_SHARED_KEPT bytes.
struct RodSharedText {
    const char *text;
    std::uint32_t length;
    char bytes[ROD_SHARED_KEPT];
};

/// The first service of each name: an open-addressing table of (hash,
/// service), kept at most half full.
struct RodServiceIndex {
    struct Entry {
        std::size_t hash;
        RodService *service; ///< null: free slot
    };
    std::vector<Entry> entries;
    std::size_t count = 0;
};

/// The first service added under name, or null.
RodService *rod_find_service(const RodServiceIndex &index, std::string_view name);

/// Adds service under its name unless a service of that name is known.
void rod_index_service(RodServiceIndex &index, RodService *service);

/// Everything one call of rod_read_file keeps while it reads.
struct RodReader {
    RodFile *root = nullptr;
    RodService *cur_service = nullptr;
    RodCursor<RodTest> cur_test;
    RodCursor<RodElement> cur_element;
    RodCursor<RodEnvironment> cur_environment;
    RodCursor<RodStub> cur_stub;
    RodCursor<RodCall> cur_call;
    RodCursor<RodVariable> cur_variable;
    RodCursor<RodText> last_note;
    RodCursor<RodText> last_comment;
    RodCursor<RodText> last_tf_line;
    RodCursor<RodInclude> last_include;
    RodList *pending_notes = nullptr; ///< in the tree's arena, outside the tree
    bool between_tests = false;
    RodSlot positions[ROD_FP_LAST - ROD_FP_FIRST + 1]; ///< by RodPositionSlot - ROD_FP_FIRST

    /// The position slot of FP<number>.
    RodSlot &position(RodPositionSlot number) { return positions[number - ROD_FP_FIRST]; }

    /// First service of each name, for the duplicate-name rule.
    RodServiceIndex services_by_name;
    /// LI payloads gathered per service, joined into li once reading ends.
    std::unordered_map<RodService *, std::string> li_texts;
    /// The tree's one empty text.
    const char *empty_text = nullptr;
    /// Recently stored short texts (direct-mapped by hash), to share
    /// copies: a power of two of slots, ROD_SHARED_TEXTS at most.
    std::vector<RodSharedText> shared;
};

/// A copy of the non-empty text in arena, or a copy recently stored there
/// through shared (a power of two of slots) when it is short; null when
/// arena is full.
const char *rod_store_shared(RodArena &arena, std::vector<RodSharedText> &shared,
                             std::string_view text);

/// Handles one non-empty record line; false when its code is unknown.
bool rod_handle_record(RodReader &reader, const RodLine &line);

/// Stores what the reader gathered apart (LI texts) into the tree and
/// closes it (rod_close_tree) on up to threads threads.
void rod_finish_reading(RodReader &reader, unsigned threads);

/// The payload view of line (see rod_rest_of_line); length 0 when none.
std::string_view rod_rest_view(const char *line, std::size_t length, bool keep_blanks);

/// Digits of a number read without a check for overflow.
constexpr std::ptrdiff_t ROD_SHORT_NUMBER_DIGITS = 18;

/// Reads a number as "%ld" does (blanks, a sign, digits) from text into
/// value; returns the position after it, or null when there is no number.
/// Values beyond the long range are held at its ends.
inline const char *rod_scan_long(const char *text, long long *value)
{
    // Most numbers of a results file are a blank or two and a few digits,
    // read here; a sign, other blanks or more digits go the long way.
    const char *at = text;
    while (*at == ' ')
        ++at;
    long long number = 0;
    const char *digits = at;
    while (static_cast<unsigned char>(*at - '0') < 10 && at - digits < ROD_SHORT_NUMBER_DIGITS)
        number = number * 10 + (*at++ - '0');
    if (at == digits || static_cast<unsigned char>(*at - '0') < 10)
        return scan_decimal(text, LONG_MIN, LONG_MAX, value);
    *value = number;
    return at;
}

#endif
