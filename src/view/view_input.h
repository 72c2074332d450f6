#ifndef TALLYREP_VIEW_VIEW_INPUT_H
#define TALLYREP_VIEW_VIEW_INPUT_H

/*
 * view_input: reading a report file as a stream of XML tokens.
 *
 * The file is read in blocks and handed to Qt's XML stream reader with
 * namespace processing off, since the report vocabulary uses the XROD:
 * prefix without declaring it.  Reports carry their texts' bytes as they
 * came, so a control character that XML does not allow is shown as its
 * visible control picture (U+2400 + code) and a non-character as U+FFFD
 * before the reader sees it; every other byte reaches the reader
 * unchanged, so that line and column numbers stay those of the file.
 *
 * The reader checks every attribute of a start tag against all the ones
 * before it, so a tag of many attributes costs it time with their square.
 * No element of the vocabulary has more than xml_most_attributes
 * (xml_level1.h): a start tag with more is malformed, told at its first
 * attribute too many, found by a scan of each block before the reader
 * gets it.
 */

#include "view/view.h"

#include <QFile>
#include <QString>
#include <QXmlStreamReader>
#include <functional>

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

/// Reads file token by token, calling on_token with the reader standing on
/// each token after the start of the document; false with error filled
/// when the file cannot be read or is not well-formed.
bool view_read_xml(QFile &file, const std::function<void(QXmlStreamReader &)> &on_token,
                   ViewReadError *error);

/// Replaces in place the bytes of block[0..length) that XML does not
/// allow; returns the text to hand to the reader.  carry holds up to two
/// bytes of a sequence cut at the end of the previous block and is
/// updated; last is true for the final block.
QByteArray view_clean_block(QByteArray &carry, const char *block, qint64 length, bool last);

#endif
