#include "rod/rod_tree.h"

#include "messages/machine.h"

#include <climits>
#include <cstring>

namespace {

constexpr std::size_t max_chunk = 4 * 1024 * 1024;

/// Takes a fresh chunk of at least size bytes; big requests get a chunk of
/// their own so that the current one keeps its free space.
char *take_chunk(RodArena &arena, std::size_t size)
{
    if (size > arena.next_chunk / 4) {
        char *own = static_cast<char *>(mem_alloc(size));
        arena.chunks.push_back(own);
        arena.total += size;
        return own;
    }
    char *chunk = static_cast<char *>(mem_alloc(arena.next_chunk));
    arena.chunks.push_back(chunk);
    arena.total += arena.next_chunk;
    arena.cursor = chunk + size;
    arena.left = arena.next_chunk - size;
    if (arena.next_chunk < max_chunk)
        arena.next_chunk *= 2;
    return chunk;
}

} // namespace

RodArena::~RodArena()
{
    for (char *chunk : chunks)
        mem_free(chunk);
}

void *rod_arena_alloc(RodArena &arena, std::size_t size, std::size_t align)
{
    const std::size_t pad =
        (align - reinterpret_cast<std::uintptr_t>(arena.cursor) % align) % align;
    if (arena.cursor && pad + size <= arena.left) {
        char *block = arena.cursor + pad;
        arena.cursor = block + size;
        arena.left -= pad + size;
        return block;  // chunks are zero-filled and never reused
    }
    return take_chunk(arena, size);
}

const char *rod_arena_text(RodArena &arena, const char *text, std::size_t length)
{
    char *copy = static_cast<char *>(rod_arena_alloc(arena, length + 1, 1));
    if (length)
        std::memcpy(copy, text, length);
    return copy;
}

std::size_t rod_arena_size(const RodArena &arena) { return arena.total; }

void rod_list_append(RodList &list, RodNode *node)
{
    if (list.head) {
        node->next = list.head->next;
        list.head->next = node;
    } else {
        node->next = node;
    }
    list.head = node;
}

namespace {

/// Opens one ring; returns its first node.
RodNode *open_ring(RodList &list)
{
    if (RodNode *last = list.head) {
        list.head = last->next;
        last->next = nullptr;
    }
    return list.head;
}

void open_variables(RodList &variables)
{
    for (RodNode *node = open_ring(variables); node; node = node->next)
        open_ring(static_cast<RodVariable *>(node)->notes);
}

void open_element(RodElement *element)
{
    open_ring(element->notes);
    open_variables(element->variables);
    for (RodNode *node = open_ring(element->environments); node; node = node->next)
        open_variables(static_cast<RodEnvironment *>(node)->variables);
    for (RodNode *stub = open_ring(element->stubs); stub; stub = stub->next)
        for (RodNode *call = open_ring(static_cast<RodStub *>(stub)->calls); call; call = call->next)
            open_variables(static_cast<RodCall *>(call)->parameters);
}

void open_test(RodTest *test)
{
    open_ring(test->notes);
    open_ring(test->comments);
    for (RodNode *node = open_ring(test->elements); node; node = node->next)
        open_element(static_cast<RodElement *>(node));
}

} // namespace

void rod_open_lists(RodFile *root)
{
    open_ring(root->notes);
    open_ring(root->comments);
    open_ring(root->includes);
    for (RodNode *node = open_ring(root->services); node; node = node->next) {
        RodService *service = static_cast<RodService *>(node);
        open_ring(service->notes);
        open_ring(service->comments);
        open_ring(service->tf_lines);
        for (RodNode *test = open_ring(service->tests); test; test = test->next)
            open_test(static_cast<RodTest *>(test));
    }
}

RodFile *rod_new_file(const char *path)
{
    RodFile *root = new RodFile();
    root->kind = ROD_FILE;
    root->decl_line = 0;
    root->next = nullptr;
    root->path = rod_arena_text(root->arena, path, std::strlen(path));
    root->file_slots.assign(100, nullptr);
    return root;
}

const char *rod_file_slot(const RodFile *root, long index)
{
    if (index < 0 || index >= root->file_table_size)
        return nullptr;
    if (index < static_cast<long>(root->file_slots.size()))
        return root->file_slots[static_cast<std::size_t>(index)];
    const auto found = root->far_file_slots.find(static_cast<std::int32_t>(index));
    return found == root->far_file_slots.end() ? nullptr : found->second;
}

bool rod_set_file_slot(RodFile *root, long index, const char *name)
{
    if (index < 0)
        return false;
    std::int32_t size = root->file_table_size;
    while (index >= size) {
        if (size > INT32_MAX / 2)
            return false;
        size *= 2;
    }
    root->file_table_size = size;
    if (index < ROD_DENSE_FILE_SLOTS) {
        const std::size_t dense = static_cast<std::size_t>(
            size < ROD_DENSE_FILE_SLOTS ? size : ROD_DENSE_FILE_SLOTS);
        if (root->file_slots.size() < dense)
            root->file_slots.resize(dense, nullptr);
        root->file_slots[static_cast<std::size_t>(index)] = name;
    } else {
        root->far_file_slots[static_cast<std::int32_t>(index)] = name;
    }
    return true;
}
