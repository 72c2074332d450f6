#include "header/files.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

/// Every line this module reads lands here: at most 2046 characters and
/// the terminating NUL.
char line_buffer[2047];

/// The studio header state: the open stream and the five values, all
/// heap copies owned here.
struct StudioHeader {
    std::FILE *stream = nullptr;
    char *project_name = nullptr;
    char *project_file = nullptr;
    char *node_name = nullptr;
    char *configuration = nullptr;
    char *workspace = nullptr;
};

StudioHeader studio;

/// A heap copy of text, or null when memory runs out.
char *copy_text(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

/// Drops the first occurrence of c in text and everything after it.
void cut_at_first(std::string &text, char c)
{
    std::string::size_type at = text.find(c);
    if (at != std::string::npos)
        text.erase(at);
}

/// The value of a "key = value" line: the text after the first '=' up to
/// the first line feed, tab or ';', without one leading and one trailing
/// quote, then without surrounding blanks.  Null when the line has no '='
/// or nothing after it.
char *line_value(const char *line)
{
    const char *equals = std::strchr(line, '=');
    if (!equals || equals[1] == '\0')
        return nullptr;
    std::string value(equals + 1);
    cut_at_first(value, '\n');
    cut_at_first(value, '\t');
    cut_at_first(value, ';');
    if (!value.empty() && value.front() == '\'')
        value.erase(0, 1);
    if (!value.empty() && value.back() == '\'')
        value.pop_back();
    value.erase(0, value.find_first_not_of(' '));
    std::string::size_type last = value.find_last_not_of(' ');
    value.erase(last == std::string::npos ? 0 : last + 1);
    return copy_text(value);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

/// path, '/', name and ".prj", with every run of '/' and '\' reduced to
/// its first character.  Null without a path or a name.
char *project_file_path(const char *path, const char *name)
{
    if (!path || !name)
        return nullptr;
    std::string joined = std::string(path) + '/' + name + ".prj";
    std::string collapsed;
    collapsed.reserve(joined.size());
    for (char c : joined)
        if (!(is_separator(c) && !collapsed.empty() && is_separator(collapsed.back())))
            collapsed += c;
    return copy_text(collapsed);
}

/// The keys in the order in which a line is tested; the first key that a
/// line holds decides what the line is for.
enum StudioKey {
    KEY_PROJECT_NAME,
    KEY_PROJECT_PATH,
    KEY_NAME,
    KEY_CONFIGURATION,
    KEY_WORKSPACE,
    KEY_COUNT
};

const char *const studio_keys[KEY_COUNT] = {
    "$PROJECT_NAME", "$PROJECT_PATH", "$NAME", "$CONFIGURATION", "$WORKSPACE_NAME",
};

/// Takes in one line of the studio header file; found[] marks the keys
/// whose first line has been seen.
void take_line(const char *line, bool found[KEY_COUNT])
{
    int key = 0;
    while (key < KEY_COUNT && !std::strstr(line, studio_keys[key]))
        ++key;
    if (key == KEY_COUNT || found[key])
        return;
    found[key] = true;
    char *value = line_value(line);
    switch (key) {
    case KEY_PROJECT_NAME: studio.project_name = value; return;
    case KEY_PROJECT_PATH:
        studio.project_file = project_file_path(value, studio.project_name);
        std::free(value);
        return;
    case KEY_NAME: studio.node_name = value; return;
    case KEY_CONFIGURATION: studio.configuration = value; return;
    case KEY_WORKSPACE: studio.workspace = value; return;
    }
}

/// True for a character or block device.
bool is_device(const struct stat &st) { return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode); }

} // namespace

std::FILE *header_file_open(const char *name)
{
    // Looked at before the open, so that no device is opened at all, and
    // again after it, in case the name was changed in between.
    struct stat st;
    if (stat(name, &st) == 0 && is_device(st))
        return nullptr;
    std::FILE *stream = std::fopen(name, "rb");
    if (stream && fstat(fileno(stream), &st) == 0 && is_device(st)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

const char *header_read_line(std::FILE *stream)
{
    if (!stream || !std::fgets(line_buffer, sizeof line_buffer, stream))
        return nullptr;
    for (char c : {'\n', '\t', '\r'}) {
        char *last = std::strrchr(line_buffer, c);
        if (last)
            *last = '\0';
    }
    return line_buffer;
}

int studio_header_load()
{
    // A load that follows another without a release must not leak the
    // stream and values of the first one.
    studio_header_release();
    const char *file_name = std::getenv("PLOM_STUDIO_HEADER_FILE");
    if (!file_name)
        return 0;
    studio.stream = header_file_open(file_name);
    if (!studio.stream)
        return 0;
    bool found[KEY_COUNT] = {};
    int found_count = 0;
    while (found_count < KEY_COUNT) {
        const char *line = header_read_line(studio.stream);
        if (!line)
            break;
        take_line(line, found);
        found_count = 0;
        for (bool f : found)
            found_count += f;
    }
    return 1;
}

void studio_header_release()
{
    if (studio.stream)
        std::fclose(studio.stream);
    for (char *text : {studio.project_name, studio.project_file, studio.node_name,
                       studio.configuration, studio.workspace})
        std::free(text);
    studio = StudioHeader();
}

const char *studio_project_name() { return studio.project_name; }
const char *studio_project_file() { return studio.project_file; }
const char *studio_node_name() { return studio.node_name; }
const char *studio_configuration() { return studio.configuration; }
const char *studio_workspace() { return studio.workspace; }
