#include "view/view_input.h"

#include "outfile/outfile.h"
#include "xml/xml_level1.h"

#include <QStringDecoder>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expat.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

/// Bytes read from the file at a time.
constexpr qint64 input_block_size = 1 << 20;
/// Reading ahead, a batch of tokens is handed on once it holds this many
/// tokens or this many bytes of their names, values and text.
constexpr std::size_t batch_tokens = 4096;
constexpr std::size_t batch_bytes = 256 * 1024;
/// Batches read ahead and not yet handled, at most: the reader waits past
/// that, so that memory stays bounded whatever the report's size.
constexpr std::size_t batches_ahead = 4;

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

/// True when a word of eight bytes holds a byte below 0x20 or an 0xEF
/// lead byte: only such a word can hold a byte that XML refuses.
bool word_may_need_cleaning(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t below_space = (word - ones * 0x20) & ~word;
    const std::uint64_t lead = word ^ (ones * 0xEF);
    return ((below_space | ((lead - ones) & ~lead)) & highs) != 0;
}

/// True when b is a byte that view_clean_block replaces or must look past.
bool needs_cleaning(unsigned char b) { return b == 0xEF || is_forbidden_control(b); }

/// The length of the start of bytes[0..length) that holds nothing XML
/// refuses and no 0xEF lead byte: the part that goes to the parser as it is.
qint64 clean_prefix(const char *bytes, qint64 length)
{
    constexpr qint64 word_bytes = sizeof(std::uint64_t);
    qint64 i = 0;
    for (; i + word_bytes <= length; i += word_bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (!word_may_need_cleaning(word))
            continue;
        for (qint64 k = i; k < i + word_bytes; ++k) {
            if (needs_cleaning(static_cast<unsigned char>(bytes[k])))
                return k;
        }
    }
    for (; i < length; ++i) {
        if (needs_cleaning(static_cast<unsigned char>(bytes[i])))
            return i;
    }
    return length;
}

/// Tokens read ahead, their names, values and text copied out of the
/// parser's buffers, UTF-8 as it gave them: they are decoded as they are
/// handled, on the thread that handles them.
struct TokenBatch {
    /// One attribute of a start tag: where its name and value stand.
    struct Entry {
        std::size_t name_at = 0, name_length = 0, value_at = 0, value_length = 0;
    };
    /// One token: its kind, where its name or text stands, its attributes.
    struct Token {
        ViewTokenKind kind = ViewTokenKind::other;
        bool whitespace = false;
        std::size_t at = 0, length = 0;
        std::size_t first_entry = 0, entry_count = 0;
    };
    std::vector<Token> tokens;
    std::vector<Entry> entries;
    std::string bytes; ///< names, values and text, UTF-8

    bool full() const { return tokens.size() >= batch_tokens || bytes.size() >= batch_bytes; }

    void clear()
    {
        tokens.clear();
        entries.clear();
        bytes.clear();
    }

    /// Appends text to bytes; where it stands there.
    std::size_t keep(std::string_view text)
    {
        const std::size_t at = bytes.size();
        bytes.append(text.data(), text.size());
        return at;
    }

    /// Records a token of kind with its name or text.
    Token &add(ViewTokenKind kind, std::string_view text)
    {
        Token &token = tokens.emplace_back();
        token.kind = kind;
        token.length = text.size();
        token.at = keep(text);
        return token;
    }

    std::string_view view(std::size_t at, std::size_t length) const
    {
        return std::string_view(bytes.data() + at, length);
    }
};

/// The hand-over between the thread reading ahead and the one handling
/// the tokens.
struct ReadAhead {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<TokenBatch>> ready;  ///< read, not yet handled, in order
    std::vector<std::unique_ptr<TokenBatch>> spare; ///< handled, to be filled again
    bool finished = false; ///< the reader is done: ready holds the last batches
    bool stopping = false; ///< the handler is gone: what is read is dropped
    bool read = false;     ///< what the reading returned
    ViewReadError error;   ///< why it failed

    /// A batch to fill: a spare one when there is, once fewer than
    /// batches_ahead wait.
    std::unique_ptr<TokenBatch> next_to_fill()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return stopping || ready.size() < batches_ahead; });
        if (spare.empty())
            return std::make_unique<TokenBatch>();
        std::unique_ptr<TokenBatch> batch = std::move(spare.back());
        spare.pop_back();
        return batch;
    }

    /// Hands a filled batch to the handler.
    void hand_on(std::unique_ptr<TokenBatch> batch)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!stopping)
                ready.push_back(std::move(batch));
        }
        changed.notify_all();
    }
};

