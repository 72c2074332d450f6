// Report keys and the recorder's error line.

#include "tpm/tpm.h"
#include "tpm_test_support.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    std::string name;
    std::uint32_t key;
};

TEST(FileKey, XorsSignedBigEndianWords)
{
    const KeyCase cases[] = {
        {"", 0x4a4a4a4au},
        {"abcd", 0x2b28292eu},             // 0x4a4a4a4a ^ 0x61626364
        {"abcde", 0x4e28292eu},            // ... ^ 0x65000000 (padded)
        {"a\x80", 0x2aca4a4au},            // (97*256 - 128) << 16 = 0x60800000
        {"abc\xff", 0x2b2828b5u},          // 0x616263ff - 0x100 = 0x616262ff
        {"\x80\x80\x80\x80", 0x353535cau}, // -128 * 0x01010101 = 0x7f7f7f80
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(file_key(c.name.c_str()), c.key) << c.name;
}

TEST(FileKey, LongNamesUseEveryByte)
{
    // "aaaa" words cancel in pairs: 10 000 of them leave the seed; one more
    // byte beyond them must still count.
    EXPECT_EQ(file_key(std::string(40000, 'a').c_str()), 0x4a4a4a4au);
    EXPECT_EQ(file_key(std::string(40001, 'a').c_str()), 0x2b4a4a4au);
}

TEST(FileKeyDeathTest, MissingNameIsAnInternalError)
{
    EXPECT_EXIT(file_key(nullptr), ::testing::ExitedWithCode(9),
                "^Tolvex <unnamed binary> - INTERNAL ERROR: Cannot eval file key\n\n$");
}

TEST(ErrorDisplay, WritesOneLineWithTheMessageUnchanged)
{
    const std::string err =
        tpm_test::capture_stderr([] { tpm_error_display(QStringLiteral("50% of %1 \xe9t\xe9")); });
    // The message is written as given, markers and all, in the local
    // encoding (UTF-8 under the test's locale or Latin-1 under C).
    const QString expected = QStringLiteral("Tolvex - Test Process Monitor: 50% of %1 \xe9t\xe9\n");
    EXPECT_EQ(err, expected.toLocal8Bit().toStdString());
}

} // namespace
