#include "view/view_input.h"

#include "xml/xml_level1.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// Bytes read from the file at a time.
constexpr qint64 input_block_size = 1 << 20;

/// First code point of the control pictures block: U+2400 is the picture
/// of NUL, U+2401 that of SOH and so on.
constexpr unsigned control_picture_base = 0x2400;

/// True for a byte below 0x20 that XML 1.0 does not allow in a document.
bool is_forbidden_control(unsigned char b)
{
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

/// Where the markup scan stands between two bytes.
enum class Markup : unsigned char {
    text,        ///< character data
    open,        ///< after "<"
    bang,        ///< after "<!"
    bang_dash,   ///< after "<!-"
    comment,     ///< in a comment, up to "-->"
    pi,          ///< in a processing instruction, up to "?>"
    cdata,       ///< in a CDATA section, up to "]]>"
    end_tag,     ///< in an end tag, up to ">"
    tag_name,    ///< the element name of a start tag
    tag_space,   ///< in a start tag where an attribute may begin
    tag_word,    ///< in a start tag, within an attribute's name or "="
    quoted,      ///< in a quoted value or literal, up to its quote
    doctype,     ///< in the document type declaration, outside its subset
    subset,      ///< in the internal subset, up to "]"
    declaration, ///< in a declaration of the internal subset, up to ">"
};

/// The scan of what the reader is handed, block after block, for start
/// tags with more attributes than any element of the vocabulary: the
/// reader checks each attribute against all before it, so such a tag
/// costs it time with the square of its attributes.  The scan follows
/// only what can hold a "<" or a quote without opening a tag.
struct MarkupScan {
    Markup state = Markup::text;
    Markup outer = Markup::text; ///< where a comment, instruction or "<" returns to
    Markup after = Markup::text; ///< where a quoted value returns to
    char quote = 0;              ///< the quote that ends a quoted value
    int run = 0;                 ///< closing characters seen in a row ("-", "]", "?")
    int attributes = 0;          ///< attributes of the start tag scanned so far
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Scans bytes on from scan; the offset at which an attribute beyond
/// xml_most_attributes begins, or -1 when there is none.
qsizetype scan_markup(MarkupScan &scan, const QByteArray &bytes)
{
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    for (const char *p = begin; p < end; ++p) {
        const char c = *p;
        switch (scan.state) {
        case Markup::text: {
            const void *lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
            if (!lt)
                return -1;
            p = static_cast<const char *>(lt);
            scan.state = Markup::open;
            scan.outer = Markup::text;
            break;
        }
        case Markup::open:
            scan.run = 0;
            if (c == '!')
                scan.state = Markup::bang;
            else if (c == '?')
                scan.state = Markup::pi;
            else if (scan.outer == Markup::subset)
                scan.state = Markup::declaration;
            else if (c == '/')
                scan.state = Markup::end_tag;
            else {
                scan.state = Markup::tag_name;
                scan.attributes = 0;
            }
            break;
        case Markup::bang:
            if (c == '-')
                scan.state = Markup::bang_dash;
            else if (scan.outer == Markup::subset)
                scan.state = Markup::declaration;
            else
                scan.state = c == '[' ? Markup::cdata : Markup::doctype;
            break;
        case Markup::bang_dash: scan.state = Markup::comment; break;
        case Markup::comment:
            if (c == '>' && scan.run >= 2)
                scan.state = scan.outer;
            scan.run = c == '-' ? scan.run + 1 : 0;
            break;
        case Markup::pi:
            if (c == '>' && scan.run > 0)
                scan.state = scan.outer;
            scan.run = c == '?';
            break;
        case Markup::cdata:
            if (c == '>' && scan.run >= 2)
                scan.state = Markup::text;
            scan.run = c == ']' ? scan.run + 1 : 0;
            break;
        case Markup::end_tag:
            if (c == '>')
                scan.state = Markup::text;
            break;
        case Markup::tag_name:
        case Markup::tag_word:
            if (is_xml_space(c))
                scan.state = Markup::tag_space;
            else if (c == '>')
                scan.state = Markup::text;
            else if (c == '"' || c == '\'') {
                scan.state = Markup::quoted;
                scan.after = Markup::tag_space;
                scan.quote = c;
            }
            break;
        case Markup::tag_space:
            if (c == '>')
                scan.state = Markup::text;
            else if (c == '"' || c == '\'') {
                scan.state = Markup::quoted;
                scan.after = Markup::tag_space;
                scan.quote = c;
            } else if (!is_xml_space(c) && c != '/') {
                scan.state = Markup::tag_word;
                if (c != '=' && ++scan.attributes > xml_most_attributes)
                    return p - begin;
            }
            break;
        case Markup::quoted: {
            const void *close = std::memchr(p, scan.quote, static_cast<std::size_t>(end - p));
            if (!close)
                return -1;
            p = static_cast<const char *>(close);
            scan.state = scan.after;
            break;
        }
        case Markup::doctype:
            if (c == '[')
                scan.state = Markup::subset;
            else if (c == '>')
                scan.state = Markup::text;
            else if (c == '"' || c == '\'') {
                scan.state = Markup::quoted;
                scan.after = Markup::doctype;
                scan.quote = c;
            }
            break;
        case Markup::subset:
            if (c == '<') {
                scan.state = Markup::open;
                scan.outer = Markup::subset;
            } else if (c == ']') {
                scan.state = Markup::doctype;
            }
            break;
        case Markup::declaration:
            if (c == '>')
                scan.state = Markup::subset;
            else if (c == '"' || c == '\'') {
                scan.state = Markup::quoted;
                scan.after = Markup::declaration;
                scan.quote = c;
            }
            break;
        }
    }
    return -1;
}

} // namespace

QByteArray view_clean_block(QByteArray &carry, const char *block, qint64 length, bool last)
{
    QByteArray in = carry;
    in.append(block, static_cast<qsizetype>(length));
    carry.clear();
    const qsizetype n = in.size();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.constData());
    // Only a replaced control byte grows (one byte becomes three).
    QByteArray out(n * 3, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b >= 0x20 && b != 0xEF) {
            *o++ = static_cast<char>(b);
        } else if (b == 0xEF) {
            // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not characters.
            if (i + 2 >= n && !last) {
                carry = in.mid(i);
                break;
            }
            if (i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] & 0xFE) == 0xBE) {
                *o++ = '\xEF';
                *o++ = '\xBF';
                *o++ = '\xBD';
                i += 2;
            } else {
                *o++ = static_cast<char>(b);
            }
        } else if (is_forbidden_control(b)) {
            const unsigned c = control_picture_base + b;
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(b);
        }
    }
    out.truncate(o - out.constData());
    return out;
}

