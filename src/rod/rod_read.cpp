// Reading a results file: line framing, the header line and its version,
// record dispatch, the reader's diagnostics, and the general helpers the
// record handlers use (the payload view, the service index).

#include "rod/rod_chunks.h"
#include "rod/rod_reader.h"

#include "messages/fatal.h"
#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "rod/rod_threads.h"

#include <QCoreApplication>
#include <QString>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

void (*rod_error_hook)(int code, const char *file_name, int line, const char *token) = rod_error;

namespace {

/// One diagnostic of the reader: its line format around the message, the
/// message source and translator comment, and how many of the values
/// (module name, file name, line, token) it shows.
struct Diagnostic {
    const char *prefix;
    const char *source;
    const char *comment;
    int values;
};

/// By RodErrorCode.
const Diagnostic diagnostics[] = {
    {"Tolvex-E-IMPOUVFIC: ", "%1: Unable to open file \"%2\".",
     "%1 is the file name of the api involved, %2 a name of file", 2},
    {"Tolvex-E-INVRODTKN: ", "%1: \"%2\", line %3: Invalid token '%4'.",
     "%1 is the file name of the api involved,%2 a name of file,  %3 a number of line, %4 a name "
     "of variable",
     4},
    {"Tolvex-E-BADRODLIN: ", "%1: \"%2\", line %3: Assertion failed.",
     "%1 is the file name of the api involved, %2 a filename, %3 a number of line", 3},
    {"Tolvex-E-BADRODFIL: ", "%1: File \"%2\" not recognized.",
     "%1 is the file name of the api involved, %2 a filename", 2},
    {"Tolvex-E-INVFILVER: ", "%1: Error, invalid version for \"%2\".",
     "%1 is the file name of the api involved, %2 a filename", 2},
    {"Tolvex-W-INVFILVER: ", "%1: Warning, invalid version for \"%2\".",
     "%1 is the file name of the api involved, %2 a filename", 2},
};

const Diagnostic unknown_diagnostic = {"Tolvex-E-UNKNOWERR: ", "%1: Unknown error.",
                                       "%1 is the file name of the api involved", 1};

/// Bytes read from a results file at a time.
constexpr std::size_t read_size = std::size_t(1) << 20;

/// A file's size when it is not known (a pipe, a device).
constexpr long long unknown_size = -1;

/// The bytes read at a time from a file of size bytes: a smaller file than
/// read_size is read whole in one go, with one byte more to see its end.
std::size_t read_size_for(long long size)
{
    return size >= 0 && static_cast<unsigned long long>(size) < read_size
               ? static_cast<std::size_t>(size) + 1
               : read_size;
}

/// Reads a file ahead on a kept thread, one buffer at a time, so
/// that copying the next bytes out of the system overlaps with reading
/// the records of the last ones.  A file read in one go has nothing to
/// overlap and starts no thread; nor does one when no thread is to be had
/// (a capped address space): each buffer is then read when it is taken.
class ReadAhead {
  public:
    ReadAhead(std::FILE *file, long long size) : file_(file), chunk_(read_size_for(size))
    {
        if (chunk_ < read_size)
            return;
        ahead_ = rod_threads_run(thread_, [this] { run(); });
    }
    ~ReadAhead()
    {
        if (!ahead_)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        rod_threads_wait(thread_);
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    /// The bytes a buffer of the file holds.
    std::size_t chunk() const { return chunk_; }

    /// The next bytes of the file in buffer (which the reader takes back
    /// to fill); their count, 0 at the end or after a read error.
    std::size_t take(std::vector<char> &buffer)
    {
        if (!ahead_) {
            buffer.resize(chunk_);
            return std::fread(buffer.data(), 1, buffer.size(), file_);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
        buffer.swap(filled_);
        ready_ = false;
        const std::size_t count = count_;
        changed_.notify_all();
        return count;
    }

  private:
    void run()
    {
        std::vector<char> spare(read_size);
        for (;;) {
            const std::size_t count = std::fread(spare.data(), 1, spare.size(), file_);
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !ready_ || stopping_; });
            if (stopping_)
                return;
            filled_.swap(spare);
            spare.resize(read_size);
            count_ = count;
            ready_ = true;
            changed_.notify_all();
            if (count == 0)
                return;
        }
    }

