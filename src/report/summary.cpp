#include "report/summary.h"

#include "header/files.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "report/styles.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

/// Fixed product row of the summary table (not translated).
const char product_text[] = "Tolvex Unit Testing " TALLYREP_RELEASE_TEXT;
/// Legal notice row of the summary table (not translated).
const char legal_text[] = "Copyright (c) Tolvex";

/// A local 8-bit text (null for none) as UTF-8; null stays null.
QByteArray local_to_utf8(const char *text)
{
    if (!text)
        return QByteArray();
    return QString::fromLocal8Bit(text).toUtf8();
}

/// A local 8-bit text as UTF-8, the empty text for none.
QByteArray part_utf8(const char *text)
{
    // The empty literal gives an array that is not null, so missing parts can be joined into a
    // longer value.
    return text ? QString::fromLocal8Bit(text).toUtf8() : QByteArray("");
}

/// Writes a numbered title at the current level in style Title<level+1>,
/// consuming any waiting target preset.
void plain_title(std::FILE *stream, const char *text) { xrd_status_title(stream, XRD_TITLE, text); }

/// A plain title whose target starts with its text without blanks.
void preset_title(std::FILE *stream, const char *text)
{
    // The prefix is set directly before the title because the next title written uses it up.
    xml_set_target_prefix(xrd_strip_blanks(text));
    plain_title(stream, text);
}

/// One row of a single COLSPAN "1" cell styled "Array Title".
void title_row(std::FILE *stream, const char *text)
{
    xml_write_row(stream, 1,
                  {{ITEM_STYLE, xrd_array_style_name(XRD_ARRAY_TITLE)},
                   {ITEM_COLSPAN_NUM, 1},
                   {ITEM_TEXT, text}});
}

/// A summary count row: row style only, both cells unstyled.
void summary_count_row(std::FILE *stream, const QByteArray &label, int number,
                       XrdArrayKind row_kind)
{
    if (label.isNull())
        return;
    xml_write_row(stream, 2,
                  {{ITEM_STYLE, xrd_array_style_name(row_kind)},
                   {ITEM_TEXT, label},
                   {ITEM_TEXT, QByteArray::number(number)}});
}

/// The test counts of the whole tree.
struct Counts {
    int passed = 0;
    int failed = 0;
};

// Adds up the passed and failed counts service by service; a tree without services gives 0 and 0.
Counts count_tests(const RodNode *root)
{
    Counts counts;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service)) {
        counts.passed += rod_count_passed(service);
        counts.failed += rod_count_failed(service);
    }
    return counts;
}

/// The "Report summary" title and table.
void write_summary(std::FILE *stream, const Counts &counts)
{
    // The level is raised for the title alone and is back at its old value before the table opens.
    xml_level_up();
    preset_title(stream, xrd_label("Report summary").constData());
    xml_level_down();
    xml_open_table(stream, "1", nullptr, nullptr);
    title_row(stream, product_text);
    title_row(stream, legal_text);
    // Only one of the two rows stands out. With 5 passed and 0 failed, "Passed" gets the passed
    // style and "Failed" stays plain; a single failure turns this round. No tests at all counts as
    // no failure.
    const bool any_failed = counts.failed > 0;
    summary_count_row(stream, xrd_label("Passed"), counts.passed,
                      any_failed ? XRD_ARRAY : XRD_ARRAY_PASSED);
    summary_count_row(stream, xrd_label("Failed"), counts.failed,
                      any_failed ? XRD_ARRAY_FAILED : XRD_ARRAY);
    xrd_count_row(stream, xrd_label("Total").constData(), counts.passed + counts.failed, XRD_ARRAY);
    xml_close_until(stream, XML_TABLE);
}

