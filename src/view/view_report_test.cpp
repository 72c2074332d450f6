/*
 * Checks the HTML page made from an XML report, and the store inside that page which holds the
 * markup of tests. Each test passes a report as a string to page_of, which writes it to disk, has
 * view_report_write convert it and reads the page back; body_of goes one step further and has
 * view_store_body put the stored tests back into the body. Small reports are compared with exact
 * markup, large ones by searching for each test in order or by comparing whole pages. The thread
 * count comes from the environment variable TALLYREP_THREADS, which belongs to the whole process,
 * so a guard that sets it has to be alive while page_of runs.
 */
#include "view/view.h"
#include "view/view_store.h"

#include "tpm_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

/// The page of a report made of xml, written and converted in a directory
/// of its own.
std::string page_of(const std::string &xml)
{
    // Its destructor removes the directory with the report and the page, so the page has to be
    // read into memory before this function returns.
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("r.xrd"));
    QFile file(report);
    // EXPECT and not ASSERT here and in body_of: a fatal assertion returns without a value, which
    // gtest allows only in void functions. After a failure the function goes on and returns
    // whatever it could read.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.data(), static_cast<qint64>(xml.size()));
    // Closing flushes what QFile still buffers. The converter opens the report by its name, and
    // without this it could find a file that is cut short or empty.
    file.close();
    QString error;
    EXPECT_TRUE(
        view_report_write({QFile::encodeName(report).toStdString()},
                          QFile::encodeName(dir.filePath(QStringLiteral("r.html"))).toStdString(),
                          ViewCommit::now, nullptr, &error))
        << error.toStdString();
    QFile page(dir.filePath(QStringLiteral("r.html")));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly));
    return page.readAll().toStdString();
}

/// The body (main element) of the page of a report made of xml, every
/// test in its place.
std::string body_of(const std::string &xml)
{
    std::string body;
    QString error;
    // The temporary page lives until the end of this full expression, which covers the call. On
    // failure the error text goes into the test's message and body is returned as it stands, so
    // the caller's comparison usually fails as well.
    EXPECT_TRUE(view_store_body(page_of(xml), &body, &error)) << error.toStdString();
    return body;
}

