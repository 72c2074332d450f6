#include "view/view_input.h"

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
    bool last = false;
    while (!last) {
        const qint64 got = file.read(block.data(), input_block_size);
        if (got < 0) {
            error->message = file.errorString();
            return false;
        }
        last = got == 0;
        reader.addData(view_clean_block(carry, block.constData(), got, last));
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.hasError())
                break;
            on_token(reader);
        }
        if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            break;
    }
    if (reader.hasError()) {
        error->message = reader.errorString();
        error->line = reader.lineNumber();
        error->column = reader.columnNumber() + 1;
        return false;
    }
    return true;
}
