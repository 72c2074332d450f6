// What a reader of a tap hands on is what a reading of the written bytes
// gives: token by token, in the same order, with the same names, values,
// texts and blanks.

#include "view/view_tap.h"

#include "outfile/outfile.h"
#include "xml/xml_capture.h"
#include "xml/xml_level1.h"
#include "xml/xml_tap.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Writer = std::function<void(std::FILE *)>;

/// A token as a line of text: its kind, name, attributes in order, text.
std::string shown(const ViewToken &token)
{
    switch (token.kind) {
    case ViewTokenKind::start: {
        std::string line = "start " + std::string(token.name);
        for (const ViewAttributes::Entry &entry : token.attributes->entries)
            line += " " + std::string(entry.name) + "=[" +
                    token.attributes->values.mid(entry.at, entry.length).toStdString() + "]";
        return line;
    }
    case ViewTokenKind::end: return "end " + std::string(token.name);
    case ViewTokenKind::characters:
        return (token.whitespace ? "blank [" : "text [") + token.text.toString().toStdString() +
               "]";
    case ViewTokenKind::other: break;
    }
    return "other";
}

/// The tokens of what write puts on a file, as its tap tells them and as
/// the file reads.
struct Heard {
    std::vector<std::string> tapped;
    std::vector<std::string> read;
};