    std::FILE *file_;
    std::size_t chunk_;        ///< bytes read at a time
    std::vector<char> filled_; ///< bytes read ahead, when ready_
    std::size_t count_ = 0;
    bool ready_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ahead_ = false; ///< a kept thread reads ahead
    RodThreadGroup thread_;
};

/// Reads a file line by line, each line whole whatever its length.
class LineSource {
  public:
    /// Reads file, of size bytes (or unknown_size).
    LineSource(std::FILE *file, long long size) : ahead_(file, size), buffer_(ahead_.chunk()) {}

    /// The next line, its line ends removed and cut at its first NUL byte;
    /// false at the end of the file (a read error ends it too).  The text
    /// stays valid until the next call.
    bool next(RodLine &line)
    {
        carry_.clear();
        for (;;) {
            if (pos_ < end_) {
                char *start = buffer_.data() + pos_;
                char *feed = static_cast<char *>(std::memchr(start, '\n', end_ - pos_));
                if (feed) {
                    pos_ = static_cast<std::size_t>(feed - buffer_.data()) + 1;
                    if (carry_.empty())
                        return finish(start, static_cast<std::size_t>(feed - start), nul_read_,
                                      line);
                    carry_.append(start, static_cast<std::size_t>(feed - start));
                    return finish(&carry_[0], carry_.size(), true, line);
                }
                carry_.append(start, end_ - pos_);
                pos_ = end_;
            }
            const std::size_t read = at_end_ ? 0 : ahead_.take(buffer_);
            if (read == 0) {
                at_end_ = true;
                return !carry_.empty() && finish(&carry_[0], carry_.size(), true, line);
            }
            pos_ = 0;
            end_ = read;
            // Results files hold no NUL byte but by accident: one look per
            // read spares a look per line.
            nul_read_ = std::memchr(buffer_.data(), '\0', read) != nullptr;
        }
    }

  private:
    /// Makes line of the length bytes at text; may_hold_nul: the bytes may
    /// hold a NUL byte, where the line is cut.
    static bool finish(char *text, std::size_t length, bool may_hold_nul, RodLine &line)
    {
        if (may_hold_nul)
            if (const void *nul = std::memchr(text, '\0', length))
                length = static_cast<std::size_t>(static_cast<const char *>(nul) - text);
        while (length && (text[length - 1] == '\r' || text[length - 1] == '\n'))
            --length;
        text[length] = '\0';
        line.text = text;
        line.length = length;
        return true;
    }

    ReadAhead ahead_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    bool nul_read_ = false; ///< the bytes of the last read hold a NUL byte
    std::string carry_;     ///< a line that spans reads
};

/// Closes the file when reading ends, whichever way.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

/// Opens path for reading, its size in *size (unknown_size when it is not
/// a regular file); null for what cannot be opened or is a directory.
std::unique_ptr<std::FILE, FileCloser> open_results_file(const char *path, long long *size)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    struct stat status;
    if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)))
        file.reset();
    *size = file && S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size) : unknown_size;
    return file;
}

const char magic[] = "KORVA Valdora ROD:";
constexpr std::size_t magic_length = sizeof magic - 1;

/// What the header line says of the file.
enum class Header { version_1_1, other_minor, bad_major, not_recognized, starts_with_mo };

/// Reads "%d.%d.%d" after the magic text of a header line.
Header check_header(const RodLine &line)
{
    if (line.length >= magic_length && std::memcmp(line.text, magic, magic_length) == 0) {
        long long number[3];
        const char *p = line.text + magic_length;
        for (int i = 0; i < 3; ++i) {
            if (i > 0 && *p++ != '.')
                return Header::not_recognized;
            p = rod_scan_long(p, &number[i]);
            if (!p)
                return Header::not_recognized;
        }
        if (number[0] != 1)
            return Header::bad_major;
        return number[1] != 1 ? Header::other_minor : Header::version_1_1;
    }
    if (line.text[0] == 'M' && line.text[1] == 'O')
        return Header::starts_with_mo;
    return Header::not_recognized;
}

