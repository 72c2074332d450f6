// Recording into the database: file names, record and index layouts,
// running totals, the checks made before the lock, and the repair of a
// data file that has lost its index.

#include "tpm/tpm.h"
#include "tpm_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>

namespace {

using tpm_test::capture_stderr;
using tpm_test::EnvGuard;
using tpm_test::tpm_line;
using tpm_test::words;

const std::uint32_t key_a = 0x11111111u;
const std::uint32_t key_b = 0x22222222u;

/// A database directory with the user fixed to "tester".
struct Database {
    TempDir dir;
    EnvGuard env{{{"KORVA_TPM_ROOT", dir.path()}, {"KORVA_TPM_USER", std::string("tester")}}};
    std::string data() const { return dir.file("UnitTesting.tester.2.tpm"); }
    std::string index() const { return dir.file("UnitTesting.tester.2.idx"); }
    std::string lock() const { return dir.file("UnitTesting.tester.2.lck"); }
};

/// Records (passed, failed) for key at time, expecting silence and success.
void record(std::uint32_t key, std::uint32_t time, std::int32_t passed, std::int32_t failed)
{
    const std::int32_t values[2] = {passed, failed};
    int result = -1;
    const std::string err =
        capture_stderr([&] { result = tpm_record("UnitTesting", key, time, 2, values); });
    EXPECT_EQ(result, 0) << err;
    EXPECT_EQ(err, "");
}

TEST(Record, FirstRecordingCreatesIndexAndData)
{
    Database db;
    record(key_a, 1000, 3, 1);
    EXPECT_EQ(read_file(db.index()), words({key_a, 0}));
    EXPECT_EQ(read_file(db.data()), words({1000, key_a, 3, 3, 1, 1}));
    EXPECT_FALSE(file_exists(db.lock()));
}

TEST(Record, TotalsRunOverTheLatestRecordOfEveryKey)
{
    Database db;
    record(key_a, 1, 3, 1);
    record(key_b, 2, 5, 0);
    // A again: passed 2 - 3 + 8 = 7, failed 4 - 1 + 1 = 4; its entry moves
    // to the new record and no entry is added.
    record(key_a, 3, 2, 4);
    EXPECT_EQ(read_file(db.data()), words({1, key_a, 3, 3, 1, 1, //
                                           2, key_b, 5, 8, 0, 1, //
                                           3, key_a, 2, 7, 4, 4}));
    EXPECT_EQ(read_file(db.index()), words({key_a, 48, key_b, 24}));
    // Values may be negative and totals wrap like 32-bit integers.
    record(key_b, 4, -1, 0x7fffffff);
    EXPECT_EQ(read_file(db.data()).substr(72),
              words({4, key_b, 0xffffffffu, 1, 0x7fffffffu, 0x80000003u}));
    EXPECT_EQ(read_file(db.index()), words({key_a, 48, key_b, 72}));
}

TEST(Record, TimeZeroIsNow)
{
    Database db;
    const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
    record(key_a, 0, 1, 0);
    const std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
    const std::vector<std::uint32_t> stored = tpm_test::read_words(read_file(db.data()));
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_GE(stored[0], before);
    EXPECT_LE(stored[0], after);
}

TEST(Record, FileNamesCarryMeasureUserAndCount)
{
    TempDir dir;
    const std::int32_t values[3] = {1, 2, 3};
    {
        EnvGuard env({{"KORVA_TPM_ROOT", dir.path()}, {"KORVA_TPM_USER", std::string("q.user")}});
        EXPECT_EQ(tpm_record("Other", 7, 9, 3, values), 0);
    }
    EXPECT_EQ(read_file(dir.file("Other.q.user.3.tpm")), words({9, 7, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(read_file(dir.file("Other.q.user.3.idx")), words({7, 0}));

    const struct passwd *me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    {
        EnvGuard env({{"KORVA_TPM_ROOT", dir.path()}, {"KORVA_TPM_USER", std::nullopt}});
        EXPECT_EQ(tpm_record("UnitTesting", 7, 9, 2, values), 0);
    }
    const std::string base = dir.file(std::string("UnitTesting.") + me->pw_name + ".2");
    EXPECT_EQ(read_file(base + ".tpm"), words({9, 7, 1, 1, 2, 2}));
    EXPECT_TRUE(file_exists(base + ".idx"));
}

struct RefusalCase {
    const char *what;
    std::optional<std::string> root; ///< "<dir>" stands for the temporary directory
    int count;
    std::string message;
};

TEST(Record, RefusalsBeforeTheLockTouchNothing)
{
    const RefusalCase cases[] = {
        {"root unset", std::nullopt, 2, "KORVA_TPM_ROOT is not set!"},
        {"root empty", std::string(""), 2, "KORVA_TPM_ROOT directory does not exist: "},
        {"root missing", std::string("<dir>/none"), 2,
         "KORVA_TPM_ROOT directory does not exist: <dir>/none"},
        {"too many", std::string("<dir>"), 10000, "Too many measure sub values"},
        {"negative", std::string("<dir>"), -1, "Too many measure sub values"},
    };
    for (const RefusalCase &c : cases) {
        TempDir dir;
        auto fill = [&](std::string text) {
            const std::size_t at = text.find("<dir>");
            return at == std::string::npos ? text : text.replace(at, 5, dir.path());
        };
        std::optional<std::string> root;
        if (c.root)
            root = fill(*c.root);
        EnvGuard env({{"KORVA_TPM_ROOT", root}, {"KORVA_TPM_USER", std::string("tester")}});
        const std::vector<std::int32_t> values(10000, 1);
        int result = -1;
        const std::string err = capture_stderr(
            [&] { result = tpm_record("UnitTesting", key_a, 1, c.count, values.data()); });
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(err, tpm_line(fill(c.message))) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.what;
    }
}

TEST(Record, UnusableLockDirectoryRecordsNothing)
{
    // The root is a regular file: it exists, but nothing can be created
    // below it, whoever runs the test.
    TempDir dir;
    const std::string root = dir.file("plain");
    write_file(root, "x");
    EnvGuard env({{"KORVA_TPM_ROOT", root}, {"KORVA_TPM_USER", std::string("tester")}});
    const std::int32_t values[2] = {1, 1};
    int result = -1;
    const std::string err =
        capture_stderr([&] { result = tpm_record("UnitTesting", key_a, 1, 2, values); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, tpm_line("Cannot open file :" + root + "/UnitTesting.tester.2.lck\n") +
                       tpm_line(std::string("Reason is : ") + std::strerror(ENOTDIR) + "\n"));
    EXPECT_EQ(read_file(root), "x");
}

TEST(Record, MissingIndexIsRebuiltFromTheData)
{
    Database db;
    record(key_a, 1, 3, 1);
    record(key_b, 2, 5, 0);
    record(key_a, 3, 2, 4);
    std::remove(db.index().c_str());
    // B's previous record (5, 0) is found through the rebuilt index: passed
    // 1 - 5 + 7 = 3, failed 1 - 0 + 4 = 5.
    record(key_b, 4, 1, 1);
    EXPECT_EQ(read_file(db.data()).substr(72), words({4, key_b, 1, 3, 1, 5}));
    EXPECT_EQ(read_file(db.index()), words({key_a, 48, key_b, 72}));
    EXPECT_FALSE(file_exists(db.index() + ".new"));
}

TEST(Record, TornEndsAreNotTakenForRecords)
{
    Database db;
    // A torn index entry (key written, offset not) is written over by the
    // next new key instead of shifting every later entry.
    record(key_a, 1, 3, 1);
    write_file(db.index(), read_file(db.index()) + words({key_b}));
    record(key_b, 2, 5, 0);
    EXPECT_EQ(read_file(db.index()), words({key_a, 0, key_b, 24}));

    // A data file holding only a fragment of a first record starts afresh.
    Database fresh;
    write_file(fresh.data(), words({1, key_a}));
    record(key_a, 5, 2, 2);
    EXPECT_EQ(read_file(fresh.data()), words({5, key_a, 2, 2, 2, 2}));
    EXPECT_EQ(read_file(fresh.index()), words({key_a, 0}));
}

TEST(Record, DatabaseFailuresSayWhichAndReleaseTheLock)
{
    Database db;
    record(key_a, 1, 3, 1);
    struct Case {
        const char *what;
        std::uint32_t key;
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"data file gone", key_a, [&] { std::remove(db.data().c_str()); },
         "Unable to open DataBase file"},
        {"no last record", key_b, [&] { write_file(db.data(), ""); },
         "Reposition in DataBase file fail"},
        // The last record is B's, as the index says; A's entry is wrong.
        {"previous record cut short", key_a,
         [&] {
             write_file(db.data(), words({1, key_b, 1, 1, 0, 0}));
             write_file(db.index(), words({key_a, 16, key_b, 0}));
         },
         "Unable to read DataBase file"},
        {"entry past the end", key_a,
         [&] {
             write_file(db.data(), words({1, key_b, 1, 1, 0, 0}));
             write_file(db.index(), words({key_a, 4000, key_b, 0}));
         },
         "Unable to read DataBase file"},
        {"index is a directory", key_a,
         [&] {
             std::remove(db.index().c_str());
             mkdir(db.index().c_str(), 0700);
         },
         "Unable to create TPM file"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(db.index());
        record(key_a, 1, 3, 1); // (re)creates or extends a sound database
        c.damage();
        const std::string data_before = read_file(db.data());
        const std::int32_t values[2] = {1, 1};
        int result = -1;
        const std::string err =
            capture_stderr([&] { result = tpm_record("UnitTesting", c.key, 2, 2, values); });
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(err, tpm_line(c.message)) << c.what;
        EXPECT_EQ(read_file(db.data()), data_before) << c.what;
        EXPECT_FALSE(file_exists(db.lock())) << c.what;
        std::remove(db.data().c_str());
    }
}

} // namespace