bool view_open_input(const ViewSource &input, QFile *file, QString *why)
{
    const int fd = input.fd >= 0 ? input.fd : open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        close(fd);
        return false;
    }
    return true;
}

bool view_read_xml(QFile &file, const std::function<void(QXmlStreamReader &)> &on_token,
                   ViewReadError *error)
{
    QXmlStreamReader reader;
    reader.setNamespaceProcessing(false);
    QByteArray block(static_cast<qsizetype>(input_block_size), '\0');
    QByteArray carry;
    MarkupScan scan;
    bool last = false;
    while (!last) {
        const qint64 got = file.read(block.data(), input_block_size);
        if (got < 0) {
            error->message = file.errorString();
            return false;
        }
        last = got == 0;
        QByteArray clean = view_clean_block(carry, block.constData(), got, last);
        // The reader gets what comes before an attribute too many, so that
        // any fault ahead of it is told first and stands where it is.
        const qsizetype too_many = scan_markup(scan, clean);
        if (too_many >= 0)
            clean.truncate(too_many);
        reader.addData(clean);
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.hasError())
                break;
            on_token(reader);
        }
        if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            break;
        if (too_many >= 0) {
            error->message = QStringLiteral("More than %1 attributes in one start tag.")
                                 .arg(xml_most_attributes);
            error->line = reader.lineNumber();
            error->column = reader.columnNumber() + 1;
            return false;
        }
    }
    if (reader.hasError()) {
        error->message = reader.errorString();
        error->line = reader.lineNumber();
        error->column = reader.columnNumber() + 1;
        return false;
    }
    return true;
}
