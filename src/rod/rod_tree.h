#ifndef TALLYREP_ROD_ROD_TREE_H
#define TALLYREP_ROD_ROD_TREE_H

/*
 * rod_tree: the layout of the result tree, for the reader and its tests.
 *
 * Consumers see RodNode as opaque (rod.h).  A tree of a large results file
 * must stay small, so all nodes and texts of one tree live in one arena
 * owned by the root and are released together: no per-node heap block, no
 * per-text header.  Texts are immutable once stored, which lets the reader
 * share one copy of a short text that repeats ("CORRECT", "0", a variable
 * name) between nodes.
 *
 * While the reader builds a tree, each list is a ring held by its last node,
 * so that a new node joins the end of its list in constant time whatever
 * cursor the reader holds, at the cost of one pointer per list.  When
 * reading ends every ring is opened into the plain list the accessors walk.
 */

#include "rod/rod.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

/// Bump allocator for the nodes and texts of one tree.
struct RodArena {
    std::vector<char *> chunks;  ///< every block taken, released together
    char *cursor = nullptr;      ///< free space of the current chunk
    std::size_t left = 0;        ///< bytes left at cursor
    std::size_t next_chunk = 64 * 1024;  ///< size of the next chunk to take
    std::size_t total = 0;       ///< bytes of all chunks taken

    RodArena() = default;
    RodArena(const RodArena &) = delete;
    RodArena &operator=(const RodArena &) = delete;
    ~RodArena();
};

/// size zero-filled bytes aligned to align (a power of two) from arena.
void *rod_arena_alloc(RodArena &arena, std::size_t size, std::size_t align);

/// A NUL-terminated copy of the length bytes at text.
const char *rod_arena_text(RodArena &arena, const char *text, std::size_t length);

/// Total bytes of the chunks taken so far.
std::size_t rod_arena_size(const RodArena &arena);

/// A sibling list: its first node once read; while reading, its last node,
/// whose next is the first (null for an empty list either way).
struct RodList {
    RodNode *head = nullptr;
};

/// Appends node to list, a ring while reading.
void rod_list_append(RodList &list, RodNode *node);

/// The last node of a ring.
inline RodNode *rod_list_last(const RodList &list) { return list.head; }

/// What every node starts with.
struct RodNode {
    std::uint8_t kind;      ///< ROD_TEXT .. ROD_FILE
    std::uint8_t mark;      ///< ROD_TEXT: its letter; ROD_VARIABLE: ROD_MARK_* bits
    std::int32_t decl_line; ///< declaring line of the kinds that have a position
    RodNode *next;          ///< following sibling; null for the last and the root
};

/// Bits of RodNode::mark for a ROD_VARIABLE.
constexpr std::uint8_t ROD_MARK_COVERAGE = 1;     ///< a coverage result (KRVCOV_ name)
constexpr std::uint8_t ROD_MARK_TABLE_BEGIN = 2;  ///< a BD marker
constexpr std::uint8_t ROD_MARK_TABLE_END = 4;    ///< an FB marker

/// ROD_TEXT: one text line.
struct RodText : RodNode {
    const char *text;
};

/// ROD_VARIABLE: a compared variable, a call parameter or a table marker.
struct RodVariable : RodNode {
    const char *name;
    const char *decl_file;
    RodList notes;
    const char *init_value;
    const char *expected_value;
    const char *obtained_value;
    const char *comparison_value;
    const char *status;
};

/// ROD_CALL: one call of a stub.
struct RodCall : RodNode {
    const char *name;
    RodList parameters;
};

/// ROD_STUB: a stub and its calls.
struct RodStub : RodNode {
    const char *name;
    const char *decl_file;
    const char *expected_value;
    const char *obtained_value;
    const char *comparison_value;
    const char *status;
    RodList calls;
};

/// ROD_ENVIRONMENT: a test environment.
struct RodEnvironment : RodNode {
    const char *name;
    const char *decl_file;
    RodList variables;
};

/// ROD_ELEMENT: an element of a test.
struct RodElement : RodNode {
    const char *name;
    const char *decl_file;
    RodList notes;
    RodList variables;
    RodList environments;
    RodList stubs;
};

/// ROD_TEST: a test.
struct RodTest : RodNode {
    const char *name;
    const char *decl_file;
    RodList notes;
    RodList comments;
    const char *family;
    const char *status;
    const char *test_abort_cause;
    const char *service_abort_cause;
    const char *time;
    const char *failed_variables;
    const char *ei;
    const char *ic;
    RodList elements;
};

/// ROD_SERVICE: a group of tests.
struct RodService : RodNode {
    const char *name;
    const char *decl_file;
    RodList notes;
    RodList comments;
    RodList tf_lines;
    const char *type;
    const char *status;
    const char *te, *tv, *tc, *ti;
    const char *li;
    RodList tests;
};

/// ROD_INCLUDE: one include-file entry.
struct RodInclude : RodNode {
    const char *name;
    const char *file_name;
    const char *location;
};

/// Slots of the file-name table kept in a plain array; higher indexes (rare,
/// and possibly huge) go to a map so that one bad index costs nothing.
constexpr std::int32_t ROD_DENSE_FILE_SLOTS = 1 << 16;

/// ROD_FILE: the root, which owns the arena of the whole tree.
struct RodFile : RodNode {
    const char *name = nullptr;
    RodList notes;
    RodList comments;
    const char *path = nullptr;
    const char *vm = nullptr, *tg = nullptr, *so = nullptr, *vs = nullptr;
    const char *test_script = nullptr, *vp = nullptr, *compiler_version = nullptr;
    const char *ci = nullptr, *generation_time = nullptr, *execution_time = nullptr;
    const char *cp = nullptr, *op = nullptr, *language = nullptr;
    const char *te = nullptr, *tv = nullptr, *tc = nullptr, *ti = nullptr;
    RodList includes;
    RodList services;
    std::int32_t file_table_size = 100;  ///< number of slots (grows by doubling)
    std::vector<const char *> file_slots;  ///< slots below ROD_DENSE_FILE_SLOTS
    std::unordered_map<std::int32_t, const char *> far_file_slots;  ///< the others
    RodArena arena;
};

/// Opens every ring of the tree into a list ending with null; once only,
/// when reading ends.
void rod_open_lists(RodFile *root);

/// A new root for path: no records read, a file-name table of 100 empty slots.
RodFile *rod_new_file(const char *path);

/// The file name in slot index of root's table; null when empty or outside.
const char *rod_file_slot(const RodFile *root, long index);

/// Stores name in slot index, doubling the table until it holds the index;
/// false (nothing stored) for a negative index or one the 32-bit table size
/// cannot reach.
bool rod_set_file_slot(RodFile *root, long index, const char *name);

/// A new zero-filled node of kind T (RodText ... RodInclude) in root's arena.
template <class T> T *rod_new_node(RodFile *root, int kind)
{
    T *node = static_cast<T *>(rod_arena_alloc(root->arena, sizeof(T), alignof(T)));
    node->kind = static_cast<std::uint8_t>(kind);
    return node;
}

#endif
