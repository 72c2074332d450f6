#include "view/view_input.h"

#include "outfile/outfile.h"
#include "xml/xml_level1.h"

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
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

/// Reports this long or longer are parsed in parts of part_bytes, each on
/// a thread of its own (view_read_xml_in_parts); shorter ones take less
/// time than the parts' threads take to start and join.
constexpr qint64 parts_least_bytes = 16 << 20;

/// Reports shorter than this are read on the calling thread: they take
/// less time than a thread reading ahead takes to start and join.
constexpr qint64 ahead_least_bytes = 1 << 20;
constexpr qint64 part_bytes = 1 << 20;
/// Threads the run may take for a report to be parsed in parts: with
/// fewer, one or two threads parsing and decoding are slower than one
/// parsing ahead while the page's thread decodes.
constexpr unsigned parts_least_threads = 4;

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
/// parser's buffers, UTF-8 as it gave them: read ahead, they are decoded
/// as they are handled, on the thread that handles them; read in parts,
/// the values and text are decoded too as they are recorded, on the
/// thread that parses the part.
struct TokenBatch {
    /// One attribute of a start tag: where its name and value stand, and
    /// its value decoded.
    struct Entry {
        std::size_t name_at = 0, name_length = 0, value_at = 0, value_length = 0;
        qsizetype decoded_at = 0, decoded_length = 0;
    };
    /// One token: its kind, where its name or text stands (and the text
    /// decoded), its attributes.
    struct Token {
        ViewTokenKind kind = ViewTokenKind::other;
        bool whitespace = false;
        bool top = false; ///< in a part, text outside every element the part knows
        std::size_t at = 0, length = 0;
        std::size_t first_entry = 0, entry_count = 0;
        qsizetype decoded_at = 0, decoded_length = 0;
    };
    std::vector<Token> tokens;
    std::vector<Entry> entries;
    std::string bytes;     ///< names, values and text, UTF-8
    bool decoding = false; ///< values and text are decoded into decoded as they are recorded
    QString decoded;       ///< the values and text, decoded, one after the other

    /// Decodes utf8 onto the end of decoded; where it stands there and
    /// its length (a UTF-8 byte gives at most one UTF-16 unit).
    std::pair<qsizetype, qsizetype> decode(QStringDecoder &decoder, std::string_view utf8)
    {
        const qsizetype at = decoded.size();
        decoded.resize(at + static_cast<qsizetype>(utf8.size()));
        QChar *const begin = decoded.data() + at;
        const qsizetype length =
            decoder.appendToBuffer(begin, QByteArrayView(utf8.data(), utf8.size())) - begin;
        decoded.resize(at + length);
        return {at, length};
    }

    bool full() const { return tokens.size() >= batch_tokens || bytes.size() >= batch_bytes; }

