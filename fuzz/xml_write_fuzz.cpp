// Fuzz target: any bytes, cut at NUL bytes into texts, go through every
// writing operation of the markup writer; the document must stay
// well-formed XML (namespace processing off: the XROD: prefix is not
// declared) and every element must be closed again.

#include "fuzz_support.h"

#include "xml/xml_level1.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Cuts the input into texts, passes them through a fixed sequence of writer calls into a memory
// stream, then parses the result with QXmlStreamReader and checks the stack depth. Only the texts,
// the value given to xml_freeze_level and one nullable argument vary with the data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Starting with one empty text keeps the modulo below from dividing by zero on empty input.
    // The bytes a, 0, 0, b give three texts, the middle one empty.
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back().push_back(static_cast<char>(data[i]));
    }
    // Wraps around when there are fewer texts than uses: with 3 texts, text(4) is texts[1].
    auto text = [&](std::size_t i) { return texts[i % texts.size()].c_str(); };

    char *bytes = nullptr;
    std::size_t length = 0;
    std::FILE *stream = open_memstream(&bytes, &length);
    xml_init_stack();
    xml_freeze_level(size % 2);
    xml_write_prolog(stream);
    xml_open_xrod(stream);
    xml_open_apidoc(stream);
    // A size divisible by 3, zero included, passes null as the last argument.
    xml_open_document(stream, text(0), "Normal", size % 3 ? text(1) : nullptr);
    xml_write_comment(stream, text(2));
    xml_set_target_prefix(text(3));
    xml_open_section(stream, nullptr, true);
    xml_open_node(stream, text(4), "Tests", "ko", "1", "method.xpm");
    xml_set_target(text(5));
    xml_write_title(stream, 1, true,
                    {{ITEM_LEVEL, xml_level_text()},
                     {ITEM_STYLE, "Title1"},
                     {ITEM_LINK, text(6)},
                     {ITEM_IMAGE, text(7)},
                     {ITEM_TEXT, text(8)}});
    xml_open_table(stream, "1", nullptr, nullptr);
    xml_write_row(stream, 2,
                  {{ITEM_NODE, text(9)},
                   {ITEM_TYPE, "Vars"},
                   {ITEM_STYLE, "Array"},
                   {ITEM_TEXT, text(10)},
                   {ITEM_COLSPAN_NUM, 2},
                   {ITEM_TEXT, text(11)}});
    xml_write_link_row(stream, 1,
                       {{ITEM_LINK, text(12)}, {ITEM_POPUP, nullptr}, {ITEM_TEXT, text(13)}});
    xml_open_row(stream, nullptr);
    xml_open_cell(stream, nullptr, nullptr, nullptr);
    xml_open_link(stream, text(14), "Link");
    xml_write_image(stream, text(15), nullptr);
    xml_write_text(stream, nullptr, text(16));
    xml_close_until(stream, XML_ROW);
    xml_write_cell_text(stream, nullptr, nullptr, nullptr, text(17));
    xml_write_texts(stream, 2, {{ITEM_TEXT, text(18)}, {ITEM_TEXT, text(19)}});
    xml_write_escaped(stream, text(20));
    xml_close_until(stream, XML_XROD);
    const unsigned open_elements = xml_stack_depth();
    xml_end_module();
    // open_memstream brings bytes and length up to date only on a flush or close, so both are read
    // after this.
    std::fclose(stream);

    QXmlStreamReader reader(QByteArray(bytes, static_cast<int>(length)));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    std::free(bytes);
    // An element without its end tag is a parse error too, so it is reported here before the depth
    // check is reached.
    if (reader.hasError())
        fuzz_fail("markup not well-formed", reader.errorString().toStdString());
    if (open_elements != 0u)
        fuzz_fail("elements left open", std::to_string(open_elements));
    return 0;
}
