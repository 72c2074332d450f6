#include "xml/xml_level1.h"

#include "blocks/block_stream.h"
#include "messages/fatal.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "outfile/thread_state.h"
#include "xml/xml_capture.h"
#include "xml/xml_text.h"
#include "xml/xml_writer_state.h"

#include <QCoreApplication>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

void (*xml_error_hook)(int code, const char *text, const char *detail) = xml_error;

namespace {

void report_memory(const char *operation);

/// The calling thread's writer state.
struct ThreadWriter : OutfileThreadState {
    XmlWriterState state;
};

// The calling thread's state, made on first use.  It is kept through a
// plain thread-local word, read without the initialisation check that a
// thread-local object with a destructor costs at every use.
inline XmlWriterState &writer() { return outfile_thread_local<ThreadWriter>().state; }

const std::size_t stack_step = 128;
const std::size_t buffer_size = 2048;

void report_memory(const char *operation)
{
    xml_error_hook(XML_ERROR_MEMORY, XML_TOOL_NAME, operation);
}

} // namespace

void xml_abort_no_memory(const char *operation)
{
    // Reported first: a close left waiting is settled as the report does.
    report_memory(operation);
    // Half-written files never replace older complete ones.
    outfile_remove_pending_at_exit();
    std::abort();
}

namespace {

// Writes number in decimal, NUL-terminated, into text (room for any value).
void decimal(char *text, std::size_t size, long long number)
{
    *std::to_chars(text, text + size - 1, number).ptr = 0;
}

void set_level(int level)
{
    writer().level = level;
    decimal(writer().level_text, sizeof writer().level_text, level);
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

void put(std::FILE *stream, const BlockBytes &bytes) { put(stream, bytes.data, bytes.size); }

// Collects what a writing operation puts out, the operations it calls
// included.  A block stream's block is appended to directly and handed on
// when full; for any other stream the bytes are gathered and written in one
// go when the outermost operation ends.  With a null stream the output is
// dropped.
inline void begin_emission(std::FILE *stream)
{
    if (writer().nesting++ > 0)
        return;
    if (stream && writer().capture) {
        writer().out = &writer().capture->bytes;
        writer().tap = writer().capture->tapped ? &xml_tap_recording : nullptr;
        return;
    }
    writer().tap = writer().tap_count && stream ? xml_tap_of(writer(), stream) : nullptr;
    writer().blocks = stream ? block_of(stream) : nullptr;
    writer().out = writer().blocks ? &block_current(writer().blocks) : &writer().pending;
}

inline void end_emission(std::FILE *stream)
{
    if (--writer().nesting > 0)
        return;
    writer().tap = nullptr;
    if (stream && writer().capture) {
        writer().out = &writer().pending;
        return;
    }
    if (writer().blocks) {
        block_written(writer().blocks);
        writer().blocks = nullptr;
        writer().out = &writer().pending;
        return;
    }
    if (stream && !writer().pending.empty())
        put(stream, writer().pending);
    writer().pending.clear();
}

struct Emission {
    std::FILE *stream;
    explicit Emission(std::FILE *target) : stream(target) { begin_emission(stream); }
    ~Emission() { end_emission(stream); }
    Emission(const Emission &) = delete;
    Emission &operator=(const Emission &) = delete;
};

// Where the running operation writes.
BlockBytes &output() { return *writer().out; }

template <std::size_t N> void put_text(BlockBytes &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

// ---------------------------------------------------------------------------
// Tag assembly, into the pending output

const char *const node_names[] = {
    "XROD",      "XROD:NODE", "APIDOC",   "FONTS",   "COLORS",  "STYLES",   "FONT",
    "COLOR",     "STYLE",     "DOCUMENT", "SECTION", "TABLE",   "ROW",      "CELL",
    "CELL_TEXT", "HEADER",    "FOOTER",   "LIST",    "TITLE",   "LINK",     "POPUPLINK",
    "TEXT",      "IMAGE",     "TAG",      "INDEX",   "SUMMARY", "PARAGRAPH"};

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
    void append_to(BlockBytes &out) const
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
void begin_tag(int code)
{
    tag_texts.start[code - XML_XROD].append_to(output());
    if (writer().tap)
        xml_tap_element(writer(), node_names[code - XML_XROD]);
}

void append_end_tag(int code)
{
    tag_texts.end[code - XML_XROD].append_to(output());
    if (writer().tap)
        xml_tap_ended(writer(), node_names[code - XML_XROD]);
}

// Appends ` name="value"` with value as it is: a short word of the
// builder's.
template <std::size_t N> void attribute(const char (&name)[N], const char *value)
{
    const std::size_t length = std::strlen(value);
    BlockBytes &out_bytes = output();
    char *out = out_bytes.room(N + 3 + length);
    *out++ = ' ';
    std::memcpy(out, name, N - 1);
    out += N - 1;
    *out++ = '=';
    *out++ = '"';
    std::memcpy(out, value, length);
    out += length;
    *out++ = '"';
    out_bytes.commit(out);
    if (writer().tap)
        xml_tap_attribute(writer(), name, value, false);
}

// Appends ` name="value"` with value escaped.
template <std::size_t N> void escaped_attribute(const char (&name)[N], const char *value)
{
    char *out = output().room(N + 2);
    *out++ = ' ';
    std::memcpy(out, name, N - 1);
    out += N - 1;
    *out++ = '=';
    *out++ = '"';
    output().commit(out);
    xml_append_escaped(output(), value);
    output().push_back('"');
    if (writer().tap)
        xml_tap_attribute(writer(), name, value, true);
}

// Appends ` TAG="..."` with the next generated target on base (see
// xml_make_target), escaped, consuming the preset.  While capturing, the
// place of the number is noted instead: it is known when the capture is
// written out.  The number and its "x" read the same escaped or not, so
// they follow the escaped base.
void generated_tag(const char *base)
{
    BlockBytes &out = output();
    put_text(out, " TAG=\"");
    const bool numbered = !(writer().preset_waiting && writer().preset_exact);
    const char *const shown = writer().preset_waiting ? writer().target.c_str() : base ? base : "";
    xml_append_escaped(out, shown);
    if (writer().tap)
        xml_tap_target(writer(), shown, numbered, writer().target_counter);
    if (numbered) {
        out.push_back('x');
        if (writer().capture) {
            writer().capture->targets.push_back({out.size, writer().target_counter});
        } else {
            char digits[24];
            decimal(digits, sizeof digits, writer().target_counter);
            out.append(digits);
        }
    }
    out.push_back('"');
    writer().preset_waiting = false;
    writer().preset_exact = false;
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
        output().append(unspanned, N - 1);
        if (writer().tap) {
            xml_tap_element(writer(), node_names[code - XML_XROD]);
            xml_tap_attribute(writer(), "COLSPAN", "0", false);
            xml_tap_attribute(writer(), "ROWSPAN", "0", false);
        }
        return;
    }
    begin_tag(code);
    attribute("COLSPAN", colspan ? colspan : "0");
    attribute("ROWSPAN", rowspan ? rowspan : "0");
}

// Finishes the tag with end (">" or "/>\n").
template <std::size_t N> void end_tag(const char (&end)[N])
{
    output().append(end, N - 1);
    if (writer().tap)
        xml_tap_started(writer(), end[0] == '/');
}

// Finishes a start tag and adds the escaped content and the end tag.
void end_with_content(int code, const char *text)
{
    output().push_back('>');
    if (writer().tap)
        xml_tap_started(writer(), false);
    if (text) {
        xml_append_escaped(output(), text);
        if (writer().tap)
            xml_tap_content(writer(), text);
    }
    append_end_tag(code);
}

void open_popuplink(std::FILE *stream, const char *target, const char *method, const char *style)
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
    if (!writer().pending.reset(buffer_size) || !writer().escaped.reset(buffer_size) ||
        !writer().target.reset(buffer_size)) {
        xml_abort_no_memory("xml_init_module");
    }
}

void xml_init_stack()
{
    xml_init_module();
    writer().preset_waiting = false;
    writer().preset_exact = false;
    writer().target_counter = 1;
    mem_free(writer().stack);
    writer().stack = static_cast<unsigned char *>(mem_heap_request(stack_step));
    if (!writer().stack) {
        xml_abort_no_memory("xml_init_stack");
    }
    writer().capacity = stack_step;
    writer().depth = 0;
    set_level(0);
    writer().level_frozen = true;
    writer().tap_count = 0;
}

void xml_end_module()
{
    if (writer().stack)
        std::memset(writer().stack, 0, writer().capacity);
    mem_free(writer().stack);
    writer().stack = nullptr;
    writer().depth = 0;
    writer().capacity = 0;
    writer().tap_count = 0;
    writer().target.release();
    writer().pending.release();
    writer().escaped.release();
}

// ---------------------------------------------------------------------------
// Node stack

int xml_stack_push_node(std::FILE *, int code)
{
    // Room is counted as for a stack that also holds a bottom marker and a
    // 0 after the top entry: it grows two entries short of full, so growth
    // (and a failure of it) comes at depths 126, 254, ...
    if (writer().depth + 2 >= writer().capacity) {
        const std::size_t capacity = writer().capacity + stack_step;
        auto *grown = static_cast<unsigned char *>(mem_heap_request(capacity));
        if (!grown) {
            report_memory("xml_stack_reload_buffer");
            report_memory("xml_stack_push_node");
            return 0;
        }
        if (writer().depth)
            std::memcpy(grown, writer().stack, writer().depth);
        mem_free(writer().stack);
        writer().stack = grown;
        writer().capacity = capacity;
    }
    writer().stack[writer().depth++] = static_cast<unsigned char>(code);
    return 0;
}

void xml_close_until(std::FILE *stream, int code)
{
    Emission emission(stream);
    bool document_ended = false;
    while (writer().depth > 0) {
        const int top = writer().stack[writer().depth - 1];
        if (xml_node_name(top))
            append_end_tag(top);
        if (top == XML_XROD_NODE && !writer().level_frozen)
            set_level(writer().level - 1);
        writer().stack[--writer().depth] = 0;
        document_ended = document_ended || top == XML_XROD;
        if (top == code)
            break;
    }
    // A stream's tap hears its document to its end, and no further.
    if (document_ended && writer().tap_count)
        xml_tap_attach(stream, nullptr);
}

unsigned xml_stack_depth() { return static_cast<unsigned>(writer().depth); }

int xml_stack_top() { return writer().depth ? writer().stack[writer().depth - 1] : 0; }

// ---------------------------------------------------------------------------
// Title level

int xml_level() { return writer().level; }

const char *xml_level_text() { return writer().level_text; }

void xml_set_level(int level) { set_level(level); }

void xml_level_up() { set_level(writer().level + 1); }

void xml_level_down() { set_level(writer().level - 1); }

void xml_freeze_level(bool frozen) { writer().level_frozen = frozen; }

// ---------------------------------------------------------------------------
// Link targets

const char *xml_make_target(const char *base)
{
    if (!writer().preset_waiting)
        writer().target.assign(base ? base : "");
    if (!(writer().preset_waiting && writer().preset_exact)) {
        char digits[24];
        decimal(digits, sizeof digits, writer().target_counter);
        writer().target.push_back('x');
        writer().target.append(digits);
    }
    writer().preset_waiting = false;
    writer().preset_exact = false;
    return writer().target.c_str();
}

void xml_set_target(const char *name)
{
    writer().target.assign(name ? name : "");
    writer().preset_waiting = true;
    writer().preset_exact = true;
}

void xml_set_target_prefix(const char *name)
{
    writer().target.assign(name ? name : "");
    writer().preset_waiting = true;
    writer().preset_exact = false;
}

char *xml_build_target(const char *name, int line)
{
    if (!name || line == 0)
        return nullptr;
    const std::size_t size = std::strlen(name) + 32; // room for " line " and any int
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

long long xml_target_counter() { return writer().target_counter; }

// ---------------------------------------------------------------------------
// Text

void xml_write_prolog(std::FILE *stream)
{
    Emission emission(stream);
    output().append("<?xml version=\"1.0\" encoding=\"utf-8\"?> \n");
}

void xml_write_comment(std::FILE *stream, const char *text)
{
    if (!stream || !text)
        return;
    Emission emission(stream);
    output().append("<!-- ");
    xml_append_comment_text(output(), text);
    output().append(" -->\n");
    if (writer().tap)
        xml_tap_comment(writer());
}

const char *xml_escape(const char *text)
{
    if (!text)
        return nullptr;
    if (writer().escaped.data && text >= writer().escaped.data &&
        text <= writer().escaped.data + writer().escaped.capacity) {
        BlockBytes copy; // an earlier result, escaped again
        copy.assign(text);
        return xml_escape(copy.c_str());
    }
    writer().escaped.clear();
    xml_append_escaped(writer().escaped, text);
    return writer().escaped.c_str();
}

void xml_write_escaped(std::FILE *stream, const char *text)
{
    Emission emission(stream);
    if (stream && text) {
        xml_append_escaped(output(), text);
        if (writer().tap)
            xml_tap_content(writer(), text);
    }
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

void xml_open_node(std::FILE *stream, const char *name, const char *type, const char *node_state,
                   const char *sum, const char *icon)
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
    if (!writer().level_frozen)
        set_level(writer().level + 1);
}

void xml_open_document(std::FILE *stream, const char *title, const char *style, const char *tag)
{
    Emission emission(stream);
    begin_tag(XML_DOCUMENT);
    if (title)
        escaped_attribute("TITLE", title);
    else
        attribute("TITLE", " ");
    const bool generated = !tag || !*tag;
    if (generated)
        generated_tag(title);
    else
        escaped_attribute("TAG", tag);
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_DOCUMENT);
    if (generated)
        ++writer().target_counter; // the tag carries the old number
}

void xml_open_section(std::FILE *stream, const char *style, bool numbered)
{
    Emission emission(stream);
    begin_tag(XML_SECTION);
    if (numbered)
        generated_tag("SECTION");
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_SECTION);
    if (numbered)
        ++writer().target_counter; // the tag carries the old number
}

