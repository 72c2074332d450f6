#include "rod/rod_tree.h"

#include "messages/fatal.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

/// The least address space worth a tree; below it reading cannot start.
constexpr std::size_t least_reserve = std::size_t(16) << 20;

/// Address space is made usable in steps of at least this much.
constexpr std::size_t commit_step = std::size_t(1) << 20;

/// size bytes of address space, not yet usable; null when refused.
void *reserve(std::size_t size)
{
    void *block =
        mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

/// Arenas that handed out at most this much are kept for the next tree,
/// cleared, instead of given back: for a small results file, reserving and
/// releasing 8 GiB of address space takes longer than reading it.
constexpr std::size_t kept_used_most = std::size_t(4) << 20;

/// The arena kept for the next tree (base null: none), and its lock: the
/// trees of a comparison are read on two threads.
std::mutex kept_mutex;
RodArena kept_arena;

std::size_t page_size()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void rod_arena_open(RodArena &arena)
{
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        if (kept_arena.base) {
            arena = kept_arena;
            kept_arena = RodArena();
            return;
        }
    }
    std::size_t size = ROD_ARENA_MAX;
    void *block = reserve(size);
    if (!block) {
        // The address space is limited: find how much of it is left (to
        // within least_reserve) and take half, so that the heap keeps the
        // other half for the reader's own tables and for the report.
        std::size_t room = 0;
        for (std::size_t step = ROD_ARENA_MAX / 2; step >= least_reserve; step /= 2)
            if (void *probe = reserve(room + step)) {
                munmap(probe, room + step);
                room += step;
            }
        size = room / 2 < least_reserve ? room : room / 2;
        block = size ? reserve(size) : nullptr;
        if (!block)
            mem_exhausted();
    }
#ifdef MADV_HUGEPAGE
    // A tree takes hundreds of megabytes: in pages of 2 MiB it fills with
    // a fault per 2 MiB instead of per 4 KiB, and the report reads it back
    // with fewer address translations.  Only a hint.
    madvise(block, size, MADV_HUGEPAGE);
#endif
    arena.base = static_cast<char *>(block);
    arena.reserved = size;
    arena.committed = 0;
    arena.used = 0;
    arena.split = 0;
}

void rod_arena_close(RodArena &arena)
{
    if (arena.base && arena.used <= kept_used_most && arena.split == 0) {
        // Zero again, as the pages of a new arena are.
        std::memset(arena.base, 0, arena.used);
        arena.used = 0;
        std::lock_guard<std::mutex> lock(kept_mutex);
        if (!kept_arena.base) {
            kept_arena = arena;
            arena = RodArena();
            return;
        }
    }
    if (arena.base)
        munmap(arena.base, arena.reserved + arena.split);
    arena = RodArena();
}

void *rod_arena_alloc(RodArena &arena, std::size_t size, std::size_t align)
{
    void *block = rod_arena_try_alloc(arena, size, align);
    if (!block)
        mem_exhausted();
    return block;
}

