#include "xml/xml_level1.h"

#include "messages/i18nutil.h"
#include "messages/machine.h"

#include <QCoreApplication>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

void (*xml_error_hook)(int code, const char *text, const char *detail) = xml_error;

namespace {

const char *const tool_name = "xml_level1";

void report_memory(const char *operation);

// A growable byte buffer, appended to in the writer's inner loops: the
// appends are inline and only growing leaves them.  There is always room
// for a terminating 0 after the bytes.
struct Bytes {
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;  // room for bytes, the terminating 0 not counted

    Bytes() = default;
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    ~Bytes() { mem_free(data); }

    // Makes the buffer empty with room for room bytes; false when the heap
    // is exhausted (the buffer is then left as it was).
    bool reset(std::size_t room)
    {
        auto *fresh = static_cast<char *>(mem_heap_request(room + 1));
        if (!fresh)
            return false;
        mem_free(data);
        data = fresh;
        size = 0;
        capacity = room;
        return true;
    }
    // Room for size + more bytes: at least doubles, never shrinks.  Ends
    // the process, after a diagnostic, when the heap is exhausted.
    void grow(std::size_t more)
    {
        const std::size_t room = capacity * 2 > size + more ? capacity * 2 : size + more;
        auto *bigger = static_cast<char *>(mem_heap_request(room + 1));
        if (!bigger) {
            report_memory("xml_reload");
            std::abort();
        }
        if (size)
            std::memcpy(bigger, data, size);
        mem_free(data);
        data = bigger;
        capacity = room;
    }
    void release()
    {
        mem_free(data);
        data = nullptr;
        size = capacity = 0;
    }
    // Room for count more bytes: where they go.  commit then takes the
    // bytes written up to end.
    char *room(std::size_t count)
    {
        if (capacity - size < count)
            grow(count);
        return data + size;
    }
    void commit(char *end) { size = static_cast<std::size_t>(end - data); }
    void append(const char *bytes, std::size_t count)
    {
        if (capacity - size < count)
            grow(count);
        std::memcpy(data + size, bytes, count);
        size += count;
    }
    void append(const char *text) { append(text, std::strlen(text)); }
    void append(const std::string &text) { append(text.data(), text.size()); }
    // Replaces the bytes by text, which may lie in this buffer itself.
    void assign(const char *text)
    {
        const std::size_t count = std::strlen(text);
        if (capacity < count) {
            Bytes copy;
            copy.append(text, count);
            std::swap(data, copy.data);
            std::swap(capacity, copy.capacity);
        } else if (count) {
            std::memmove(data, text, count);
        }
        size = count;
    }
    void push_back(char byte)
    {
        if (capacity == size)
            grow(1);
        data[size++] = byte;
    }
    void clear() { size = 0; }
    bool empty() const { return size == 0; }
    const char *c_str()
    {
        if (!data)
            grow(0);
        data[size] = 0;
        return data;
    }
};

// The writer's process-wide state.  The buffers keep their room from one
// element to the next and only grow.
struct WriterState {
    unsigned char *stack = nullptr;  // codes of the open elements, outermost first
    std::size_t depth = 0;
    std::size_t capacity = 0;
    Bytes target;         // preset or last generated target
    Bytes pending;        // what the running operation writes, not yet written
    Bytes escaped;        // result of xml_escape
    int nesting = 0;      // writing operations running (item lists nest them)
    int level = 0;
    char level_text[24] = "0";
    bool level_frozen = true;
    long long target_counter = 1;
    bool preset_waiting = false;
    bool preset_exact = false;
};

WriterState state;

const std::size_t stack_step = 128;
const std::size_t buffer_size = 2048;

void report_memory(const char *operation) { xml_error_hook(0, tool_name, operation); }

// Writes number in decimal, NUL-terminated, into text (room for any value).
void decimal(char *text, std::size_t size, long long number)
{
    *std::to_chars(text, text + size - 1, number).ptr = 0;
}

void set_level(int level)
{
    state.level = level;
    decimal(state.level_text, sizeof state.level_text, level);
}

// ---------------------------------------------------------------------------
// Conversion to UTF-8 and escaping

// How the converter treats a byte: kept, an entity (escaped text only),
// U+FFFD for the controls XML cannot hold, the start of a UTF-8 sequence or
// an ISO-8859-1 character, or a dash (broken from a dash before it in
// comments).
enum ByteClass : unsigned char { PLAIN, ENTITY, FORBIDDEN, HIGH, DASH };

struct ByteTable {
    ByteClass cls[256];
    ByteTable()
    {
        for (int b = 0; b < 256; ++b)
            cls[b] = b >= 0x80 ? HIGH : b < 0x20 ? FORBIDDEN : PLAIN;
        cls[0] = PLAIN;  // 0 ends the text
        mark("\t\n\r", PLAIN);
        mark("\"&<>", ENTITY);
        mark("-", DASH);
    }
    void mark(const char *bytes, ByteClass value)
    {
        for (const char *b = bytes; *b; ++b)
            cls[static_cast<unsigned char>(*b)] = value;
    }
};

const ByteTable byte_table;

const char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

const char *entity(unsigned char b)
{
    switch (b) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    default: return "&gt;";
    }
}

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Length of the well-formed UTF-8 sequence at s (s[0] >= 0x80), or 0.  The
// terminating 0 is never a continuation byte, so reading stops there.
std::size_t utf8_length(const unsigned char *s)
{
    const unsigned char b = s[0];
    if (b >= 0xC2 && b <= 0xDF)
        return continuation(s[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4
                                                                                      : 0;
    }
    return 0;
}

enum ConvertMode { ESCAPED, COMMENT };

// Most bytes of a text stay as they are.  Eight at a time are checked for
// any that does not (a control, a byte of 0x80 or above, an entity
// character, and in comments a dash): each test below is exact about
// whether some byte of the word matches, and its lowest flag marks the
// first byte that does, so the bytes before that one are taken whole.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool word_scan = true;
#else
constexpr bool word_scan = false;
#endif

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// The high bit of each byte of word below limit (limit at most 0x80), with
// spurious flags only above a true one.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned limit)
{
    return (word - ones * limit) & ~word & highs;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned value)
{
    return bytes_below(word ^ (ones * value), 1);
}

// Flags of the bytes of word that mode does not copy as they stand.
template <ConvertMode mode> constexpr std::uint64_t special_bytes(std::uint64_t word)
{
    std::uint64_t flags = (word & highs) | bytes_below(word, 0x20) |
                          bytes_equal(word | ones * 0x04, '&') |  // '"' or '&'
                          bytes_equal(word | ones * 0x02, '>');   // '<' or '>'
    if (mode == COMMENT)
        flags |= bytes_equal(word, '-');
    return flags;
}

// The size bytes at p (1 to 7) as a word, zeros above them: read as two
// overlapping halves, never past the last byte.
std::uint64_t short_word(const unsigned char *p, std::size_t size)
{
    if (size >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + size - 4, 4);
        return low | (std::uint64_t(high) >> (8 * (8 - size))) << 32;
    }
    if (size >= 2) {
        std::uint16_t low, high;
        std::memcpy(&low, p, 2);
        std::memcpy(&high, p + size - 2, 2);
        return low | (std::uint64_t(high) >> (8 * (4 - size))) << 16;
    }
    return p[0];
}

