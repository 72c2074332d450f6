#include "tpm/tpm.h"

#include "outfile/outfile.h"
#include "tpm/lock.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

/// Bytes of one index entry: key, offset of the key's latest record.
constexpr std::size_t entry_size = 8;
/// Sub-values a measure may have at most.
constexpr int max_sub_values = 9999;

/// One recording: the three file names and the record to store.
struct Recording {
    std::string data_file;
    std::string index_file;
    std::string lock_file;
    std::uint32_t key = 0;
    std::uint32_t time = 0;
    std::vector<std::int32_t> pairs; ///< value i, total i, ... as stored

    std::size_t record_size() const { return 8 + 4 * pairs.size(); }
};

/// Displays message source translated in the "Error" context.
void report(const char *source, const char *comment = nullptr)
{
    tpm_error_display(QCoreApplication::translate("Error", source, comment));
}

void put_u32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

std::uint32_t get_u32(const unsigned char *in)
{
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

/// The open(2) flags of a stdio mode.
int open_flags(const char *mode)
{
    struct Flags {
        const char *mode;
        int flags;
    };
    static const Flags table[] = {
        {"rb", O_RDONLY},
        {"r+b", O_RDWR},
        {"ab", O_WRONLY | O_APPEND | O_CREAT},
        {"wb", O_WRONLY | O_CREAT | O_TRUNC},
        {"wxb", O_WRONLY | O_CREAT | O_EXCL},
    };
    for (const Flags &entry : table)
        if (std::string(entry.mode) == mode)
            return entry.flags;
    return O_RDONLY;
}

/// A database file opened as a stdio stream with mode, never through a
/// link and only when it is a regular file.
FILE *open_database_file(const std::string &name, const char *mode)
{
    const int fd = outfile_open_regular(name.c_str(), open_flags(mode));
    if (fd < 0)
        return nullptr;
    // fdopen knows no 'x': the exclusive creation is done already.
    FILE *file = fdopen(fd, std::string(mode) == "wxb" ? "wb" : mode);
    if (!file)
        close(fd);
    return file;
}

/// A stdio stream that is closed on every way out; close() reports whether
/// the final flush and close worked.
class Stream {
  public:
    Stream(const std::string &name, const char *mode) : file_(open_database_file(name, mode)) {}
    ~Stream()
    {
        if (file_)
            std::fclose(file_);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    explicit operator bool() const { return file_ != nullptr; }
    FILE *get() const { return file_; }
    bool write(const std::string &bytes)
    {
        return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    }
    bool seek(long offset, int whence) { return std::fseek(file_, offset, whence) == 0; }
    /// Reads exactly size bytes; false on a short read or an error.
    bool read(unsigned char *out, std::size_t size)
    {
        return std::fread(out, 1, size, file_) == size;
    }
    bool close()
    {
        FILE *file = file_;
        file_ = nullptr;
        return std::fclose(file) == 0;
    }

  private:
    FILE *file_;
};

/// The user part of the database name; false when the system knows no name.
bool current_user(std::string *user)
{
    if (const char *name = std::getenv("KORVA_TPM_USER")) {
        *user = name;
    } else {
        const struct passwd *entry = getpwuid(geteuid());
        if (!entry || !entry->pw_name)
            return false;
        *user = entry->pw_name;
    }
    // The user is part of a file name: it never leads out of the directory.
    for (char &c : *user)
        if (c == '/')
            c = '_';
    return true;
}

/// -1 when path does not exist, else its size in bytes.
long long file_size(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? -1 : 0;
    return static_cast<long long>(st.st_size);
}

/// True when something other than a regular file stands at path (a link,
/// a FIFO planted in a shared directory).
bool planted(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

/// The stored form of a record: time, key, then the pairs.
std::string record_bytes(const Recording &rec)
{
    std::string bytes;
    put_u32(bytes, rec.time);
    put_u32(bytes, rec.key);
    for (std::int32_t value : rec.pairs)
        put_u32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

std::string entry_bytes(std::uint32_t key, std::uint32_t offset)
{
    std::string bytes;
    put_u32(bytes, key);
    put_u32(bytes, offset);
    return bytes;
}

/// Looks for key's entry in index, from its start; only whole entries
/// count.  *entry_at receives the entry's position, or where a new entry
/// goes (right after the last whole one, so that a torn entry at the end is
/// written over), and *offset the entry's offset.  1 found, 0 not found,
/// -1 after saying that the index cannot be read.
int find_entry(Stream &index, std::uint32_t key, long *entry_at, std::uint32_t *offset)
{
    unsigned char entry[entry_size];
    *entry_at = 0;
    while (std::fread(entry, 1, entry_size, index.get()) == entry_size) {
        if (get_u32(entry) == key) {
            *offset = get_u32(entry + 4);
            return 1;
        }
        *entry_at += static_cast<long>(entry_size);
    }
    if (std::ferror(index.get())) {
        report("Unable to read index file");
        return -1;
    }
    return 0;
}

/// Writes key's entry (key, offset) at entry_at and closes the index;
/// false after saying what failed.
bool put_entry(Stream &index, long entry_at, std::uint32_t key, std::uint32_t offset)
{
    if (!index.seek(entry_at, SEEK_SET)) {
        report("Reposition in DataBase file fail");
        return false;
    }
    if (!index.write(entry_bytes(key, offset))) {
        report("Unable to update Index File");
        return false;
    }
    if (!index.close()) {
        report("Unable to close Index file");
        return false;
    }
    return true;
}

/// Sets the totals of rec from the data file: the last record's totals, less
/// the key's previous values when previous is given.
bool compute_totals(Recording &rec, const std::uint32_t *previous)
{
    const std::size_t size = rec.record_size();
    std::vector<unsigned char> before(size), last(size);
    Stream data(rec.data_file, "rb");
    if (!data) {
        report("Unable to open DataBase file");
        return false;
    }
    if (previous) {
        if (!data.seek(static_cast<long>(*previous), SEEK_SET)) {
            report("Reposition in DataBase file fail");
            return false;
        }
        if (!data.read(before.data(), size)) {
            report("Unable to read DataBase file");
            return false;
        }
    }
    if (!data.seek(-static_cast<long>(size), SEEK_END)) {
        report("Reposition in DataBase file fail");
        return false;
    }
    if (!data.read(last.data(), size)) {
        report("Unable to read DataBase file");
        return false;
    }
    if (!data.close()) {
        report("Unable to close DataBase");
        return false;
    }
    // Unsigned arithmetic: totals wrap around like the stored 32-bit values.
    for (std::size_t i = 0; i < rec.pairs.size(); i += 2) {
        const std::size_t at = 8 + 4 * i;
        std::uint32_t total = static_cast<std::uint32_t>(rec.pairs[i]) + get_u32(&last[at + 4]);
        if (previous)
            total -= get_u32(&before[at]);
        rec.pairs[i + 1] = static_cast<std::int32_t>(total);
    }
    return true;
}

/// Records into an existing database: finds the key's index entry, appends
/// the record with its totals and points the entry at it.
bool update_database(Recording &rec)
{
    Stream index(rec.index_file, "r+b");
    if (!index) {
        report("Unable to open index file");
        return false;
    }
    long entry_at = 0;
    std::uint32_t previous = 0;
    const int found = find_entry(index, rec.key, &entry_at, &previous);
    if (found < 0)
        return false;
    if (!compute_totals(rec, found ? &previous : nullptr))
        return false;

    Stream data(rec.data_file, "ab");
    if (!data) {
        report("Unable to open DataBase file");
        return false;
    }
    const long offset = data.seek(0, SEEK_END) ? std::ftell(data.get()) : -1;
    if (offset < 0) {
        report("Reposition in DataBase file fail");
        return false;
    }
    if (!data.write(record_bytes(rec))) {
        report("Unable to update DataBase file");
        return false;
    }
    if (!data.close()) {
        report("Unable close DataBase file");
        return false;
    }

    return put_entry(index, entry_at, rec.key, static_cast<std::uint32_t>(offset));
}

/// Starts a database: an index with the key at offset 0 and a data file
/// holding the one record, whose totals are its values.
bool create_database(const Recording &rec)
{
    Stream index(rec.index_file, "ab");
    if (!index) {
        report("Unable to create TPM file");
        return false;
    }
    std::string key;
    put_u32(key, rec.key);
    if (!index.write(key)) {
        report("Unable to write in Index file");
        return false;
    }
    std::string offset;
    put_u32(offset, 0);
    if (!index.write(offset)) {
        report("Unable to write fail in Index file");
        return false;
    }
    // The data file holds no whole record here (else the index would have
    // been rebuilt from it): start it afresh so that offset 0 is true.
    Stream data(rec.data_file, "wb");
    if (!data) {
        report("Unable to create DataBase file");
        return false;
    }
    const std::string bytes = record_bytes(rec);
    if (!data.write(bytes.substr(0, 8))) {
        report("Unable to write in DataBase file");
        return false;
    }
    if (!data.write(bytes.substr(8))) {
        report("Unable write in DataBase file");
        return false;
    }
    if (!index.close()) {
        report("Unable to close Index file");
        return false;
    }
    if (!data.close()) {
        report("Unable close DataBase file");
        return false;
    }
    return true;
}

/// Writes a fresh index for a data file that has lost its own: one entry
/// per key, in order of first appearance, pointing at the key's latest
/// record.  The index appears under its name only once it is complete.
bool rebuild_index(const Recording &rec)
{
    const std::size_t size = rec.record_size();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    std::unordered_map<std::uint32_t, std::size_t> slot_of_key;
    {
        Stream data(rec.data_file, "rb");
        if (!data) {
            report("Unable to open DataBase file");
            return false;
        }
        std::vector<unsigned char> record(size);
        std::uint32_t offset = 0;
        while (std::fread(record.data(), 1, size, data.get()) == size) {
            const std::uint32_t key = get_u32(&record[4]);
            const auto known = slot_of_key.find(key);
            if (known == slot_of_key.end()) {
                slot_of_key.emplace(key, entries.size());
                entries.emplace_back(key, offset);
            } else {
                entries[known->second].second = offset;
            }
            offset += static_cast<std::uint32_t>(size);
        }
        if (std::ferror(data.get())) {
            report("Unable to read DataBase file");
            return false;
        }
        if (!data.close()) {
            report("Unable to close DataBase");
            return false;
        }
    }
    std::string bytes;
    for (const auto &[key, offset] : entries)
        bytes += entry_bytes(key, offset);
    const std::string fresh = rec.index_file + ".new";
    // Under the lock a file of that name is the leftover of a killed run,
    // or something planted: it goes, and is never written through.
    std::remove(fresh.c_str());
    {
        Stream index(fresh, "wxb");
        if (!index) {
            report("Unable to create TPM file");
            return false;
        }
        if (!index.write(bytes)) {
            report("Unable to update Index File");
            std::remove(fresh.c_str());
            return false;
        }
        if (!index.close()) {
            report("Unable to close Index file");
            std::remove(fresh.c_str());
            return false;
        }
    }
    if (std::rename(fresh.c_str(), rec.index_file.c_str()) != 0) {
        report("Unable to update Index File");
        std::remove(fresh.c_str());
        return false;
    }
    return true;
}

/// Cuts a torn record (a run killed while appending) off the end of the
/// data file, saying so; false when the data file cannot be cut.
bool cut_torn_record(const Recording &rec)
{
    const long long size = file_size(rec.data_file);
    const long long torn = size > 0 ? size % static_cast<long long>(rec.record_size()) : 0;
    if (torn == 0)
        return true;
    const int fd = outfile_open_regular(rec.data_file.c_str(), O_WRONLY);
    const bool cut = fd >= 0 && ftruncate(fd, size - torn) == 0;
    if (fd >= 0)
        close(fd);
    if (!cut) {
        report("Unable to update DataBase file");
        return false;
    }
    report("A torn record was dropped from the end of the DataBase file");
    return true;
}

/// Brings the index up to date with the data file: a torn entry at its end
/// is cut off, and when the last record is not the one the index names for
/// its key (a run killed between the append and the index write), the
/// key's entry is pointed at it, or added.  Nothing is lost, nothing said.
bool repair_index(const Recording &rec)
{
    const long long size = file_size(rec.index_file);
    if (size % static_cast<long long>(entry_size) != 0) {
        const int fd = outfile_open_regular(rec.index_file.c_str(), O_WRONLY);
        const bool cut = fd >= 0 && ftruncate(fd, size - size % entry_size) == 0;
        if (fd >= 0)
            close(fd);
        if (!cut) {
            report("Unable to update Index File");
            return false;
        }
    }
    const std::size_t record_size = rec.record_size();
    const long long data_size = file_size(rec.data_file);
    if (data_size < static_cast<long long>(record_size))
        return true;
    const std::uint32_t last_offset = static_cast<std::uint32_t>(data_size - record_size);
    unsigned char head[8];
    {
        Stream data(rec.data_file, "rb");
        if (!data || !data.seek(static_cast<long>(last_offset), SEEK_SET) ||
            !data.read(head, sizeof head)) {
            report("Unable to read DataBase file");
            return false;
        }
    }
    const std::uint32_t last_key = get_u32(head + 4);
    Stream index(rec.index_file, "r+b");
    if (!index) {
        report("Unable to open index file");
        return false;
    }
    long entry_at = 0;
    std::uint32_t named = 0;
    const int found = find_entry(index, last_key, &entry_at, &named);
    if (found < 0)
        return false;
    if (found && named == last_offset)
        return true;
    return put_entry(index, entry_at, last_key, last_offset);
}

/// True when the index file at path can be opened for reading and writing.
bool index_opens_for_update(const std::string &path)
{
    const Stream index(path, "r+b");
    return static_cast<bool>(index);
}

/// Stores rec into the database while the lock is held.
bool store(Recording &rec)
{
    if (planted(rec.index_file) || planted(rec.data_file)) {
        report("Unable to create TPM file");
        return false;
    }
    if (file_size(rec.index_file) >= 0) {
        if (index_opens_for_update(rec.index_file))
            return cut_torn_record(rec) && repair_index(rec) && update_database(rec);
        // An index that is there but cannot be updated cannot be created
        // either: appending a first entry to it, or starting the data file
        // afresh beside it, would mix two databases.
        report("Unable to create TPM file");
        return false;
    }
    // No index: a data file with records keeps its totals through an index
    // rebuilt from it; otherwise the database starts here.
    if (file_size(rec.data_file) >= static_cast<long long>(rec.record_size()))
        return cut_torn_record(rec) && rebuild_index(rec) && update_database(rec);
    return create_database(rec);
}

} // namespace

int tpm_record(const char *measure, std::uint32_t key, std::uint32_t time, int count,
               const std::int32_t *values)
{
    const char *root = std::getenv("KORVA_TPM_ROOT");
    if (!root) {
        report("KORVA_TPM_ROOT is not set!", "KORVA_TPM_ROOT is an environment variable name");
        return 1;
    }
    struct stat st;
    if (!*root || stat(root, &st) != 0) {
        tpm_error_display(QCoreApplication::translate("Error",
                                                      "KORVA_TPM_ROOT directory does not exist: %1",
                                                      "%1 is a directory name")
                              .arg(QString::fromLocal8Bit(root)));
        return 1;
    }
    if (time == 0)
        time = static_cast<std::uint32_t>(std::time(nullptr));
    std::string user;
    if (!current_user(&user)) {
        report("Unable to get User name\n");
        return 1;
    }
    if (count < 0 || count > max_sub_values) {
        report("Too many measure sub values");
        return 1;
    }

    // The database is appended to in the order of the command line.
    outfile_take_turn();
    Recording rec;
    try {
        const std::string base =
            std::string(root) + '/' + measure + '.' + user + '.' + std::to_string(count);
        rec.data_file = base + ".tpm";
        rec.index_file = base + ".idx";
        rec.lock_file = base + ".lck";
        rec.key = key;
        rec.time = time;
        rec.pairs.reserve(2 * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            rec.pairs.push_back(values[i]);
            rec.pairs.push_back(values[i]);
        }
    } catch (const std::bad_alloc &) {
        report("Unable to allocate memory");
        return 1;
    }

    const int lock = tpm_lock_take(rec.lock_file);
    if (lock < 0)
        return 1;
    bool stored = false;
    try {
        stored = store(rec);
    } catch (const std::bad_alloc &) {
        report("Unable to allocate memory");
    }
    const bool released = tpm_lock_release(rec.lock_file, lock);
    return stored && released ? 0 : 1;
}