void xml_open_title(std::FILE *stream, const char *level, const char *style, bool numbered)
{
    Emission emission(stream);
    begin_tag(XML_TITLE);
    attribute("LEVEL", level ? level : "0");
    if (numbered)
        generated_tag("TITLE");
    optional_attribute("STYLE", style);
    end_tag(">");
    xml_stack_push_node(stream, XML_TITLE);
    if (numbered)
        ++writer().target_counter; // the tag carries the old number
}

void xml_open_table(std::FILE *stream, const char *border, const char *width, const char *style)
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

void xml_open_cell(std::FILE *stream, const char *colspan, const char *rowspan, const char *style)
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
    output().append("<PAGE_BREAK/>\n");
    if (writer().tap) {
        xml_tap_element(writer(), "PAGE_BREAK");
        xml_tap_started(writer(), true);
    }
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
// Rows in one piece

namespace {

// Opening tag texts of the cells of rows in one piece.
const char cell_text_start[] = "<CELL_TEXT COLSPAN=\"0\" ROWSPAN=\"0\"";
const char cell_start[] = "<CELL COLSPAN=\"0\" ROWSPAN=\"0\"><TEXT>";

// The elements a row opens at most: node, row, cell and link.
constexpr std::size_t row_depth = 4;

// True when rows in one piece may be written: the stack would not grow
// for the elements the item writers push, so nothing can fail there, and
// no tap hears the rows (the item writers tell it their elements).
bool rows_in_one_piece(std::FILE *stream)
{
    return stream && writer().depth + row_depth + 2 < writer().capacity &&
           !(writer().capture ? writer().capture->tapped : writer().tap_count != 0);
}

void cell_text(BlockBytes &out, const char *style, const char *text)
{
    put_text(out, cell_text_start);
    if (style)
        attribute("STYLE", style);
    out.push_back('>');
    if (text)
        xml_append_escaped(out, text);
    put_text(out, "</CELL_TEXT>\n");
}

} // namespace

