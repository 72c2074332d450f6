#include "report/styles.h"

#include "messages/machine.h"
#include "report/common.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QCoreApplication>
#include <QString>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

char xrd_style_buffer1[XRD_STYLE_SIZE];
char xrd_style_buffer2[XRD_STYLE_SIZE];
char xrd_style_buffer3[XRD_STYLE_SIZE];
char xrd_style_buffer4[XRD_STYLE_SIZE];

namespace {

/// Deepest title level that still has a title style of its own.
constexpr int kLastTitleLevel = 5;

/// Copies text into buffer, cut to the buffer's size.
void put(char *buffer, const char *text)
{
    std::size_t length = std::strlen(text);
    if (length > std::size_t(XRD_STYLE_SIZE - 1))
        length = XRD_STYLE_SIZE - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

/// "Title<number><suffix>" into buffer (short enough never to be cut).
void put_title(char *buffer, int number, const char *suffix)
{
    char *end = buffer;
    std::memcpy(end, "Title", 5);
    end = std::to_chars(end + 5, buffer + XRD_STYLE_SIZE, number).ptr;
    std::memcpy(end, suffix, std::strlen(suffix) + 1);
}

} // namespace

char *xrd_array_style(int kind, char *buffer)
{
    static const char *const styles[] = {"Array", "Array Title", "Array", "Array Passed",
                                         "Array Failed"};
    if (!buffer)
        return nullptr;
    if (kind >= 0 && kind < int(std::size(styles)))
        put(buffer, styles[kind]);
    return buffer;
}

char *xrd_title_style(int level, int kind, char *buffer)
{
    // nullptr: the style is "Title<level + 1>" followed by the suffix.
    static const char *const fixed[] = {nullptr, "Normal", "Normal Passed", "Normal Failed",
                                        nullptr, nullptr};
    static const char *const suffix[] = {"", "", "", "", " Passed", " Failed"};
    if (!buffer)
        return nullptr;
    if (level > kLastTitleLevel)
        put(buffer, "Normal");
    else if (kind >= 0 && kind < int(std::size(fixed))) {
        if (fixed[kind])
            put(buffer, fixed[kind]);
        else
            put_title(buffer, level + 1, suffix[kind]);
    }
    return buffer;
}

char *xrd_state_name(int kind, char *buffer)
{
    if (!buffer)
        return nullptr;
    put(buffer, kind == 3 ? XRD_STATE_OK : kind == 4 ? XRD_STATE_KO : XRD_STATE_NONE);
    return buffer;
}

#ifndef Q_OS_WIN
namespace {

bool continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

/// The length of text when the local 8-bit decoder and the UTF-8 encoder
/// give its bytes back unchanged: well-formed UTF-8 throughout, not opening
/// with a byte order mark (the decoder drops one there).  -1 otherwise.
std::ptrdiff_t unchanged_length(const char *text)
{
    const auto *start = reinterpret_cast<const unsigned char *>(text);
    if (start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF)
        return -1;
    const unsigned char *p = start;
    for (;;) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == 0)
                return p - start;
            ++p;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(p[1]))
                return -1;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // No overlong forms (E0 80-9F) and no surrogates (ED A0-BF).
            const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b == 0xED ? 0x9F : 0xBF;
            if (p[1] < low || p[1] > high || !continuation(p[2]))
                return -1;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // No overlong forms (F0 80-8F) and nothing past U+10FFFF.
            const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
            if (p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3]))
                return -1;
            p += 4;
        } else {
            return -1;
        }
    }
}

} // namespace
#endif

std::string xrd_to_utf8(const char *local)
{
    if (!local)
        return std::string();
#ifndef Q_OS_WIN
    // The local 8-bit encoding is UTF-8 here, and texts nearly always are
    // UTF-8 already: they convert to themselves.
    const std::ptrdiff_t length = unchanged_length(local);
    if (length >= 0)
        return std::string(local, static_cast<std::size_t>(length));
#endif
    return QString::fromLocal8Bit(local).toUtf8().toStdString();
}

void xrd_status_title(std::FILE *stream, int kind, const char *text)
{
    const char *style = xrd_title_style(xml_level(), kind, xrd_style_buffer1);
    if (kind == 5)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, xml_level_text()},
                         {ITEM_IMAGE, XRD_ICON_BAD},
                         {ITEM_STYLE, style},
                         {ITEM_TEXT, text}});
    else
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, xml_level_text()},
                         {ITEM_STYLE, style},
                         {ITEM_TEXT, text}});
}

void xrd_source_title(std::FILE *stream, const RodNode *node, bool passed, const char *text)
{
    if (!node)
        return;
    std::string target;
    bool linked = false;
    if (char *built = xml_build_target(rod_decl_file(node), rod_decl_line(node))) {
        target = xrd_to_utf8(built);
        linked = true;
        mem_free(built);
    }
    const char *style = xrd_title_style(xml_level(), passed ? 4 : 5, xrd_style_buffer1);
    const char *level = xml_level_text();
    if (linked && passed)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level}, {ITEM_STYLE, style}, {ITEM_LINK, target},
                         {ITEM_TEXT, text}});
    else if (linked)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level}, {ITEM_STYLE, style}, {ITEM_LINK, target},
                         {ITEM_IMAGE, XRD_ICON_BAD}, {ITEM_TEXT, text}});
    else if (passed)
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level}, {ITEM_STYLE, style}, {ITEM_TEXT, text}});
    else
        xml_write_title(stream, 1, true,
                        {{ITEM_LEVEL, level}, {ITEM_IMAGE, XRD_ICON_BAD}, {ITEM_STYLE, style},
                         {ITEM_TEXT, text}});
}

void xrd_info_row(std::FILE *stream, const char *label1, const char *value1,
                  const char *label2, const char *value2, int kind1, int kind2)
{
    // The first style becomes the row's; each of the four stands in its own
    // buffer so that all are still valid while the row is written.
    xml_write_row(stream, 4,
                  {{ITEM_STYLE, xrd_array_style(kind1, xrd_style_buffer1)},
                   {ITEM_TEXT, label1},
                   {ITEM_STYLE, xrd_array_style(kind1, xrd_style_buffer2)},
                   {ITEM_TEXT, value1},
                   {ITEM_STYLE, xrd_array_style(kind2, xrd_style_buffer3)},
                   {ITEM_TEXT, label2},
                   {ITEM_STYLE, xrd_array_style(kind2, xrd_style_buffer4)},
                   {ITEM_TEXT, value2}});
}

const char *xrd_status_text(const char *status)
{
    // Sized to the translation, however long a catalogue makes it.
    static QByteArray word;
    const bool correct = status && std::strcmp(status, "CORRECT") == 0;
    word = xrd_tr_utf8("Value message for the tallyrep tool", correct ? "Passed" : "Failed");
    return word.constData();
}