// Longest expansion of one byte: '"' becomes "&quot;".
const std::size_t widest = 6;
// Bytes converted per reservation of room, so that a long text does not
// reserve six times its size at once.
const std::size_t chunk = 4096;

// Converts the byte (or UTF-8 sequence) at p, which needs more than a copy
// or ends the word-scanned part, to out.  Returns the bytes of text taken.
template <ConvertMode mode>
std::size_t convert_one(const unsigned char *p, char *&out, bool &after_dash)
{
    const unsigned char b = *p;
    switch (byte_table.cls[b]) {
    case PLAIN:
        after_dash = false;
        *out++ = static_cast<char>(b);
        return 1;
    case DASH:
        if (mode == COMMENT && after_dash)
            *out++ = ' ';
        after_dash = true;
        *out++ = '-';
        return 1;
    case ENTITY:
        after_dash = false;
        if (mode == COMMENT) {
            *out++ = static_cast<char>(b);
        } else {
            const char *text = entity(b);
            const std::size_t length = std::strlen(text);
            std::memcpy(out, text, length);
            out += length;
        }
        return 1;
    case FORBIDDEN:
        after_dash = false;
        std::memcpy(out, replacement, 3);
        out += 3;
        return 1;
    case HIGH:
        break;
    }
    after_dash = false;
    const std::size_t n = utf8_length(p);
    // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
    const bool nonchar = n == 3 && b == 0xEF && p[1] == 0xBF && p[2] >= 0xBE;
    if (nonchar) {
        std::memcpy(out, replacement, 3);
        out += 3;
        return 3;
    }
    if (n) {
        std::memcpy(out, p, n);
        out += n;
        return n;
    }
    // Not UTF-8: taken as ISO-8859-1.
    *out++ = b <= 0xBF ? '\xC2' : '\xC3';
    *out++ = static_cast<char>(b <= 0xBF ? b : b - 0x40);
    return 1;
}

