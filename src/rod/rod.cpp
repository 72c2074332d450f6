// Accessors, verdicts and counts of the result tree.

#include "rod/rod.h"
#include "rod/rod_tree.h"
#include "rod/rod_threads.h"
#include "scan/decimal.h"

#include <cctype>
#include <climits>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

/// node as a T when it is of kind, else null.
template <class T> const T *as(const RodNode *node, int kind)
{
    // The kind field alone vouches for the downcast, so a node's kind must match the struct it was
    // made as.
    return node && node->kind == kind ? static_cast<const T *>(node) : nullptr;
}

const RodNode *first(const RodList &list) { return rod_ref_node(list.head); }

const char *text(const RodRef &ref) { return rod_ref_text(ref); }

/// A status text marks a node failed when it starts with 'I' ("INCORRECT").
bool marked_failed(const RodRef &status)
{
    // Only the first letter counts, and an absent status is not a failure.
    return rod_ref_is_set(status) && text(status)[0] == 'I';
}

/// True when some node of the chain starting at node has failed.
bool any_failed(const RodNode *node)
{
    // Asks rod_status, so settled nodes answer from their stored verdict and others are worked out
    // on the spot. The walk ends at the first failure.
    for (; node; node = rod_ref_node(node->next))
        if (rod_status(node) == ROD_FAILED)
            return true;
    return false;
}

/// The text of ref read as "%d" would; 0 when absent or no number.
int scan_int(const RodRef &ref) { return rod_ref_is_set(ref) ? scan_int_or_zero(text(ref)) : 0; }

/// The text shown for an absent stub value.
const char stub_default[] = "0";

// Gives stubs a "0" where a value is absent, so their expected, obtained and comparison values are
// shown as a number rather than left blank.
const char *stub_value(const RodRef &value)
{
    return rod_ref_is_set(value) ? text(value) : stub_default;
}

/// Tests of a service: all, and those that failed.
void count_service(const RodNode *service, int *tests, int *failed)
{
    // Adds to the totals without resetting them, which lets count sum over the services of a root.
    for (const RodNode *test = rod_tests(service); test; test = rod_ref_node(test->next)) {
        ++*tests;
        if (rod_status(test) == ROD_FAILED)
            ++*failed;
    }
}

/// Tests of a service or a root: all, and those that failed.
void count(const RodNode *node, int *tests, int *failed)
{
    *tests = 0;
    *failed = 0;
    // A node that is neither a root nor a service leaves both totals at zero.
    if (const RodFile *root = as<RodFile>(node, ROD_FILE)) {
        for (const RodNode *service = first(root->services); service;
             service = rod_ref_node(service->next))
            count_service(service, tests, failed);
    } else if (as<RodService>(node, ROD_SERVICE)) {
        count_service(node, tests, failed);
    }
}

} // namespace

// Kind 0 stands for no node. The accessors that switch on this function need no null check of
// their own, because null falls to their default.
int rod_kind(const RodNode *node) { return node ? node->kind : 0; }

const RodNode *rod_next(const RodNode *node)
{
    // Depends on the order of the kind constants: the link is followed only for kinds from
    // ROD_TEXT to ROD_INCLUDE. A new kind that is chained has to lie in that range, or walks
    // through rod_next end at its first node.
    return node && node->kind >= ROD_TEXT && node->kind <= ROD_INCLUDE ? rod_ref_node(node->next)
                                                                       : nullptr;
}

const char *rod_name(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_TEXT: return text(static_cast<const RodText *>(node)->text);
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->name);
    case ROD_CALL: return text(static_cast<const RodCall *>(node)->name);
    case ROD_STUB: return text(static_cast<const RodStub *>(node)->name);
    case ROD_ENVIRONMENT: return text(static_cast<const RodEnvironment *>(node)->name);
    case ROD_ELEMENT: return text(static_cast<const RodElement *>(node)->name);
    case ROD_TEST: return text(static_cast<const RodTest *>(node)->name);
    case ROD_SERVICE: return text(static_cast<const RodService *>(node)->name);
    case ROD_INCLUDE: return text(static_cast<const RodInclude *>(node)->name);
    case ROD_FILE: return text(static_cast<const RodFile *>(node)->name);
    default: return nullptr;
    }
}

