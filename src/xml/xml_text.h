#ifndef TALLYREP_XML_XML_TEXT_H
#define TALLYREP_XML_XML_TEXT_H

/*
 * xml_text: the byte buffer the markup writer assembles its output in, the
 * UTF-8 sequence checks, and the conversion of any 8-bit text to UTF-8
 * that XML can hold.
 *
 * Conversion keeps well-formed UTF-8, takes every other byte of 0x80 or
 * above as ISO-8859-1, and puts U+FFFD in place of the controls and
 * non-characters XML cannot hold.  Escaped text gets entities for " & < >;
 * comment text keeps them and has every "--" broken by a blank.  This is
 * the one home of the writer's UTF-8 rules: whoever needs to know whether a
 * text is UTF-8 asks here, and of the characters XML can hold
 * (xml_char_allowed): every writer of XML, the JUnit writer too, asks
 * here.
 */

#include "messages/fatal.h"

#include <QString>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

/// A growable byte buffer, appended to in the writer's inner loops: the
/// appends are inline and only growing leaves them.  There is always room
/// for a terminating 0 after the bytes.
struct XmlBytes {
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0; // room for bytes, the terminating 0 not counted

    XmlBytes() = default;
    XmlBytes(const XmlBytes &) = delete;
    XmlBytes &operator=(const XmlBytes &) = delete;
    ~XmlBytes() { mem_free(data); }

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
    void grow(std::size_t more);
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
            XmlBytes copy;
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

/// True when XML can hold the character of code point c: tab, line feed,
/// carriage return, U+0020..U+D7FF, U+E000..U+FFFD and U+10000..U+10FFFF;
/// not the other controls, the surrogates, U+FFFE nor U+FFFF.
constexpr bool xml_char_allowed(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/// Length of the well-formed UTF-8 sequence at s (s[0] >= 0x80), or 0.  A
/// terminating 0 is never a continuation byte, so reading stops there.
std::size_t xml_utf8_sequence_length(const unsigned char *s);

/// The first byte from p on that is 0 or of 0x80 or above.
const unsigned char *xml_skip_ascii(const unsigned char *p);

/// The length of text when all of it is well-formed UTF-8 (no overlong
/// forms, no surrogates, nothing past U+10FFFF), else -1.
std::ptrdiff_t xml_utf8_valid_length(const char *text);

/// Appends text converted to UTF-8 with entities for " & < > to out.
void xml_append_escaped(XmlBytes &out, const char *text);

/// text with every character that XML 1.0 cannot carry replaced by
/// U+FFFD, for writers that build their markup with Qt's XML stream writer.
QString xml_carried_text(QString text);

/// Appends text converted to UTF-8 as a comment holds it, every "--"
/// broken by a blank, to out.
void xml_append_comment_text(XmlBytes &out, const char *text);

#endif