/// The line counter as the diagnostics show it.
int shown_line(long long counter)
{
    return counter > INT_MAX ? INT_MAX : static_cast<int>(counter);
}

} // namespace

void rod_error(int code, const char *file_name, int line, const char *token)
{
    const Diagnostic &diagnostic =
        code >= 0 && code < static_cast<int>(sizeof diagnostics / sizeof diagnostics[0])
            ? diagnostics[code]
            : unknown_diagnostic;
    const QString message = QCoreApplication::translate("Error message for the qlmrod api",
                                                        diagnostic.source, diagnostic.comment);
    const QString module = QStringLiteral("qlmrod");
    const QString file = QString::fromLocal8Bit(file_name);
    const QString number = QString::number(line);
    const QString shown = QString::fromLatin1(token);
    QString text;
    switch (diagnostic.values) {
    case 1: text = message.arg(module); break;
    case 2: text = message.arg(module, file); break;
    case 3: text = message.arg(module, file, number); break;
    default: text = message.arg(module, file, number, shown); break;
    }
    text = QLatin1String(diagnostic.prefix) + text + QLatin1Char('\n');
    if (code == ROD_ERROR_NOT_RECOGNIZED)
        text += QLatin1Char('\n');
    print_text(text, stderr);
}

char *rod_rest_of_line(const char *line, int keep_blanks)
{
    if (!line)
        return nullptr;
    const std::string_view payload = rod_rest_view(line, std::strlen(line), keep_blanks != 0);
    if (payload.empty())
        return nullptr;
    char *copy = static_cast<char *>(mem_alloc(payload.size() + 1));
    std::memcpy(copy, payload.data(), payload.size());
    return copy;
}

std::size_t rod_shared_slots(long long size)
{
    std::size_t count = ROD_SHARED_TEXTS;
    if (size >= 0)
        while (count > 1 && static_cast<long long>(count / 2) * ROD_SHARED_FILE_BYTES >= size)
            count /= 2;
    return count;
}

namespace {

/// Reads the lines of source into a tree, header line first: into root
/// when given (left to the caller when the file is no results file), else
/// a new one; the tree is closed on up to threads threads.
template <class Source>
RodNode *read_lines(const char *path, Source &source, long long size, RodFile *root,
                    unsigned threads)
{
    RodLine line;
    if (!source.next(line)) {
        rod_error_hook(ROD_ERROR_NOT_RECOGNIZED, path, 0, nullptr);
        return nullptr;
    }
    const Header header = check_header(line);
    switch (header) {
    case Header::not_recognized:
        rod_error_hook(ROD_ERROR_NOT_RECOGNIZED, path, 1, nullptr);
        return nullptr;
    case Header::bad_major: rod_error_hook(ROD_ERROR_BAD_MAJOR, path, 1, nullptr); return nullptr;
    case Header::other_minor:
    case Header::starts_with_mo: rod_error_hook(ROD_ERROR_OTHER_MINOR, path, 1, nullptr); break;
    case Header::version_1_1: break;
    }

    const auto reader = std::make_unique<RodReader>();
    reader->shared.assign(rod_shared_slots(size), RodSharedText{});
    reader->root = root ? root : rod_new_file(path);
    reader->pending_notes =
        new (rod_arena_alloc(reader->root->arena, sizeof(RodList), alignof(RodList))) RodList();
    long long counter = 0;
    // A file without a header line is read from its start: its MO line is line 1.
    bool have_line = header == Header::starts_with_mo || source.next(line);
    for (; have_line; have_line = source.next(line)) {
        ++counter;
        if (line.length == 0)
            continue;
        if (!rod_handle_record(*reader, line)) {
            const char token[3] = {line.text[0], line.length > 1 ? line.text[1] : '\0', '\0'};
            rod_error_hook(ROD_ERROR_INVALID_TOKEN, path, shown_line(counter), token);
        }
    }
    rod_finish_reading(*reader, threads);
    return reader->root;
}

/// The threads that frame a large file ahead, at most: more would outrun
/// the one that handles its records.
constexpr unsigned framing_threads_most = 4;

/// The threads that frame a large file ahead, at least: one alone takes
/// longer over the framing than the reader over the records, and gains
/// nothing on the plain reader.
constexpr unsigned framing_threads_least = 2;

/// rod_read_file_chunked, but for running out of heap.
RodNode *read_tree(const char *path, unsigned threads, std::size_t chunk_bytes)
{
    long long size = unknown_size;
    const auto file = open_results_file(path, &size);
    if (!file) {
        rod_error_hook(ROD_ERROR_CANNOT_OPEN, path, 0, nullptr);
        return nullptr;
    }
    RodFile *root = nullptr;
    RodNode *tree = nullptr;
    bool chunked = false;
    if (threads > framing_threads_least && size >= rod_chunked_file_bytes(chunk_bytes)) {
        root = rod_new_file(path);
        const unsigned framing =
            threads - 1 < framing_threads_most ? threads - 1 : framing_threads_most;
        // The framing threads stop before the tree can be released.
        if (const auto chunks =
                RodChunkLines::start(fileno(file.get()), size, root, framing, chunk_bytes)) {
            chunked = true;
            tree = read_lines(path, *chunks, size, root, framing + 1);
        }
    }
    if (!chunked) {
        LineSource source(file.get(), size);
        tree = read_lines(path, source, size, root, 1);
    }
    if (!tree)
        rod_free(root);
    return tree;
}

} // namespace

