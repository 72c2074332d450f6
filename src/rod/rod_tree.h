#ifndef TALLYREP_ROD_ROD_TREE_H
#define TALLYREP_ROD_ROD_TREE_H

/*
 * rod_tree: the layout of the result tree, for the reader and its tests.
 *
 * Consumers see RodNode as opaque (rod.h).  The tree of a large results file
 * must stay small next to the file, and most records are short, so the
 * nodes are made small:
 *
 * - every node and text of one tree lives in one arena, a contiguous block
 *   of address space reserved when the tree is made and released with it:
 *   no heap block per node, no header per text;
 * - links between nodes and texts are 32-bit: a field holds the distance
 *   from itself to its target in 4-byte units (RodRef), which the arena's
 *   size bound keeps in range;
 * - texts never change once stored, so the reader shares one copy of a
 *   short text that repeats ("CORRECT", "0", a variable name).
 *
 * While the reader builds a tree, each list is a ring held by its last
 * node, so that a new node joins the end of its list in constant time
 * whatever cursor the reader holds; when reading ends every ring is opened
 * into the plain list that the accessors walk.
 */

#include "rod/rod.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

/* ---- Arena ----------------------------------------------------------------- */

/// A contiguous block of address space, made readable and writable as it
/// fills; pages never written cost no memory.
struct RodArena {
    char *base = nullptr;
    std::size_t reserved = 0;  ///< bytes of address space held
    std::size_t committed = 0; ///< bytes usable so far
    std::size_t used = 0;      ///< bytes handed out
    std::size_t split = 0;     ///< bytes split off the end (rod_arena_split_off)
};

/// The most address space a tree may take (links reach 8 GB either way).
constexpr std::size_t ROD_ARENA_MAX = std::size_t(8) << 30;

/// Reserves the address space of a new arena: ROD_ARENA_MAX, or under an
/// address space limit about half of what is left; ends the process with
/// "No memory left" when that is too little.  An arena kept by
/// rod_arena_close is taken instead when there is one.
void rod_arena_open(RodArena &arena);

/// Returns the arena's address space to the system; one of a small tree is
/// cleared and kept for the next rod_arena_open instead, while none is.
void rod_arena_close(RodArena &arena);

/// size zero-filled bytes aligned to align (at most a page) from arena; ends
/// the process with "No memory left" when the arena is full.
void *rod_arena_alloc(RodArena &arena, std::size_t size, std::size_t align);

/// rod_arena_try_alloc for a block beyond the usable bytes: makes more of
/// the reservation usable first.
void *rod_arena_grow_alloc(RodArena &arena, std::size_t size, std::size_t align);

/// As rod_arena_alloc, but null when the arena is full or cannot grow.
inline void *rod_arena_try_alloc(RodArena &arena, std::size_t size, std::size_t align)
{
    const std::size_t start = (arena.used + align - 1) & ~(align - 1);
    if (start > arena.committed || size > arena.committed - start)
        return rod_arena_grow_alloc(arena, size, align);
    arena.used = start + size;
    return arena.base + start; // zero-filled: fresh pages, or cleared when kept
}

/// Splits the last size bytes (whole pages) off arena's reservation into a
/// new arena *part, usable at once, so that other threads may fill it (or
/// parts cut from it) while arena fills: links between them stay in range.
/// The part is released with arena, which is then never kept.  False
/// (nothing split) when arena has too little room left.
bool rod_arena_split_off(RodArena &arena, std::size_t size, RodArena *part);

/// A NUL-terminated copy of the length bytes at text, 4-aligned.
const char *rod_arena_text(RodArena &arena, const char *text, std::size_t length);

/* ---- Links ----------------------------------------------------------------- */

/// A link from a field of a node to a node or text of the same arena: the
/// distance from the field to the target in 4-byte units; 0 for none.
/// Links are never copied (a copy would point elsewhere), and only the
/// functions below read or write the distance.
class RodRef {
  public:
    RodRef() = default;
    RodRef(const RodRef &) = delete;
    RodRef &operator=(const RodRef &) = delete;