const RodNode *rod_services(const RodNode *node)
{
    const RodFile *root = as<RodFile>(node, ROD_FILE);
    return root ? first(root->services) : nullptr;
}

const RodNode *rod_tests(const RodNode *node)
{
    const RodService *service = as<RodService>(node, ROD_SERVICE);
    return service ? first(service->tests) : nullptr;
}

const RodNode *rod_elements(const RodNode *node)
{
    const RodTest *test = as<RodTest>(node, ROD_TEST);
    return test ? first(test->elements) : nullptr;
}

const RodNode *rod_variables(const RodNode *node)
{
    // A call answers with its parameters, so callers can walk them just like the variables of an
    // element or environment.
    switch (rod_kind(node)) {
    case ROD_CALL: return first(static_cast<const RodCall *>(node)->parameters);
    case ROD_ENVIRONMENT: return first(static_cast<const RodEnvironment *>(node)->variables);
    case ROD_ELEMENT: return first(static_cast<const RodElement *>(node)->variables);
    default: return nullptr;
    }
}

const RodNode *rod_environments(const RodNode *node)
{
    const RodElement *element = as<RodElement>(node, ROD_ELEMENT);
    return element ? first(element->environments) : nullptr;
}

const RodNode *rod_stubs(const RodNode *node)
{
    const RodElement *element = as<RodElement>(node, ROD_ELEMENT);
    return element ? first(element->stubs) : nullptr;
}

const RodNode *rod_calls(const RodNode *node)
{
    const RodStub *stub = as<RodStub>(node, ROD_STUB);
    return stub ? first(stub->calls) : nullptr;
}

const RodNode *rod_includes(const RodNode *node)
{
    const RodFile *root = as<RodFile>(node, ROD_FILE);
    return root ? first(root->includes) : nullptr;
}

const RodNode *rod_notes(const RodNode *node)
{
    // Notes and comments are separate lists: variables and elements have notes only, while tests,
    // services and the root have both.
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return first(static_cast<const RodVariable *>(node)->notes);
    case ROD_ELEMENT: return first(static_cast<const RodElement *>(node)->notes);
    case ROD_TEST: return first(static_cast<const RodTest *>(node)->notes);
    case ROD_SERVICE: return first(static_cast<const RodService *>(node)->notes);
    case ROD_FILE: return first(static_cast<const RodFile *>(node)->notes);
    default: return nullptr;
    }
}

const RodNode *rod_comments(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_TEST: return first(static_cast<const RodTest *>(node)->comments);
    case ROD_SERVICE: return first(static_cast<const RodService *>(node)->comments);
    case ROD_FILE: return first(static_cast<const RodFile *>(node)->comments);
    default: return nullptr;
    }
}

const char *rod_text(const RodNode *node)
{
    const RodText *text_node = as<RodText>(node, ROD_TEXT);
    return text_node ? text(text_node->text) : nullptr;
}

int rod_text_letter(const RodNode *node)
{
    // The cast to unsigned char keeps marks above 127 positive: byte 0xE9 comes out as 233, not as
    // a negative number. 0 means that node is no text node.
    const RodText *text_node = as<RodText>(node, ROD_TEXT);
    return text_node ? static_cast<unsigned char>(text_node->mark) : 0;
}

const char *rod_decl_file(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->decl_file);
    case ROD_STUB: return text(static_cast<const RodStub *>(node)->decl_file);
    case ROD_ENVIRONMENT: return text(static_cast<const RodEnvironment *>(node)->decl_file);
    case ROD_ELEMENT: return text(static_cast<const RodElement *>(node)->decl_file);
    case ROD_TEST: return text(static_cast<const RodTest *>(node)->decl_file);
    case ROD_SERVICE: return text(static_cast<const RodService *>(node)->decl_file);
    default: return nullptr;
    }
}

int rod_decl_line(const RodNode *node)
{
    // The line sits in the common node part, but is reported just for the kinds that rod_decl_file
    // also answers for; the two switches have to stay in step.
    switch (rod_kind(node)) {
    case ROD_VARIABLE:
    case ROD_STUB:
    case ROD_ENVIRONMENT:
    case ROD_ELEMENT:
    case ROD_TEST:
    case ROD_SERVICE: return node->decl_line;
    default: return 0;
    }
}