Heard heard(const Writer &write)
{
    Heard heard;
    xml_init_stack();
    const ViewTapReaderOwner reader =
        view_tap_reader([&](const ViewToken &token) { heard.tapped.push_back(shown(token)); });
    std::FILE *const file = std::tmpfile();
    xml_tap_attach(file, view_tap_reader_tap(*reader));
    write(file);
    std::fflush(file);
    xml_end_module();
    QFile bytes;
    const int fd = dup(fileno(file));
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    EXPECT_TRUE(bytes.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    ViewReadError error;
    EXPECT_TRUE(view_read_xml(
        bytes, [&](const ViewToken &token) { heard.read.push_back(shown(token)); }, &error))
        << error.message.toStdString();
    std::fclose(file);
    return heard;
}

/// Texts holding what the conversion and a reader change: entities, tabs,
/// line ends of every kind, controls XML refuses, bytes that are not
/// UTF-8, non-characters, comment dashes, blanks alone.
const char *const odd_texts[] = {
    "a<b>c&d\"e'f", "tab\there",        "cr\rlf\ncrlf\r\nend\r",
    "\x01\x1f\x7f", "caf\xe9 \xc3\xa9", "\xef\xbf\xbe\xef\xbf\xbf\xed\xa0\x80",
    "a--b---c",     " \t\r\n ",         "",
};

/// A document through every element writer, each given every odd text.
void every_writer(std::FILE *s)
{
    xml_write_prolog(s);
    xml_open_xrod(s);
    xml_open_apidoc(s);
    xml_open_document(s, "title\tone", nullptr, nullptr);
    xml_freeze_level(false);
    xml_open_node(s, "node\r\n<&>", "Tests", "ko", "3", "method.xpm");
    xml_open_section(s, "Style", true);
    for (const char *text : odd_texts) {
        xml_write_comment(s, text);
        xml_set_target_prefix(text);
        xml_write_title(s, 2, true,
                        {{ITEM_LEVEL, xml_level_text()},
                         {ITEM_STYLE, "Title2"},
                         {ITEM_LINK, text},
                         {ITEM_POPUP, "BULLETED"},
                         {ITEM_IMAGE, "badreport.xpm"},
                         {ITEM_TEXT, text},
                         {ITEM_STYLE, "Failed"},
                         {ITEM_TEXT, "second"}});
        xml_open_table(s, "1", "100", nullptr);
        xml_write_row(s, 2,
                      {{ITEM_NODE, text},
                       {ITEM_TYPE, "Vars"},
                       {ITEM_STATE, "ok"},
                       {ITEM_STYLE, "Array"},
                       {ITEM_COLSPAN_NUM, 2},
                       {ITEM_TEXT, text},
                       {ITEM_ROWSPAN, "3"},
                       {ITEM_STYLE, "Cell"},
                       {ITEM_TEXT, text}});
        xml_write_link_row(s, 1, {{ITEM_STYLE, "Array"}, {ITEM_LINK, text}, {ITEM_TEXT, text}});
        const XmlCell cells[] = {{"Passed", text}, {nullptr, nullptr}, {nullptr, "x"}};
        xml_write_cell_row(s, "Array", cells, 3);
        const char *const texts[] = {text, "b"};
        xml_write_node_row(s, {text, "Vars", "ko", "variable_ko.xpm", "Array", text, texts, 2});
        xml_write_node_row(s, {text, "Vars", nullptr, nullptr, nullptr, nullptr, texts, 2});
        xml_close_until(s, XML_TABLE);
        xml_write_texts(s, 2, {{ITEM_STYLE, "Plain"}, {ITEM_TEXT, text}, {ITEM_TEXT, text}});
        xml_write_cell_text(s, "2", nullptr, nullptr, text);
        xml_write_image(s, text, "Style");
        xml_write_escaped(s, text);
        xml_write_page_break(s);
        xml_open_link(s, text, nullptr);
        xml_open_cell(s, nullptr, nullptr, nullptr);
        xml_write_text(s, nullptr, text);
        xml_close_until(s, XML_LINK);
        xml_write_text(s, nullptr, text);
    }
    xml_close_until(s, XML_XROD);
}

TEST(ViewTapReader, EveryElementWriterIsHeardAsTheWrittenBytesRead)
{
    const Heard h = heard(every_writer);
    EXPECT_GT(h.read.size(), 500U);
    EXPECT_EQ(h.tapped, h.read);
}

TEST(ViewTapReader, AnotherStreamWrittenMeanwhileIsNotHeardNorTheStreamAfterItsDocument)
{
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *const other = open_memstream(&data, &size);
    const Heard h = heard([&](std::FILE *s) {
        xml_open_xrod(s);
        xml_write_text(s, nullptr, "before");
        // A split file's document sits above the report's open elements.
        xml_open_xrod(other);
        xml_write_comment(other, "other");
        xml_write_text(other, nullptr, "not heard");
        xml_close_until(other, XML_XROD);
        xml_write_text(s, nullptr, "after");
        xml_close_until(s, XML_XROD);
        // Once its document ends, the stream is heard no more.
        xml_write_comment(s, "after the root");
    });
    std::fclose(other);
    std::free(data);
    ASSERT_EQ(h.read.size(), 11U);
    EXPECT_EQ(h.read.back(), "other");
    EXPECT_EQ(h.tapped, std::vector<std::string>(h.read.begin(), h.read.end() - 1));
}

/// A part as the parallel build makes one: a preset target, numbered
/// elements, a row of texts.
void write_part(std::FILE *s, int i)
{
    const std::string name = "part\t" + std::to_string(i) + " <&>";
    xml_set_target_prefix(name.c_str());
    xml_open_node(s, name.c_str(), "Tests", i % 2 ? "ko" : "ok", nullptr, nullptr);
    xml_write_title(s, 1, true, {{ITEM_LEVEL, xml_level_text()}, {ITEM_TEXT, name.c_str()}});
    xml_open_section(s, nullptr, true);
    xml_write_comment(s, name.c_str());
    const XmlCell cells[] = {{nullptr, name.c_str()}, {"Failed", "\r\n"}};
    xml_open_table(s, nullptr, nullptr, nullptr);
    xml_write_cell_row(s, nullptr, cells, 2);
    xml_close_until(s, XML_XROD_NODE);
    if (i == 2)
        xml_set_target_prefix("left waiting");
}

TEST(ViewTapReader, CapturedPartsAreHeardWhenWrittenOutWithTheirTargetNumbers)
{
    const int parts = 3;
    const Writer start = [](std::FILE *s) {
        xml_open_xrod(s);
        xml_freeze_level(false);
        xml_open_section(s, nullptr, true);
    };
    const Writer end = [](std::FILE *s) {
        xml_write_title(s, 1, true, {{ITEM_TEXT, "after"}});
        xml_close_until(s, XML_XROD);
    };
    const Heard captured = heard([&](std::FILE *s) {
        start(s);
        const XmlCaptureStart from = xml_capture_start();
        XmlCapture capture;
        std::thread builder = outfile_start_thread([&] {
            xml_capture_begin(capture, from);
            for (int i = 0; i < parts; ++i) {
                write_part(s, i);
                xml_capture_part_end();
            }
            xml_capture_end();
            xml_end_module();
        });
        builder.join();
        // Heard as written out, not as built: something in between first.
        xml_write_text(s, nullptr, "between");
        for (int i = 0; i < parts; ++i)
            xml_write_capture_part(s, capture, static_cast<std::size_t>(i));
        end(s);
    });
    const Heard in_place = heard([&](std::FILE *s) {
        start(s);
        xml_write_text(s, nullptr, "between");
        for (int i = 0; i < parts; ++i)
            write_part(s, i);
        end(s);
    });
    EXPECT_EQ(captured.tapped, captured.read);
    EXPECT_EQ(captured.read, in_place.read);
    bool numbered = false;
    for (const std::string &token : captured.tapped)
        numbered = numbered || token.find("TAG=[left waitingx") != std::string::npos;
    EXPECT_TRUE(numbered);
}

} // namespace
