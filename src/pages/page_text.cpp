/*
 * Turns UTF-16 text into escaped UTF-8 at the end of the caller's string, in one pass. Plain ASCII
 * runs are copied in bulk; the unit that stops a run is handled singly, as an entity or an encoded
 * code point, before the next run starts.
 */
#include "pages/page_text.h"

#include <QChar>
#include <algorithm>

namespace {

/// Appends c (a whole code point) in UTF-8.
void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xC3 0xA9: its top bits (3) go in the lead byte, its low six (0x29) in the
        // next.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

const char *page_html_entity(char16_t c)
{
    switch (c) {
    case u'&': return "&amp;";
    case u'<': return "&lt;";
    case u'>': return "&gt;";
    case u'"': return "&quot;";
    case u'\'': return "&#39;";
    default: return nullptr;
    }
}

void page_append_escaped(std::string &out, QStringView text)
{
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        // A run of ASCII that needs no entity goes in as it is.
        const char16_t *const run = p;
        // The bound is tested first, since a view need not end in a null.
        while (p < end && *p < 0x80 && !page_html_entity(*p))
            ++p;
        if (p > run) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(p - run));
            // Narrowing loses nothing: the whole run is below 0x80.
            std::copy(run, p, out.begin() + static_cast<std::ptrdiff_t>(at));
            if (p == end)
                break;
        }
        const char16_t c = *p++;
        if (c < 0x80) {
            if (const char *entity = page_html_entity(c))
                out += entity;
            else
                out += static_cast<char>(c);
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // Both halves are consumed: 0xD83D 0xDE00 becomes U+1F600, four bytes.
            append_utf8(out, QChar::surrogateToUcs4(c, *p++));
        } else if (QChar::isSurrogate(c)) {
            // Only this unit is consumed, so whatever follows an unpaired high surrogate is still
            // written.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
}