const char *rod_decl_place(const RodNode *node, const char *test_script)
{
    // A place needs both a non-empty file name and a positive line; otherwise there is nothing to
    // point at.
    const char *file = rod_decl_file(node);
    if (!file || file[0] == '\0' || rod_decl_line(node) <= 0)
        return nullptr;
    // A name with a slash already carries a directory and is given as it stands, as is any name
    // when there is no script to compare it with.
    if (!test_script || std::strchr(file, '/'))
        return file;
    const std::size_t file_size = std::strlen(file), script_size = std::strlen(test_script);
    // True when the script's path ends in a slash followed by file. With file "a.ts" (4) and
    // script "dir/a.ts" (8), the character at 3 is the slash and the rest from 4 matches;
    // "dir/ba.ts" has 'b' before the match and fails. The size test comes first because the
    // subtraction is unsigned and would wrap for a shorter script.
    const bool script_names_it = script_size > file_size &&
                                 test_script[script_size - file_size - 1] == '/' &&
                                 std::strcmp(test_script + script_size - file_size, file) == 0;
    return script_names_it ? test_script : file;
}

const char *rod_init_value(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->init_value);
    // For a stub the name is returned here, so a table that shows initial values shows the stub's
    // name in that column.
    case ROD_STUB: return text(static_cast<const RodStub *>(node)->name);
    default: return nullptr;
    }
}

const char *rod_expected_value(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->expected_value);
    case ROD_STUB: return stub_value(static_cast<const RodStub *>(node)->expected_value);
    default: return nullptr;
    }
}

const char *rod_obtained_value(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->obtained_value);
    case ROD_STUB: return stub_value(static_cast<const RodStub *>(node)->obtained_value);
    default: return nullptr;
    }
}

const char *rod_comparison_value(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_VARIABLE: return text(static_cast<const RodVariable *>(node)->comparison_value);
    case ROD_STUB: return stub_value(static_cast<const RodStub *>(node)->comparison_value);
    default: return nullptr;
    }
}

const char *rod_file_name(const RodNode *node)
{
    switch (rod_kind(node)) {
    case ROD_INCLUDE: return text(static_cast<const RodInclude *>(node)->file_name);
    // The root gives its path here, whereas rod_name gives its name field.
    case ROD_FILE: return text(static_cast<const RodFile *>(node)->path);
    default: return nullptr;
    }
}

const char *rod_include_location(const RodNode *node)
{
    const RodInclude *include = as<RodInclude>(node, ROD_INCLUDE);
    return include ? text(include->location) : nullptr;
}

// Defines an accessor that returns the text of one field for one kind of node, and null for a null
// node or another kind.
#define ROD_FIELD_ACCESSOR(function, type, kind, field)                                            \
    const char *function(const RodNode *node)                                                      \
    {                                                                                              \
        const type *typed = as<type>(node, kind);                                                  \
        return typed ? text(typed->field) : nullptr;                                               \
    }

// Both abort causes are fields of the test, the service one included, so asking a service node for
// its abort cause gives null.
ROD_FIELD_ACCESSOR(rod_test_family, RodTest, ROD_TEST, family)
ROD_FIELD_ACCESSOR(rod_test_time, RodTest, ROD_TEST, time)
ROD_FIELD_ACCESSOR(rod_test_abort_cause, RodTest, ROD_TEST, test_abort_cause)
ROD_FIELD_ACCESSOR(rod_service_abort_cause, RodTest, ROD_TEST, service_abort_cause)
ROD_FIELD_ACCESSOR(rod_service_type, RodService, ROD_SERVICE, type)
ROD_FIELD_ACCESSOR(rod_execution_time, RodFile, ROD_FILE, execution_time)
ROD_FIELD_ACCESSOR(rod_generation_time, RodFile, ROD_FILE, generation_time)
ROD_FIELD_ACCESSOR(rod_compiler_version, RodFile, ROD_FILE, compiler_version)
ROD_FIELD_ACCESSOR(rod_header_vm, RodFile, ROD_FILE, vm)
ROD_FIELD_ACCESSOR(rod_header_vp, RodFile, ROD_FILE, vp)
ROD_FIELD_ACCESSOR(rod_test_script, RodFile, ROD_FILE, test_script)
ROD_FIELD_ACCESSOR(rod_file_cp, RodFile, ROD_FILE, cp)

#undef ROD_FIELD_ACCESSOR

