// Many processes recording into one database at once: the lock must keep
// every record, each exactly once, with totals that match the records.

#include "tpm_test_support.h"
#include "tpm/tpm.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using tpm_test::EnvGuard;
using tpm_test::in_use_line;
using tpm_test::read_words;
using tpm_test::spawn_child;
using tpm_test::tpm_line;
using tpm_test::wait_child;

constexpr int processes = 40;
constexpr int reports = 12;
constexpr int recordings_each = 6;

std::string report_name(int report) { return "/results/report" + std::to_string(report) + ".xrd"; }

/// Removes every wait message of lock from text; what remains are errors.
std::string without_wait_messages(std::string text, const std::string &lock)
{
    for (const std::string &line : {in_use_line(lock), tpm_line("File is now available")})
        for (std::size_t at; (at = text.find(line)) != std::string::npos;)
            text.erase(at, line.size());
    return text;
}

TEST(Concurrency, ManyProcessesLoseNothingAndCountNothingTwice)
{
    TempDir dir;
    EnvGuard env({{"KORVA_TPM_ROOT", dir.path()}, {"KORVA_TPM_USER", std::string("tester")}});
    const std::string lock = dir.file("UnitTesting.tester.2.lck");

    std::set<std::uint32_t> keys;
    for (int report = 0; report < reports; ++report)
        keys.insert(file_key(report_name(report).c_str()));
    ASSERT_EQ(keys.size(), std::size_t(reports)) << "two reports share a key";

    // Every child waits on the pipe so that all of them start together.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        children.push_back(spawn_child(dir.file("err" + std::to_string(p)), [&, p] {
            close(go[1]);
            char byte;
            if (read(go[0], &byte, 1) != 0)
                return 99;
            int failures = 0;
            for (int i = 0; i < recordings_each; ++i) {
                // Report p three times, three others once; every report
                // is shared by several children.
                const int report = i % 3 == 2 ? p % reports : (p + i * 5) % reports;
                const std::int32_t values[2] = {p * 100 + i, p + 2 * i};
                failures += tpm_record("UnitTesting", file_key(report_name(report).c_str()),
                                       static_cast<std::uint32_t>(p * 1000 + i + 1), 2, values);
            }
            return failures;
        }));
    }
    close(go[0]);
    close(go[1]); // all children read end-of-file: go
    for (int p = 0; p < processes; ++p) {
        EXPECT_EQ(wait_child(children[p], 120), 0) << "child " << p;
        EXPECT_EQ(without_wait_messages(read_file(dir.file("err" + std::to_string(p))), lock), "")
            << "child " << p;
    }

    // Nothing lost: one whole record per recording, each recording's
    // (time, values) present once.
    const std::vector<std::uint32_t> data =
        read_words(read_file(dir.file("UnitTesting.tester.2.tpm")));
    ASSERT_EQ(data.size(), std::size_t(processes * recordings_each * 6));
    std::set<std::uint32_t> times;
    for (std::size_t at = 0; at < data.size(); at += 6) {
        const std::uint32_t time = data[at];
        EXPECT_TRUE(times.insert(time).second) << "time " << time << " recorded twice";
        const std::uint32_t p = (time - 1) / 1000, i = (time - 1) % 1000;
        EXPECT_EQ(data[at + 2], p * 100 + i);
        EXPECT_EQ(data[at + 4], p + 2 * i);
    }

    // Each record's totals are the sum of every key's latest values so far,
    // computed here by replaying the data file in order.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> latest_values;
    std::map<std::uint32_t, std::uint32_t> latest_offset;
    for (std::size_t at = 0; at < data.size(); at += 6) {
        latest_values[data[at + 1]] = {data[at + 2], data[at + 4]};
        latest_offset[data[at + 1]] = static_cast<std::uint32_t>(at * 4);
        std::uint32_t passed = 0, failed = 0;
        for (const auto &[key, values] : latest_values) {
            passed += values.first;
            failed += values.second;
        }
        ASSERT_EQ(data[at + 3], passed) << "record at " << at * 4;
        ASSERT_EQ(data[at + 5], failed) << "record at " << at * 4;
    }

    // One index entry per report, pointing at its latest record.
    const std::vector<std::uint32_t> index =
        read_words(read_file(dir.file("UnitTesting.tester.2.idx")));
    std::map<std::uint32_t, std::uint32_t> entries;
    for (std::size_t at = 0; at + 1 < index.size(); at += 2)
        EXPECT_TRUE(entries.emplace(index[at], index[at + 1]).second) << "key listed twice";
    EXPECT_EQ(index.size(), 2 * entries.size());
    EXPECT_EQ(entries.size(), std::size_t(reports));
    EXPECT_EQ(entries, latest_offset);
    EXPECT_FALSE(file_exists(lock));
}

} // namespace
