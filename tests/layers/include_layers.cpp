// Include layers of src/: reads every #include "..." of every file under
// src/ and fails, naming each offending line, when
//
// - a file includes anything under tests/ (unit tests beside the code,
//   *_test.cpp, may use tests/support/);
// - a module includes a module of its own layer or of a layer above it;
// - a module is not in the layer table, or an include cannot be found;
// - a file includes a header private to another module;
// - the files include each other in a circle.
//
// Usage: include_layers <source tree>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// The layers of src/, lowest first.  A module may include the modules of
/// every lower layer; the modules of one layer never include each other.
/// A new module gets its place here.
const std::vector<std::vector<std::string>> layers = {
    {"settings", "scan", "outfile"},
    {"messages"},
    {"blocks"},
    {"xml"},
    {"rod"},
    {"header"},
    {"tpm"},
    {"graphics"},
    {"pages"},
    {"report", "view", "junit", "history", "diff"},
    {"driver"},
};

/// Headers that only the files of their own module include: the insides
/// a module's files share, which no other module may lean on.
const std::set<std::string> private_headers = {
    "xml/xml_writer_state.h",
};

/// The layer of module, or -1 when the table does not name it.
int layer_of(const std::string &module)
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (std::find(layers[i].begin(), layers[i].end(), module) != layers[i].end())
            return static_cast<int>(i);
    return -1;
}

/// One #include "..." of a file under src/.
struct Include {
    int line;
    std::string text;   ///< between the quotes
    fs::path target;    ///< the file it names, empty when not found
    bool tests = false; ///< the target is under tests/
};

/// True when path lies under directory.
bool lies_under(const fs::path &path, const fs::path &directory)
{
    const auto mismatch =
        std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return mismatch.first == directory.end();
}

/// The module of a file under src/: its first directory.
std::string module_of(const fs::path &relative) { return relative.begin()->string(); }

bool is_unit_test(const fs::path &file)
{
    const std::string name = file.filename().string();
    const std::string suffix = "_test.cpp";
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// The includes of file; targets are looked up under src/, beside the
/// file, then under tests/support/ and tests/.
std::vector<Include> read_includes(const fs::path &root, const fs::path &file)
{
    static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> includes;
    std::ifstream in(file);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (!std::regex_search(text, match, include_line))
            continue;
        Include include{number, match[1].str(), fs::path()};
        const fs::path places[] = {root / "src", file.parent_path(), root / "tests" / "support",
                                   root / "tests"};
        for (const fs::path &place : places)
            if (fs::is_regular_file(place / include.text)) {
                include.target = fs::weakly_canonical(place / include.text);
                break;
            }
        include.tests = !include.target.empty() && lies_under(include.target, root / "tests");
        includes.push_back(include);
    }
    return includes;
}

/// Finds the circles of the include graph by depth-first search.
class CircleSearch {
  public:
    explicit CircleSearch(const std::map<fs::path, std::vector<fs::path>> &graph) : graph_(graph) {}

    std::vector<std::vector<fs::path>> run()
    {
        for (const auto &entry : graph_)
            visit(entry.first);
        return circles_;
    }

  private:
    void visit(const fs::path &file)
    {
        if (done_.count(file))
            return;
        const auto on_path = std::find(path_.begin(), path_.end(), file);
        if (on_path != path_.end()) {
            circles_.emplace_back(on_path, path_.end());
            circles_.back().push_back(file);
            return;
        }
        path_.push_back(file);
        const auto edges = graph_.find(file);
        if (edges != graph_.end())
            for (const fs::path &target : edges->second)
                visit(target);
        path_.pop_back();
        done_.insert(file);
    }

    const std::map<fs::path, std::vector<fs::path>> &graph_;
    std::vector<fs::path> path_;
    std::set<fs::path> done_;
    std::vector<std::vector<fs::path>> circles_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: include_layers <source tree>\n";
        return 2;
    }
    const fs::path root = fs::weakly_canonical(argv[1]);
    const fs::path src = root / "src";
    if (!fs::is_directory(src)) {
        std::cerr << src.string() << ": no such directory\n";
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file() &&
            (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
            files.push_back(fs::weakly_canonical(entry.path()));
    std::sort(files.begin(), files.end());

    int faults = 0;
    std::map<fs::path, std::vector<fs::path>> graph;
    for (const fs::path &file : files) {
        const fs::path relative = fs::relative(file, src);
        const std::string module = module_of(relative);
        const int layer = layer_of(module);
        if (layer < 0) {
            std::cerr << "src/" << relative.string() << ": module \"" << module
                      << "\" is not in the layer table of " << __FILE__ << "\n";
            ++faults;
            continue;
        }
        graph[file];
        for (const Include &include : read_includes(root, file)) {
            const std::string where = "src/" + relative.string() + ":" +
                                      std::to_string(include.line) + ": #include \"" +
                                      include.text + "\": ";
            if (include.target.empty()) {
                std::cerr << where << "not found\n";
                ++faults;
            } else if (include.tests) {
                if (!is_unit_test(file)) {
                    std::cerr << where << "code under src/ includes tests/\n";
                    ++faults;
                }
            } else if (!lies_under(include.target, src)) {
                std::cerr << where << "names a file outside src/\n";
                ++faults;
            } else {
                const std::string target_module = module_of(fs::relative(include.target, src));
                const int target_layer = layer_of(target_module);
                if (target_module != module && target_layer >= layer) {
                    std::cerr << where << "module \"" << module << "\" includes \"" << target_module
                              << "\", which is not in a lower layer\n";
                    ++faults;
                }
                const std::string target_name = fs::relative(include.target, src).generic_string();
                if (target_module != module && private_headers.count(target_name)) {
                    std::cerr << where << "a header private to module \"" << target_module
                              << "\"\n";
                    ++faults;
                }
                graph[file].push_back(include.target);
            }
        }
    }
    for (const std::vector<fs::path> &circle : CircleSearch(graph).run()) {
        std::cerr << "include circle:";
        for (const fs::path &file : circle)
            std::cerr << " src/" << fs::relative(file, src).string();
        std::cerr << "\n";
        ++faults;
    }
    if (faults == 0)
        std::cout << files.size() << " files under src/ include only downwards\n";
    return faults == 0 ? 0 : 1;
}
