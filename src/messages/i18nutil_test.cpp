/*
 * Checks reference expansion with a table of cases over a fixed set of variables, and raw output
 * through a temporary stream. The fixture sets the variables before each case and clears them
 * afterwards.
 */
#include "messages/i18nutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct EnvCase {
    const char *text;
    const char *expanded;
};

class ExpandEnvVars : public ::testing::TestWithParam<EnvCase> {
  protected:
    void SetUp() override
    {
        setenv("A", "x/y", 1);
        unsetenv("B");
        setenv("A_1", "one", 1);
        // The value looks like a reference itself, which shows that inserted text is not expanded
        // again.
        setenv("C", "$B", 1);
        setenv("D", "caf\xe9", 1);
    }
    void TearDown() override
    {
        unsetenv("A");
        unsetenv("A_1");
        unsetenv("C");
        unsetenv("D");
    }
};

TEST_P(ExpandEnvVars, ReplacesSetReferencesOnly)
{
    // Input is decoded as Latin-1 but compared as UTF-8, so the single byte e9 is expected back as
    // c3 a9.
    EXPECT_EQ(expand_env_vars(QString::fromLatin1(GetParam().text)).toStdString(),
              GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandEnvVars,
    ::testing::Values(EnvCase{"$A/z", "x/y/z"}, EnvCase{"$B/z", "$B/z"}, EnvCase{"$", "$"},
                      EnvCase{"cost $ 5", "cost $ 5"}, EnvCase{"${A}", "${A}"},
                      EnvCase{"$$A", "$x/y"}, EnvCase{"$A_1", "one"}, EnvCase{"$C", "$B"},
                      EnvCase{"$A$A", "x/yx/y"}, EnvCase{"$a", "$a"},
                      EnvCase{"pre $B mid $A", "pre $B mid x/y"}, EnvCase{"", ""},
                      // Values are read as Latin-1; a name is ASCII only.
                      EnvCase{"$D", "caf\xc3\xa9"}, EnvCase{"$A\xe9", "x/y\xc3\xa9"}));

TEST(PrintText, WritesBytesUnchangedWithoutLineFeed)
{
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    print_text(QString::fromUtf8("100% %1 %s \xc3\xa9"), stream);
    // Repositioning is required between writing and reading one stream, and it also flushes what
    // print_text left buffered.
    std::rewind(stream);
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    std::fclose(stream);
    // Building the string from the count read makes an added line feed show up as a 14th byte
    // after the expected 13.
    EXPECT_EQ(std::string(buffer, n), "100% %1 %s \xc3\xa9");
}

} // namespace
