#include "diff/diff_inputs.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "rod/rod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

/// What names a results file in a directory.
const QString results_pattern = QStringLiteral("*.rod");

struct TreeFree {
    void operator()(RodNode *root) const { rod_free(root); }
};
using Tree = std::unique_ptr<RodNode, TreeFree>;

QString decoded(const std::string &path) { return QFile::decodeName(path.c_str()); }

void complain(const QString &text)
{
    print_text(QStringLiteral("tallyrep-diff: %1\n").arg(text), stderr);
}

/// A diagnostic of the reader, held to be told after the other side's.
struct HeldDiagnostic {
    int code;
    std::string file;
    int line;
    std::optional<std::string> token;
};

/// The diagnostics of the side this thread reads, when they are held.
thread_local std::vector<HeldDiagnostic> *held_diagnostics = nullptr;

/// The reader's diagnostics hook while a pair is read: holds the
/// diagnostics of a side that holds them, tells the others at once.
void (*told_diagnostic)(int, const char *, int, const char *) = rod_error;
void hold_diagnostic(int code, const char *file_name, int line, const char *token)
{
    if (!held_diagnostics) {
        told_diagnostic(code, file_name, line, token);
        return;
    }
    held_diagnostics->push_back({code, file_name ? file_name : "", line,
                                 token ? std::optional<std::string>(token) : std::nullopt});
}

/// Reads one side of a pair: nothing for an empty path; false when the
/// reader refuses the file (it says why, into held when that is not null).
bool read_side(const QString &path, Tree *tree, std::vector<HeldDiagnostic> *held = nullptr)
{
    if (path.isEmpty())
        return true;
    held_diagnostics = held;
    tree->reset(rod_read_file(QFile::encodeName(path).constData()));
    held_diagnostics = nullptr;
    return *tree != nullptr;
}

bool compare_pair(const QString &file, const QString &old_path, const QString &new_path,
                  DiffResult *result)
{
    // The two files are read at once, the old one on a thread of its own;
    // the new one's diagnostics are told after the old one's.
    Tree old_tree, new_tree;
    bool old_read = false;
    std::vector<HeldDiagnostic> new_diagnostics;
    told_diagnostic = rod_error_hook;
    rod_error_hook = hold_diagnostic;
    std::thread old_reader =
        outfile_start_thread([&] { old_read = read_side(old_path, &old_tree); });
    const bool new_read = read_side(new_path, &new_tree, &new_diagnostics);
    old_reader.join();
    rod_error_hook = told_diagnostic;
    for (const HeldDiagnostic &held : new_diagnostics)
        rod_error_hook(held.code, held.file.c_str(), held.line,
                       held.token ? held.token->c_str() : nullptr);
    if (!old_read || !new_read)
        return false;
    diff_compare_trees(old_tree.get(), new_tree.get(), file, old_path, new_path, result);
    return true;
}

bool list_results(const QString &dir, QStringList *names)
{
    const QDir directory(dir);
    if (!directory.isReadable()) {
        complain(QStringLiteral("cannot read the directory '%1'").arg(dir));
        return false;
    }
    *names = directory.entryList({results_pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    return true;
}

bool compare_directories(const QString &old_dir, const QString &new_dir, DiffResult *result)
{
    QStringList old_names, new_names;
    if (!list_results(old_dir, &old_names) || !list_results(new_dir, &new_names))
        return false;
    QStringList all = old_names + new_names;
    all.removeDuplicates();
    all.sort();
    for (const QString &name : all) {
        const QString old_path =
            old_names.contains(name) ? QDir(old_dir).filePath(name) : QString();
        const QString new_path =
            new_names.contains(name) ? QDir(new_dir).filePath(name) : QString();
        if (!compare_pair(name, old_path, new_path, result))
            return false;
    }
    return true;
}

} // namespace

bool diff_compare_inputs(const std::string &old_path, const std::string &new_path,
                         DiffResult *result)
{
    const QString old_name = decoded(old_path);
    const QString new_name = decoded(new_path);
    const bool old_dir = QFileInfo(old_name).isDir();
    const bool new_dir = QFileInfo(new_name).isDir();
    if (old_dir && new_dir)
        return compare_directories(old_name, new_name, result);
    if (old_dir || new_dir) {
        complain(QStringLiteral("'%1' is a directory and '%2' is not: give two results files or "
                                "two directories")
                     .arg(old_dir ? old_name : new_name, old_dir ? new_name : old_name));
        return false;
    }
    return compare_pair(QFileInfo(new_name).fileName(), old_name, new_name, result);
}