RodNode *rod_read_file(const char *path) { return rod_read_file_threads(path, 1); }

RodNode *rod_read_file_threads(const char *path, unsigned threads)
{
    return rod_read_file_chunked(path, threads, ROD_CHUNK_BYTES);
}

RodNode *rod_read_file_chunked(const char *path, unsigned threads, std::size_t chunk_bytes)
{
    if (!path)
        path = "";
    try {
        return read_tree(path, threads, chunk_bytes);
    } catch (const std::bad_alloc &) {
        // The reader's tables and a long line live on the heap; running out
        // ends the run as running out in mem_alloc does.  The handler runs
        // once they are released.
        mem_exhausted();
    }
}

/* ---- General helpers of the reader ---------------------------------------- */

namespace {

std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>()(name); }

bool same_name(const RodService *service, std::string_view name)
{
    const char *known = rod_ref_text(service->name);
    return std::strncmp(known, name.data(), name.size()) == 0 && known[name.size()] == '\0';
}

} // namespace

RodService *rod_find_service(const RodServiceIndex &index, std::string_view name)
{
    if (index.entries.empty())
        return nullptr;
    const std::size_t hash = name_hash(name);
    const std::size_t mask = index.entries.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const RodServiceIndex::Entry &entry = index.entries[at];
        if (!entry.service)
            return nullptr;
        if (entry.hash == hash && same_name(entry.service, name))
            return entry.service;
    }
}

void rod_index_service(RodServiceIndex &index, RodService *service)
{
    const std::string_view name(rod_ref_text(service->name));
    if (rod_find_service(index, name))
        return;
    if (2 * (index.count + 1) > index.entries.size()) {
        std::vector<RodServiceIndex::Entry> old(index.entries.empty() ? 64
                                                                      : 2 * index.entries.size(),
                                                RodServiceIndex::Entry{0, nullptr});
        old.swap(index.entries);
        index.count = 0;
        for (const RodServiceIndex::Entry &entry : old)
            if (entry.service)
                rod_index_service(index, entry.service);
    }
    const std::size_t mask = index.entries.size() - 1;
    std::size_t at = name_hash(name) & mask;
    while (index.entries[at].service)
        at = (at + 1) & mask;
    index.entries[at] = {name_hash(name), service};
    ++index.count;
}

std::string_view rod_rest_view(const char *line, std::size_t length, bool keep_blanks)
{
    // The blank after a two-letter code, nearly always the third byte.
    const char *blank = length > 2 && line[2] == ' ' && line[0] != ' ' && line[1] != ' '
                            ? line + 2
                            : static_cast<const char *>(std::memchr(line, ' ', length));
    std::size_t at = blank ? static_cast<std::size_t>(blank - line) + 1 : length;
    if (!keep_blanks)
        while (at < length && line[at] == ' ')
            ++at;
    return at < length ? std::string_view(line + at, length - at) : std::string_view();
}
