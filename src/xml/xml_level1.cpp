#include "xml/xml_level1.h"

#include "messages/fatal.h"
#include "messages/i18nutil.h"
#include "xml/xml_text.h"

#include <QCoreApplication>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

void (*xml_error_hook)(int code, const char *text, const char *detail) = xml_error;

namespace {

void report_memory(const char *operation);

// The writer's process-wide state.  The buffers keep their room from one
// element to the next and only grow.
struct WriterState {
    unsigned char *stack = nullptr;  // codes of the open elements, outermost first
    std::size_t depth = 0;
    std::size_t capacity = 0;
    XmlBytes target;   // preset or last generated target
    XmlBytes pending;  // what the running operation writes, not yet written
    XmlBytes escaped;  // result of xml_escape
    int nesting = 0;   // writing operations running (item lists nest them)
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

void report_memory(const char *operation) { xml_error_hook(XML_ERROR_MEMORY, XML_TOOL_NAME, operation); }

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

void put(std::FILE *stream, const XmlBytes &bytes) { put(stream, bytes.data, bytes.size); }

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
    void append_to(XmlBytes &out) const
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
    xml_append_escaped(state.pending, value);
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
        xml_append_escaped(state.pending, text);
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
    xml_append_comment_text(state.pending, text);
    state.pending.append(" -->\n");
}

const char *xml_escape(const char *text)
{
    if (!text)
        return nullptr;
    if (state.escaped.data && text >= state.escaped.data &&
        text <= state.escaped.data + state.escaped.capacity) {
        XmlBytes copy;  // an earlier result, escaped again
        copy.assign(text);
        return xml_escape(copy.c_str());
    }
    state.escaped.clear();
    xml_append_escaped(state.escaped, text);
    return state.escaped.c_str();
}

void xml_write_escaped(std::FILE *stream, const char *text)
{
    Emission emission(stream);
    if (stream && text)
        xml_append_escaped(state.pending, text);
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
    const QString tool = QString::fromLatin1(XML_TOOL_NAME);
    const char *const file_comment = "%1 is the file name of the tool involved, %2 a name of file";
    QString message;
    switch (code) {
    case XML_ERROR_MEMORY:
        message = QCoreApplication::translate("Error message for the xml_api",
                                              "%1: Not enought memory.",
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

bool xml_close_file(std::FILE *stream, const char *file_name)
{
    // A write that failed on the way (full disk, I/O error) leaves the
    // stream's error flag set; the last buffered bytes fail at the flush or
    // the close.
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    if (std::fclose(stream) != 0)
        written = false;
    if (!written)
        xml_error_hook(XML_ERROR_WRITE, file_name, "xml_close_file");
    return written;
}