int rod_test_failed_variables(const RodNode *node)
{
    const RodTest *test = as<RodTest>(node, ROD_TEST);
    // 0 can mean a count of zero, an absent or unreadable text, or a node that is no test; callers
    // cannot tell these apart.
    return test ? scan_int(test->failed_variables) : 0;
}

int rod_test_ei(const RodNode *node)
{
    const RodTest *test = as<RodTest>(node, ROD_TEST);
    return test ? scan_int(test->ei) : 0;
}

int rod_test_ic(const RodNode *node)
{
    const RodTest *test = as<RodTest>(node, ROD_TEST);
    return test ? scan_int(test->ic) : 0;
}

int rod_language_is_c(const RodNode *node)
{
    const RodFile *root = as<RodFile>(node, ROD_FILE);
    // Decided by the first letter alone; an absent language counts as not C.
    return root && rod_ref_is_set(root->language) && text(root->language)[0] == 'C' ? 1 : 0;
}

namespace {

/// The verdict of node from its own status and its children's verdicts.
RodVerdict work_out_status(const RodNode *node)
{
    switch (rod_kind(node)) {
    // No node at all counts as failed, so a null passed to rod_status never reads as a success.
    case 0: return ROD_FAILED;
    case ROD_VARIABLE:
        return marked_failed(static_cast<const RodVariable *>(node)->status) ? ROD_FAILED
                                                                             : ROD_PASSED;
    case ROD_CALL:
        // Calls, environments, elements and the root have no status of their own looked at here;
        // their verdict comes from their children alone.
        return any_failed(first(static_cast<const RodCall *>(node)->parameters)) ? ROD_FAILED
                                                                                 : ROD_PASSED;
    case ROD_STUB: {
        const RodStub *stub = static_cast<const RodStub *>(node);
        // A stub fails by its own status text or through any failed call, even when the other of
        // the two is fine.
        return marked_failed(stub->status) || any_failed(first(stub->calls)) ? ROD_FAILED
                                                                             : ROD_PASSED;
    }
    case ROD_ENVIRONMENT:
        return any_failed(first(static_cast<const RodEnvironment *>(node)->variables)) ? ROD_FAILED
                                                                                       : ROD_PASSED;
    case ROD_ELEMENT: {
        const RodElement *element = static_cast<const RodElement *>(node);
        return any_failed(first(element->environments)) || any_failed(first(element->variables)) ||
                       any_failed(first(element->stubs))
                   ? ROD_FAILED
                   : ROD_PASSED;
    }
    case ROD_TEST: {
        const RodTest *test = static_cast<const RodTest *>(node);
        // Failure is tested before the '*' mark below, so an aborted test, or one with a failed
        // element, is failed whatever its status text says.
        if (marked_failed(test->status) || rod_ref_is_set(test->test_abort_cause) ||
            rod_ref_is_set(test->service_abort_cause) || any_failed(first(test->elements)))
            return ROD_FAILED;
        // A '*' status gives ROD_PASSED_EMPTY. Since any_failed looks for ROD_FAILED only, such a
        // test does not fail its service.
        return rod_ref_is_set(test->status) && text(test->status)[0] == '*' ? ROD_PASSED_EMPTY
                                                                            : ROD_PASSED;
    }
    case ROD_SERVICE: {
        const RodService *service = static_cast<const RodService *>(node);
        return marked_failed(service->status) || any_failed(first(service->tests)) ? ROD_FAILED
                                                                                   : ROD_PASSED;
    }
    case ROD_FILE:
        return any_failed(first(static_cast<const RodFile *>(node)->services)) ? ROD_FAILED
                                                                               : ROD_PASSED;
    default: // ROD_TEXT, ROD_INCLUDE
        return ROD_PASSED;
    }
}

/// Settles node, whose children are settled already.
void settle(RodNode *node) { node->verdict = static_cast<std::uint8_t>(work_out_status(node) + 1); }

// first_of and next_of walk the same links as the reading functions but give nodes that can be
// written, which settling needs.
RodNode *first_of(const RodList &list) { return rod_ref_node(list.head); }

RodNode *next_of(const RodNode *node) { return rod_ref_node(node->next); }

void settle_variables(const RodList &list)
{
    for (RodNode *variable = first_of(list); variable; variable = next_of(variable))
        settle(variable);
}

void settle_element(RodElement *element)
{
    // Works from the leaves up: variables, then environments, then the parameters, calls and
    // stubs, and the element last. Each settle can then read the stored verdicts of the children;
    // in another order it would work out whole subtrees again.
    settle_variables(element->variables);
    for (RodNode *node = first_of(element->environments); node; node = next_of(node)) {
        settle_variables(static_cast<RodEnvironment *>(node)->variables);
        settle(node);
    }
    for (RodNode *node = first_of(element->stubs); node; node = next_of(node)) {
        for (RodNode *call = first_of(static_cast<RodStub *>(node)->calls); call;
             call = next_of(call)) {
            settle_variables(static_cast<RodCall *>(call)->parameters);
            settle(call);
        }
        settle(node);
    }
    settle(element);
}

} // namespace

