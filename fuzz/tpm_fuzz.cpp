// Fuzz target: the Test Process Monitor database.  The input is a small
// header, then the bytes the index file starts with, then those of the data
// file; one recording goes into that database.  Whatever the files held,
// the recording must not crash or hang and must release its lock.  A torn
// record or index entry at the end (a run killed while writing) may be cut
// off first; beyond that, records are only ever appended (a data file
// without a whole record and without an index starts afresh), a refused
// recording leaves the data file alone, and a stored one leaves the
// recorded key's index entry at the record it appended.  A database whose
// whole records and entries keep the format's rules (one entry per key,
// each at a record of its key) must take the recording and keep the rules,
// with totals carried on from the last record and the key's latest one.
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
#include <utility>
#include <vector>

namespace {

constexpr std::size_t header_size = 9;
constexpr unsigned no_index_file = 1;
constexpr unsigned no_data_file = 2;
/// Sub-values of the recorded measure: passed and failed.
constexpr int sub_values = 2;
constexpr std::size_t record_size = 8 + 8 * sub_values;
constexpr std::size_t entry_size = 8;
/// The recording's time, so that the appended record is known in full.
constexpr std::uint32_t record_time = 1;

std::uint32_t u32_at(const std::string &bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

/// The whole index entries of index: key and offset.
std::vector<std::pair<std::uint32_t, std::size_t>> entries_of(const std::string &index)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> entries;
    for (std::size_t at = 0; at + entry_size <= index.size(); at += entry_size)
        entries.emplace_back(u32_at(index, at), u32_at(index, at + 4));
    return entries;
}

/// The offset of key's entry in index, or -1.
long long entry_offset(const std::string &index, std::uint32_t key)
{
    for (const auto &[entry_key, offset] : entries_of(index))
        if (entry_key == key)
            return static_cast<long long>(offset);
    return -1;
}

/// Empty when index and data keep the database's rules, else the first
/// rule they break.
std::string database_problem(const std::string &index, const std::string &data)
{
    if (data.size() % record_size != 0)
        return "data file not whole records";
    if (index.size() % entry_size != 0)
        return "index file not whole entries";
    std::set<std::uint32_t> keys;
    for (const auto &[key, offset] : entries_of(index)) {
        if (!keys.insert(key).second)
            return "index entries share a key";
        if (offset % record_size != 0 || offset + record_size > data.size())
            return "index offset not a record of the data file";
        if (u32_at(data, offset + 4) != key)
            return "index entry points at another key's record";
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < header_size)
        return 0;
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const unsigned flags = data[0];
    const std::size_t index_length =
        std::min<std::size_t>(data[1] | data[2] << 8, size - header_size);
    const std::uint32_t key = u32_at(bytes, 3);
    const std::int32_t values[sub_values] = {data[7], data[8]};

    const std::string base = fuzz_dir() + "/UnitTesting.fuzz.2";
    if (!(flags & no_index_file))
        fuzz_write_file(base + ".idx", data + header_size, index_length);
    if (!(flags & no_data_file))
        fuzz_write_file(base + ".tpm", data + header_size + index_length,
                        size - header_size - index_length);

    std::string index_before, data_before;
    const bool had_index = fuzz_read_file(base + ".idx", &index_before);
    const bool had_data = fuzz_read_file(base + ".tpm", &data_before);
    const std::string whole_data =
        data_before.substr(0, data_before.size() - data_before.size() % record_size);
    const std::string whole_index =
        index_before.substr(0, index_before.size() - index_before.size() % entry_size);
    const bool sound = had_index && had_data && whole_data.size() >= record_size &&
                       database_problem(whole_index, whole_data).empty();

    setenv("KORVA_TPM_ROOT", fuzz_dir().c_str(), 1);
    setenv("KORVA_TPM_USER", "fuzz", 1);
    const int result = tpm_record("UnitTesting", key, record_time, sub_values, values);

    std::string lock, index_after, data_after;
    if (fuzz_read_file(base + ".lck", &lock))
        fuzz_fail("lock file left behind", base + ".lck");
    fuzz_read_file(base + ".idx", &index_after);
    fuzz_read_file(base + ".tpm", &data_after);
    if (result != 0) {
        if (sound)
            fuzz_fail("sound database refused a recording", std::to_string(result));
        if (data_after != data_before && data_after != whole_data)
            fuzz_fail("refused recording changed the data file", base + ".tpm");
        return 0;
    }

    // Appended, or started afresh when there was no whole record to go on from.
    const bool fresh = data_before.size() < record_size && !had_index;
    const std::size_t offset = fresh ? 0 : whole_data.size();
    if (data_after.size() != offset + record_size ||
        data_after.compare(0, offset, whole_data, 0, offset) != 0)
        fuzz_fail("data file not appended to", std::to_string(data_after.size()) + " bytes");
    const std::string record = data_after.substr(offset);
    if (u32_at(record, 0) != record_time || u32_at(record, 4) != key ||
        static_cast<std::int32_t>(u32_at(record, 8)) != values[0] ||
        static_cast<std::int32_t>(u32_at(record, 16)) != values[1])
        fuzz_fail("appended record does not hold the recording", std::to_string(offset));
    if (entry_offset(index_after, key) != static_cast<long long>(offset))
        fuzz_fail("recorded key's entry not at the appended record", std::to_string(offset));

    if (sound) {
        const std::string problem = database_problem(index_after, data_after);
        if (!problem.empty())
            fuzz_fail(problem, "after recording into a sound database");
        // Totals: the last record's, less the key's latest values; the last
        // record is its own key's latest, whatever the index said.
        const std::size_t last_at = whole_data.size() - record_size;
        const std::string last = whole_data.substr(last_at);
        const long long previous_at = u32_at(last, 4) == key ? static_cast<long long>(last_at)
                                                             : entry_offset(whole_index, key);
        for (int i = 0; i < sub_values; ++i) {
            std::uint32_t total = static_cast<std::uint32_t>(values[i]) + u32_at(last, 12 + 8 * i);
            if (previous_at >= 0)
                total -= u32_at(whole_data, static_cast<std::size_t>(previous_at) + 8 + 8 * i);
            if (u32_at(record, 12 + 8 * i) != total)
                fuzz_fail("total not carried on from the last record", std::to_string(i));
        }
    }
    return 0;
}