TEST(ViewReport, ElementsTakeTheFormTheirPlaceAllows)
{
    // One conversion: what names the rule and is printed on failure, xml is the whole report, and
    // body is the exact markup expected, newlines included.
    struct Case {
        const char *what;
        const char *xml;
        const char *body;
    };
    const Case cases[] = {
        {"comments and unknown elements leave only their text",
         "<XROD><!-- gone --><FONTS><FONT>kept</FONT></FONTS></XROD>", "kept"},
        {"a text straight in a table gets a row and a cell",
         "<XROD><TABLE BORDER=\"1\">loose</TABLE></XROD>",
         "<table class=\"b1\"><tbody><tr class=\"implied\"><td "
         "class=\"text\">loose</td></tr></tbody></table>\n"},
        {"rows and the row groups of nodes never mix in one table",
         "<XROD><TABLE><ROW/><XROD:NODE name=\"v\"><ROW/></XROD:NODE><ROW/></TABLE></XROD>",
         "<table class=\"b1\"><tbody><tr class=\"\"></tr>\n</tbody>"
         "<tbody class=\"node k-other st-none\" id=\"node-0\"><tr class=\"\"></tr>\n</tbody>\n"
         "<tbody><tr class=\"\"></tr>\n</tbody></table>\n"},
        {"a row outside a table gets a table",
         "<XROD><ROW><CELL_TEXT COLSPAN=\"3\" ROWSPAN=\"1\">c</CELL_TEXT></ROW></XROD>",
         "<table class=\"implied\"><tr class=\"\"><td class=\"cell-text\" "
         "colspan=\"3\">c</td>\n</tr>\n</table>"},
        {"a row inside a row gets a cell and a table, both closed",
         "<XROD><TABLE><ROW><CELL_TEXT>a</CELL_TEXT><ROW><CELL_TEXT>b</CELL_TEXT></ROW>"
         "<CELL_TEXT>c</CELL_TEXT></ROW></TABLE></XROD>",
         "<table class=\"b1\"><tbody><tr class=\"\"><td class=\"cell-text\">a</td>\n"
         "<td class=\"implied\"><table class=\"implied\"><tr class=\"\"><td "
         "class=\"cell-text\">b</td>\n</tr>\n</table></td><td class=\"cell-text\">c</td>\n"
         "</tr>\n</tbody></table>\n"},
        {"a table inside a title becomes spans",
         "<XROD><TITLE "
         "LEVEL=\"1\"><TABLE><ROW><CELL_TEXT>c</CELL_TEXT></ROW></TABLE></TITLE></XROD>",
         "<h3 class=\"title\"><span class=\"table\"><span class=\"row\"><span "
         "class=\"cell-text\">c</span></span></span></h3>\n"},
        {"a link inside a link is no second link",
         "<XROD><LINK TARGET=\"a\"><LINK TARGET=\"b\"><TEXT>t</TEXT></LINK></LINK></XROD>",
         "<a class=\"link\" href=\"#t-a\"><span class=\"link\"><span "
         "class=\"text\">t</span></span></a>"},
        {"another report's link leads to its page",
         "<XROD><LINK TARGET=\"xrdlink://r_s 1_0.xrd\"><TEXT>next</TEXT></LINK></XROD>",
         "<a class=\"link\" href=\"r_s%201_0.html\"><span class=\"text\">next</span></a>"},
        {"a report link that would leave the page's directory is text",
         "<XROD><LINK TARGET=\"xrdlink:////host/share/x\"><TEXT>t</TEXT></LINK>"
         "<LINK TARGET=\"xrdlink://javascript:alert(1)\"><TEXT>u</TEXT></LINK></XROD>",
         "<span class=\"link\"><span class=\"text\">t</span></span>"
         "<span class=\"link\"><span class=\"text\">u</span></span>"},
        {"a source position is shown, not linked",
         "<XROD><LINK TARGET=\"a.c line 12\"><TEXT>f</TEXT></LINK></XROD>",
         "<span class=\"srcref\"><span class=\"text\">f</span></span><span class=\"srcpos\" "
         "title=\"Source position\">a.c:12</span>"},
        {"a target named twice is an id once",
         "<XROD><TITLE LEVEL=\"0\" TAG=\"T\"/><TITLE LEVEL=\"0\" TAG=\"T\"/></XROD>",
         "<h2 class=\"title\" id=\"t-T\"></h2>\n<h2 class=\"title\"></h2>\n"},
        {"text within an unknown element of a node comes after the node's summary",
         "<XROD><XROD:NODE name=\"n\"><FONTS>words</FONTS></XROD:NODE></XROD>",
         "<details open class=\"node k-other st-none\" id=\"node-0\"><summary><span "
         "class=\"node-name\">"
         "<i class=\"icon i-unknown\" aria-hidden=\"true\"></i> "
         "n</span></summary>words</details>\n"},
        {"a failed style is marked with a word",
         "<XROD><TEXT STYLE=\"Normal Failed\">x</TEXT></XROD>",
         "<div class=\"text s-Normal s-Failed\">x</div>\n<span class=\"mark ko\">Failed</span>"},
    };
    // The expectation is not fatal, so one broken rule doesn't hide the results of the cases after
    // it.
    for (const Case &c : cases)
        EXPECT_EQ(body_of(c.xml), c.body) << c.what;
}

TEST(ViewReport, EachOfThousandsOfTargetsNamedTwiceIsAnIdOnce)
{
    // Enough targets for the page's table of ids to grow several times.
    constexpr int targets = 5000;
    std::string xml = "<XROD>", body;
    // The first pass names each target for the first time and expects an id; the second repeats
    // the same names and expects bare headings. For i = 7 the tag a7 gives id="t-a7" in pass 0 and
    // no id in pass 1. A repeat comes 5000 titles after its first use, so names have to be
    // remembered across the whole page.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < targets; ++i) {
            const std::string tag = "a" + std::to_string(i);
            xml += "<TITLE LEVEL=\"0\" TAG=\"" + tag + "\"/>";
            body += pass == 0 ? "<h2 class=\"title\" id=\"t-" + tag + "\"></h2>\n"
                              : std::string("<h2 class=\"title\"></h2>\n");
        }
    }
    xml += "</XROD>";
    EXPECT_EQ(body_of(xml), body);
}

