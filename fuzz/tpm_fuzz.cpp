// Fuzz target: the Test Process Monitor database.  The input is a small
// header, then the bytes the index file starts with, then those of the data
// file; one recording goes into that database.  Whatever the files held,
// the recording must not crash or hang, must release its lock, and must
// leave a database that keeps the format's own rules: whole records and
// whole index entries, one entry per key, each pointing at a record of the
// data file that carries its key, the recorded key's entry at the record
// just appended, which holds the recorded values.
//
// Input layout:
//   byte 0      flags: bit 0 no index file, bit 1 no data file
//   bytes 1-2   length of the index file's bytes (little-endian)
//   bytes 3-6   key to record (little-endian)
//   bytes 7-8   passed and failed counts to record
//   then the index file's bytes, then the data file's bytes

#include "fuzz_support.h"

#include "tpm/tpm.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = 9;
constexpr unsigned kNoIndexFile = 1;
constexpr unsigned kNoDataFile = 2;
/// Sub-values of the recorded measure: passed and failed.
constexpr int kSubValues = 2;
constexpr std::size_t kRecordSize = 8 + 8 * kSubValues;
constexpr std::size_t kEntrySize = 8;

std::uint32_t u32_at(const std::string &bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

/// Aborts unless index and data keep the database's rules and the record
/// of key holds passed and failed as the data file's last record.
void require_database(const std::string &index, const std::string &data, std::uint32_t key,
                      std::int32_t passed, std::int32_t failed)
{
    if (data.size() % kRecordSize != 0)
        fuzz_fail("data file not whole records", std::to_string(data.size()) + " bytes");
    if (index.size() % kEntrySize != 0)
        fuzz_fail("index file not whole entries", std::to_string(index.size()) + " bytes");
    std::set<std::uint32_t> keys;
    std::size_t key_offset = data.size();
    for (std::size_t at = 0; at < index.size(); at += kEntrySize) {
        const std::uint32_t entry_key = u32_at(index, at);
        const std::size_t offset = u32_at(index, at + 4);
        if (!keys.insert(entry_key).second)
            fuzz_fail("index entries share a key", std::to_string(entry_key));
        if (offset % kRecordSize != 0 || offset + kRecordSize > data.size())
            fuzz_fail("index offset not a record of the data file", std::to_string(offset));
        if (u32_at(data, offset + 4) != entry_key)
            fuzz_fail("index entry points at another key's record", std::to_string(offset));
        if (entry_key == key)
            key_offset = offset;
    }
    if (data.size() < kRecordSize || key_offset != data.size() - kRecordSize)
        fuzz_fail("recorded key does not point at the last record", std::to_string(key_offset));
    if (static_cast<std::int32_t>(u32_at(data, key_offset + 8)) != passed ||
        static_cast<std::int32_t>(u32_at(data, key_offset + 16)) != failed)
        fuzz_fail("recorded values not stored", std::to_string(key_offset));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < kHeaderSize)
        return 0;
    fuzz_clear_dir();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const unsigned flags = data[0];
    const std::size_t index_length = std::min<std::size_t>(data[1] | data[2] << 8, size - kHeaderSize);
    const std::uint32_t key = u32_at(bytes, 3);
    const std::int32_t values[kSubValues] = {data[7], data[8]};

    const std::string base = fuzz_dir() + "/UnitTesting.fuzz.2";
    if (!(flags & kNoIndexFile))
        fuzz_write_file(base + ".idx", data + kHeaderSize, index_length);
    if (!(flags & kNoDataFile))
        fuzz_write_file(base + ".tpm", data + kHeaderSize + index_length,
                        size - kHeaderSize - index_length);

    setenv("KORVA_TPM_ROOT", fuzz_dir().c_str(), 1);
    setenv("KORVA_TPM_USER", "fuzz", 1);
    const int result = tpm_record("UnitTesting", key, 1, kSubValues, values);

    std::string lock;
    if (fuzz_read_file(base + ".lck", &lock))
        fuzz_fail("lock file left behind", base + ".lck");
    if (result != 0)
        fuzz_fail("recording refused", std::to_string(result));
    std::string index_after, data_after;
    if (!fuzz_read_file(base + ".idx", &index_after) || !fuzz_read_file(base + ".tpm", &data_after))
        fuzz_fail("database files missing after a recording", base);
    require_database(index_after, data_after, key, values[0], values[1]);
    return 0;
}