/// Shows one header file line in the information table.  line has had its
/// "<br>" replaced already.
void header_file_line(std::FILE *stream, const RodNode *root, const QByteArray &line)
{
    // The '=' is looked for first, so "#a=b" is a pair and not a sub-title. The split is at the
    // first one: "Path=a=b" gives the name "Path" and the value "a=b".
    const int equals = line.indexOf('=');
    if (equals >= 0) {
        xrd_pair_row(stream, line.left(equals).constData(), line.mid(equals + 1).constData());
    } else if (line.startsWith('#')) {
        // A sub-title cannot stand inside the table, so the table is closed, the title written one
        // level below the information title, and a new table opened. The rows that follow, and the
        // caller's closing call, rely on a table being open.
        xml_close_until(stream, XML_TABLE);
        xml_level_up();
        plain_title(stream, local_to_utf8(line.constData() + 1).constData());
        xml_level_down();
        xml_open_table(stream, "1", nullptr, nullptr);
    } else if (line == "$HEADERLINE") {
        xrd_headerline_row(stream, root);
    } else if (line == "$PREPROCESS") {
        // A '$' line without '=' that matches neither of the two words is dropped, because the
        // last branch takes only lines that do not start with '$'.
        xrd_preprocess_rows(stream, root);
    } else if (!line.startsWith('$')) {
        // Shown as the file holds it; the markup writer converts it.
        title_row(stream, line.constData());
    }
}

/// Shows the -h header file's lines up to its end-of-header line, then
/// appends the test summary to it.
void header_file_rows(std::FILE *stream, const RodNode *root, const char *header_file,
                      const Counts &counts)
{
    // What an earlier report appended is read here: the reports take the
    // file in the order of the command line.
    outfile_take_turn();
    if (std::FILE *in = header_file_open(header_file)) {
        while (const char *text = header_read_line(in)) {
            if (text[0] == '-')
                break;
            QByteArray line(text);
            line.replace("<br>", "   \n");
            header_file_line(stream, root, line);
        }
        std::fclose(in);
    }
    if (std::FILE *out = std::fopen(header_file, "a")) {
        std::fprintf(out, "-Test summary\n");
        std::fprintf(out, "Passed=%d\n", counts.passed);
        std::fprintf(out, "Failed=%d\n", counts.failed);
        std::fprintf(out, "Total=%d\n", counts.passed + counts.failed);
        std::fclose(out);
    }
}

/// The studio header's values, the report file and the results file facts.
void studio_rows(std::FILE *stream, const char *report_file, const RodNode *root)
{
    struct StudioRow {
        const char *label;
        const char *(*value)();
    };
    // The order here is the order of the rows. A getter that returns null leaves its row out.
    static const StudioRow rows[] = {
        {"Project", studio_project_name},
        {"Project file", studio_project_file},
        {"Project configuration", studio_configuration},
        {"Workspace", studio_workspace},
        {"Test node", studio_node_name},
    };
    for (const StudioRow &row : rows)
        if (const char *value = row.value())
            xrd_value_row(stream, xrd_label(row.label).constData(),
                          local_to_utf8(value).constData(), XRD_ARRAY);
    // This row is written even when the path comes back empty. The path is already a QString, so
    // it goes straight to UTF-8 and not through the local 8-bit conversion.
    xrd_value_row(stream, xrd_label("Report file").constData(),
                  xrd_report_file_path(report_file).toUtf8().constData(), XRD_ARRAY);
    xrd_preprocess_rows(stream, root);
    xrd_headerline_row(stream, root);
}

/// The "Report information" title and table.
void write_information(std::FILE *stream, const char *report_file, const RodNode *root,
                       const char *header_file, const Counts &counts)
{
    // The level stays raised for the sub-titles of a header file.
    xml_level_up();
    preset_title(stream, xrd_label("Report information").constData());
    xml_open_table(stream, "1", nullptr, nullptr);
    if (header_file)
        header_file_rows(stream, root, header_file, counts);
    else
        studio_rows(stream, report_file, root);
    xml_level_down();
    xml_close_until(stream, XML_TABLE);
}