TEST(ViewReport, ANodeOpensWithItsTitleAsSummary)
{
    const std::string body = body_of(
        "<XROD><XROD:NODE name=\"Test t\" type=\"Tests\" state=\"ko\" sum=\"1\" "
        "icone=\"method.xpm\">"
        "<TITLE LEVEL=\"2\" TAG=\"Test3\"><TEXT>Test t</TEXT></TITLE><TEXT>body</TEXT></XROD:NODE>"
        "<XROD:NODE name=\"plain\" type=\"x\"></XROD:NODE></XROD>");
    // The first node's title moves into the summary, after the icon, and isn't repeated in the
    // content below. That title has no STYLE, and the word Failed appears nowhere in the report:
    // the mark goes with the node's state "ko". LEVEL 2 becomes h4, as LEVEL 0 becomes h2
    // elsewhere. The second node has no title, state or icon, so its name, the unknown icon and
    // st-none stand in.
    EXPECT_EQ(
        body,
        "<details open class=\"node k-test st-ko\" id=\"node-0\"><summary>"
        "<i class=\"icon i-method\" aria-hidden=\"true\"></i> <h4 class=\"title\" id=\"t-Test3\">"
        "<span class=\"text\">Test t</span>"
        "<span class=\"mark ko\">Failed</span></h4></summary>\n"
        "<div class=\"text\">body</div>\n</details>\n"
        "<details open class=\"node k-other st-none\" id=\"node-1\"><summary><span "
        "class=\"node-name\">"
        "<i class=\"icon i-unknown\" aria-hidden=\"true\"></i> plain</span></summary></details>\n");
}

TEST(ViewReport, TestsGoToTheStoreWhereNoTextEndsTheScriptAndComeBackInOrder)
{
    // A test's text and target name that would end a script element, in tests enough for
    // their store to be compressed, and a text between two runs of tests.
    const std::string hostile = "&lt;/script&gt;&lt;b&gt;&amp;amp;\"\\";
    std::string xml = "<XROD>";
    for (int i = 0; i < 400; ++i) {
        if (i == 200)
            xml += "<TEXT>between runs</TEXT>";
        // Within the attribute the quote has to be written &quot;, as a bare one would end the
        // attribute; in the element's text the same quote can stand bare.
        xml += "<XROD:NODE name=\"t" + std::to_string(i) + "\" type=\"Tests\" state=\"ok\" " +
               "icone=\"method.xpm\"><TAG NAME=\"&lt;/script&gt;&lt;b&gt;&quot;" + std::to_string(i) + "\"/><TEXT>" +
               hostile + std::to_string(i) + "</TEXT></XROD:NODE>";
    }
    xml += "</XROD>";
    const std::string html = page_of(xml);
    // Looks at the raw page, before the store is unpacked: a browser ends a script element at the
    // first </script>, even inside a string, so this sequence must not appear unescaped.
    EXPECT_EQ(html.find("</script><b>"), std::string::npos);
    // Holds only while 400 of these tests make enough text for a group to be compressed. If that
    // threshold rises, the number of tests has to rise with it.
    EXPECT_NE(html.find("\"z:"), std::string::npos) << "a compressed group";
    std::string body;
    QString error;
    ASSERT_TRUE(view_store_body(html, &body, &error)) << error.toStdString();
    // Each search starts where the last one matched, so finding everything also proves the order.
    // The text between the runs has to turn up after test 199 and before the id of node 200.
    std::size_t at = 0;
    for (int i = 0; i < 400; ++i) {
        if (i == 200) {
            at = body.find("between runs", at);
            ASSERT_NE(at, std::string::npos);
        }
        // The closing quote belongs to the pattern: without it, node-1 would also match node-10.
        at = body.find("id=\"node-" + std::to_string(i) + "\"", at);
        ASSERT_NE(at, std::string::npos) << i;
        // The body is markup again, so the bare quote of the report comes back as &quot; while the
        // backslash is unchanged. The final "<" makes the number match as a whole.
        at = body.find("&lt;/script&gt;&lt;b&gt;&amp;amp;&quot;\\" + std::to_string(i) + "<", at);
        ASSERT_NE(at, std::string::npos) << i;
    }
}