// Appends the converted form of text to out, in one pass.
template <ConvertMode mode> void append_converted_as(Bytes &buffer, const char *source)
{
    const auto *p = reinterpret_cast<const unsigned char *>(source);
    const unsigned char *const end = p + std::strlen(source);
    bool after_dash = false;  // the last byte put out was '-'
    while (p < end) {
        // Words stay inside the chunk; a sequence begun before its end may
        // reach 3 bytes past it.
        const std::size_t left = static_cast<std::size_t>(end - p);
        const std::size_t count = left < chunk ? left : chunk;
        const unsigned char *const stop = p + count;
        char *out = buffer.room(count * widest + 8);
        while (p < stop) {
            if (word_scan) {
                // The last bytes of the chunk make a word filled up with
                // zeros, which are not looked at.
                std::size_t size = 8;
                std::uint64_t word;
                if (stop - p >= 8) {
                    std::memcpy(&word, p, 8);
                } else {
                    size = static_cast<std::size_t>(stop - p);
                    word = short_word(p, size);
                }
                std::memcpy(out, &word, 8);  // the room has 8 bytes to spare
                std::uint64_t flags = special_bytes<mode>(word);
                if (size < 8)
                    flags &= (std::uint64_t(1) << (8 * size)) - 1;
                if (!flags) {
                    p += size;
                    out += size;
                    after_dash = false;
                    continue;
                }
                const int plain = __builtin_ctzll(flags) / 8;
                if (plain) {
                    p += plain;
                    out += plain;
                    after_dash = false;
                }
            }
            p += convert_one<mode>(p, out, after_dash);
        }
        buffer.commit(out);
    }
}

void append_converted(Bytes &out, const char *text, ConvertMode mode)
{
    if (mode == COMMENT)
        append_converted_as<COMMENT>(out, text);
    else
        append_converted_as<ESCAPED>(out, text);
}

// Writes bytes to stream.  The writer runs on one thread only, so the
// stream's lock is not taken for each of its many small writes.
void put(std::FILE *stream, const char *data, std::size_t size)
{
#ifdef __GLIBC__
    fwrite_unlocked(data, 1, size, stream);
#else
    std::fwrite(data, 1, size, stream);
#endif
}

void put(std::FILE *stream, const Bytes &bytes) { put(stream, bytes.data, bytes.size); }

// Collects what a writing operation puts out, the operations it calls
// included, and writes it to the stream in one go when the outermost one
// ends.  With a null stream the output is dropped.
struct Emission {
    std::FILE *stream;
    explicit Emission(std::FILE *target) : stream(target) { ++state.nesting; }
    ~Emission()
    {
        if (--state.nesting > 0)
            return;
        if (stream && !state.pending.empty())
            put(stream, state.pending);
        state.pending.clear();
    }
    Emission(const Emission &) = delete;
    Emission &operator=(const Emission &) = delete;
};

// ---------------------------------------------------------------------------
// Tag assembly, into the pending output

const char *const node_names[] = {
    "XROD",     "XROD:NODE", "APIDOC", "FONTS",  "COLORS",    "STYLES", "FONT",
    "COLOR",    "STYLE",     "DOCUMENT", "SECTION", "TABLE",   "ROW",    "CELL",
    "CELL_TEXT", "HEADER",   "FOOTER", "LIST",   "TITLE",     "LINK",   "POPUPLINK",
    "TEXT",     "IMAGE",     "TAG",    "INDEX",  "SUMMARY",   "PARAGRAPH"};