void *rod_arena_grow_alloc(RodArena &arena, std::size_t size, std::size_t align)
{
    const std::size_t start = (arena.used + align - 1) & ~(align - 1);
    if (start > arena.reserved || size > arena.reserved - start)
        return nullptr;
    const std::size_t end = start + size;
    if (end > arena.committed) {
        std::size_t grown =
            arena.committed + (arena.committed > commit_step ? arena.committed : commit_step);
        if (grown < end)
            grown = end;
        grown = (grown + page_size() - 1) & ~(page_size() - 1);
        if (grown > arena.reserved)
            grown = arena.reserved;
        if (mprotect(arena.base + arena.committed, grown - arena.committed,
                     PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        arena.committed = grown;
    }
    arena.used = end;
    return arena.base + start; // zero-filled: fresh pages, or cleared when kept
}

bool rod_arena_split_off(RodArena &arena, std::size_t size, RodArena *part)
{
    size = (size + page_size() - 1) & ~(page_size() - 1);
    const std::size_t taken = arena.committed > arena.used ? arena.committed : arena.used;
    if (!arena.base || size > arena.reserved - taken)
        return false;
    char *base = arena.base + arena.reserved - size;
    // Made usable at once: the part may be cut into smaller ones, whose
    // ends are no page boundaries.
    if (mprotect(base, size, PROT_READ | PROT_WRITE) != 0)
        return false;
#ifdef MADV_NOHUGEPAGE
    // Parts are filled by several threads at once: in pages of 2 MiB the
    // unfilled end of each would cost memory, and the report reads their
    // texts no slower in pages of 4 KiB.
    madvise(base, size, MADV_NOHUGEPAGE);
#endif
    arena.reserved -= size;
    arena.split += size;
    *part = RodArena();
    part->base = base;
    part->reserved = size;
    part->committed = size;
    return true;
}

// The closing zero byte is not written, as fresh memory is already zero. Texts are aligned to 4
// because links count in units of 4 bytes.
const char *rod_arena_text(RodArena &arena, const char *text, std::size_t length)
{
    char *copy = static_cast<char *>(rod_arena_alloc(arena, length + 1, 4));
    if (length)
        std::memcpy(copy, text, length);
    return copy;
}

void rod_ref_out_of_range()
{
    internal_error(QStringLiteral("result tree link out of range"), __FILE__, __LINE__);
}

// With a and b in the ring, appending c sets c.next to a, then b.next to c, then the head to c.
// The first node must be read from b before b.next is overwritten.
void rod_list_append(RodList &list, RodNode *node)
{
    if (RodNode *last = rod_list_last(list)) {
        rod_ref_set(node->next, rod_ref_node(last->next));
        rod_ref_set(last->next, node);
    } else {
        rod_ref_set(node->next, node);
    }
    rod_ref_set(list.head, node);
}

namespace {

/// Opens one ring; returns its first node.
RodNode *open_ring(RodList &list)
{
    RodNode *last = rod_list_last(list);
    if (!last)
        return nullptr;
    // The first node is reachable only through the last one, so it is fetched before the ring is
    // cut.
    RodNode *first = rod_ref_node(last->next);
    rod_ref_set(last->next, nullptr);
    rod_ref_set(list.head, first);
    return first;
}

template <class T> T *next_of(T *node) { return static_cast<T *>(rod_ref_node(node->next)); }

void open_variables(RodList &variables)
{
    // The ring is opened before the walk; otherwise next_of would never return null.
    for (RodNode *node = open_ring(variables); node; node = next_of(node))
        open_ring(static_cast<RodVariable *>(node)->notes);
}

void open_element(RodElement *element)
{
    open_ring(element->notes);
    open_variables(element->variables);
    for (RodNode *node = open_ring(element->environments); node; node = next_of(node))
        open_variables(static_cast<RodEnvironment *>(node)->variables);
    for (RodNode *stub = open_ring(element->stubs); stub; stub = next_of(stub))
        for (RodNode *call = open_ring(static_cast<RodStub *>(stub)->calls); call;
             call = next_of(call))
            open_variables(static_cast<RodCall *>(call)->parameters);
}

void open_test(RodTest *test)
{
    open_ring(test->notes);
    open_ring(test->comments);
    for (RodNode *node = open_ring(test->elements); node; node = next_of(node))
        open_element(static_cast<RodElement *>(node));
}

} // namespace

void rod_open_root_lists(RodFile *root)
{
    open_ring(root->notes);
    open_ring(root->comments);
    open_ring(root->includes);
    open_ring(root->services);
}

void rod_open_service_lists(RodService *service)
{
    open_ring(service->notes);
    open_ring(service->comments);
    open_ring(service->tf_lines);
    for (RodNode *test = open_ring(service->tests); test; test = next_of(test))
        open_test(static_cast<RodTest *>(test));
}

RodFile *rod_new_file(const char *path)
{
    RodArena arena;
    rod_arena_open(arena);
    RodFile *root = new (rod_arena_alloc(arena, sizeof(RodFile), alignof(RodFile))) RodFile();
    // The root lies in the arena it owns. From here on only root->arena may allocate, because the
    // local copy no longer sees what is used.
    root->arena = arena;
    root->kind = ROD_FILE;
    rod_ref_set(root->path, rod_arena_text(root->arena, path, std::strlen(path)));
    root->file_slots.assign(100, nullptr);
    return root;
}

const char *rod_far_file_slot(const RodFile *root, long index)
{
    const auto found = root->far_file_slots.find(static_cast<std::int32_t>(index));
    return found == root->far_file_slots.end() ? nullptr : found->second;
}

// Keeps the pointer, not a copy, so name must live as long as the root. On false nothing has
// changed.
bool rod_set_file_slot(RodFile *root, long index, const char *name)
{
    if (index < 0)
        return false;
    std::int32_t size = root->file_table_size;
    while (index >= size) {
        // Another doubling would overflow 32 bits.
        if (size > INT32_MAX / 2)
            return false;
        size *= 2;
    }
    root->file_table_size = size;
    // Only low indexes get array slots; the rest go to the map, so one huge index costs one entry.
    if (index < ROD_DENSE_FILE_SLOTS) {
        const std::size_t dense =
            static_cast<std::size_t>(size < ROD_DENSE_FILE_SLOTS ? size : ROD_DENSE_FILE_SLOTS);
        if (root->file_slots.size() < dense)
            root->file_slots.resize(dense, nullptr);
        root->file_slots[static_cast<std::size_t>(index)] = name;
    } else {
        root->far_file_slots[static_cast<std::int32_t>(index)] = name;
    }
    return true;
}