TEST(ViewReport, GroupsCompressedOnThreadsComeBackInTheirOrder)
{
    // Tests enough for several groups of the store, each compressed (its
    // texts differ, so that the packers take unequal times), and a last
    // one too small to be (a test past a group's size closes its group):
    // the page is the same whether the report is read ahead and its
    // groups compressed on threads or all in place.
    std::string xml = "<XROD>";
    const int tests = 6000;
    // Placed in test 5997 of 0 to 5999, these 307200 bytes take that test past a group's size and
    // so close its group. Tests 5998 and 5999 are left for the last group, which stays small
    // enough to be kept plain. Moving the long text or changing the number of tests changes what
    // that last group holds.
    const std::string long_text = "<TEXT>" + std::string(300 * 1024, 'b') + "</TEXT>";
    // Text i is i % 97 letters followed by i * 7919, so test 100 holds aaa791900. The largest
    // product, 47506081, fits an int.
    for (int i = 0; i < tests; ++i) {
        xml += "<XROD:NODE name=\"t" + std::to_string(i) + "\" type=\"Tests\" state=\"ok\" " +
               "icone=\"method.xpm\">" + (i == tests - 3 ? long_text : "") + "<TEXT>" +
               std::string(static_cast<std::size_t>(i % 97), 'a') + std::to_string(i * 7919) +
               "</TEXT></XROD:NODE>";
    }
    xml += "</XROD>";
    std::string pages[2];
    const char *threads[2] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
        // Built anew in each pass and destroyed at its end, so the two settings never overlap and
        // page_of runs within its own.
        const tpm_test::EnvGuard env(
            std::map<std::string, std::optional<std::string>>{{"TALLYREP_THREADS", threads[k]}});
        pages[k] = page_of(xml);
    }
    // A plain comparison in EXPECT_TRUE, because EXPECT_EQ would print both large pages on
    // failure.
    EXPECT_TRUE(pages[0] == pages[1]) << "pages differ";
    std::size_t compressed = 0;
    // Counts the groups by the mark that opens a compressed one. Several are needed, since with a
    // single group there would be no order for the threads to upset.
    for (std::size_t at = pages[1].find("\"z:"); at != std::string::npos;
         at = pages[1].find("\"z:", at + 1))
        ++compressed;
    EXPECT_GE(compressed, 4U);
    // The comma in the pattern means that the plain group follows another entry and isn't the
    // first of its list.
    EXPECT_NE(pages[1].find(",\"r:"), std::string::npos) << "a last group kept plain";
    std::string body;
    QString error;
    ASSERT_TRUE(view_store_body(pages[1], &body, &error)) << error.toStdString();
    std::size_t at = 0;
    for (int i = 0; i < tests; ++i) {
        at = body.find("id=\"node-" + std::to_string(i) + "\"", at);
        ASSERT_NE(at, std::string::npos) << i;
        at = body.find(std::string(static_cast<std::size_t>(i % 97), 'a') +
                           std::to_string(i * 7919) + "<",
                       at);
        ASSERT_NE(at, std::string::npos) << i;
    }
}

