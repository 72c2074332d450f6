#ifndef TALLYREP_XML_XML_TEXT_H
#define TALLYREP_XML_XML_TEXT_H

/*
 * xml_text: the UTF-8 sequence checks, and the conversion of any 8-bit
 * text to UTF-8 that XML can hold, appended to the byte buffer the markup
 * writer assembles its output in (blocks/block_bytes.h).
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

#include "blocks/block_bytes.h"

#include <QString>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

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
void xml_append_escaped(BlockBytes &out, const char *text);

/// Appends text converted to UTF-8 as a reader of its escaped form gets
/// it back: what xml_append_escaped writes, without the entities.
void xml_append_carried(BlockBytes &out, const char *text);

/// text with every character that XML 1.0 cannot carry replaced by
/// U+FFFD, for writers that build their markup with Qt's XML stream writer.
QString xml_carried_text(QString text);

/// Appends text converted to UTF-8 as a comment holds it, every "--"
/// broken by a blank, to out.
void xml_append_comment_text(BlockBytes &out, const char *text);

#endif
