/*
 * Turns the bytes of a results file into a Read and a tree into text. read_records puts a header
 * line in front of its records, read_bytes passes bytes through a scratch file, and read_path
 * calls the reader while the diagnostics hook and standard error are both redirected. The hook is
 * a plain function, so its calls collect in one list that the whole process shares; read_path
 * clears it first and copies it out last. The outline functions then walk the tree depth first, so
 * a test can compare a single string.
 */
#ifndef TALLYREP_TESTS_ROD_TEST_UTIL_H
#define TALLYREP_TESTS_ROD_TEST_UTIL_H

// Helpers for the reader's unit tests: read a results file given as bytes,
// record the diagnostics it raises, and print a tree as an outline that a
// test can compare with the tree a results file must give.

#include "rod/rod.h"
#include "rod/rod_tree.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace rodtest {

/// One call of the reader's diagnostics hook.
struct Diagnostic {
    int code;
    int line;
    std::string token; ///< "(none)" for a null token
    // All three fields take part, so comparing two lists checks the code, line and token of each
    // call as well as the order of the calls.
    bool operator==(const Diagnostic &other) const
    {
        return code == other.code && line == other.line && token == other.token;
    }
};

// The list is a local static of an inline function, so all sources that include this header share
// it, and the hook finds it without an argument.
inline std::vector<Diagnostic> &recorded()
{
    static std::vector<Diagnostic> diagnostics;
    return diagnostics;
}

// Has the signature of the hook; the unnamed second argument is dropped, so no test can check it
// through a Diagnostic. A std::string cannot be made from a null pointer, hence the substitute for
// a null token.
inline void record_diagnostic(int code, const char *, int line, const char *token)
{
    recorded().push_back({code, line, token ? token : "(none)"});
}