/// A report of services of tests in the vocabulary the tool writes: each
/// test an element of variables (every seventh failed) in a value table,
/// with titles, links, a note, a CDATA section and a comment, of at least
/// bytes.
std::string generated_report(std::size_t bytes)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<XROD><APIDOC><DOCUMENT "
        "TITLE=\"big\" TAG=\"big\"><XROD:NODE name=\"big\" type=\"Global Report\" "
        "state=\"ko\" icone=\"testscript.xpm\">\n";
    // Runs on across tests and services and is never reset, so the values in the tables differ
    // from row to row through the whole report.
    int row = 0;
    // The size is checked only before a service begins, and a service is always written whole. The
    // result is therefore well formed and may exceed bytes by up to a service and the closing
    // tags; with bytes at 0 it has no service at all.
    for (int s = 0; xml.size() < bytes; ++s) {
        const std::string service = "service_" + std::to_string(s);
        xml += "<XROD:NODE name=\"" + service +
               "\" type=\"Services\" state=\"ko\" icone=\"class.xpm\"><TITLE LEVEL=\"1\" "
               "TAG=\"S" +
               service + "\" STYLE=\"Title2 Failed\"><TEXT>Service " + service +
               "</TEXT>\n</TITLE>\n";
        for (int t = 0; t < 40; ++t) {
            // Both counters go into the name, which keeps the TAG built from it unique in the
            // report.
            const std::string test = "test_" + std::to_string(s) + "_" + std::to_string(t);
            const bool failed = t % 3 == 0;
            xml += "<XROD:NODE name=\"Test " + test + "\" type=\"Tests\" state=\"" +
                   (failed ? "ko" : "ok") +
                   "\" sum=\"1\" icone=\"method.xpm\"><TITLE LEVEL=\"2\" "
                   "TAG=\"T" +
                   test + "\" STYLE=\"Title3\"><LINK TARGET=\"src/u.c line " + std::to_string(t) +
                   "\"><TEXT>Test " + test +
                   " &amp; &lt;more&gt; \xc3\xa9</TEXT>\n</LINK>\n</TITLE>\n<!-- " + test +
                   " -->\n<XROD:NODE name=\"Element block\" type=\"Elements\" state=\"ok\" "
                   "icone=\"method2.xpm\"><TABLE BORDER=\"1\"><ROW STYLE=\"Array Title\">"
                   "<CELL_TEXT>Variable</CELL_TEXT>\n<CELL_TEXT>Status</CELL_TEXT>\n"
                   "<CELL_TEXT>Expected value</CELL_TEXT>\n<CELL_TEXT>Obtained value</CELL_TEXT>\n"
                   "</ROW>\n";
            for (int v = 0; v < 6; ++v, ++row) {
                // A variable fails only if its test does too. Row 7 is in test 1, which is ok, so
                // it passes; row 21 is in test 3, which is ko, so it fails with 21 expected and 22
                // obtained.
                const bool bad = failed && row % 7 == 0;
                const std::string var = "var_" + std::to_string(v);
                xml += "<XROD:NODE name=\"" + var + "\" type=\"Vars\" state=\"" +
                       (bad ? "ko" : "ok") + "\" icone=\"" +
                       (bad ? "variable_ko.xpm" : "variable_ok.xpm") + "\"><ROW STYLE=\"Array " +
                       (bad ? "Failed" : "Passed") + "\"><CELL><TEXT>" + var +
                       "</TEXT>\n</CELL>\n<CELL><TEXT>" + (bad ? "Failed" : "Passed") +
                       "</TEXT>\n</CELL>\n<CELL><TEXT>" + std::to_string(row) +
                       "</TEXT>\n</CELL>\n<CELL><TEXT>" + std::to_string(bad ? row + 1 : row) +
                       "</TEXT>\n</CELL>\n</ROW>\n</XROD:NODE>\n";
            }
            xml += "</TABLE>\n<TEXT>note of " + test +
                   "\n</TEXT>\n<![CDATA[a <b> & c]]></XROD:NODE>\n"
                   "</XROD:NODE>\n";
        }
        xml += "</XROD:NODE>\n";
    }
    return xml + "</XROD:NODE></DOCUMENT></APIDOC></XROD>\n";
}

TEST(ViewReport, AReportParsedInPartsGivesThePageReadOnOneThread)
{
    // Large enough to be parsed in parts of its own size, many of them.
    const std::string xml = generated_report(20 << 20);
    std::string parts, one;
    {
        // The block ends this guard before the next one is made, so the second page is converted
        // with its own setting of one thread.
        const tpm_test::EnvGuard threads(
            std::map<std::string, std::optional<std::string>>{{"TALLYREP_THREADS", "5"}});
        parts = page_of(xml);
    }
    {
        const tpm_test::EnvGuard threads(
            std::map<std::string, std::optional<std::string>>{{"TALLYREP_THREADS", "1"}});
        one = page_of(xml);
    }
    // Without this, two pages that were both empty or cut short in the same way would pass the
    // comparison below.
    EXPECT_GT(one.size(), std::size_t(1) << 20);
    // On failure only the two sizes are printed, not the pages.
    EXPECT_TRUE(parts == one) << parts.size() << " bytes against " << one.size();
}

} // namespace