const int node_count = sizeof node_names / sizeof node_names[0];

// A tag text in a slot of fixed size, copied whole (a copy of known size
// takes a few moves) and then counted for its length only.
struct TagText {
    static const std::size_t slot = 16;
    char bytes[slot] = {};
    std::size_t length = 0;
    void set(const char *before, const char *name, const char *after)
    {
        length = static_cast<std::size_t>(
            std::snprintf(bytes, sizeof bytes, "%s%s%s", before, name, after));
    }
    void append_to(Bytes &out) const
    {
        char *at = out.room(slot);
        std::memcpy(at, bytes, slot);
        out.commit(at + length);
    }
};

// "<NAME" and "</NAME>\n" of every element, made once.
struct TagTexts {
    TagText start[node_count];
    TagText end[node_count];
    TagTexts()
    {
        for (int i = 0; i < node_count; ++i) {
            start[i].set("<", node_names[i], "");
            end[i].set("</", node_names[i], ">\n");
        }
    }
};

const TagTexts tag_texts;

// Starts a tag: "<" and the element name.
void begin_tag(int code) { tag_texts.start[code - XML_XROD].append_to(state.pending); }

void append_end_tag(int code) { tag_texts.end[code - XML_XROD].append_to(state.pending); }

// Appends ` name="value"` with value as it is.  Such values are short
// words of the builder's: they are copied as they are read, and only one
// longer than that first room is finished with a count and a copy.
template <std::size_t N> void attribute(const char (&name)[N], const char *value)
{
    const std::size_t first = 32;
    char *out = state.pending.room(N + 3 + first);
    *out++ = ' ';
    std::memcpy(out, name, N - 1);
    out += N - 1;
    *out++ = '=';
    *out++ = '"';
    std::size_t i = 0;
    for (; i < first && value[i]; ++i)
        out[i] = value[i];
    out += i;
    if (value[i]) {
        state.pending.commit(out);
        const std::size_t rest = std::strlen(value + i);
        out = state.pending.room(rest + 1);
        std::memcpy(out, value + i, rest);
        out += rest;
    }
    *out++ = '"';
    state.pending.commit(out);
}

// Appends ` name="value"` with value escaped.
template <std::size_t N> void escaped_attribute(const char (&name)[N], const char *value)
{
    char *out = state.pending.room(N + 2);
    *out++ = ' ';
    std::memcpy(out, name, N - 1);
    out += N - 1;
    *out++ = '=';
    *out++ = '"';
    state.pending.commit(out);
    append_converted_as<ESCAPED>(state.pending, value);
    state.pending.push_back('"');
}

template <std::size_t N> void optional_attribute(const char (&name)[N], const char *value)
{
    if (value)
        attribute(name, value);
}

// Starts a cell's tag with its two spans, "0" when absent; the usual cell,
// without spans, in one piece.
template <std::size_t N>
void span_tag(int code, const char (&unspanned)[N], const char *colspan, const char *rowspan)
{
    if (!colspan && !rowspan) {
        state.pending.append(unspanned, N - 1);
        return;
    }
    begin_tag(code);
    attribute("COLSPAN", colspan ? colspan : "0");
    attribute("ROWSPAN", rowspan ? rowspan : "0");
}

// Finishes the tag with end (">" or "/>\n").
template <std::size_t N> void end_tag(const char (&end)[N]) { state.pending.append(end, N - 1); }

// Finishes a start tag and adds the escaped content and the end tag.
void end_with_content(int code, const char *text)
{
    state.pending.push_back('>');
    if (text)
        append_converted(state.pending, text, ESCAPED);
    append_end_tag(code);
}

void open_popuplink(std::FILE *stream, const char *target, const char *method,
                    const char *style)
{
    begin_tag(XML_POPUPLINK);
    escaped_attribute("TARGET", target ? target : " ");
    attribute("METHOD", method ? method : "BULLETED");
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_POPUPLINK);
}

// ---------------------------------------------------------------------------
// Item lists