  private:
    friend bool rod_ref_is_set(const RodRef &ref);
    friend char *rod_ref_target(const RodRef &ref);
    friend void rod_ref_set(RodRef &ref, const void *target);
    std::int32_t delta_;
};

/// Ends the process: a link to target does not fit in ref.
[[noreturn]] void rod_ref_out_of_range();

/// True when ref points somewhere.
inline bool rod_ref_is_set(const RodRef &ref) { return ref.delta_ != 0; }

/// The target of ref, or null.
inline char *rod_ref_target(const RodRef &ref)
{
    return ref.delta_ ? const_cast<char *>(reinterpret_cast<const char *>(&ref)) +
                            static_cast<std::ptrdiff_t>(ref.delta_) * 4
                      : nullptr;
}

/// The text ref points to, or null.
inline const char *rod_ref_text(const RodRef &ref) { return rod_ref_target(ref); }

/// Points ref at target (4-aligned, in the arena of ref), or at none.
inline void rod_ref_set(RodRef &ref, const void *target)
{
    if (!target) {
        ref.delta_ = 0;
        return;
    }
    const std::ptrdiff_t distance =
        static_cast<const char *>(target) - reinterpret_cast<const char *>(&ref);
    if (distance % 4 != 0 || distance / 4 > INT32_MAX || distance / 4 < INT32_MIN || distance == 0)
        rod_ref_out_of_range();
    ref.delta_ = static_cast<std::int32_t>(distance / 4);
}

/* ---- Nodes ----------------------------------------------------------------- */

/// A sibling list: its first node once read; while reading, its last node,
/// whose next is the first (none for an empty list either way).
struct RodList {
    RodRef head;
};

/// What every node starts with.
struct RodNode {
    std::uint8_t kind;      ///< ROD_TEXT .. ROD_FILE
    std::uint8_t mark;      ///< ROD_TEXT: its letter; ROD_VARIABLE: ROD_MARK_* bits
    std::uint8_t verdict;   ///< rod_status + 1, stored once reading ends; 0 before
    std::int32_t decl_line; ///< declaring line of the kinds that have a position
    RodRef next;            ///< following sibling; none for the last and the root
};

/// The node ref points to, or null.
inline RodNode *rod_ref_node(const RodRef &ref)
{
    return reinterpret_cast<RodNode *>(rod_ref_target(ref));
}

/// Appends node to list, a ring while reading.
void rod_list_append(RodList &list, RodNode *node);

/// The last node of a ring.
inline RodNode *rod_list_last(const RodList &list) { return rod_ref_node(list.head); }

/// Bits of RodNode::mark for a ROD_VARIABLE.
constexpr std::uint8_t ROD_MARK_COVERAGE = 1;    ///< a coverage result (KRVCOV_ name)
constexpr std::uint8_t ROD_MARK_TABLE_BEGIN = 2; ///< a BD marker
constexpr std::uint8_t ROD_MARK_TABLE_END = 4;   ///< an FB marker

/// ROD_TEXT: one text line.
struct RodText : RodNode {
    RodRef text;
};

/// ROD_VARIABLE: a compared variable, a call parameter or a table marker.
struct RodVariable : RodNode {
    RodRef name;
    RodRef decl_file;
    RodList notes;
    RodRef init_value;
    RodRef expected_value;
    RodRef obtained_value;
    RodRef comparison_value;
    RodRef status;
};

/// ROD_CALL: one call of a stub.
struct RodCall : RodNode {
    RodRef name;
    RodList parameters;
};

/// ROD_STUB: a stub and its calls.
struct RodStub : RodNode {
    RodRef name;
    RodRef decl_file;
    RodRef expected_value;
    RodRef obtained_value;
    RodRef comparison_value;
    RodRef status;
    RodList calls;
};

/// ROD_ENVIRONMENT: a test environment.
struct RodEnvironment : RodNode {
    RodRef name;
    RodRef decl_file;
    RodList variables;
};

/// ROD_ELEMENT: an element of a test.
struct RodElement : RodNode {
    RodRef name;
    RodRef decl_file;
    RodList notes;
    RodList variables;
    RodList environments;
    RodList stubs;
};