/// The reading of one file by expat: text pending between two pieces of
/// markup, and the buffers values and text are decoded into; or, reading
/// ahead, the batch the tokens go to undecoded.
struct ExpatRead {
    const std::function<void(const ViewToken &)> *on_token = nullptr;
    ReadAhead *ahead = nullptr;        ///< reading ahead: where batches go
    std::unique_ptr<TokenBatch> batch; ///< reading ahead: the batch being filled
    std::string text;   ///< text since the last markup, UTF-8
    bool cdata = false; ///< text is the content of a CDATA section
    QString decoded;    ///< text, decoded
    ViewAttributes attributes;
    QStringDecoder decoder{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};
};

/// Decodes UTF-8 into out from at, which it must have room for (a UTF-8
/// byte gives at most one UTF-16 unit); the decoded length.
qsizetype decode_at(ExpatRead &read, QString &out, qsizetype at, std::string_view utf8)
{
    QChar *const begin = out.data() + at;
    const QChar *const end =
        read.decoder.appendToBuffer(begin, QByteArrayView(utf8.data(), utf8.size()));
    return end - begin;
}

bool is_blank_text(std::string_view text)
{
    for (const char c : text) {
        if (!is_xml_space(c))
            return false;
    }
    return true;
}

/// Reading ahead: hands the batch on once it is full.
void batch_recorded(ExpatRead &read)
{
    if (read.batch->full()) {
        read.ahead->hand_on(std::move(read.batch));
        read.batch = read.ahead->next_to_fill();
    }
}

/// Hands the pending text on as one token.
void flush_text(ExpatRead &read)
{
    if (read.text.empty())
        return;
    if (read.ahead) {
        read.batch->add(ViewTokenKind::characters, read.text).whitespace =
            !read.cdata && is_blank_text(read.text);
        read.text.clear();
        batch_recorded(read);
        return;
    }
    read.decoded.resize(static_cast<qsizetype>(read.text.size()));
    ViewToken token;
    token.kind = ViewTokenKind::characters;
    token.text = QStringView(read.decoded.constData(), decode_at(read, read.decoded, 0, read.text));
    token.whitespace = !read.cdata && is_blank_text(read.text);
    read.text.clear();
    (*read.on_token)(token);
}

void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **attributes)
{
    ExpatRead &read = *static_cast<ExpatRead *>(data);
    flush_text(read);
    if (read.ahead) {
        TokenBatch &batch = *read.batch;
        TokenBatch::Token &token = batch.add(ViewTokenKind::start, name);
        token.first_entry = batch.entries.size();
        for (const XML_Char **a = attributes; *a; a += 2) {
            TokenBatch::Entry &entry = batch.entries.emplace_back();
            entry.name_length = std::strlen(a[0]);
            entry.name_at = batch.keep(std::string_view(a[0], entry.name_length));
            entry.value_length = std::strlen(a[1]);
            entry.value_at = batch.keep(std::string_view(a[1], entry.value_length));
        }
        token.entry_count = batch.entries.size() - token.first_entry;
        batch_recorded(read);
        return;
    }
    ViewAttributes &record = read.attributes;
    record.entries.clear();
    std::size_t total = 0;
    for (const XML_Char **a = attributes; *a; a += 2) {
        const std::size_t length = std::strlen(a[1]);
        record.entries.push_back({std::string_view(a[0]), std::string_view(a[1], length), 0, 0});
        total += length;
    }
    record.values.resize(static_cast<qsizetype>(total));
    qsizetype at = 0;
    for (ViewAttributes::Entry &entry : record.entries) {
        entry.at = at;
        entry.length = decode_at(read, record.values, at, entry.utf8);
        at += entry.length;
    }
    ViewToken token;
    token.kind = ViewTokenKind::start;
    token.name = name;
    token.attributes = &record;
    (*read.on_token)(token);
}

void XMLCALL on_end(void *data, const XML_Char *name)
{
    ExpatRead &read = *static_cast<ExpatRead *>(data);
    flush_text(read);
    if (read.ahead) {
        read.batch->add(ViewTokenKind::end, name);
        batch_recorded(read);
        return;
    }
    ViewToken token;
    token.kind = ViewTokenKind::end;
    token.name = name;
    (*read.on_token)(token);
}

void XMLCALL on_characters(void *data, const XML_Char *text, int length)
{
    static_cast<ExpatRead *>(data)->text.append(text, static_cast<std::size_t>(length));
}

