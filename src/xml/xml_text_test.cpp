// The characters XML can hold, and the conversion that keeps to them.

#include "xml/xml_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

/// The UTF-8 form of code point c (not a surrogate, at most U+10FFFF).
std::string utf8(char32_t c)
{
    std::string bytes;
    if (c < 0x80) {
        bytes += char(c);
    } else if (c < 0x800) {
        bytes += char(0xC0 | c >> 6);
        bytes += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += char(0xE0 | c >> 12);
        bytes += char(0x80 | (c >> 6 & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    } else {
        bytes += char(0xF0 | c >> 18);
        bytes += char(0x80 | (c >> 12 & 0x3F));
        bytes += char(0x80 | (c >> 6 & 0x3F));
        bytes += char(0x80 | (c & 0x3F));
    }
    return bytes;
}

bool surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

TEST(XmlCharAllowed, EdgesOfEveryRange)
{
    const struct {
        char32_t c;
        bool allowed;
    } cases[] = {
        {0x0, false},     {0x8, false},      {0x9, true},         {0xA, true},     {0xB, false},
        {0xC, false},     {0xD, true},       {0xE, false},        {0x1F, false},   {0x20, true},
        {0x7F, true},     {0x80, true},      {0x9F, true},        {0xD7FF, true},  {0xD800, false},
        {0xDBFF, false},  {0xDC00, false},   {0xDFFF, false},     {0xE000, true},  {0xFDD0, true},
        {0xFFFD, true},   {0xFFFE, false},   {0xFFFF, false},     {0x10000, true}, {0x1FFFE, true},
        {0x10FFFF, true}, {0x110000, false}, {0xFFFFFFFF, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xml_char_allowed(c.c), c.allowed) << std::hex << "U+" << unsigned(c.c);
}

// The converter keeps a character as it is exactly when the rule lets XML
// hold it, and puts U+FFFD in its place otherwise: for every code point
// that UTF-8 can carry, in escaped text and in comment text alike.
TEST(XmlCharAllowed, ConversionKeepsExactlyWhatTheRuleAllows)
{
    const std::string replacement = "\xEF\xBF\xBD";
    BlockBytes escaped, comment;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (surrogate(c) || std::strchr("\"&<>-", int(c)))
            continue;
        const std::string text = "a" + utf8(c) + "b";
        const std::string expected = "a" + (xml_char_allowed(c) ? utf8(c) : replacement) + "b";
        escaped.clear();
        comment.clear();
        xml_append_escaped(escaped, text.c_str());
        xml_append_comment_text(comment, text.c_str());
        ASSERT_EQ(std::string(escaped.data, escaped.size), expected)
            << std::hex << "U+" << unsigned(c);
        ASSERT_EQ(std::string(comment.data, comment.size), expected)
            << std::hex << "U+" << unsigned(c);
    }
}

} // namespace
