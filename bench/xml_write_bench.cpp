// Markup writer throughput: writes a report-shaped document of some tens of
// megabytes through the writer into a file and compares it with one fwrite
// of the same bytes into the same file (page cache: the cost of the bytes
// reaching the kernel is in both figures).
//
// Usage: xml_write_bench [stream_buffer_bytes]   (default 262144, 0: stdio's own)

#include "xml/xml_level1.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The three sizes multiply: 40 services of 50 tests of 60 variables make 2,000 tests and 120,000
// variable rows.
const int services_total = 40;
const int tests_per_service = 50;
const int variables_per_test = 60;

// The document's texts, made before any timing.
struct Texts {
    // tests is one flat list, the 50 of service 0 first, then those of service 1; variables and
    // values are shared by all tests.
    std::vector<std::string> services, tests, variables, values;
    Texts()
    {
        char text[96];
        for (int s = 0; s < services_total; ++s) {
            std::snprintf(text, sizeof text, "Service service_%d", s);
            services.push_back(text);
            for (int t = 0; t < tests_per_service; ++t) {
                // The accented letters are single Latin-1 bytes, not UTF-8. A hex escape takes in
                // every hex digit that follows it, so the text right after one must not begin with
                // 0-9 or a-f.
                std::snprintf(text, sizeof text, "Test t_%d_%d (caf\xE9 & <cr\xE8me>)", s, t);
                tests.push_back(text);
            }
        }
        for (int v = 0; v < variables_per_test; ++v) {
            std::snprintf(text, sizeof text, "record.field[%d].value", v);
            variables.push_back(text);
            std::snprintf(text, sizeof text, "%d", v * 1237);
            values.push_back(text);
        }
    }
};

