#include "report/comments.h"

#include "messages/fatal.h"
#include "messages/i18nutil.h"
#include "report/common.h"
#include "report/styles.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QString>
#include <cstring>

namespace {

const char *skip_blanks(const char *p)
{
    while (*p == ' ')
        ++p;
    return p;
}

/// End of the token that starts at p: the next separator or the end.
const char *token_end(const char *p, char separator)
{
    const char *end = std::strchr(p, separator);
    return end ? end : p + std::strlen(p);
}

/// Past the separator that ends a token (if any) and the blanks after it.
const char *next_token(const char *end, char separator)
{
    return skip_blanks(*end == separator ? end + 1 : end);
}

QString local_part(const char *from, const char *to)
{
    return QString::fromLocal8Bit(from, to - from);
}

QString latin1_part(const char *from, const char *to)
{
    return QString::fromLatin1(from, to - from);
}

/// The requirement text of line (which ends with its line feed): the first
/// token as it stands, then every further token after a blank, keyed
/// tokens with their key, a colon and the expanded value, plain tokens
/// expanded; each token followed by the separator.  The first token and
/// the keys are identifiers taken byte for byte as Latin-1; values and
/// plain tokens are decoded like every other text of the tree.
QString requirement_text(const char *line)
{
    const char separator = std::strchr(line, ';') ? ';' : std::strchr(line, ',') ? ',' : ' ';
    const QChar sep = QLatin1Char(separator);
    const char *p = skip_blanks(line);
    const char *end = token_end(p, separator);
    QString text = latin1_part(p, end) + sep;
    p = next_token(end, separator);
    while (*p) {
        // The key may reach over separators: the search is not bounded by
        // the token.
        const char *colon = std::strchr(p, ':');
        const char *equal = std::strchr(p, '=');
        const char *split = !colon ? equal : !equal ? colon : colon < equal ? colon : equal;
        text += QLatin1Char(' ');
        if (split) {
            const char *value = skip_blanks(split + 1);
            end = token_end(value, separator);
            text +=
                latin1_part(p, split) + QLatin1Char(':') + expand_env_vars(local_part(value, end));
        } else {
            end = token_end(p, separator);
            text += expand_env_vars(local_part(p, end));
        }
        text += sep;
        p = next_token(end, separator);
    }
    return text;
}

} // namespace

int xrd_has_comment_kind(const RodNode *first, char letter)
{
    for (const RodNode *note = first; note; note = rod_next(note)) {
        const char *text = rod_text(note);
        if (rod_text_letter(note) == letter && text && *text)
            return 1;
    }
    return 0;
}

void xrd_flush_comment(std::FILE *stream, const RodNode *first, char mode)
{
    const bool requirements = mode == 'R';
    for (const RodNode *note = first; note; note = rod_next(note)) {
        const char *text = rod_text(note);
        if (!text || !*text || (rod_text_letter(note) == 'R') != requirements)
            continue;
        const std::size_t length = std::strlen(text);
        // A plain heap request: running out here costs this block only, not
        // the run, so it is reported and the report goes on.
        char *line = static_cast<char *>(mem_heap_request(length + 2));
        if (!line) {
            xrd_error_hook(XRD_ERROR_MEMORY, "qlm2xrd", "xrd_flush_comment");
            return;
        }
        std::memcpy(line, text, length);
        line[length] = '\n';
        line[length + 1] = '\0';
        const QByteArray written =
            requirements ? requirement_text(line).toUtf8() : QString::fromLocal8Bit(line).toUtf8();
        xml_write_texts(stream, 1, {{ITEM_TEXT, written.constData()}});
        mem_free(line);
    }
}

void xrd_requirements(std::FILE *stream, const RodNode *first, const char *title)
{
    if (!first || !xrd_has_comment_kind(first, 'R'))
        return;
    xml_open_node(stream, title, xrd_node_type_utf8(XRD_NODE_REQUIREMENTS).constData(),
                  XRD_STATE_NONE, nullptr, XRD_ICON_REQUIREMENT);
    xml_set_target_prefix(xrd_strip_blanks(title));
    xml_write_title(stream, 1, true,
                    {{ITEM_LEVEL, xml_level_text()},
                     {ITEM_STYLE, xrd_title_style_name(xml_level(), XRD_TITLE)},
                     {ITEM_TEXT, title}});
    xrd_flush_comment(stream, first, 'R');
    xml_close_until(stream, XML_XROD_NODE);
}

void xrd_coverage_table(std::FILE *stream, const RodNode *first)
{
    xml_open_table(stream, "1", nullptr, nullptr);
    for (const RodNode *line = first; line; line = rod_next(line)) {
        const char *text = rod_text(line);
        if (!text || !*text)
            continue;
        const QString decoded = QString::fromLocal8Bit(text);
        QString left, right;
        if (xrd_split_tab(decoded, &left, &right))
            xml_write_row(stream, 2,
                          {{ITEM_STYLE, XRD_STYLE_ARRAY},
                           {ITEM_TEXT, right.toUtf8().toStdString()},
                           {ITEM_STYLE, XRD_STYLE_ARRAY},
                           {ITEM_TEXT, left.toUtf8().toStdString()}});
        else
            xml_write_row(stream, 1,
                          {{ITEM_STYLE, XRD_STYLE_ARRAY_TITLE},
                           {ITEM_COLSPAN_NUM, 1},
                           {ITEM_TEXT, decoded.toUtf8().toStdString()}});
    }
    xml_close_until(stream, XML_TABLE);
}

void xrd_coverage_node(std::FILE *stream, const RodNode *first, const char *label)
{
    if (!first)
        return;
    if (!label)
        label = "";
    xml_open_node(stream, label, label, XRD_STATE_NONE, nullptr, XRD_ICON_COVERAGE);
    xml_set_target_prefix(xrd_strip_blanks(label));
    xml_write_title(stream, 1, true,
                    {{ITEM_LEVEL, xml_level_text()},
                     {ITEM_STYLE, xrd_title_style_name(xml_level(), XRD_TITLE)},
                     {ITEM_TEXT, label}});
    xrd_coverage_table(stream, first);
    xml_close_until(stream, XML_XROD_NODE);
}

bool xrd_split_tab(const QString &text, QString *left, QString *right)
{
    *left = QString();
    *right = QString();
    const qsizetype tab = text.lastIndexOf(QLatin1Char('\t'));
    if (tab < 0)
        return false;
    *left = text.left(tab);
    *right = text.mid(tab + 1);
    return true;
}
