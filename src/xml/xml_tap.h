#ifndef TALLYREP_XML_XML_TAP_H
#define TALLYREP_XML_XML_TAP_H

/*
 * xml_tap: what a document written through the markup writer says, handed
 * to a listener as it is written, so that a reader of the document (the
 * browser pages of --html) needs neither the file nor a parser.
 *
 * A tap attached to a stream hears every element start with its
 * attributes, every text, every element end and every comment written to
 * that stream, in document order, with the values a reader of the bytes
 * gets: names and values in UTF-8, entities decoded, line ends and the
 * blanks of attribute values normalised as XML reads them, generated
 * targets with their final numbers (a part built into a capture is heard
 * when it is written out).  Texts come as the writer emits them, possibly
 * several in a row; the line feeds between elements and outside the root
 * element are texts too, as they are bytes of the file.  The prolog is
 * not heard.  With no tap attached, the writer does nothing more than
 * find a null pointer per piece of markup.
 */

#include <cstddef>
#include <cstdio>

/// One attribute of an element start: its name and its value (UTF-8, not
/// terminated).
struct XmlTapAttribute {
    const char *name;
    const char *value;
    std::size_t length;
};

/// The most attributes a start tells: more than any element of the
/// vocabulary carries.
constexpr int xml_tap_attributes_most = 8;

/// The listener of one document.
struct XmlTap {
    void *context;
    /// An element starts: its name and its count attributes in the order
    /// written.
    void (*start)(void *context, const char *name, const XmlTapAttribute *attributes, int count);
    /// Text (UTF-8) of length bytes.
    void (*text)(void *context, const char *text, std::size_t length);
    /// The element called name ends.
    void (*end)(void *context, const char *name);
    /// A comment.
    void (*comment)(void *context);
};

/// From now on, tap hears what the calling thread writes to stream, until
/// the stream's XROD element is closed.  At most xml_taps_most streams are
/// heard at once; a null tap stops hearing stream.
void xml_tap_attach(std::FILE *stream, const XmlTap *tap);

/// Streams heard at once at most: a report and the split file it writes.
constexpr int xml_taps_most = 4;

#endif
