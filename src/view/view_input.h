#ifndef TALLYREP_VIEW_VIEW_INPUT_H
#define TALLYREP_VIEW_VIEW_INPUT_H

/*
 * view_input: reading a report file as a stream of XML tokens.
 *
 * The file is read in blocks and handed to expat, a streaming parser, with
 * namespace processing off, since the report vocabulary uses the XROD:
 * prefix without declaring it.  Only a block and the token being read are
 * held, whatever the report's size.  Reports carry their texts' bytes as
 * they came, so a control character that XML does not allow is shown as
 * its visible control picture (U+2400 + code) and a non-character as
 * U+FFFD before the parser sees it; every other byte reaches the parser
 * unchanged, so that line and column numbers stay those of the file.
 *
 * Names reach the caller as the UTF-8 the parser gives; attribute values
 * and text are decoded once into buffers that are reused from token to
 * token.  Text between two pieces of markup is one token, however the
 * parser cut it.
 *
 * No element of the vocabulary has more than xml_most_attributes
 * (xml_level1.h): a start tag with more is malformed, told at its first
 * attribute too many, found by a scan of each block before the parser
 * gets it.
 */

#include "view/view.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <functional>
#include <string_view>
#include <vector>

/// Why a report could not be read: its message and where it stands.
struct ViewReadError {
    QString message;   ///< what is wrong, empty when nothing is
    qint64 line = 0;   ///< line of the fault, from 1; 0 when none
    qint64 column = 0; ///< column of the fault, from 1; 0 when none
};

/// Opens input for reading into *file: through its descriptor, or by its
/// name's own bytes; false with why set when it cannot be (its descriptor
/// is closed then too).
bool view_open_input(const ViewSource &input, QFile *file, QString *why);

/// The attributes of a start tag, valid while its token is handled.
struct ViewAttributes {
    /// One attribute: its name and value as the parser gives them and
    /// where its decoded value stands in values.
    struct Entry {
        std::string_view name;
        std::string_view utf8;
        qsizetype at = 0;
        qsizetype length = 0;
    };
    std::vector<Entry> entries; ///< in the order of the tag
    QString values;             ///< every value decoded, one after the other

    /// The value of the attribute called name; empty when there is none.
    QStringView value(std::string_view name) const;
    /// The same, for a name given as Latin-1 text.
    QStringView value(QLatin1String name) const;
    /// The value of the attribute called name as the parser gave it, UTF-8.
    std::string_view utf8_value(std::string_view name) const;
};

/// The buffers a token's values and text are decoded into, reused from
/// token to token by whatever hands tokens on.
struct ViewTokenBuffers {
    ViewAttributes attributes;
    QString decoded;
    QStringDecoder decoder{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};

    /// Decodes utf8 into out from at, where room for it is made already;
    /// the length it took.
    qsizetype decode(QString &out, qsizetype at, std::string_view utf8);
    /// Decodes the UTF-8 values of attributes' entries into its values, one
    /// after the other.
    void decode_values();
    /// Decodes text into decoded; valid until the next call.
    QStringView decode_text(std::string_view text);
};

/// What a token is.
enum class ViewTokenKind { start, end, characters, other };

/// One token of a report, valid while it is handled.
struct ViewToken {
    ViewTokenKind kind = ViewTokenKind::other;
    std::string_view name;                      ///< start, end: the element's name, UTF-8
    const ViewAttributes *attributes = nullptr; ///< start: its attributes
    QStringView text;                           ///< characters: the text
    bool whitespace = false;                    ///< characters: only blanks, outside CDATA
};

/// Reads file token by token, calling on_token with each token after the
/// start of the document (comments and processing instructions are
/// tokens of kind other); false with error filled when the file cannot be
/// read or is not well-formed.
bool view_read_xml(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                   ViewReadError *error);

/// Reads file as view_read_xml does, the same tokens handed to on_token
/// in the same order on the calling thread, while a thread of its own
/// reads and parses the file a few batches of tokens ahead (copied out of
/// the parser's buffers), or, for a file of 16 MiB or more with four
/// threads or more to run on, parses it in parts (view_read_xml_in_parts);
/// with no second thread to run on, as view_read_xml itself.
bool view_read_xml_ahead(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                         ViewReadError *error);

/// Reads file as view_read_xml does, the same tokens handed to on_token
/// in the same order on the calling thread, and the same fault told,
/// while threads of their own parse it in parts of about part_bytes, each
/// cut where a node's element starts and parsed by a parser of its own
/// within the elements open there; a part is handed on once the parts
/// before it show that it reads as in the whole file.  Where one does not
/// (a cut within a comment or a CDATA section, a fault, a document type),
/// the file is read on in place from its start, past the tokens handed
/// on.  With no second thread, or for a file not two parts long, as
/// view_read_xml itself.  joined, when given, is set to the parts whose
/// own tokens were handed on.
bool view_read_xml_in_parts(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                            ViewReadError *error, qint64 part_bytes, std::size_t *joined = nullptr);

/// Replaces in place the bytes of block[0..length) that XML does not
/// allow; returns the text to hand to the reader.  carry holds up to two
/// bytes of a sequence cut at the end of the previous block and is
/// updated; last is true for the final block.
QByteArray view_clean_block(QByteArray &carry, const char *block, qint64 length, bool last);

#endif