/// A comment or processing instruction: it ends the text before it.
void other_token(ExpatRead &read)
{
    flush_text(read);
    if (read.ahead) {
        read.batch->add(ViewTokenKind::other, {});
        batch_recorded(read);
        return;
    }
    (*read.on_token)(ViewToken());
}

void XMLCALL on_comment(void *data, const XML_Char *)
{
    other_token(*static_cast<ExpatRead *>(data));
}

void XMLCALL on_instruction(void *data, const XML_Char *, const XML_Char *)
{
    other_token(*static_cast<ExpatRead *>(data));
}

/// A CDATA section's content is a text token of its own.
void XMLCALL on_cdata_start(void *data)
{
    ExpatRead &read = *static_cast<ExpatRead *>(data);
    flush_text(read);
    read.cdata = true;
}

void XMLCALL on_cdata_end(void *data)
{
    ExpatRead &read = *static_cast<ExpatRead *>(data);
    flush_text(read);
    read.cdata = false;
}

/// Messages of our own for the faults a report most often shows, worded
/// as a reader of the file sees them.
struct FaultMessage {
    XML_Error code;
    const char *message;
};

const FaultMessage fault_messages[] = {
    {XML_ERROR_NO_ELEMENTS, "Premature end of document."},
    {XML_ERROR_UNCLOSED_TOKEN, "Premature end of document."},
    {XML_ERROR_PARTIAL_CHAR, "Premature end of document."},
    {XML_ERROR_TAG_MISMATCH, "Opening and ending tag mismatch."},
};

/// The message of the parser's fault: ours, else the parser's own as a
/// sentence ("junk after document element" gives "Junk after document
/// element.").
QString parser_message(XML_Parser parser)
{
    const XML_Error code = XML_GetErrorCode(parser);
    for (const FaultMessage &fault : fault_messages) {
        if (fault.code == code)
            return QString::fromLatin1(fault.message);
    }
    QString message = QString::fromUtf8(XML_ErrorString(code));
    if (!message.isEmpty())
        message[0] = message[0].toUpper();
    return message + QLatin1Char('.');
}

/// Where the parser stands, into error.
void locate(XML_Parser parser, ViewReadError *error)
{
    error->line = static_cast<qint64>(XML_GetCurrentLineNumber(parser));
    error->column = static_cast<qint64>(XML_GetCurrentColumnNumber(parser)) + 1;
}

/// Owns an expat parser.
struct ParserDeleter {
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};

} // namespace

QStringView ViewAttributes::value(std::string_view name) const
{
    for (const Entry &entry : entries) {
        if (entry.name == name)
            return QStringView(values.constData() + entry.at, entry.length);
    }
    return QStringView();
}

std::string_view ViewAttributes::utf8_value(std::string_view name) const
{
    for (const Entry &entry : entries) {
        if (entry.name == name)
            return entry.utf8;
    }
    return std::string_view();
}

QStringView ViewAttributes::value(QLatin1String name) const
{
    return value(std::string_view(name.data(), static_cast<std::size_t>(name.size())));
}