// A position in an item list; reads ITEM_NONE once the list runs out.
struct ItemCursor {
    const XmlItem *next;
    const XmlItem *end;
};

int current_code(const ItemCursor &cursor)
{
    return cursor.next != cursor.end ? cursor.next->code : ITEM_NONE;
}

// One value taken from a list; a number is held here in decimal.
struct ItemValue {
    const char *text = nullptr;
    char digits[24];
};

// Takes the current item into value when it has code.
bool take(ItemCursor &cursor, int code, ItemValue &value)
{
    if (current_code(cursor) != code)
        return false;
    const XmlItem &item = *cursor.next++;
    if (item.is_number) {
        decimal(value.digits, sizeof value.digits, item.number);
        value.text = value.digits;
    } else {
        value.text = item.text;
    }
    return true;
}

bool take_either(ItemCursor &cursor, int text_code, int number_code, ItemValue &value)
{
    return take(cursor, text_code, value) || take(cursor, number_code, value);
}

// [NODE [TYPE] [STATE] [SUM] [ICON]] [STYLE]: opens the optional node and
// the row; true when a node was opened.
bool open_item_row(std::FILE *stream, ItemCursor &cursor)
{
    ItemValue name, type, node_state, sum, icon, style;
    const bool node = take(cursor, ITEM_NODE, name);
    if (node) {
        take(cursor, ITEM_TYPE, type);
        take(cursor, ITEM_STATE, node_state);
        take(cursor, ITEM_SUM, sum);
        take(cursor, ITEM_ICON, icon);
        xml_open_node(stream, name.text, type.text, node_state.text, sum.text, icon.text);
    }
    take(cursor, ITEM_STYLE, style);
    xml_open_row(stream, style.text);
    return node;
}

// [LINK [POPUP] [STYLE]]: opens a LINK or POPUPLINK when the list has one.
void open_item_link(std::FILE *stream, ItemCursor &cursor)
{
    ItemValue target, method, style;
    if (!take(cursor, ITEM_LINK, target))
        return;
    const bool popup = take(cursor, ITEM_POPUP, method);
    take(cursor, ITEM_STYLE, style);
    if (popup)
        open_popuplink(stream, target.text, method.text, style.text);
    else
        xml_open_link(stream, target.text, style.text);
}

// [STYLE] [TEXT]: one TEXT element.
void write_item_text(std::FILE *stream, ItemCursor &cursor)
{
    ItemValue style, text;
    take(cursor, ITEM_STYLE, style);
    take(cursor, ITEM_TEXT, text);
    xml_write_text(stream, style.text, text.text);
}

ItemCursor cursor_of(const XmlItemList &items)
{
    return ItemCursor{items.items, items.items + items.size};
}

} // namespace

// ---------------------------------------------------------------------------
// Module state

const char *xml_node_name(int code)
{
    if (code < XML_XROD || code > XML_PARAGRAPH)
        return nullptr;
    return node_names[code - XML_XROD];
}

void xml_init_module()
{
    if (!state.pending.reset(buffer_size) || !state.escaped.reset(buffer_size) ||
        !state.target.reset(buffer_size)) {
        report_memory("xml_init_module");
        std::abort();
    }
}

void xml_init_stack()
{
    xml_init_module();
    state.preset_waiting = false;
    state.preset_exact = false;
    state.target_counter = 1;
    mem_free(state.stack);
    state.stack = static_cast<unsigned char *>(mem_heap_request(stack_step));
    if (!state.stack) {
        report_memory("xml_init_stack");
        std::abort();
    }
    state.capacity = stack_step;
    state.depth = 0;
    set_level(0);
    state.level_frozen = true;
}

void xml_end_module()
{
    if (state.stack)
        std::memset(state.stack, 0, state.capacity);
    mem_free(state.stack);
    state.stack = nullptr;
    state.depth = 0;
    state.capacity = 0;
    state.target.release();
    state.pending.release();
    state.escaped.release();
}

// ---------------------------------------------------------------------------
// Node stack