void xml_write_cell_row(std::FILE *stream, const char *style, const XmlCell *cells, int count)
{
    if (!rows_in_one_piece(stream)) {
        std::vector<XmlItem> items;
        if (style)
            items.emplace_back(ITEM_STYLE, style);
        for (int i = 0; i < count; ++i) {
            // A list without the cell's style gives the row's style to
            // it otherwise; an empty style item keeps it apart.
            items.emplace_back(ITEM_STYLE, cells[i].style);
            items.emplace_back(ITEM_TEXT, cells[i].text);
        }
        if (!style)
            items.insert(items.begin(), XmlItem(ITEM_STYLE, nullptr));
        xml_write_row(stream, count, items);
        return;
    }
    Emission emission(stream);
    BlockBytes &out = output();
    put_text(out, "<ROW");
    if (style)
        attribute("STYLE", style);
    out.push_back('>');
    for (int i = 0; i < count; ++i)
        cell_text(out, cells[i].style, cells[i].text);
    put_text(out, "</ROW>\n");
}

void xml_write_node_row(std::FILE *stream, const XmlNodeRow &row)
{
    if (!rows_in_one_piece(stream)) {
        std::vector<XmlItem> items = {{ITEM_NODE, row.name},   {ITEM_TYPE, row.type},
                                      {ITEM_STATE, row.state}, {ITEM_SUM, nullptr},
                                      {ITEM_ICON, row.icon},   {ITEM_STYLE, row.style}};
        if (row.link)
            items.emplace_back(ITEM_LINK, row.link);
        for (int i = 0; i < row.count; ++i)
            items.emplace_back(ITEM_TEXT, row.texts[i]);
        if (row.link)
            xml_write_link_row(stream, row.count, items);
        else
            xml_write_row(stream, row.count, items);
        return;
    }
    Emission emission(stream);
    BlockBytes &out = output();
    begin_tag(XML_XROD_NODE);
    if (row.name)
        escaped_attribute("name", row.name);
    else
        attribute("name", " ");
    attribute("type", row.type ? row.type : " ");
    optional_attribute("state", row.state);
    optional_attribute("icone", row.icon);
    put_text(out, "><ROW");
    optional_attribute("STYLE", row.style);
    out.push_back('>');
    int i = 0;
    if (row.link && row.count > 0) {
        put_text(out, "<CELL COLSPAN=\"0\" ROWSPAN=\"0\">");
        put_text(out, "<LINK");
        escaped_attribute("TARGET", row.link);
        put_text(out, "><TEXT>");
        if (row.texts[0])
            xml_append_escaped(out, row.texts[0]);
        put_text(out, "</TEXT>\n</LINK>\n</CELL>\n");
        for (i = 1; i < row.count; ++i) {
            put_text(out, cell_start);
            if (row.texts[i])
                xml_append_escaped(out, row.texts[i]);
            put_text(out, "</TEXT>\n</CELL>\n");
        }
    } else if (!row.link) {
        for (; i < row.count; ++i)
            cell_text(out, nullptr, row.texts[i]);
    }
    put_text(out, "</ROW>\n</XROD:NODE>\n");
}