/// ROD_TEST: a test.
struct RodTest : RodNode {
    RodRef name;
    RodRef decl_file;
    RodList notes;
    RodList comments;
    RodRef family;
    RodRef status;
    RodRef test_abort_cause;
    RodRef service_abort_cause;
    RodRef time;
    RodRef failed_variables;
    RodRef ei; ///< the text of the test's EI record, as read
    RodRef ic; ///< the text of the test's IC record, as read
    RodList elements;
};

/// ROD_SERVICE: a group of tests.
struct RodService : RodNode {
    RodRef name;
    RodRef decl_file;
    RodList notes;
    RodList comments;
    RodList tf_lines;
    RodRef type;
    RodRef status;
    /// The texts of the service's TE, TV, TC and TI records, as read; kept
    /// in the tree, shown in no output.
    RodRef te, tv, tc, ti;
    RodRef li;
    RodList tests;
};

/// ROD_INCLUDE: one include-file entry.
struct RodInclude : RodNode {
    RodRef name;
    RodRef file_name;
    RodRef location;
};

/// Slots of the file-name table kept in a plain array; higher indexes (rare,
/// and possibly huge) go to a map so that one bad index costs nothing.
constexpr std::int32_t ROD_DENSE_FILE_SLOTS = 1 << 16;

/// ROD_FILE: the root.  It is the first block of its own arena.
struct RodFile : RodNode {
    RodRef name;
    RodList notes;
    RodList comments;
    RodRef path;
    RodRef vm, tg, so, vs, test_script, vp, compiler_version, ci, generation_time, execution_time;
    /// te, tv, tc, ti: the texts of TE, TV, TC and TI records read outside
    /// any service, as read; shown in no output.
    RodRef cp, op, language, te, tv, tc, ti;
    RodList includes;
    RodList services;
    std::int32_t file_table_size = 100;   ///< number of slots (grows by doubling)
    std::vector<const char *> file_slots; ///< slots below ROD_DENSE_FILE_SLOTS
    std::unordered_map<std::int32_t, const char *> far_file_slots; ///< the others
    RodArena arena; ///< the block holding this root and its whole tree
};

/// A new root for path in a new arena: no records read, a file-name table
/// of 100 empty slots.
RodFile *rod_new_file(const char *path);

/// Opens the rings of root's own lists (its services among them) into
/// lists ending with none, not those inside a service; once only, when
/// reading ends.
void rod_open_root_lists(RodFile *root);

/// Opens every ring inside service as rod_open_root_lists opens the root's.
void rod_open_service_lists(RodService *service);

/// Stores the rod_status of service and of every node inside it in the
/// node, so that a verdict is worked out once and not again at every level
/// that asks; once only, when its lists are open.
void rod_settle_service(RodService *service);

/// Opens every ring of the tree and settles every verdict, once only, when
/// reading ends, on up to threads threads: the services, whose subtrees
/// share nothing, each on whichever thread takes it; the root's own lists
/// and verdict on the caller's.
void rod_close_tree(RodFile *root, unsigned threads);

/// rod_file_slot beyond the slots kept in root's array.
const char *rod_far_file_slot(const RodFile *root, long index);

/// The file name in slot index of root's table; null when empty or outside.
inline const char *rod_file_slot(const RodFile *root, long index)
{
    if (index < 0 || index >= root->file_table_size)
        return nullptr;
    if (index < static_cast<long>(root->file_slots.size()))
        return root->file_slots[static_cast<std::size_t>(index)];
    return rod_far_file_slot(root, index);
}

/// Stores name in slot index, doubling the table until it holds the index;
/// false (nothing stored) for a negative index or one the 32-bit table size
/// cannot reach.
bool rod_set_file_slot(RodFile *root, long index, const char *name);

/// A new zero-filled node of kind T (RodText ... RodInclude) in root's arena.
template <class T> T *rod_new_node(RodFile *root, int kind)
{
    T *node = new (rod_arena_alloc(root->arena, sizeof(T), alignof(T))) T();
    node->kind = static_cast<std::uint8_t>(kind);
    return node;
}

#endif