int xml_stack_push_node(std::FILE *, int code)
{
    // Room is counted as for a stack that also holds a bottom marker and a
    // 0 after the top entry: it grows two entries short of full, so growth
    // (and a failure of it) comes at depths 126, 254, ...
    if (state.depth + 2 >= state.capacity) {
        const std::size_t capacity = state.capacity + stack_step;
        auto *grown = static_cast<unsigned char *>(mem_heap_request(capacity));
        if (!grown) {
            report_memory("xml_stack_reload_buffer");
            report_memory("xml_stack_push_node");
            return 0;
        }
        if (state.depth)
            std::memcpy(grown, state.stack, state.depth);
        mem_free(state.stack);
        state.stack = grown;
        state.capacity = capacity;
    }
    state.stack[state.depth++] = static_cast<unsigned char>(code);
    return 0;
}

void xml_close_until(std::FILE *stream, int code)
{
    Emission emission(stream);
    while (state.depth > 0) {
        const int top = state.stack[state.depth - 1];
        if (xml_node_name(top))
            append_end_tag(top);
        if (top == XML_XROD_NODE && !state.level_frozen)
            set_level(state.level - 1);
        state.stack[--state.depth] = 0;
        if (top == code)
            break;
    }
}

unsigned xml_stack_depth() { return static_cast<unsigned>(state.depth); }

int xml_stack_top() { return state.depth ? state.stack[state.depth - 1] : 0; }

// ---------------------------------------------------------------------------
// Title level

int xml_level() { return state.level; }

const char *xml_level_text() { return state.level_text; }

void xml_set_level(int level) { set_level(level); }

void xml_level_up() { set_level(state.level + 1); }

void xml_level_down() { set_level(state.level - 1); }

void xml_freeze_level(bool frozen) { state.level_frozen = frozen; }

// ---------------------------------------------------------------------------
// Link targets

const char *xml_make_target(const char *base)
{
    if (!state.preset_waiting)
        state.target.assign(base ? base : "");
    if (!(state.preset_waiting && state.preset_exact)) {
        char digits[24];
        decimal(digits, sizeof digits, state.target_counter);
        state.target.push_back('x');
        state.target.append(digits);
    }
    state.preset_waiting = false;
    state.preset_exact = false;
    return state.target.c_str();
}

void xml_set_target(const char *name)
{
    state.target.assign(name ? name : "");
    state.preset_waiting = true;
    state.preset_exact = true;
}

void xml_set_target_prefix(const char *name)
{
    state.target.assign(name ? name : "");
    state.preset_waiting = true;
    state.preset_exact = false;
}

char *xml_build_target(const char *name, int line)
{
    if (!name || line == 0)
        return nullptr;
    const std::size_t size = std::strlen(name) + 32;  // room for " line " and any int
    auto *target = static_cast<char *>(mem_heap_request(size));
    if (!target) {
        report_memory("xml_build_target");
        return nullptr;
    }
    // "<name> line <line>"
    const std::size_t length = size - 32;
    std::memcpy(target, name, length);
    std::memcpy(target + length, " line ", 6);
    *std::to_chars(target + length + 6, target + size - 1, line).ptr = 0;
    return target;
}

long long xml_target_counter() { return state.target_counter; }

// ---------------------------------------------------------------------------
// Text

void xml_write_prolog(std::FILE *stream)
{
    Emission emission(stream);
    state.pending.append("<?xml version=\"1.0\" encoding=\"utf-8\"?> \n");
}

void xml_write_comment(std::FILE *stream, const char *text)
{
    if (!stream || !text)
        return;
    Emission emission(stream);
    state.pending.append("<!-- ");
    append_converted(state.pending, text, COMMENT);
    state.pending.append(" -->\n");
}

const char *xml_escape(const char *text)
{
    if (!text)
        return nullptr;
    if (state.escaped.data && text >= state.escaped.data &&
        text <= state.escaped.data + state.escaped.capacity) {
        Bytes copy;  // an earlier result, escaped again
        copy.assign(text);
        return xml_escape(copy.c_str());
    }
    state.escaped.clear();
    append_converted(state.escaped, text, ESCAPED);
    return state.escaped.c_str();
}

void xml_write_escaped(std::FILE *stream, const char *text)
{
    Emission emission(stream);
    if (stream && text)
        append_converted(state.pending, text, ESCAPED);
}

// ---------------------------------------------------------------------------
// Opening operations

