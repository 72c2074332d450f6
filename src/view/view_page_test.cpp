#include "view/view.h"
#include "pages/page_assets.h"
#include "view/view_assets.h"
#include "view/view_input.h"
#include "view/view_page.h"

#include "tool_run.h"
#include "tpm_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

// The page is never opened, so the escaped text is read straight from the pending buffer, where
// short texts stay until something flushes them.
std::string escaped(const QString &text)
{
    ViewPage page;
    view_text(page, text);
    return page.pending;
}

TEST(ViewPage, TextsAreEscapedAndAlwaysValidUtf8)
{
    EXPECT_EQ(escaped(QStringLiteral("a<b>&\"c'")), "a&lt;b&gt;&amp;&quot;c&#39;");
    EXPECT_EQ(escaped(QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")),
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 form: it is shown as U+FFFD.
    EXPECT_EQ(escaped(QString(QChar(0xD800)) + QLatin1Char('x')), "\xEF\xBF\xBDx");
    // Runs of plain text between entities and other characters, from UTF-16
    // and from UTF-8 alike.
    const std::pair<const char *, const char *> texts[] = {
        {"plain words only", "plain words only"},
        {"<starts and ends>", "&lt;starts and ends&gt;"},
        {"a&&b", "a&amp;&amp;b"},
        {"\xC3\xA9>z \xE2\x82\xAC'", "\xC3\xA9&gt;z \xE2\x82\xAC&#39;"},
        {"", ""},
    };
    for (const auto &[text, expected] : texts) {
        EXPECT_EQ(escaped(QString::fromUtf8(text)), expected) << text;
        ViewPage page;
        view_text_utf8(page, text);
        EXPECT_EQ(page.pending, expected) << text;
        std::string out = "kept ";
        view_append_utf8(out, text);
        EXPECT_EQ(out, std::string("kept ") + expected) << text;
    }
}

TEST(ViewPage, TargetIdsKeepTargetsApartAndNeedNoDecoding)
{
    struct Case {
        const char *target;
        const char *id;
    };
    // "a%20b" and "a b" would meet if '%' were left alone after decoding; as "_25" and "_20" they
    // stay apart.
    const Case cases[] = {
        {"Servicepushx7", "t-Servicepushx7"},
        {"stack_test.ptu line 14", "t-stack_5ftest.ptu_20line_2014"},
        {"a%20b", "t-a_2520b"},
        {"a b", "t-a_20b"},
        {"a\"<b", "t-a&quot;&lt;b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_target_id(QString::fromUtf8(c.target)), c.id) << c.target;
}

TEST(ViewPage, PagePathsFollowTheInputName)
{
    struct Case {
        const char *input;
        const char *out_dir;
        const char *page;
    };
    const Case cases[] = {
        {"r.xrd", "", "r.html"},
        {"sub/r.XRD", "", "sub/r.html"},
        {"./r_push_0.xrd", "", "./r_push_0.html"},
        {"r_1.grx", "", "r_1.grx.html"},
        {"sub/r.xrd", "out", "out/r.html"},
        {"notes.txt", "", "notes.txt.html"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_page_path(c.input, c.out_dir), c.page) << c.input;
}

TEST(ViewPage, TheSpoolIsReadBackThroughItsOwnFileWhateverNowStandsAtItsName)
{
    QTemporaryDir dir;
    const std::string base = QFile::encodeName(dir.path()).toStdString();
    QFile secret(dir.filePath(QStringLiteral("secret")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("<script>not for the page</script>");
    secret.close();
    ViewPage page;
    QString error;
    ASSERT_TRUE(view_page_open(page, base + "/p.html", &error));
    ASSERT_TRUE(view_spool_start(page, &error));
    view_raw(page, "body");
    view_spool_stop(page);
    // Whoever can write the directory swaps the spool's name for a link
    // while the body is written.
    const std::string spool = base + "/p.html.body.tmp";
    ASSERT_EQ(unlink(spool.c_str()), 0);
    ASSERT_EQ(symlink((base + "/secret").c_str(), spool.c_str()), 0);
    view_raw(page, "head ");
    view_spool_insert(page);
    view_raw(page, " end");
    ASSERT_TRUE(view_page_commit(page, ViewCommit::now, &error)) << error.toStdString();
    QFile written(dir.filePath(QStringLiteral("p.html")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), "head body end");
}

TEST(ViewPage, OnlyNamesThatStayBelowTheirDirectoryAreLinked)
{
    struct Case {
        const char *name;
        bool stays;
    };
    const Case cases[] = {
        {"r_push_0.xrd", true},         {"sub/r.xrd", true},          {"./sub//r.xrd", true},
        {"sub/../r.xrd", true},         {"dir/a:b.xrd", true},        {"", false},
        {"/etc/r.xrd", false},          {"//host/share/x", false},    {"\\\\host\\share\\x", false},
        {"../sibling.xrd", false},      {"sub/../../r.xrd", false},   {"sub\\..\\..\\r.xrd", false},
        {"javascript:alert(1)", false}, {"http://host/x.xrd", false}, {"C:/reports/r.xrd", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_stays_below(QString::fromUtf8(c.name)), c.stays) << c.name;
}

TEST(ViewAssets, EveryIconNameOfTheBuilderHasADrawing)
{
    const char16_t *names[] = {
        u"testscript.xpm",       u"class.xpm",        u"method.xpm",      u"method2.xpm",
        u"envir_ok.xpm",         u"envir_ko.xpm",     u"variable_ok.xpm", u"variable_ko.xpm",
        u"stub_node_ok.xpm",     u"stub_node_ko.xpm", u"newtext.xpm",     u"referencefile.xpm",
        u"reporter_link_16.xpm", u"badreport.xpm",
    };
    for (const char16_t *name : names) {
        const std::string_view symbol = view_icon_symbol(QStringView(name));
        EXPECT_NE(symbol, "i-unknown") << QString::fromUtf16(name).toStdString();
        bool drawn = false;
        for (std::size_t i = 0; i < page_icon_drawing_count; ++i)
            drawn = drawn || symbol == page_icon_drawings[i].name;
        EXPECT_TRUE(drawn) << symbol;
    }
    EXPECT_EQ(view_icon_symbol(u"other.xpm"), "i-unknown");
}

TEST(ViewInput, BytesThatXmlRefusesAreReplacedAcrossBlocks)
{
    QByteArray carry;
    // Bell and form feed become their control pictures; tab, LF and CR stay.
    EXPECT_EQ(view_clean_block(carry, "a\x07\x0C\t\n\rb", 7, true),
              QByteArray("a\xE2\x90\x87\xE2\x90\x8C\t\n\rb"));
    // U+FFFF cut between two blocks is still found.
    EXPECT_EQ(view_clean_block(carry, "x\xEF\xBF", 3, false), QByteArray("x"));
    EXPECT_EQ(carry, QByteArray("\xEF\xBF"));
    EXPECT_EQ(view_clean_block(carry, "\xBFy", 2, true), QByteArray("\xEF\xBF\xBDy"));
    EXPECT_TRUE(carry.isEmpty());
    // Other characters of that lead byte are left alone, also at the end.
    EXPECT_EQ(view_clean_block(carry, "\xEF\xBC\x81\xEF", 4, true), QByteArray("\xEF\xBC\x81\xEF"));
    // Wherever a refused byte stands in a block of many words, it is found;
    // the bytes next to the refused ones go on as they are.
    const std::string plain = std::string(20, 'a') + " \x7F\t\xC3\xA9\xEF\xBC\x81";
    EXPECT_EQ(view_clean_block(carry, plain.data(), static_cast<qint64>(plain.size()), true),
              QByteArray::fromStdString(plain));
    for (std::size_t at = 0; at + 3 <= 24; ++at) {
        const struct {
            std::string bytes, shown;
        } refused[] = {{"\x1F", "\xE2\x90\x9F"}, {"\xEF\xBF\xBE", "\xEF\xBF\xBD"}};
        for (const auto &r : refused) {
            std::string block = std::string(24, ' ');
            block.replace(at, r.bytes.size(), r.bytes);
            std::string shown = block;
            shown.replace(at, r.bytes.size(), r.shown);
            EXPECT_EQ(view_clean_block(carry, block.data(), static_cast<qint64>(block.size()), true),
                      QByteArray::fromStdString(shown))
                << at;
        }
    }
}

/// A way of reading a report: view_read_xml, or view_read_xml_ahead,
/// which must hand on the same tokens and tell the same faults.
using ViewReader = bool (*)(QFile &, const std::function<void(const ViewToken &)> &,
                            ViewReadError *);
constexpr ViewReader readers[] = {view_read_xml, view_read_xml_ahead};

/// Threads enough that view_read_xml_ahead reads on a thread of its own.
const std::map<std::string, std::optional<std::string>> ahead_threads = {{"TALLYREP_THREADS", "4"}};

/// What reader makes of a document: "" when it reads it to its end, else
/// "LINE:COLUMN: message".
std::string read_outcome(const std::string &document, ViewReader reader)
{
    TempDir dir;
    const std::string path = dir.file("r.xrd");
    write_file(path, document);
    ViewReadError error;
    QFile file;
    QString why;
    if (!view_open_input({path}, &file, &why))
        return why.toStdString();
    if (reader(
            file, [](const ViewToken &) {}, &error))
        return "";
    return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
           error.message.toStdString();
}

/// The tokens reader hands on for a document, one a line: "<name
/// a=value ...", "</name", "text|" or "blank|" with the text, "other"; and
/// after them, when the document is not read to its end, "LINE:COLUMN:
/// message".
std::string tokens_of(const std::string &document, ViewReader reader)
{
    TempDir dir;
    const std::string path = dir.file("r.xrd");
    write_file(path, document);
    QFile file;
    QString why;
    if (!view_open_input({path}, &file, &why))
        return why.toStdString();
    std::string out;
    ViewReadError error;
    const bool read = reader(
        file,
        [&](const ViewToken &token) {
            switch (token.kind) {
            case ViewTokenKind::start:
                out += "<" + std::string(token.name);
                for (const ViewAttributes::Entry &entry : token.attributes->entries)
                    out += " " + std::string(entry.name) + "=" +
                           token.attributes->value(entry.name).toString().toStdString();
                break;
            case ViewTokenKind::end: out += "</" + std::string(token.name); break;
            case ViewTokenKind::characters:
                out +=
                    (token.whitespace ? "blank|" : "text|") + token.text.toString().toStdString();
                break;
            case ViewTokenKind::other: out += "other"; break;
            }
            out += "\n";
        },
        &error);
    return read ? out
                : out + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                      error.message.toStdString();
}

TEST(ViewInput, TextBetweenTwoPiecesOfMarkupIsOneTokenAndValuesAreDecoded)
{
    const struct {
        const char *document, *tokens;
    } cases[] = {
        // The prefix is no namespace's: names come as they stand.
        {"<XROD:NODE name=\"caf\xc3\xa9 &lt;1&gt;\" state='ok'/>",
         "<XROD:NODE name=caf\xc3\xa9 <1> state=ok\n</XROD:NODE\n"},
        // Lines and references do not cut a text; CR LF reads as LF.
        {"<T>a\r\nb &amp; c&#x263A;\n  d</T>", "<T\ntext|a\nb & c\xe2\x98\xba\n  d\n</T\n"},
        // Blanks alone are told apart, but not in a CDATA section.
        {"<T>\n <U/> <![CDATA[ ]]></T>", "<T\nblank|\n \n<U\n</U\nblank| \ntext| \n</T\n"},
        // A comment or an instruction ends the text before it.
        {"<T>a<!-- c -->b<?pi x?>c</T>", "<T\ntext|a\nother\ntext|b\nother\ntext|c\n</T\n"},
        // What was read ahead of a fault is handed on before it is told.
        {"<T a='1'>x<U></T>", "<T a=1\ntext|x\n<U\n1:16: Opening and ending tag mismatch."},
    };
    const tpm_test::EnvGuard threads(ahead_threads);
    for (ViewReader reader : readers) {
        for (const auto &c : cases)
            EXPECT_EQ(tokens_of(c.document, reader), c.tokens) << c.document;
    }
}

TEST(ViewInput, TokensReadAheadComeInOrderAcrossBatchesWithTheirValues)
{
    // Tokens by the ten thousand, with values and texts that need decoding
    // and a name longer than a batch's bytes, then a fault at the end.
    const std::string long_name(300 * 1024, 'n');
    std::string document = "<R>", tokens = "<R\n";
    const int count = 12000;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        document += "<T v=\"" + n + "&amp;\xc3\xa9\">" + n + "&lt;</T>";
        tokens += "<T v=" + n + "&\xc3\xa9\ntext|" + n + "<\n</T\n";
    }
    document += "<" + long_name + ">x</" + long_name + "><U></R>";
    tokens += "<" + long_name + "\ntext|x\n</" + long_name + "\n<U\n";
    // Columns count characters: each test's "\xc3\xa9" is one.
    const std::string fault =
        "1:" + std::to_string(document.size() - count - 1) + ": Opening and ending tag mismatch.";
    const tpm_test::EnvGuard threads(ahead_threads);
    for (ViewReader reader : readers)
        EXPECT_EQ(tokens_of(document, reader), tokens + fault);
}

TEST(ViewInput, StartTagsWithMoreAttributesThanAnyElementHasAreRefusedAtTheFirstTooMany)
{
    const std::string refused = "More than 5 attributes in one start tag.";
    const std::string five = "a=\"1\" b='2' c=\"3\" d=\"4\" e=\"5\"";
    const std::string five_closing = "a=\">\" b='>' c=\">\" d='>' e=\">\"";
    const struct {
        std::string document, outcome;
    } cases[] = {
        {"<XROD:NODE name=\"n\" type=\"t\" state=\"s\" sum=\"1\" icone=\"i\"/>", ""},
        {"<T\n a = \"1\"\tb\n=\n'2' c=\"3\" d=\"4\" e=\"5\" />", ""},
        {"<XROD>\n  <TEXT " + five + " f=\"6\">x</TEXT></XROD>", "2:39: " + refused},
        // Values hold ">", "=" and the other quote.
        {"<T a='\"' b=\"'\" c=\"=x y=\" d='' e=\"\"/>", ""},
        {"<T " + five_closing + " f='>'/>", "1:34: " + refused},
        // Text, comments, instructions and CDATA sections open no tag.
        {"<T>a=b c=d e=f g=h i=j k=l &gt;</T>", ""},
        {"<T><!-- <U a='' b='' c='' d='' e='' f=''> \" ' ->--></T>", ""},
        {"<T><?pi <U a='' b='' c='' d='' e='' f=''> ? > ?></T>", ""},
        {"<T><![CDATA[<U a='' b='' c='' d='' e='' f=''> ]] > ]>]]></T>", ""},
        // After an internal subset with a quote in a comment and a ">" in a
        // literal, tags are still counted.
        {"<!DOCTYPE T [\n<!-- it's -->\n<!ENTITY e \"x>y\">\n<?pi \" ?>\n]>\n<T " + five +
             " f='6'/>",
         "6:34: " + refused},
        // Each tag counts its own.
        {"<T " + five + "><U " + five + "/></T>", ""},
        // A fault ahead of the tag is the one told.
        {"<T><U></V><T " + five + " f='6'/></T>", "1:9: Opening and ending tag mismatch."},
    };
    const tpm_test::EnvGuard threads(ahead_threads);
    for (ViewReader reader : readers) {
        for (const auto &c : cases)
            EXPECT_EQ(read_outcome(c.document, reader), c.outcome) << c.document;
    }
    // A tag read in two blocks, the second starting within a quoted ">".
    constexpr std::size_t block = 1 << 20;
    const std::size_t pad = block - 28;
    for (ViewReader reader : readers) {
        EXPECT_EQ(read_outcome("<R><T>" + std::string(pad, 'x') + "</T><T " + five_closing +
                                   " f='>'/></R>",
                               reader),
                  "1:" + std::to_string(pad + 44) + ": " + refused);
    }
}

/// The part size read_in_test_parts reads in, and the parts it joined.
qint64 test_part_bytes = 0;
std::size_t test_parts_joined = 0;

bool read_in_test_parts(QFile &file, const std::function<void(const ViewToken &)> &on_token,
                        ViewReadError *error)
{
    return view_read_xml_in_parts(file, on_token, error, test_part_bytes, &test_parts_joined);
}

/// The parts a document of size bytes is read in.
std::size_t parts_of(std::size_t size)
{
    return (size + static_cast<std::size_t>(test_part_bytes) - 1) /
           static_cast<std::size_t>(test_part_bytes);
}

TEST(ViewInput, AReportReadInPartsHandsOnTheTokensOfTheWholeFileEachPartJoined)
{
    // Services of tests, cut where any of their nodes starts: texts that
    // need decoding, bytes XML refuses, CR LF, comments, instructions and
    // CDATA sections within them, blanks and a comment after the report.
    std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->\n"
        "<XROD:REPORT a=\"1\">\r\n";
    for (int s = 0; s < 12; ++s) {
        const std::string n = std::to_string(s);
        document += "<XROD:NODE name=\"s" + n + " &amp; \xc3\xa9\" type='Service'>\n<TITLE>t &lt;" +
                    n + "</TITLE>\n";
        for (int t = 0; t < 9; ++t)
            document += "  <XROD:NODE\n name=\"t" + std::to_string(t) +
                        "\"><TEXT>x\x01\r\n y\xEF\xBF\xBE</TEXT><![CDATA[ <c> ]]><!-- n --><?pi x?>"
                        "<EMPTY/></XROD:NODE>\r\n";
        document += "</XROD:NODE >\n";
    }
    document += "</XROD:REPORT>\n<!-- tail -->\n \n";
    const tpm_test::EnvGuard threads(ahead_threads);
    const std::string whole = tokens_of(document, view_read_xml);
    for (const qint64 part : {97, 256, 1000, 4096}) {
        test_part_bytes = part;
        EXPECT_EQ(tokens_of(document, read_in_test_parts), whole) << part;
        EXPECT_EQ(test_parts_joined, parts_of(document.size())) << part;
    }
}

TEST(ViewInput, APartThatMayNotReadAsInTheWholeFileIsReadInPlaceWithTheWholeFilesFault)
{
    enum class Joins { all, not_all, either };
    const struct {
        std::string document;
        Joins joins;
    } cases[] = {
        // Text beside nodes at every depth, a name the cut is not made at,
        // an end tag with blanks, blanks and instructions after the report.
        {"<R>a<XROD:NODE>b<XROD:NODE>c</XROD:NODE >d</XROD:NODE>e<XROD:NODEX>f</XROD:NODEX>"
         "<XROD:NODE/>g</R>\n<?p?>\n",
         Joins::all},
        // What only looks like a node's start: in a comment, a CDATA
        // section, an instruction, before the document's element.
        {"<R><XROD:NODE a=\"1\"><X/></XROD:NODE><!-- <XROD:NODE b=\"2\"> "
         "--><XROD:NODE>t</XROD:NODE>"
         "</R>",
         Joins::either},
        {"<R><XROD:NODE>a</XROD:NODE><![CDATA[ <XROD:NODE x> ]]><XROD:NODE/></R>", Joins::either},
        {"<R><XROD:NODE/><?pi <XROD:NODE ?><XROD:NODE/></R>", Joins::either},
        {"<!-- <XROD:NODE a> <XROD:NODE b> --><R><XROD:NODE/></R>", Joins::either},
        // Faults: within a value, tags that do not match, a tag unclosed or
        // cut short, text or a second element after the document's
        // element, an entity no one declared, attributes too many.
        {"<R><XROD:NODE a=\"<XROD:NODE b\"/></R>", Joins::not_all},
        {"<R><XROD:NODE><A></XROD:NODE><XROD:NODE/></R>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE/><XROD:NODE/></Q>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE>x</XROD:NODE><XROD:NODE>y", Joins::not_all},
        {"<R>text<XROD:NODE/><XROD:NODE>text<XROD:NODE a=></R>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE/></R>junk<XROD:NODE/>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE/></R>\n<XROD:NODE/>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE>&nope;</XROD:NODE></R>", Joins::not_all},
        {"<R><XROD:NODE/><XROD:NODE a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\"/></R>",
         Joins::not_all},
        // A document type's entities and values by default and a declared
        // encoding other than UTF-8 hold for the whole file.
        {"<!DOCTYPE R [<!ENTITY e \"E\">]><R><XROD:NODE>&e;</XROD:NODE><XROD:NODE>&e;</XROD:NODE>"
         "</R>",
         Joins::not_all},
        {"<!DOCTYPE R [<!ATTLIST XROD:NODE d CDATA 'by default'>]><R><XROD:NODE/><XROD:NODE/>"
         "<XROD:NODE/></R>",
         Joins::not_all},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><XROD:NODE>\xc3\xa9</XROD:NODE>"
         "<XROD:NODE>\xc3\xa9</XROD:NODE></R>",
         Joins::not_all},
    };
    const tpm_test::EnvGuard threads(ahead_threads);
    for (const auto &c : cases) {
        const std::string whole = tokens_of(c.document, view_read_xml);
        for (const qint64 part : {5, 9, 16, 23, 31}) {
            test_part_bytes = part;
            EXPECT_EQ(tokens_of(c.document, read_in_test_parts), whole) << part << c.document;
            const bool all = test_parts_joined == parts_of(c.document.size());
            if (c.joins != Joins::either) {
                EXPECT_EQ(all, c.joins == Joins::all) << part << c.document;
            }
        }
    }
}

} // namespace
