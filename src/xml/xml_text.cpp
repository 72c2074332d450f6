// Conversion of the report's texts to UTF-8 that XML can hold.

#include "xml/xml_text.h"

#include "xml/xml_level1.h"

#include <cstdint>
#include <cstdlib>

namespace {

/// The buffers' memory running out is the markup writer's to tell.
[[maybe_unused]] const bool buffers_out_of_memory_set =
    (block_out_of_memory = xml_abort_no_memory, true);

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
            cls[b] = b >= 0x80 ? HIGH : xml_char_allowed(char32_t(b)) ? PLAIN : FORBIDDEN;
        cls[0] = PLAIN; // 0 ends the text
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

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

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

// The code point of the well-formed UTF-8 sequence of length (2 to 4) at s.
char32_t code_point(const unsigned char *s, std::size_t length)
{
    static const unsigned char lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t c = s[0] & lead_bits[length];
    for (std::size_t i = 1; i < length; ++i)
        c = c << 6 | (s[i] & 0x3F);
    return c;
}

} // namespace

std::size_t xml_utf8_sequence_length(const unsigned char *s)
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
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
}

namespace {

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

// Texts are mostly short and plain, and counting their length first would
// cost a pass of its own: they are read a word at a time up to their end.
// Words are read at 8-byte aligned addresses, so that none reaches into a
// page the text does not touch.  The bytes of the word at p's address
// below p are set to 'A', so that they flag nothing.  The bytes past a
// text's end are never used, which the address sanitizer cannot know,
// hence its exception.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
inline std::uint64_t
word_at(const unsigned char *p, unsigned &before)
{
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    before = static_cast<unsigned>(address & 7);
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const void *>(address - before), 8);
    const std::uint64_t below = (std::uint64_t(1) << (8 * before)) - 1;
    return (word & ~below) | (ones * 'A' & below);
}

} // namespace

const unsigned char *xml_skip_ascii(const unsigned char *p)
{
    if (!word_scan) {
        while (*p && *p < 0x80)
            ++p;
        return p;
    }
    for (;;) {
        unsigned before;
        const std::uint64_t word = word_at(p, before);
        const std::uint64_t flags = (word & highs) | bytes_below(word, 1);
        if (!flags) {
            p += 8 - before;
            continue;
        }
        return p + (static_cast<unsigned>(__builtin_ctzll(flags)) / 8 - before);
    }
}

std::ptrdiff_t xml_utf8_valid_length(const char *text)
{
    const auto *start = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *p = start;
    for (;;) {
        p = xml_skip_ascii(p);
        if (*p == 0)
            return p - start;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = xml_utf8_sequence_length(p);
        if (!length)
            return -1;
        p += length;
    }
}

namespace {

enum ConvertMode { ESCAPED, COMMENT, CARRIED };

// Most bytes of a text stay as they are.  Eight at a time are checked for
// any that does not (a control, a byte of 0x80 or above, an entity
// character, and in comments a dash): each test below is exact about
// whether some byte of the word matches, and its lowest flag marks the
// first byte that does, so the bytes before that one are taken whole.

// Flags of the bytes of word that mode does not copy as they stand.
template <ConvertMode mode> constexpr std::uint64_t special_bytes(std::uint64_t word)
{
    std::uint64_t flags = (word & highs) | bytes_below(word, 0x20) |
                          bytes_equal(word | ones * 0x04, '&') | // '"' or '&'
                          bytes_equal(word | ones * 0x02, '>');  // '<' or '>'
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
        if (mode != ESCAPED) {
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
    case HIGH: break;
    }
    after_dash = false;
    const std::size_t n = xml_utf8_sequence_length(p);
    // Well-formed UTF-8 may still be a character XML cannot hold (U+FFFE,
    // U+FFFF).
    if (n && !xml_char_allowed(code_point(p, n))) {
        std::memcpy(out, replacement, 3);
        out += 3;
        return n;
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
template <ConvertMode mode> void append_converted_as(BlockBytes &buffer, const char *source)
{
    const auto *p = reinterpret_cast<const unsigned char *>(source);
    const unsigned char *const end = p + std::strlen(source);
    bool after_dash = false; // the last byte put out was '-'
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
                std::memcpy(out, &word, 8); // the room has 8 bytes to spare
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

} // namespace

namespace {

// The entities of ENTITY bytes, each in a word of its own.
struct Entity {
    char text[8];
    unsigned length;
};

const Entity &entity_word(unsigned char b)
{
    static const Entity quot = {"&quot;", 6}, amp = {"&amp;", 5}, lt = {"&lt;", 4},
                        gt = {"&gt;", 4};
    switch (b) {
    case '"': return quot;
    case '&': return amp;
    case '<': return lt;
    default: return gt;
    }
}

} // namespace

void xml_append_escaped(BlockBytes &buffer, const char *text)
{
    if (!word_scan) {
        append_converted_as<ESCAPED>(buffer, text);
        return;
    }
    // Plain bytes go a word at a time and entities in place; the first
    // control or byte of 0x80 or above hands the rest to the converter.
    const std::size_t spare = 16; // a word and the longest entity
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    char *out = buffer.room(256);
    char *limit = buffer.data + buffer.capacity - spare;
    for (;;) {
        if (out > limit) {
            buffer.commit(out);
            out = buffer.room(256);
            limit = buffer.data + buffer.capacity - spare;
        }
        unsigned before;
        const std::uint64_t word = word_at(p, before);
        const std::uint64_t from_p = word >> (8 * before);
        std::memcpy(out, &from_p, 8);
        const std::uint64_t flags = special_bytes<ESCAPED>(word);
        if (!flags) {
            out += 8 - before;
            p += 8 - before;
            continue;
        }
        const unsigned plain = static_cast<unsigned>(__builtin_ctzll(flags)) / 8 - before;
        out += plain;
        p += plain;
        const unsigned char b = *p;
        if (b == 0)
            break;
        switch (byte_table.cls[b]) {
        case ENTITY: {
            const Entity &entity = entity_word(b);
            std::memcpy(out, entity.text, 8);
            out += entity.length;
            ++p;
            continue;
        }
        case PLAIN:
        case DASH:
            // Flagged with a true flag below it only.
            *out++ = static_cast<char>(b);
            ++p;
            continue;
        default:
            buffer.commit(out);
            append_converted_as<ESCAPED>(buffer, reinterpret_cast<const char *>(p));
            return;
        }
    }
    buffer.commit(out);
}

void xml_append_comment_text(BlockBytes &out, const char *text)
{
    append_converted_as<COMMENT>(out, text);
}

void xml_append_carried(BlockBytes &out, const char *text)
{
    append_converted_as<CARRIED>(out, text);
}

QString xml_carried_text(QString text)
{
    const QChar replacement(0xFFFD);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A surrogate pair is one character; a lone surrogate is a unit of
        // its own, which XML cannot hold.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (xml_char_allowed(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode())))
                ++i;
            else
                text.replace(i, 2, replacement);
            continue;
        }
        if (!xml_char_allowed(unit))
            text[i] = replacement;
    }
    return text;
}