void xml_open_xrod(std::FILE *stream)
{
    Emission emission(stream);
    begin_tag(XML_XROD);
    end_tag(">");
    xml_stack_push_node(stream, XML_XROD);
}

void xml_open_apidoc(std::FILE *stream)
{
    Emission emission(stream);
    begin_tag(XML_APIDOC);
    end_tag(">");
    xml_stack_push_node(stream, XML_APIDOC);
}

void xml_open_node(std::FILE *stream, const char *name, const char *type,
                   const char *node_state, const char *sum, const char *icon)
{
    Emission emission(stream);
    begin_tag(XML_XROD_NODE);
    if (name)
        escaped_attribute("name", name);
    else
        attribute("name", " ");
    attribute("type", type ? type : " ");
    optional_attribute("state", node_state);
    optional_attribute("sum", sum);
    optional_attribute("icone", icon);
    end_tag(">");
    xml_stack_push_node(stream, XML_XROD_NODE);
    if (!state.level_frozen)
        set_level(state.level + 1);
}

void xml_open_document(std::FILE *stream, const char *title, const char *style,
                       const char *tag)
{
    Emission emission(stream);
    begin_tag(XML_DOCUMENT);
    if (title)
        escaped_attribute("TITLE", title);
    else
        attribute("TITLE", " ");
    // The title goes out before the target is made from it: it may be the
    // target buffer's own text.
    const bool generated = !tag || !*tag;
    if (generated)
        tag = xml_make_target(title);
    escaped_attribute("TAG", tag);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_DOCUMENT);
    if (generated)
        ++state.target_counter;  // the tag carries the old number
}

void xml_open_section(std::FILE *stream, const char *style, bool numbered)
{
    Emission emission(stream);
    const char *tag = numbered ? xml_make_target("SECTION") : nullptr;
    begin_tag(XML_SECTION);
    if (tag)
        escaped_attribute("TAG", tag);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_SECTION);
    if (numbered)
        ++state.target_counter;  // the tag carries the old number
}

void xml_open_title(std::FILE *stream, const char *level, const char *style, bool numbered)
{
    Emission emission(stream);
    const char *tag = numbered ? xml_make_target("TITLE") : nullptr;
    begin_tag(XML_TITLE);
    attribute("LEVEL", level ? level : "0");
    if (tag)
        escaped_attribute("TAG", tag);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_TITLE);
    if (numbered)
        ++state.target_counter;  // the tag carries the old number
}

void xml_open_table(std::FILE *stream, const char *border, const char *width,
                    const char *style)
{
    Emission emission(stream);
    begin_tag(XML_TABLE);
    attribute("BORDER", border ? border : "0");
    optional_attribute("WIDTH", width);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_TABLE);
}

void xml_open_row(std::FILE *stream, const char *style)
{
    Emission emission(stream);
    begin_tag(XML_ROW);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_ROW);
}

void xml_open_cell(std::FILE *stream, const char *colspan, const char *rowspan,
                   const char *style)
{
    Emission emission(stream);
    span_tag(XML_CELL, "<CELL COLSPAN=\"0\" ROWSPAN=\"0\"", colspan, rowspan);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_CELL);
}

void xml_open_link(std::FILE *stream, const char *target, const char *style)
{
    Emission emission(stream);
    begin_tag(XML_LINK);
    escaped_attribute("TARGET", target ? target : " ");
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_LINK);
}

// ---------------------------------------------------------------------------
// Whole elements

void xml_write_cell_text(std::FILE *stream, const char *colspan, const char *rowspan,
                         const char *style, const char *text)
{
    if (!stream)
        return;
    Emission emission(stream);
    span_tag(XML_CELL_TEXT, "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\"", colspan, rowspan);
    optional_attribute("STYLE", style);
    end_with_content(XML_CELL_TEXT, text);
}

void xml_write_text(std::FILE *stream, const char *style, const char *text)
{
    if (!stream)
        return;
    Emission emission(stream);
    begin_tag(XML_TEXT);
    optional_attribute("STYLE", style);
    end_with_content(XML_TEXT, text);
}