RodVerdict rod_status(const RodNode *node)
{
    // The stored verdict is the status plus one, so that 0 can mean not settled yet: a status of 0
    // is kept as 1 and read back as 0.
    if (node && node->verdict)
        return static_cast<RodVerdict>(node->verdict - 1);
    // The result is not stored, so asking for a status never changes the tree; an unsettled node
    // is simply worked out again at each call.
    return work_out_status(node);
}

void rod_settle_service(RodService *service)
{
    // The lists of the service must be open before this walk; rod_close_tree does that just before
    // calling. Text nodes are not visited, as their verdict needs no children.
    for (RodNode *test = first_of(service->tests); test; test = next_of(test)) {
        for (RodNode *element = first_of(static_cast<RodTest *>(test)->elements); element;
             element = next_of(element))
            settle_element(static_cast<RodElement *>(element));
        settle(test);
    }
    settle(service);
}

void rod_close_tree(RodFile *root, unsigned threads)
{
    // Has to come before the walk over root->services below.
    rod_open_root_lists(root);
    // The chain is gathered into a vector so that threads can pick services by index.
    std::vector<RodService *> services;
    for (RodNode *service = first_of(root->services); service; service = next_of(service))
        services.push_back(static_cast<RodService *>(service));
    // The atomic increment hands each index to exactly one thread, so no two threads write to the
    // same service. With three services, indexes 0 to 2 are shared out in whatever way the threads
    // get there, and each thread stops at its first index of 3 or more.
    std::atomic<std::size_t> taken{0};
    const auto close_services = [&services, &taken] {
        for (std::size_t at = taken++; at < services.size(); at = taken++) {
            rod_open_service_lists(services[at]);
            rod_settle_service(services[at]);
        }
    };
    RodThreadGroup helpers;
    if (threads > services.size())
        threads = static_cast<unsigned>(services.size());
    // Starts at 1 because the calling thread takes a share itself. When a helper cannot be started
    // the loop just ends, and the threads already running plus this one still close every service.
    // With 0 or 1 threads no helper is started.
    for (unsigned i = 1; i < threads && rod_threads_run(helpers, close_services); ++i) {
    }
    close_services();
    // The helpers use services and taken by reference, so they must have finished before this
    // function returns. The root is settled afterwards because its verdict reads those of all
    // services.
    rod_threads_wait(helpers);
    settle(root);
}

const char *rod_status_text(const RodNode *node)
{
    // ROD_PASSED_EMPTY also reads as "CORRECT".
    return rod_status(node) != ROD_FAILED ? "CORRECT" : "INCORRECT";
}

int rod_count_tests(const RodNode *node)
{
    int tests, failed;
    count(node, &tests, &failed);
    return tests;
}

int rod_count_passed(const RodNode *node)
{
    int tests, failed;
    count(node, &tests, &failed);
    // Passed is whatever has not failed, so tests with the verdict ROD_PASSED_EMPTY are included.
    return tests - failed;
}

int rod_count_failed(const RodNode *node)
{
    int tests, failed;
    count(node, &tests, &failed);
    return failed;
}

void rod_free(RodNode *root)
{
    // Only a root can be released; null or a node from inside the tree is ignored.
    if (rod_kind(root) != ROD_FILE)
        return;
    RodFile *file = static_cast<RodFile *>(root);
    // The arena handle is copied out first, because the destructor below ends the life of the root
    // it is a member of. Closing the arena comes last, after the root has been destroyed in place.
    RodArena arena = file->arena;
    file->kind = 0;
    file->~RodFile();
    rod_arena_close(arena);
}
