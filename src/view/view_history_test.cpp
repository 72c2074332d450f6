/*
 * Checks what a report page shows of a test's past, from small reports built as text and a
 * ViewHistory filled by hand. body_with writes the report to a temporary directory, has
 * view_report_write make the page with that history, and gets the body back through
 * view_store_body. The assertions then look at that body, either as strips reduced to their labels
 * by strips_of or as literal pieces of HTML. The last test only compares paths and writes no file.
 */
#include "view/view_history.h"

#include "view/view_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <regex>

namespace {

/// A report node of a test named name, failed or passed, with a title.
std::string test_node(const std::string &name, bool failed)
{
    // The name goes into the attribute and the title unescaped, so it must not hold characters
    // that XML reserves, such as a quote or an ampersand.
    return "<XROD:NODE name=\"" + name + "\" type=\"Tests\" state=\"" + (failed ? "ko" : "ok") +
           "\" sum=\"1\" icone=\"method.xpm\"><TITLE LEVEL=\"3\">" + name + "</TITLE></XROD:NODE>";
}

/// A service node named name holding tests.
std::string service_node(const std::string &name, const std::string &tests)
{
    return "<XROD:NODE name=\"" + name + "\" type=\"Services\" icone=\"class.xpm\">" + tests +
           "</XROD:NODE>";
}

/// The past of a test whose verdicts are the letters of verdicts (P, F),
/// run 1 first.
ViewTestPast past_of(const std::string &verdicts)
{
    // Only the verdicts are filled: since, streak and flips stay 0. "FPF" gives run 1 failed, run
    // 2 passed, run 3 failed; a letter other than P counts as failed.
    ViewTestPast past;
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        past.verdicts.push_back({static_cast<long long>(i + 1), verdicts[i] == 'P'});
    return past;
}

/// Each strip of the body, in order: its cells' names joined by '|'.
std::vector<std::string> strips_of(const std::string &body)
{
    std::vector<std::string> strips;
    // The lazy match ends at the first closing tag, so that two strips are not taken as one. The
    // dot does not match a line break, so a strip must stand on one line to be found.
    static const std::regex strip("<ol class=\"hstrip\"[^>]*>(.*?)</ol>");
    static const std::regex cell("aria-label=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), strip);
         it != std::sregex_iterator(); ++it) {
        // The inner iterator points into this string, so it needs a named copy that lives as long
        // as the loop over the cells.
        const std::string cells = (*it)[1];
        std::string joined;
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
             c != std::sregex_iterator(); ++c)
            joined += (joined.empty() ? "" : "|") + (*c)[1].str();
        strips.push_back(joined);
    }
    return strips;
}

/// The body of the page of the report xml written with history.
std::string body_with(const std::string &xml, const ViewHistory &history)
{
    // The directory is deleted when this goes out of scope, so the page is read back before the
    // return.
    QTemporaryDir dir;
    const std::string report =
        QFile::encodeName(dir.filePath(QStringLiteral("r.xrd"))).toStdString();
    const std::string page =
        QFile::encodeName(dir.filePath(QStringLiteral("r.html"))).toStdString();
    QFile file(QString::fromStdString(report));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.data(), static_cast<qint64>(xml.size()));
    // Closing flushes the report to disk before view_report_write opens it by its path.
    file.close();
    QString error;
    // EXPECT is used because ASSERT needs a function returning void; after a failure the function
    // goes on and returns whatever body it has.
    EXPECT_TRUE(view_report_write({report}, page, ViewCommit::now, nullptr, &error, {}, &history))
        << error.toStdString();
    QFile written(QString::fromStdString(page));
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    std::string body;
    EXPECT_TRUE(view_store_body(written.readAll().toStdString(), &body, &error))
        << error.toStdString();
    return body;
}

TEST(ViewHistory, EachTestNodeShowsThePastOfItsOwnOccurrence)
{
    // "Test t" three times under services named "s" (the second service
    // of that name continues the count) and once under "s2"; "Test u"
    // has no past.
    ViewHistory history;
    history.runs = {{1, {}, 0, 0, 0}, {2, {}, 0, 0, 0}, {3, {}, 0, 0, 0}};
    history.trend_page = "r.trend.html";
    history.tests[view_history_test_key("s", "Test t", 1)] = past_of("PPP");
    history.tests[view_history_test_key("s", "Test t", 2)] = past_of("FPF");
    // Occurrence 3 is the test in the second service named "s": the count runs on over both
    // services of that name, while "s2" starts again at 1.
    history.tests[view_history_test_key("s", "Test t", 3)] = past_of("FF");
    history.tests[view_history_test_key("s2", "Test t", 1)] = past_of("P");
    const std::string xml =
        "<XROD>" +
        service_node("s", test_node("Test t", false) + test_node("Test t", true) +
                              test_node("Test u", false)) +
        service_node("s2", test_node("Test t", false)) +
        service_node("s", test_node("Test t", true)) + "</XROD>";
    const std::string body = body_with(xml, history);
    // Strips come in page order, so that of "s2" stands before the third one of "s". Five tests
    // give four strips, since "Test u" has no past and so no strip.
    EXPECT_EQ(strips_of(body), (std::vector<std::string>{
                                   "run 1: passed|run 2: passed|run 3: passed",
                                   "run 1: failed|run 2: passed|run 3: failed",
                                   "run 1: passed",
                                   "run 1: failed|run 2: failed",
                               }));
}

TEST(ViewHistory, NewestVerdictLinksToTheTestAndOlderOnesToTheirRun)
{
    ViewHistory history;
    history.runs = {{4, {}, 0, 0, 0}, {9, {}, 0, 0, 0}};
    // The directory and the space are there for the link: it must name the file alone, with the
    // space written as %20.
    history.trend_page = "out/r x.trend.html";
    ViewTestPast past;
    past.verdicts = {{4, false}, {9, false}};
    // These three are set by hand and do not follow from the two verdicts, which never change; the
    // page must print them as given.
    past.since = 4;
    past.streak = 2;
    past.flips = 3;
    history.tests[view_history_test_key("s", "Test t", 1)] = past;
    const std::string body =
        body_with("<XROD>" + service_node("s", test_node("Test t", true)) + "</XROD>", history);
    EXPECT_NE(body.find("<a class=\"hc ko\" href=\"r%20x.trend.html#run-4\" aria-label=\"run 4: "
                        "failed\""),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<a class=\"hc ko\" href=\"#node-1\" aria-label=\"run 9: failed\""),
              std::string::npos);
    EXPECT_NE(body.find(">Failing since run 4 (2 runs)<"), std::string::npos);
    EXPECT_NE(body.find(">Flaky: 3 flips<"), std::string::npos);
}

TEST(ViewHistory, TrendPageLiesBesideTheReportPage)
{
    // Only the last ending makes way for the new one, so "a.b.html" keeps its "a.b"; a name
    // without an ending just gets the new one added.
    const std::pair<const char *, const char *> cases[] = {
        {"stack.html", "stack.trend.html"},
        {"out/dir/a.b.html", "out/dir/a.b.trend.html"},
        {"noending", "noending.trend.html"},
    };
    for (const auto &[page, trend] : cases)
        EXPECT_EQ(view_trend_path(page), trend) << page;
}

} // namespace