void xml_write_image(std::FILE *stream, const char *name, const char *style)
{
    if (!stream)
        return;
    Emission emission(stream);
    begin_tag(XML_IMAGE);
    if (name)
        escaped_attribute("NAME", name);
    optional_attribute("STYLE", style);
    end_tag("/>\n");
}

void xml_write_page_break(std::FILE *stream)
{
    Emission emission(stream);
    state.pending.append("<PAGE_BREAK/>\n");
}

// ---------------------------------------------------------------------------
// Item lists

void xml_write_row(std::FILE *stream, int count, XmlItemList items)
{
    Emission emission(stream);
    ItemCursor cursor = cursor_of(items);
    const bool node = open_item_row(stream, cursor);
    for (int n = count; n > 0; --n) {
        ItemValue colspan, rowspan, style, text;
        take_either(cursor, ITEM_COLSPAN, ITEM_COLSPAN_NUM, colspan);
        take_either(cursor, ITEM_ROWSPAN, ITEM_ROWSPAN_NUM, rowspan);
        take(cursor, ITEM_STYLE, style);
        take(cursor, ITEM_TEXT, text);
        xml_write_cell_text(stream, colspan.text, rowspan.text, style.text, text.text);
    }
    xml_close_until(stream, node ? XML_XROD_NODE : XML_ROW);
}

void xml_write_link_row(std::FILE *stream, int count, XmlItemList items)
{
    Emission emission(stream);
    ItemCursor cursor = cursor_of(items);
    const bool node = open_item_row(stream, cursor);
    for (int n = count; n > 0; --n) {
        ItemValue colspan, rowspan, style;
        take_either(cursor, ITEM_COLSPAN, ITEM_COLSPAN_NUM, colspan);
        take_either(cursor, ITEM_ROWSPAN, ITEM_ROWSPAN_NUM, rowspan);
        take(cursor, ITEM_STYLE, style);
        xml_open_cell(stream, colspan.text, rowspan.text, style.text);
        open_item_link(stream, cursor);
        write_item_text(stream, cursor);
        xml_close_until(stream, XML_CELL);
    }
    xml_close_until(stream, node ? XML_XROD_NODE : XML_ROW);
}

void xml_write_texts(std::FILE *stream, int count, XmlItemList items)
{
    Emission emission(stream);
    ItemCursor cursor = cursor_of(items);
    for (int n = count; n > 0; --n)
        write_item_text(stream, cursor);
}

void xml_write_title(std::FILE *stream, int count, bool numbered, XmlItemList items)
{
    Emission emission(stream);
    ItemCursor cursor = cursor_of(items);
    ItemValue level, style;
    take(cursor, ITEM_LEVEL, level);
    take(cursor, ITEM_STYLE, style);
    xml_open_title(stream, level.text, style.text, numbered);
    open_item_link(stream, cursor);
    for (int n = count; n > 0;) {
        ItemValue image;
        if (take(cursor, ITEM_IMAGE, image)) {
            xml_write_image(stream, image.text, nullptr);
            continue;
        }
        --n;
        write_item_text(stream, cursor);
    }
    xml_close_until(stream, XML_TITLE);
}

// ---------------------------------------------------------------------------
// Diagnostics

void xml_error(int code, const char *text, const char *)
{
    const QString tool = QString::fromLatin1(tool_name);
    const char *const file_comment = "%1 is the file name of the tool involved, %2 a name of file";
    QString message;
    switch (code) {
    case 0:
        message = QCoreApplication::translate("Error message for the xml_api",
                                              "%1: Not enought memory.",
                                              "%1 is the file name of the tool involved")
                      .arg(tool);
        break;
    case 1:
        message = QCoreApplication::translate("Error message for the xml api",
                                              "%1: Unable to write to file \"%2\".", file_comment)
                      .arg(tool, QString::fromLocal8Bit(text));
        break;
    case 2:
        message = QCoreApplication::translate("Error message for the xml api",
                                              "%1: Unable to open file \"%2\".", file_comment)
                      .arg(tool, QString::fromLocal8Bit(text));
        break;
    default:
        message = QCoreApplication::translate("Error message for the xml_api", "%1: Unknown error.",
                                              "%1 is the file name of the tool involved")
                      .arg(tool);
        break;
    }
    message += QLatin1Char('\n');
    print_text(message, stderr);
}