/// Everything written to standard error between construction and text().
class StderrCapture {
  public:
    StderrCapture()
    {
        // Flushed first, so that text already buffered goes to the old standard error and not into
        // the capture.
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        // Redirects descriptor 2 itself and not just the stderr stream, so writes that bypass
        // stdio are caught too.
        dup2(fileno(file_), 2);
    }
    // Matters when text() was not reached, for example after an exception in the reader; after
    // text() this call does nothing.
    ~StderrCapture() { restore(); }
    std::string text()
    {
        restore();
        std::string bytes;
        // The redirected descriptor shares its file offset with file_, which therefore stands
        // behind the last byte written; without the rewind nothing would be read.
        std::rewind(file_);
        char block[4096];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file_)) > 0)
            bytes.append(block, got);
        return bytes;
    }

  private:
    void restore()
    {
        // saved_ doubles as the flag that the redirection is active, so a second call returns
        // here.
        if (saved_ < 0)
            return;
        // Must come before the dup2: bytes still buffered belong to the capture and would
        // otherwise reach the real standard error.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

// Makes unique_ptr free a whole tree through rod_free instead of delete; unique_ptr does not call
// it for a null tree.
struct TreeDeleter {
    void operator()(RodNode *root) const { rod_free(root); }
};
using Tree = std::unique_ptr<RodNode, TreeDeleter>;

/// What reading one results file gave.
struct Read {
    // Null when the reader returned null, which outline() prints as "(no tree)".
    Tree tree;
    std::vector<Diagnostic> diagnostics; ///< through the hook
    std::string err;                     ///< written straight to standard error
};

/// A path for a scratch results file unique to this process.
inline std::string scratch_path(const char *name = "scratch.rod")
{
    // Two calls with the same name in one process give the same path, so a second write replaces
    // the first. In process 42 the default name gives a path that ends in
    // "/rodtest_42_scratch.rod".
    return std::string(P_tmpdir) + "/rodtest_" + std::to_string(getpid()) + "_" + name;
}

/// Reads path with the diagnostics hook recording, through read (the
/// plain reader unless given).
inline Read read_path(const std::string &path,
                      const std::function<RodNode *(const char *)> &read = rod_read_file)
{
    // The list outlives a read, so calls from an earlier one would otherwise appear in this
    // result.
    recorded().clear();
    rod_error_hook = record_diagnostic;
    StderrCapture capture;
    Read result;
    result.tree.reset(read(path.c_str()));
    result.err = capture.text();
    // Sets rod_error and not the hook found on entry, so a test with a hook of its own must
    // install it again after a read.
    rod_error_hook = rod_error;
    result.diagnostics = recorded();
    return result;
}

/// Writes bytes to path, replacing it.
inline void write_scratch(const std::string &path, const std::string &bytes)
{
    // Binary mode together with the explicit size keeps line ends and null bytes exactly as given.
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

/// Writes bytes to a scratch file and reads it.
inline Read read_bytes(const std::string &bytes)
{
    const std::string path = scratch_path();
    write_scratch(path, bytes);
    Read result = read_path(path);
    std::remove(path.c_str());
    return result;
}

/// Reads the header line "KORVA Valdora ROD: 1.1.0" followed by records.
inline Read read_records(const std::string &records)
{
    return read_bytes("KORVA Valdora ROD: 1.1.0\n" + records);
}

/* ---- Outline of a tree ---------------------------------------------------- */

inline void field(std::string &out, const char *key, const char *value)
{
    // A null value adds nothing while an empty string still prints "key=", so the outline tells an
    // absent field from an empty one.
    if (value)
        out += std::string(" ") + key + "=" + value;
}

inline void field(std::string &out, const char *key, const RodRef &value)
{
    field(out, key, rod_ref_text(value));
}

inline std::string head(const char *kind, const RodRef &ref)
{
    // With a name x the kind "var" gives var "x"; without a name it gives the bare word var.
    const char *name = rod_ref_text(ref);
    return name ? std::string(kind) + " \"" + name + "\"" : std::string(kind);
}

inline void position(std::string &out, const RodNode *node)
{
    if (rod_decl_line(node) || rod_decl_file(node))
        out += std::string(" @") + (rod_decl_file(node) ? rod_decl_file(node) : "-") + ":" +
               std::to_string(rod_decl_line(node));
}

// Declared ahead because children() and this function call each other to descend the tree.
inline void outline(std::string &out, const RodNode *node, int depth);

inline void children(std::string &out, const RodList &list, int depth)
{
    // Follows the next references until one resolves to null, so an empty list prints nothing and
    // siblings keep their list order.
    for (const RodNode *node = rod_ref_node(list.head); node; node = rod_ref_node(node->next))
        outline(out, node, depth);
}

/// One line per node, indented two blanks a level: the kind word, the name
/// in quotes, the position, then every present field as key=value; a
/// node's lists follow, one list after the other.
inline void outline(std::string &out, const RodNode *node, int depth)
{
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    // The kind decides which struct the node is cast to, so kind and type must agree; the casts
    // themselves check nothing.
    switch (node->kind) {
    case ROD_TEXT: {
        const RodText *text = static_cast<const RodText *>(node);
        line += std::string("text ") + static_cast<char>(text->mark);
        if (rod_ref_is_set(text->text))
            line += std::string(" ") + rod_ref_text(text->text);
        out += line + "\n";
        return;
    }
    case ROD_VARIABLE: {
        const RodVariable *v = static_cast<const RodVariable *>(node);
        line += head("var", v->name);
        position(line, node);
        field(line, "init", v->init_value);
        field(line, "exp", v->expected_value);
        field(line, "obt", v->obtained_value);
        field(line, "cmp", v->comparison_value);
        field(line, "st", v->status);
        // The mark is a set of bits, so one variable can show several of these words, in this
        // fixed order.
        if (v->mark & ROD_MARK_COVERAGE)
            line += " coverage";
        if (v->mark & ROD_MARK_TABLE_BEGIN)
            line += " begin";
        if (v->mark & ROD_MARK_TABLE_END)
            line += " end";
        out += line + "\n";
        children(out, v->notes, depth + 1);
        return;
    }
    case ROD_CALL: {
        const RodCall *c = static_cast<const RodCall *>(node);
        out += line + head("call", c->name) + "\n";
        children(out, c->parameters, depth + 1);
        return;
    }
    case ROD_STUB: {
        const RodStub *s = static_cast<const RodStub *>(node);
        line += head("stub", s->name);
        position(line, node);
        field(line, "exp", s->expected_value);
        field(line, "obt", s->obtained_value);
        field(line, "cmp", s->comparison_value);
        field(line, "st", s->status);
        out += line + "\n";
        children(out, s->calls, depth + 1);
        return;
    }
    case ROD_ENVIRONMENT: {
        const RodEnvironment *e = static_cast<const RodEnvironment *>(node);
        line += head("env", e->name);
        position(line, node);
        out += line + "\n";
        children(out, e->variables, depth + 1);
        return;
    }
    case ROD_ELEMENT: {
        const RodElement *e = static_cast<const RodElement *>(node);
        line += head("element", e->name);
        position(line, node);
        out += line + "\n";
        // The order of these lists is fixed here, so an expected outline names notes, variables,
        // environments and stubs in this order whatever their order in the results file.
        children(out, e->notes, depth + 1);
        children(out, e->variables, depth + 1);
        children(out, e->environments, depth + 1);
        children(out, e->stubs, depth + 1);
        return;
    }
    case ROD_TEST: {
        const RodTest *t = static_cast<const RodTest *>(node);
        line += head("test", t->name);
        position(line, node);
        field(line, "family", t->family);
        field(line, "st", t->status);
        field(line, "test_abort", t->test_abort_cause);
        field(line, "service_abort", t->service_abort_cause);
        field(line, "time", t->time);
        field(line, "failed", t->failed_variables);
        field(line, "ei", t->ei);
        field(line, "ic", t->ic);
        out += line + "\n";
        children(out, t->notes, depth + 1);
        children(out, t->comments, depth + 1);
        children(out, t->elements, depth + 1);
        return;
    }
    case ROD_SERVICE: {
        const RodService *s = static_cast<const RodService *>(node);
        line += head("service", s->name);
        position(line, node);
        field(line, "type", s->type);
        field(line, "st", s->status);
        field(line, "te", s->te);
        field(line, "tv", s->tv);
        field(line, "tc", s->tc);
        field(line, "ti", s->ti);
        field(line, "li", s->li);
        out += line + "\n";
        children(out, s->notes, depth + 1);
        children(out, s->comments, depth + 1);
        children(out, s->tf_lines, depth + 1);
        children(out, s->tests, depth + 1);
        return;
    }
    case ROD_INCLUDE: {
        const RodInclude *i = static_cast<const RodInclude *>(node);
        line += head("include", i->name);
        field(line, "file", i->file_name);
        field(line, "loc", i->location);
        out += line + "\n";
        return;
    }
    // A kind without a case prints its number, so it shows up as a difference in a comparison
    // instead of vanishing; its children are not visited.
    default: out += line + "kind " + std::to_string(node->kind) + "\n"; return;
    }
}

/// The outline of a whole tree: a "root" line with the root's fields (its
/// path left out), then its notes, comments, includes and services.
inline std::string outline(const RodNode *node)
{
    if (!node)
        return "(no tree)\n";
    // The node must be the root of a file: the cast does not look at its kind.
    const RodFile *f = static_cast<const RodFile *>(node);
    std::string out = head("root", f->name);
    // Paired by position with values, so keys[4], "pt", prints test_script and keys[6], "vo",
    // prints compiler_version. The loop takes its length from keys alone, so both arrays must
    // change together.
    const char *const keys[] = {"vm", "tg", "so", "vs", "pt", "vp", "vo", "ci", "dp",
                                "de", "cp", "op", "fo", "te", "tv", "tc", "ti"};
    const RodRef *const values[] = {&f->vm,
                                    &f->tg,
                                    &f->so,
                                    &f->vs,
                                    &f->test_script,
                                    &f->vp,
                                    &f->compiler_version,
                                    &f->ci,
                                    &f->generation_time,
                                    &f->execution_time,
                                    &f->cp,
                                    &f->op,
                                    &f->language,
                                    &f->te,
                                    &f->tv,
                                    &f->tc,
                                    &f->ti};
    for (std::size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        field(out, keys[i], *values[i]);
    out += "\n";
    children(out, f->notes, 1);
    children(out, f->comments, 1);
    children(out, f->includes, 1);
    children(out, f->services, 1);
    return out;
}

} // namespace rodtest

#endif