// Runs once into memory and once per round into the file, from xml_init_stack to xml_end_module
// each time. The output has to be the same on each run, since the copy is measured with the bytes
// of the first.
void write_document(std::FILE *stream, const Texts &texts)
{
    xml_init_stack();
    xml_write_prolog(stream);
    xml_open_xrod(stream);
    xml_open_apidoc(stream);
    xml_open_document(stream, "bench.rod", nullptr, nullptr);
    xml_set_level(-1);
    xml_freeze_level(false);
    xml_open_node(stream, "bench.rod", "Global Report", "ok", nullptr, "report.xpm");
    xml_open_section(stream, nullptr, true);
    xml_write_comment(stream, "File: bench.rod -- generated");
    for (int s = 0; s < services_total; ++s) {
        const char *name = texts.services[s].c_str();
        xml_open_node(stream, name, "Services", "ok", nullptr, "service.xpm");
        xml_set_target_prefix(name);
        xml_write_title(
            stream, 1, true,
            {{ITEM_LEVEL, xml_level_text()}, {ITEM_STYLE, "Title1"}, {ITEM_TEXT, name}});
        for (int t = 0; t < tests_per_service; ++t) {
            // Test 3 of service 2 is entry 2 * 50 + 3 = 103. From here name is the test's; the
            // service's title is already written.
            name = texts.tests[s * tests_per_service + t].c_str();
            // Tests 0, 7, 14 and so on up to 49 are ko, 8 of each service's 50.
            xml_open_node(stream, name, "Tests", t % 7 ? "ok" : "ko", nullptr, "method.xpm");
            xml_write_title(stream, 1, true,
                            {{ITEM_LEVEL, xml_level_text()},
                             {ITEM_IMAGE, "badreport.xpm"},
                             {ITEM_STYLE, "Title2Failed"},
                             {ITEM_TEXT, name}});
            xml_open_table(stream, "1", nullptr, nullptr);
            xml_write_row(stream, 5,
                          {{ITEM_STYLE, "Array Title"},
                           {ITEM_TEXT, "Variable"},
                           {ITEM_TEXT, "Status"},
                           {ITEM_TEXT, "Init value"},
                           {ITEM_TEXT, "Expected value"},
                           {ITEM_TEXT, "Obtained value"}});
            for (int v = 0; v < variables_per_test; ++v) {
                const char *variable = texts.variables[v].c_str();
                const char *value = texts.values[v].c_str();
                // The count of 5 matches the five ITEM_TEXT entries, which follow the order of the
                // columns in the title row above.
                xml_write_link_row(stream, 5,
                                   {{ITEM_NODE, variable},
                                    {ITEM_TYPE, "Vars"},
                                    {ITEM_STATE, "ok"},
                                    {ITEM_ICON, "var.xpm"},
                                    {ITEM_STYLE, "Array Passed"},
                                    {ITEM_LINK, "bench.c line 120"},
                                    {ITEM_TEXT, variable},
                                    {ITEM_TEXT, "CORRECT"},
                                    {ITEM_TEXT, "0"},
                                    {ITEM_TEXT, value},
                                    {ITEM_TEXT, value}});
            }
            xml_close_until(stream, XML_TABLE);
            xml_close_until(stream, XML_XROD_NODE);
        }
        xml_close_until(stream, XML_XROD_NODE);
    }
    // The global node, its section and the document elements have no closing call of their own;
    // they are left to this one.
    xml_close_until(stream, XML_XROD);
    xml_end_module();
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // The document's bytes, for the copy baseline.
    char *data = nullptr;
    std::size_t size = 0;
    // data and size are brought up to date when the stream is flushed or closed, so they are used
    // after the fclose below. The buffer is allocated by the library and has to be freed here.
    std::FILE *memory = open_memstream(&data, &size);
    const Texts texts;
    write_document(memory, texts);
    std::fclose(memory);

    // mkstemp writes the chosen name over the X's, so this must be a writable array.
    char path[] = "/tmp/xml_write_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    // Just the name is needed: each fopen with "wb" below empties the file and starts again.
    close(fd);
    // The writer's stream is buffered as the report stream is (256 KiB),
    // so that the figure is the writer's and not a write call every 4 KiB.
    // A first argument of 0 leaves the default buffer.
    const std::size_t buffer_size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1 << 18;
    // Declared outside the rounds because a stream keeps using it until fclose. With a size of 0
    // it holds one unused byte and setvbuf is skipped.
    std::vector<char> buffer(buffer_size ? buffer_size : 1);
    const int rounds = 5;
    // Larger than any real time, so the first round replaces both; after that the best is kept.
    double writer = 1e30, copy = 1e30;
    for (int r = 0; r < rounds; ++r) {
        std::FILE *sink = std::fopen(path, "wb");
        // The buffer has to be set before the first write to the stream.
        if (buffer_size)
            std::setvbuf(sink, buffer.data(), _IOFBF, buffer.size());
        auto start = std::chrono::steady_clock::now();
        write_document(sink, texts);
        // Flushed inside the timing, so that bytes still in the buffer are counted; closing stays
        // outside, and the copy below is timed in the same way.
        std::fflush(sink);
        double elapsed = seconds_since(start);
        std::fclose(sink);
        if (elapsed < writer)
            writer = elapsed;

        sink = std::fopen(path, "wb");
        start = std::chrono::steady_clock::now();
        std::fwrite(data, 1, size, sink);
        std::fflush(sink);
        elapsed = seconds_since(start);
        std::fclose(sink);
        if (elapsed < copy)
            copy = elapsed;
    }
    const double mb = size / 1e6;
    std::printf("document: %.1f MB, stream buffer %zu bytes%s\n", mb, buffer_size,
                buffer_size ? "" : " (default)");
    std::printf("writer:   %.4f s  %.0f MB/s\n", writer, mb / writer);
    std::printf("fwrite:   %.4f s  %.0f MB/s\n", copy, mb / copy);
    std::printf("writer / fwrite: %.1f\n", writer / copy);
    std::free(data);
    std::remove(path);
    return 0;
}