    void clear()
    {
        tokens.clear();
        entries.clear();
        bytes.clear();
        decoded.resize(0); // its room is kept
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

/// Batches handled, kept to be filled again by whichever thread parses
/// next: their buffers are reused, not given back to the allocator of
/// the thread that made them and taken anew by another.
struct BatchPool {
    std::mutex lock;
    std::vector<std::unique_ptr<TokenBatch>> spare;

    /// A batch to fill.
    std::unique_ptr<TokenBatch> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::unique_ptr<TokenBatch> batch;
        if (spare.empty()) {
            batch = std::make_unique<TokenBatch>();
            batch->decoding = true;
        } else {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        return batch;
    }

    /// Batches handled, to be filled again.
    void give(std::deque<std::unique_ptr<TokenBatch>> &batches)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (std::unique_ptr<TokenBatch> &batch : batches) {
            batch->clear();
            spare.push_back(std::move(batch));
        }
        batches.clear();
    }
};

/// The parsing of one part of a file (view_read_xml_in_parts): the
/// elements open within it and where its batches go.
struct PartRead {
    BatchPool *pool = nullptr;
    /// Open elements, outermost first: at the start those the part's
    /// parser was told of, then as its own tags open and close them.
    std::vector<std::string> open;
    std::deque<std::unique_ptr<TokenBatch>> *batches = nullptr;
    bool first = false;         ///< the part the file starts with, read by a plain parser
    bool quiet = false;         ///< the tags the parser is fed are made up: not tokens
    bool top_content = false;   ///< an element, a CDATA section or text other than
                                ///< blanks outside every element the part knows
    bool plain = true;          ///< first part: no document type, no encoding but UTF-8
    bool trailing_text = false; ///< the last token is the text before the part's end
};

/// The reading of one file by expat: text pending between two pieces of
/// markup, and the buffers values and text are decoded into; or, reading
/// ahead, the batch the tokens go to undecoded, and reading a part, the
/// batch they go to decoded.
struct ExpatRead {
    const std::function<void(const ViewToken &)> *on_token = nullptr;
    ReadAhead *ahead = nullptr;        ///< reading ahead: where batches go
    PartRead *part = nullptr;          ///< reading a part: where its batches go
    std::unique_ptr<TokenBatch> batch; ///< reading ahead or a part: the batch being filled
    std::size_t skip = 0;              ///< tokens still to pass over unhandled (handed on already)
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

/// Reading ahead or a part: hands the batch on once it is full.
void batch_recorded(ExpatRead &read)
{
    if (!read.batch->full())
        return;
    if (read.part) {
        read.part->batches->push_back(std::move(read.batch));
        read.batch = read.part->pool->take();
        return;
    }
    read.ahead->hand_on(std::move(read.batch));
    read.batch = read.ahead->next_to_fill();
}

/// Reading in place: true when the token is one handed on already, which
/// is passed over (counted off skip).
bool skipped(ExpatRead &read)
{
    if (read.skip == 0)
        return false;
    --read.skip;
    return true;
}

/// Reading a part: true when no element the part knows is open.
bool at_top(const ExpatRead &read)
{
    return read.part && !read.part->first && read.part->open.empty();
}

/// Hands the pending text on as one token.
void flush_text(ExpatRead &read)
{
    if (read.text.empty())
        return;
    if (read.batch) {
        TokenBatch::Token &token = read.batch->add(ViewTokenKind::characters, read.text);
        if (read.batch->decoding)
            std::tie(token.decoded_at, token.decoded_length) =
                read.batch->decode(read.decoder, read.text);
        token.whitespace = !read.cdata && is_blank_text(read.text);
        token.top = at_top(read);
        if (token.top && !token.whitespace)
            read.part->top_content = true;
        if (read.part)
            read.part->trailing_text = read.part->quiet;
        read.text.clear();
        batch_recorded(read);
        return;
    }
    if (skipped(read)) {
        read.text.clear();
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
    if (read.part) {
        if (read.part->quiet)
            return;
        read.part->top_content |= at_top(read);
        read.part->open.emplace_back(name);
    }
    if (read.batch) {
        TokenBatch &batch = *read.batch;
        TokenBatch::Token &token = batch.add(ViewTokenKind::start, name);
        token.first_entry = batch.entries.size();
        for (const XML_Char **a = attributes; *a; a += 2) {
            TokenBatch::Entry &entry = batch.entries.emplace_back();
            entry.name_length = std::strlen(a[0]);
            entry.name_at = batch.keep(std::string_view(a[0], entry.name_length));
            entry.value_length = std::strlen(a[1]);
            entry.value_at = batch.keep(std::string_view(a[1], entry.value_length));
            if (batch.decoding)
                std::tie(entry.decoded_at, entry.decoded_length) =
                    batch.decode(read.decoder, std::string_view(a[1], entry.value_length));
        }
        token.entry_count = batch.entries.size() - token.first_entry;
        batch_recorded(read);
        return;
    }
    if (skipped(read))
        return;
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
    if (read.part) {
        if (read.part->quiet)
            return;
        read.part->open.pop_back();
    }
    if (read.batch) {
        read.batch->add(ViewTokenKind::end, name);
        batch_recorded(read);
        return;
    }
    if (skipped(read))
        return;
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
    if (read.batch) {
        read.batch->add(ViewTokenKind::other, {});
        batch_recorded(read);
        return;
    }
    if (!skipped(read))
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
    if (at_top(read))
        read.part->top_content = true;
    read.cdata = true;
}

void XMLCALL on_cdata_end(void *data)
{
    ExpatRead &read = *static_cast<ExpatRead *>(data);
    flush_text(read);
    read.cdata = false;
}

/// Has parser hand every token it reads to read.
void hand_tokens_to(XML_Parser parser, ExpatRead &read)
{
    XML_SetUserData(parser, &read);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetCommentHandler(parser, on_comment);
    XML_SetProcessingInstructionHandler(parser, on_instruction);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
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

namespace {

/// True when an attribute's name is name: its length and first letter
/// first, which tell most names apart without comparing them.
bool is_named(std::string_view attribute, std::string_view name)
{
    return attribute.size() == name.size() && (name.empty() || attribute[0] == name[0]) &&
           attribute == name;
}

} // namespace

QStringView ViewAttributes::value(std::string_view name) const
{
    for (const Entry &entry : entries) {
        if (is_named(entry.name, name))
            return QStringView(values.constData() + entry.at, entry.length);
    }
    return QStringView();
}

std::string_view ViewAttributes::utf8_value(std::string_view name) const
{
    for (const Entry &entry : entries) {
        if (is_named(entry.name, name))
            return entry.utf8;
    }
    return std::string_view();
}

QStringView ViewAttributes::value(QLatin1String name) const
{
    return value(std::string_view(name.data(), static_cast<std::size_t>(name.size())));
}

qsizetype ViewTokenBuffers::decode(QString &out, qsizetype at, std::string_view utf8)
{
    QChar *const begin = out.data() + at;
    return decoder.appendToBuffer(begin, QByteArrayView(utf8.data(), utf8.size())) - begin;
}

void ViewTokenBuffers::decode_values()
{
    std::size_t total = 0;
    for (const ViewAttributes::Entry &entry : attributes.entries)
        total += entry.utf8.size();
    attributes.values.resize(static_cast<qsizetype>(total));
    qsizetype at = 0;
    for (ViewAttributes::Entry &entry : attributes.entries) {
        entry.at = at;
        entry.length = decode(attributes.values, at, entry.utf8);
        at += entry.length;
    }
}

QStringView ViewTokenBuffers::decode_text(std::string_view text)
{
    decoded.resize(static_cast<qsizetype>(text.size()));
    return QStringView(decoded.constData(), decode(decoded, 0, text));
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
    hand_tokens_to(parser, read);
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
struct Replay : ViewTokenBuffers {
    const std::function<void(const ViewToken &)> &on_token;

    explicit Replay(const std::function<void(const ViewToken &)> &handler) : on_token(handler) {}

    /// Fills token with kept, of a batch whose values and text are decoded:
    /// they are handed on where they stand in it.
    void decoded_token(const TokenBatch &batch, const TokenBatch::Token &kept, ViewToken *token)
    {
        switch (kept.kind) {
        case ViewTokenKind::start: {
            token->name = batch.view(kept.at, kept.length);
            attributes.entries.clear();
            const qsizetype first =
                kept.entry_count ? batch.entries[kept.first_entry].decoded_at : 0;
            qsizetype total = 0;
            for (std::size_t e = kept.first_entry; e < kept.first_entry + kept.entry_count; ++e) {
                const TokenBatch::Entry &entry = batch.entries[e];
                attributes.entries.push_back({batch.view(entry.name_at, entry.name_length),
                                              batch.view(entry.value_at, entry.value_length),
                                              entry.decoded_at - first, entry.decoded_length});
                total += entry.decoded_length;
            }
            attributes.values = QString::fromRawData(batch.decoded.constData() + first, total);
            token->attributes = &attributes;
            break;
        }
        case ViewTokenKind::end: token->name = batch.view(kept.at, kept.length); break;
        case ViewTokenKind::characters:
            token->text =
                QStringView(batch.decoded.constData() + kept.decoded_at, kept.decoded_length);
            token->whitespace = kept.whitespace;
            break;
        case ViewTokenKind::other: break;
        }
    }

    /// Calls on_token with each token of batch, decoded as view_read_xml
    /// decodes it, but for the text outside every element of a part when
    /// drop_top is set; the tokens handed on.
    std::size_t handle(const TokenBatch &batch, bool drop_top = false)
    {
        return handle(batch, drop_top, 0, batch.tokens.size());
    }

    /// The same for the tokens [first, last) of batch.
    std::size_t handle(const TokenBatch &batch, bool drop_top, std::size_t first, std::size_t last)
    {
        std::size_t handed = 0;
        for (std::size_t t = first; t < last; ++t) {
            const TokenBatch::Token &kept = batch.tokens[t];
            if (kept.top && drop_top)
                continue;
            ++handed;
            ViewToken token;
            token.kind = kept.kind;
            if (batch.decoding) {
                decoded_token(batch, kept, &token);
                on_token(token);
                continue;
            }
            switch (kept.kind) {
            case ViewTokenKind::start: {
                token.name = batch.view(kept.at, kept.length);
                attributes.entries.clear();
                for (std::size_t e = kept.first_entry; e < kept.first_entry + kept.entry_count;
                     ++e) {
                    const TokenBatch::Entry &entry = batch.entries[e];
                    attributes.entries.push_back({batch.view(entry.name_at, entry.name_length),
                                                  batch.view(entry.value_at, entry.value_length), 0,
                                                  0});
                }
                decode_values();
                token.attributes = &attributes;
                break;
            }
            case ViewTokenKind::end: token.name = batch.view(kept.at, kept.length); break;
            case ViewTokenKind::characters:
                token.text = decode_text(batch.view(kept.at, kept.length));
                token.whitespace = kept.whitespace;
                break;
            case ViewTokenKind::other: break;
            }
            on_token(token);
        }
        return handed;
    }
};

/// Where a report may be cut into parts: where a node's element starts.
constexpr std::string_view part_cut_tag = "<XROD:NODE";
/// Bytes read at a time looking for a cut.
constexpr qint64 cut_window_bytes = 64 * 1024;
/// A part longer than this (a node holding that much between two starts of
/// nodes) is not held: the file is read in place from there.
constexpr qint64 part_most_bytes = 64 << 20;
/// Threads parsing parts, at most: past that the page's thread, which
/// handles every token, is what takes the time.
constexpr unsigned most_part_threads = 4;
/// Parts parsed ahead of the one being handled, at most, per thread: the
/// page's thread is the slower, so more would only hold memory (a part's
/// tokens take several times its bytes).
constexpr std::size_t parts_ahead_per_thread = 1;
/// The element a part that does not start the file is parsed within, so
/// that the elements it holds side by side have one parent.
constexpr std::string_view part_root_tag = "_";

/// Reads length bytes at offset of fd into out, whatever a single read
/// gives; false when they cannot all be read.
bool read_at(int fd, qint64 offset, qint64 length, char *out)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, static_cast<std::size_t>(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

/// The offset of the first start of a node's element at or after from in
/// fd's bytes [base, base + size), relative to base; size when there is none
/// (or the bytes cannot be read: the part before then ends at the end and
/// reading it tells why).
qint64 find_cut(int fd, qint64 base, qint64 size, qint64 from)
{
    // One byte more than the tag: the one after it must end the name.
    const qint64 tag = static_cast<qint64>(part_cut_tag.size()) + 1;
    std::string window(static_cast<std::size_t>(cut_window_bytes), '\0');
    for (qint64 at = from; at + tag <= size; at += cut_window_bytes - tag) {
        const qint64 length = std::min(cut_window_bytes, size - at);
        if (!read_at(fd, base + at, length, window.data()))
            return size;
        const std::string_view bytes(window.data(), static_cast<std::size_t>(length));
        for (std::size_t found = bytes.find(part_cut_tag); found != std::string_view::npos;
             found = bytes.find(part_cut_tag, found + 1)) {
            if (found + part_cut_tag.size() >= bytes.size())
                break;
            const char after = bytes[found + part_cut_tag.size()];
            if (is_xml_space(after) || after == '>' || after == '/')
                return at + static_cast<qint64>(found);
        }
        if (at + length >= size)
            break;
    }
    return size;
}

/// The names of the end tags in bytes that close an element opened before
/// them, innermost first, into names; false when the bytes hold markup the
/// scan does not follow (a document type declaration).  The scan trusts
/// the bytes to be well-formed: the parser checks them.
bool unmatched_ends(std::string_view bytes, std::vector<std::string> *names)
{
    // Closings of what an opening starts: a comment, a CDATA section, an
    // instruction.
    const struct {
        std::string_view open, close;
    } skipped_markup[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    std::size_t depth = 0;
    std::size_t p = bytes.find('<');
    while (p != std::string_view::npos && p + 1 < bytes.size()) {
        const std::string_view rest = bytes.substr(p);
        bool markup = false;
        for (const auto &m : skipped_markup) {
            if (rest.substr(0, m.open.size()) == m.open) {
                const std::size_t close = bytes.find(m.close, p + m.open.size());
                if (close == std::string_view::npos)
                    return true;
                p = close + m.close.size();
                markup = true;
                break;
            }
        }
        if (markup) {
        } else if (rest[1] == '!') {
            return false;
        } else if (rest[1] == '/') {
            std::size_t end = p + 2;
            while (end < bytes.size() && bytes[end] != '>' && !is_xml_space(bytes[end]))
                ++end;
            if (depth == 0)
                names->emplace_back(bytes.substr(p + 2, end - p - 2));
            else
                --depth;
            p = bytes.find('>', end);
            if (p == std::string_view::npos)
                return true;
        } else {
            // A start tag: up to its ">", past the quoted values.
            std::size_t q = p + 1;
            while (q < bytes.size() && bytes[q] != '>') {
                if (bytes[q] == '"' || bytes[q] == '\'') {
                    q = bytes.find(bytes[q], q + 1);
                    if (q == std::string_view::npos)
                        return true;
                }
                ++q;
            }
            if (q >= bytes.size())
                return true;
            if (bytes[q - 1] != '/')
                ++depth;
            p = q;
        }
        p = bytes.find('<', p);
    }
    return true;
}

/// One part of a file parsed on its own: the elements it takes as open at
/// its start and leaves open at its end, its tokens, and whether it can be
/// joined to the parts before it.
struct Part {
    qint64 end = 0;                     ///< where it ends, relative to the file's start
    std::vector<std::string> opened;    ///< taken as open at its start, outermost first
    std::vector<std::string> left_open; ///< left open at its end, outermost first
    std::deque<std::unique_ptr<TokenBatch>> batches;
    bool empty = false;         ///< no bytes: its cut is the next one's
    bool sound = false;         ///< parsed through to its end, with no fault
    bool top_content = false;   ///< see PartRead
    bool plain = true;          ///< see PartRead
    bool trailing_text = false; ///< see PartRead
};

/// The XML declaration of the first part: an encoding other than UTF-8
/// means the other parts, read as UTF-8, are not read as the file is.
void XMLCALL on_declaration(void *data, const XML_Char *, const XML_Char *encoding, int)
{
    if (encoding && QByteArrayView(encoding).compare("UTF-8", Qt::CaseInsensitive) != 0)
        static_cast<ExpatRead *>(data)->part->plain = false;
}

/// A document type may declare entities the other parts do not know.
void XMLCALL on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    static_cast<ExpatRead *>(data)->part->plain = false;
}

/// Parses fd's bytes [begin, end) (relative to base) into part, as a parser
/// that reached begin with part->opened open would: the first part with
/// the parser of the whole file, the others within made-up tags, closed
/// at the end so that the parser tells whether the part ended between
/// two pieces of markup.
void parse_part(int fd, qint64 base, qint64 begin, qint64 end, bool first, BatchPool &pool,
                QByteArray &raw, Part *part)
{
    part->end = end;
    if (end - begin > part_most_bytes)
        return;
    raw.resize(static_cast<qsizetype>(end - begin));
    if (!read_at(fd, base + begin, end - begin, raw.data()))
        return;
    QByteArray carry;
    const QByteArray clean = view_clean_block(carry, raw.constData(), raw.size(), true);
    MarkupScan scan;
    if (scan_markup(scan, clean) >= 0)
        return;
    std::string opening;
    if (!first) {
        std::vector<std::string> closed;
        if (!unmatched_ends(std::string_view(clean.constData(), clean.size()), &closed))
            return;
        part->opened.assign(closed.rbegin(), closed.rend());
        opening = "<" + std::string(part_root_tag) + ">";
        for (const std::string &name : part->opened)
            opening += "<" + name + ">";
    } else if (clean.startsWith("\xFE\xFF") || clean.startsWith("\xFF\xFE")) {
        part->plain = false;
    }
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreate(nullptr));
    XML_Parser parser = owner.get();
    if (!parser)
        return;
    PartRead track;
    track.batches = &part->batches;
    track.first = first;
    track.pool = &pool;
    ExpatRead read;
    read.part = &track;
    read.batch = pool.take();
    hand_tokens_to(parser, read);
    if (first) {
        XML_SetXmlDeclHandler(parser, on_declaration);
        XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    }
    const auto parse = [parser](const char *bytes, std::size_t length, bool last) {
        return XML_Parse(parser, bytes, static_cast<int>(length), last) != XML_STATUS_ERROR;
    };
    track.quiet = true;
    if (!parse(opening.data(), opening.size(), false))
        return;
    track.quiet = false;
    track.open = part->opened;
    if (!parse(clean.constData(), static_cast<std::size_t>(clean.size()), false))
        return;
    part->left_open = track.open;
    std::string closing;
    for (auto name = track.open.rbegin(); name != track.open.rend(); ++name)
        closing += "</" + *name + ">";
    if (!first)
        closing += "</" + std::string(part_root_tag) + ">";
    track.quiet = true;
    if (!parse(closing.data(), closing.size(), true))
        return;
    if (!read.batch->tokens.empty())
        part->batches.push_back(std::move(read.batch));
    part->sound = true;
    part->top_content = track.top_content;
    part->plain = track.plain;
    part->trailing_text = track.trailing_text;
}

/// The parts of one file and their hand-over from the threads that parse
/// them to the one that handles their tokens in order.
struct Parts {
    int fd = -1;
    qint64 base = 0, size = 0, part_bytes = 0;
    std::size_t count = 0;  ///< parts, some of which may be empty
    std::size_t window = 0; ///< parts parsed ahead of the one handled, at most
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Part>> parsed; ///< by index, once parsed and until handled
    std::size_t claimed = 0;                   ///< parts taken by a thread
    std::size_t handled = 0;                   ///< parts handled
    bool stopping = false;
    BatchPool pool;

    /// What each parsing thread does: takes the next part, parses it.
    void parse_parts()
    {
        QByteArray raw; // a part's bytes, its buffer kept from part to part
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [this] {
                    return stopping || claimed >= count || claimed < handled + window;
                });
                if (stopping || claimed >= count)
                    return;
                k = claimed++;
            }
            auto part = std::make_unique<Part>();
            const qint64 nominal = static_cast<qint64>(k) * part_bytes;
            const qint64 begin = k == 0 ? 0 : find_cut(fd, base, size, nominal);
            const qint64 end =
                k + 1 == count ? size : find_cut(fd, base, size, nominal + part_bytes);
            if (begin < end) {
                parse_part(fd, base, begin, end, k == 0, pool, raw, part.get());
            } else {
                part->end = end;
                part->empty = true;
                part->sound = true;
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                parsed[k] = std::move(part);
            }
            changed.notify_all();
        }
    }

    /// Part k once it is parsed, or null when the parsing stopped.
    std::unique_ptr<Part> take(std::size_t k)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return stopping || parsed[k]; });
        return std::move(parsed[k]);
    }

    /// Part k is handled: a thread may take one more.
    void handled_part(std::size_t k)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            handled = k + 1;
        }
        changed.notify_all();
    }
};