/// The current directory, or the empty text when there is none.
std::string current_directory()
{
    std::string buffer(256, '\0');
    for (;;) {
        // Building the result from c_str() cuts the buffer at the path's end; otherwise its zero
        // padding would become part of the path.
        if (::getcwd(&buffer[0], buffer.size()))
            return std::string(buffer.c_str());
        // Only a buffer that is too small is worth another try, with 512 bytes after 256 and so
        // on. Any other error, such as a removed directory, gives the empty text.
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

void xrd_report_info(std::FILE *stream, const char *report_file, const RodNode *root,
                     const char *header_file)
{
    const Counts counts = count_tests(root);
    write_summary(stream, counts);
    write_information(stream, report_file, root, header_file, counts);
    studio_header_release();
}

void xrd_include_table(std::FILE *stream, const RodNode *first_include, const char *label)
{
    if (!first_include)
        return;
    const char *title = label ? label : "";
    xml_level_up();
    preset_title(stream, title);
    xml_level_down();
    xml_open_table(stream, "1", nullptr, nullptr);
    const QByteArray name = xrd_label("Name");
    const QByteArray file_name = xrd_label("File name");
    const QByteArray location = xrd_label("Location");
    if (!name.isNull() && !file_name.isNull() && !location.isNull())
        xml_write_row(stream, 3,
                      {{ITEM_STYLE, xrd_array_style_name(XRD_ARRAY_TITLE)},
                       {ITEM_TEXT, name},
                       {ITEM_TEXT, file_name},
                       {ITEM_TEXT, location}});
    for (const RodNode *include = first_include; include; include = rod_next(include)) {
        const char *include_name = rod_name(include);
        const char *include_file = rod_file_name(include);
        const char *include_location = rod_include_location(include);
        if (!include_name || !include_file || !include_location)
            continue;
        xml_write_row(stream, 3,
                      {{ITEM_STYLE, xrd_array_style_name(XRD_ARRAY)},
                       {ITEM_TEXT, local_to_utf8(include_name)},
                       {ITEM_TEXT, local_to_utf8(include_file)},
                       {ITEM_TEXT, local_to_utf8(include_location)}});
    }
    xml_close_until(stream, XML_TABLE);
}

void xrd_count_row(std::FILE *stream, const char *label, int number, XrdArrayKind kind)
{
    // Tested here because the row writer below passes its label on unchecked.
    if (!label)
        return;
    xrd_value_row(stream, label, QByteArray::number(number).constData(), kind);
}

void xrd_value_row(std::FILE *stream, const char *label, const char *value, XrdArrayKind kind)
{
    xml_write_row(stream, 2,
                  {{ITEM_STYLE, xrd_array_style_name(XRD_ARRAY)},
                   {ITEM_TEXT, label},
                   {ITEM_STYLE, xrd_array_style_name(kind)},
                   {ITEM_TEXT, value}});
}

void xrd_pair_row(std::FILE *stream, const char *name, const char *value)
{
    xrd_value_row(stream, part_utf8(name).constData(), part_utf8(value).constData(), XRD_ARRAY);
}

void xrd_preprocess_rows(std::FILE *stream, const RodNode *root)
{
    if (const char *execution = rod_execution_time(root))
        xrd_value_row(stream, xrd_label("Execution time").constData(),
                      local_to_utf8(execution).constData(), XRD_ARRAY);
    if (const char *generation = rod_generation_time(root)) {
        // Without a compiler version the value simply ends in " with ".
        const QByteArray value =
            local_to_utf8(generation) + " with " + part_utf8(rod_compiler_version(root));
        xrd_value_row(stream,
                      xrd_label("Test generation time with Test compiler version").constData(),
                      value.constData(), XRD_ARRAY);
    }
}

void xrd_headerline_row(std::FILE *stream, const RodNode *root)
{
    // Absent parts become empty while the separators stay: a name "calc" with neither of the other
    // two gives "calc, , ".
    const QByteArray value = part_utf8(rod_name(root)) + ", " + part_utf8(rod_header_vm(root)) +
                             ", " + part_utf8(rod_header_vp(root));
    xrd_value_row(stream, xrd_label("Information from Header line").constData(), value.constData(),
                  XRD_ARRAY);
}

QString xrd_report_file_path(const char *report_file)
{
    // The drive-letter test looks at the name's bytes, not its characters.
    const QByteArray bytes(report_file ? report_file : "");
    const QString name = QString::fromLocal8Bit(bytes);
    // More than two bytes are asked for, so "D:r" is returned unchanged while "D:" is treated as a
    // relative name. The first byte is not looked at.
    if (bytes.size() > 2 && bytes.at(1) == ':')
        return name;
    if (name.startsWith(QLatin1Char('/')))
        return name;
    // Asked for only now, so that names returned above do not depend on a current directory.
    const std::string directory = current_directory();
    if (directory.empty())
        return QString();
    QString relative = name;
    // Only one leading "./" goes: "././r.xrd" keeps its second one, and "../r.xrd" is left alone.
    if (relative.startsWith(QLatin1String("./")))
        relative.remove(0, 2);
    QString path = QString::fromLocal8Bit(directory.c_str());
    // The root directory already ends in '/', so "r.xrd" there gives "/r.xrd" and not "//r.xrd".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + relative;
}