// ---------------------------------------------------------------------------
// The writer's state, for captures

XmlWriterState &xml_writer_state() { return writer(); }

void xml_emission_begin(std::FILE *stream) { begin_emission(stream); }

void xml_emission_end(std::FILE *stream) { end_emission(stream); }

// ---------------------------------------------------------------------------
// Diagnostics

void xml_error(int code, const char *text, const char *)
{
    // A close left waiting says what it has to say first.
    xml_settle_closes();
    const QString tool = QString::fromLatin1(XML_TOOL_NAME);
    const char *const file_comment = "%1 is the file name of the tool involved, %2 a name of file";
    QString message;
    switch (code) {
    case XML_ERROR_MEMORY:
        message =
            QCoreApplication::translate("Error message for the xml_api", "%1: Not enought memory.",
                                        "%1 is the file name of the tool involved")
                .arg(tool);
        break;
    case XML_ERROR_WRITE:
        message = QCoreApplication::translate("Error message for the xml api",
                                              "%1: Unable to write to file \"%2\".", file_comment)
                      .arg(tool, QString::fromLocal8Bit(text));
        break;
    case XML_ERROR_OPEN:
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

// ---------------------------------------------------------------------------
// Finishing a file

namespace {

/// Tells that file_name could not be written in full, when closed is
/// false; closed.
bool told_closed(bool closed, const char *file_name)
{
    if (!closed)
        xml_error_hook(XML_ERROR_WRITE, file_name, "xml_close_file");
    return closed;
}

} // namespace

bool xml_close_file(std::FILE *stream, const char *file_name)
{
    int error;
    return told_closed(outfile_close(stream, &error), file_name);
}

bool xml_close_file(OutfileHandle &file, const char *file_name)
{
    return told_closed(file.close(), file_name);
}

namespace {

/// A close left waiting by xml_close_file_later.
struct LaterClose {
    OutfileHandle *file = nullptr;
    std::string file_name;
};

/// Closes left waiting at most: each split file's last blocks are written
/// on a writer lane of their own while the next files are made.
constexpr std::size_t later_closes_most = 4;

/// The closes left waiting, oldest first, per thread (the report's thread
/// is the one that leaves any).
struct ThreadCloses : OutfileThreadState {
    std::deque<LaterClose> waiting;
};

/// The calling thread's closes left waiting, made on first use.
std::deque<LaterClose> &later_closes() { return outfile_thread_local<ThreadCloses>().waiting; }

/// True when the calling thread has closes left waiting.
bool closes_waiting()
{
    const ThreadCloses *closes = OutfileThreadLocal<ThreadCloses>::current;
    return closes && !closes->waiting.empty();
}

/// True while a close left waiting is settled: its own message must not
/// settle the closes after it first.
thread_local bool settling = false;

/// Settles the oldest close left waiting.
void settle_oldest()
{
    const LaterClose close = later_closes().front();
    later_closes().pop_front();
    settling = true;
    const bool closed = xml_close_file(*close.file, close.file_name.c_str());
    settling = false;
    if (!closed)
        close.file->discard();
}

} // namespace

void xml_settle_closes()
{
    while (!settling && closes_waiting())
        settle_oldest();
}

void xml_close_file_later(OutfileHandle &file, const char *file_name)
{
    if (!block_of(file.stream())) {
        xml_settle_closes();
        if (!xml_close_file(file, file_name))
            file.discard();
        return;
    }
    if (later_closes().size() >= later_closes_most)
        settle_oldest();
    block_finish(file.stream());
    later_closes().push_back(LaterClose{&file, file_name});
}