QByteArray view_clean_block(QByteArray &carry, const char *block, qint64 length, bool last)
{
    // Most blocks hold nothing to replace: they go on as they are, not copied.
    if (carry.isEmpty() && clean_prefix(block, length) == length)
        return QByteArray::fromRawData(block, static_cast<qsizetype>(length));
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

namespace {

/// Reads file token by token into read (view_read_xml).
bool read_expat(QFile &file, ExpatRead &read, ViewReadError *error)
{
    // Namespace processing off: XML_ParserCreate, not XML_ParserCreateNS.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreate(nullptr));
    XML_Parser parser = owner.get();
    if (!parser) {
        error->message = QStringLiteral("Out of memory.");
        return false;
    }
    XML_SetUserData(parser, &read);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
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
        const QByteArray clean = view_clean_block(carry, block.constData(), got, last);
        // The parser gets what comes before an attribute too many, so that
        // any fault ahead of it is told first; then a "<", which no start
        // tag may hold where an attribute begins, stops it right there.
        const qsizetype too_many = scan_markup(scan, clean);
        const qsizetype fed = too_many >= 0 ? too_many : clean.size();
        if (XML_Parse(parser, clean.constData(), static_cast<int>(fed), last && too_many < 0) ==
            XML_STATUS_ERROR) {
            error->message = parser_message(parser);
            locate(parser, error);
            return false;
        }
        if (too_many >= 0) {
            XML_Parse(parser, "<", 1, true);
            error->message = QStringLiteral("More than %1 attributes in one start tag.")
                                 .arg(xml_most_attributes);
            locate(parser, error);
            return false;
        }
    }
    return true;
}

/// What handles the tokens read ahead: the buffers they are decoded into.
struct Replay {
    const std::function<void(const ViewToken &)> &on_token;
    ViewAttributes attributes;
    QString decoded;
    QStringDecoder decoder{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};

    explicit Replay(const std::function<void(const ViewToken &)> &handler) : on_token(handler) {}

    /// Decodes utf8 into out from at, as decode_at does.
    qsizetype decode(QString &out, qsizetype at, std::string_view utf8)
    {
        QChar *const begin = out.data() + at;
        return decoder.appendToBuffer(begin, QByteArrayView(utf8.data(), utf8.size())) - begin;
    }

    /// Calls on_token with each token of batch, decoded as view_read_xml
    /// decodes it.
    void handle(const TokenBatch &batch)
    {
        for (const TokenBatch::Token &kept : batch.tokens) {
            ViewToken token;
            token.kind = kept.kind;
            switch (kept.kind) {
            case ViewTokenKind::start: {
                token.name = batch.view(kept.at, kept.length);
                attributes.entries.clear();
                std::size_t total = 0;
                for (std::size_t e = kept.first_entry; e < kept.first_entry + kept.entry_count;
                     ++e) {
                    const TokenBatch::Entry &entry = batch.entries[e];
                    attributes.entries.push_back({batch.view(entry.name_at, entry.name_length),
                                                  batch.view(entry.value_at, entry.value_length), 0,
                                                  0});
                    total += entry.value_length;
                }
                attributes.values.resize(static_cast<qsizetype>(total));
                qsizetype at = 0;
                for (ViewAttributes::Entry &entry : attributes.entries) {
                    entry.at = at;
                    entry.length = decode(attributes.values, at, entry.utf8);
                    at += entry.length;
                }
                token.attributes = &attributes;
                break;
            }
            case ViewTokenKind::end: token.name = batch.view(kept.at, kept.length); break;
            case ViewTokenKind::characters:
                decoded.resize(static_cast<qsizetype>(kept.length));
                token.text = QStringView(decoded.constData(),
                                         decode(decoded, 0, batch.view(kept.at, kept.length)));
                token.whitespace = kept.whitespace;
                break;
            case ViewTokenKind::other: break;
            }
            on_token(token);
        }
    }
};

} // namespace

bool view_read_xml(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                   ViewReadError *error)
{
    ExpatRead read;
    read.on_token = &on_token;
    return read_expat(file, read, error);
}

bool view_read_xml_ahead(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                         ViewReadError *error)
{
    if (outfile_thread_count() < 2)
        return view_read_xml(file, on_token, error);
    ReadAhead ahead;
    std::thread reader;
    try {
        reader = outfile_start_thread([&ahead, &file] {
            ExpatRead read;
            read.ahead = &ahead;
            read.batch = ahead.next_to_fill();
            ViewReadError failure;
            const bool done = read_expat(file, read, &failure);
            ahead.hand_on(std::move(read.batch));
            {
                std::lock_guard<std::mutex> hold(ahead.lock);
                ahead.finished = true;
                ahead.read = done;
                ahead.error = failure;
            }
            ahead.changed.notify_all();
        });
    } catch (const std::system_error &) {
        return view_read_xml(file, on_token, error); // no thread to spare
    }
    // Whatever way the handling ends, the reader stops handing batches on
    // (it reads the rest, dropping it) and is waited for.
    struct Join {
        ReadAhead &ahead;
        std::thread &reader;
        ~Join()
        {
            {
                std::lock_guard<std::mutex> hold(ahead.lock);
                ahead.stopping = true;
                ahead.ready.clear();
            }
            ahead.changed.notify_all();
            reader.join();
        }
    } join{ahead, reader};
    Replay replay(on_token);
    for (;;) {
        std::unique_ptr<TokenBatch> batch;
        {
            std::unique_lock<std::mutex> hold(ahead.lock);
            ahead.changed.wait(hold, [&] { return ahead.finished || !ahead.ready.empty(); });
            if (ahead.ready.empty()) {
                if (!ahead.read)
                    *error = ahead.error;
                return ahead.read;
            }
            batch = std::move(ahead.ready.front());
            ahead.ready.pop_front();
        }
        ahead.changed.notify_all();
        replay.handle(*batch);
        batch->clear();
        std::lock_guard<std::mutex> hold(ahead.lock);
        ahead.spare.push_back(std::move(batch));
    }
}