/// Whether part, parsed within opened (the elements taken as open at its
/// start), fits where the file stands with open open and no part of it
/// read after; when it does, what stays open after it, into after, and
/// whether its text outside every element it knows is outside the
/// document's element (the parser of the whole file hands no such text
/// on), into drop_top.
bool part_fits(const Part &part, bool first, bool plain, const std::vector<std::string> &open,
               qint64 size, std::vector<std::string> *after, bool *drop_top)
{
    if (!part.sound || (!first && !plain) || part.opened.size() > open.size() ||
        !std::equal(part.opened.begin(), part.opened.end(), open.end() - part.opened.size()))
        return false;
    const std::size_t below = open.size() - part.opened.size();
    *drop_top = !first && below == 0;
    if (*drop_top && part.top_content)
        return false;
    after->assign(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(below));
    after->insert(after->end(), part.left_open.begin(), part.left_open.end());
    // At the end of the file every element must be closed.
    return part.end < size || after->empty();
}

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
    if (outfile_thread_count() < 2 || file.size() < ahead_least_bytes)
        return view_read_xml(file, on_token, error);
    if (file.size() >= parts_least_bytes && outfile_thread_count() >= parts_least_threads)
        return view_read_xml_in_parts(file, on_token, error, part_bytes);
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

bool view_read_xml_in_parts(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                            ViewReadError *error, qint64 part_bytes, std::size_t *joined)
{
    std::size_t joined_here = 0;
    if (!joined)
        joined = &joined_here;
    *joined = 0;
    Parts parts;
    parts.fd = file.handle();
    struct stat info {};
    const unsigned threads = std::min(outfile_thread_count() - 1, most_part_threads);
    if (threads == 0 || part_bytes <= 0 || parts.fd < 0 || ::fstat(parts.fd, &info) != 0 ||
        !S_ISREG(info.st_mode))
        return view_read_xml(file, on_token, error);
    parts.base = ::lseek(parts.fd, 0, SEEK_CUR);
    parts.size = static_cast<qint64>(info.st_size) - parts.base;
    parts.part_bytes = part_bytes;
    if (parts.base < 0 || parts.size < 2 * part_bytes)
        return view_read_xml(file, on_token, error);
    parts.count = static_cast<std::size_t>((parts.size + part_bytes - 1) / part_bytes);
    parts.window = threads * parts_ahead_per_thread;
    parts.parsed.resize(parts.count);
    // Whatever way the handling ends, the parsing threads stop and are
    // waited for.
    struct Join {
        Parts &parts;
        std::vector<std::thread> threads;
        void stop()
        {
            {
                std::lock_guard<std::mutex> hold(parts.lock);
                parts.stopping = true;
            }
            parts.changed.notify_all();
            for (std::thread &thread : threads)
                thread.join();
            threads.clear();
        }
        ~Join() { stop(); }
    } join{parts, {}};
    try {
        for (unsigned t = 0; t < threads; ++t)
            join.threads.push_back(outfile_start_thread([&parts] { parts.parse_parts(); }));
    } catch (const std::system_error &) {
        if (join.threads.empty())
            return view_read_xml(file, on_token, error); // no thread to spare
    }
    Replay replay(on_token);
    std::vector<std::string> open, after;
    std::size_t handed = 0;
    bool plain = true;
    // The text a part ends with is handed on once the part after it shows
    // that a tag follows it: before a faulty tag the whole file's parser
    // hands no text on.
    std::unique_ptr<Part> held;
    bool held_drop = false;
    const auto hand_held = [&] {
        const TokenBatch &batch = *held->batches.back();
        handed += replay.handle(batch, held_drop, batch.tokens.size() - 1, batch.tokens.size());
        parts.pool.give(held->batches);
        held.reset();
    };
    for (std::size_t k = 0; k < parts.count; ++k) {
        std::unique_ptr<Part> part = parts.take(k);
        bool drop_top = false;
        if (!part_fits(*part, k == 0, plain, open, parts.size, &after, &drop_top)) {
            // A fault, or a part that may not read as it does in the whole
            // file: the file is read in place, past the tokens handed on,
            // so that what it tells is the whole file's.
            join.stop();
            ExpatRead read;
            read.on_token = &on_token;
            read.skip = handed;
            return read_expat(file, read, error);
        }
        if (k == 0)
            plain = part->plain;
        if (held && !part->empty)
            hand_held();
        for (const std::unique_ptr<TokenBatch> &batch : part->batches) {
            const bool last = batch == part->batches.back();
            handed += replay.handle(*batch, drop_top, 0,
                                    batch->tokens.size() - (last && part->trailing_text));
        }
        if (part->trailing_text) {
            held = std::move(part);
            held_drop = drop_top;
        } else {
            parts.pool.give(part->batches);
        }
        open.swap(after);
        ++*joined;
        parts.handled_part(k);
    }
    if (held)
        hand_held();
    return true;
}
