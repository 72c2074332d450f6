#ifndef TALLYREP_ROD_ROD_H
#define TALLYREP_ROD_ROD_H

/*
 * rod: the result tree of one results file and the reader that builds it.
 *
 * A results file lists services, their tests, the tests' elements with the
 * checked variables, stubs, environments, comments and include files.  The
 * reader turns it into a tree of nodes; everything else in the tool only
 * reads that tree, through the accessors below.  Nodes are opaque: callers
 * switch on rod_kind and walk sibling lists with rod_next.
 *
 * Every accessor but the four value accessors accepts a null node or a node
 * of a kind it does not serve, and answers null or 0.  Texts are
 * NUL-terminated 8-bit strings in the local encoding, owned by the tree and
 * valid until rod_free; a null text means the value is absent.
 *
 * The tree does not change between rod_read_file and rod_free, so any number
 * of readers may hold pointers into it.
 */

/// One node of a result tree (opaque; use the accessors).
struct RodNode;

/* ---- Node kinds (the codes are part of the interface) ------------------ */

constexpr int ROD_TEXT = 1;        ///< a comment, requirement, abort message, KL or TF line
constexpr int ROD_VARIABLE = 2;    ///< a compared variable, a stub-call parameter or a table marker
constexpr int ROD_CALL = 3;        ///< one call of a stub, holding its parameters
constexpr int ROD_STUB = 4;        ///< a stub
constexpr int ROD_ENVIRONMENT = 5; ///< a test environment, holding variables
constexpr int ROD_ELEMENT = 6;     ///< an element of a test
constexpr int ROD_TEST = 7;        ///< a test
constexpr int ROD_SERVICE = 8;     ///< a service: a group of tests
constexpr int ROD_INCLUDE = 9;     ///< one entry of the include-file table
constexpr int ROD_FILE = 10;       ///< the root: one results file

/* ---- Reading and releasing --------------------------------------------- */

/// Reads the results file at path (local 8-bit) into a new tree; writes a
/// diagnostic and returns null when the file cannot be opened or is not a
/// results file.  Per-line diagnostics do not stop the reading.
RodNode *rod_read_file(const char *path);

/// As rod_read_file, with up to threads threads (the calling one among
/// them) for a large results file: the tree and every diagnostic, in its
/// order, are those of rod_read_file.
RodNode *rod_read_file_threads(const char *path, unsigned threads);

/// Releases a whole tree given its ROD_FILE root; nothing for other kinds or
/// null.
void rod_free(RodNode *root);

/// The payload of a record line: the text after the first blank (and after
/// every further leading blank unless keep_blanks), as a new mem_alloc copy
/// the caller releases with mem_free; null when there is none.
char *rod_rest_of_line(const char *line, int keep_blanks);

/// Codes of rod_error.
enum RodErrorCode : int {
    ROD_ERROR_CANNOT_OPEN = 0,    ///< "Unable to open file"
    ROD_ERROR_INVALID_TOKEN = 1,  ///< "Invalid token": a record code not known
    ROD_ERROR_ASSERTION = 2,      ///< "Assertion failed"
    ROD_ERROR_NOT_RECOGNIZED = 3, ///< "File ... not recognized": no header line
    ROD_ERROR_BAD_MAJOR = 4,      ///< "Error, invalid version": another major version
    ROD_ERROR_OTHER_MINOR = 5,    ///< "Warning, invalid version": another minor version
};

/// The reader's diagnostics: writes the translated message of code (a
/// RodErrorCode; others give "Unknown error") for file_name, line and
/// token (may be null) to standard error, inside its "Tolvex-..." line
/// format.
void rod_error(int code, const char *file_name, int line, const char *token);

/// The reader's module diagnostics hook; statically rod_error.
extern void (*rod_error_hook)(int code, const char *file_name, int line, const char *token);

/* ---- Structure --------------------------------------------------------- */

/// The node's kind code; 0 for null.
int rod_kind(const RodNode *node);

/// The following sibling (kinds 1-9).
const RodNode *rod_next(const RodNode *node);

/// name of kinds 1-9 (the text of a ROD_TEXT) and of the root (its MO text).
const char *rod_name(const RodNode *node);

/// First service of the root.
const RodNode *rod_services(const RodNode *node);

/// First test of a service.
const RodNode *rod_tests(const RodNode *node);

/// First element of a test.
const RodNode *rod_elements(const RodNode *node);

/// First variable of an element or environment; first parameter of a call.
const RodNode *rod_variables(const RodNode *node);

/// First environment of an element.
const RodNode *rod_environments(const RodNode *node);

/// First stub of an element.
const RodNode *rod_stubs(const RodNode *node);

/// First call of a stub.
const RodNode *rod_calls(const RodNode *node);

/// First include of the root.
const RodNode *rod_includes(const RodNode *node);

/// First note (CO RQ AS AT line) of a variable, element, test, service or root.
const RodNode *rod_notes(const RodNode *node);

/// First KL comment of a test, service or root.
const RodNode *rod_comments(const RodNode *node);

/* ---- Text lines and positions ------------------------------------------ */

/// The text of a ROD_TEXT.
const char *rod_text(const RodNode *node);

/// Where a ROD_TEXT came from: 'C' CO, 'R' RQ, 'K' KL, 'T' TF, 'S' AS,
/// 'A' AT; 0 for other kinds.
int rod_text_letter(const RodNode *node);

/// Declaring source file of a variable, stub, environment, element, test
/// or service.
const char *rod_decl_file(const RodNode *node);

/// Declaring source line of the same kinds; 0 otherwise.
int rod_decl_line(const RodNode *node);

/// The file to open at rod_decl_line(node): its declaring file, or
/// test_script (the results file's own, may be null) when the declaring
/// file is named without a directory and is test_script's file name, for
/// test_script says where it lies; null when no file and line are given.
/// The summary, the JUnit files and the comparison of runs all name it.
const char *rod_decl_place(const RodNode *node, const char *test_script);

/* ---- Values (node must not be null) ------------------------------------ */

/// init_value of a variable; the name of a stub.
const char *rod_init_value(const RodNode *node);

/// expected_value of a variable (may be null) or a stub ("0" when absent).
const char *rod_expected_value(const RodNode *node);

/// obtained_value of a variable (may be null) or a stub ("0" when absent).
const char *rod_obtained_value(const RodNode *node);

/// comparison_value of a variable (may be null) or a stub ("0" when absent).
const char *rod_comparison_value(const RodNode *node);

/* ---- Includes, tests, services ----------------------------------------- */

/// file_name of an include; the path the reader was given for the root.
const char *rod_file_name(const RodNode *node);

/// location of an include.
const char *rod_include_location(const RodNode *node);

/// family of a test.
const char *rod_test_family(const RodNode *node);

/// time of a test.
const char *rod_test_time(const RodNode *node);

/// failed_variables of a test read as a decimal integer ("%d"); 0 when
/// absent or not a number.
int rod_test_failed_variables(const RodNode *node);

/// The text of a test's EI record read as a decimal integer ("%d"); 0 when
/// absent or not a number.  No output shows it.
int rod_test_ei(const RodNode *node);

/// The text of a test's IC record read as a decimal integer ("%d"); 0 when
/// absent or not a number.  No output shows it.
int rod_test_ic(const RodNode *node);

/// Cause of a test abort (AT) of a test.
const char *rod_test_abort_cause(const RodNode *node);

/// Cause of a service abort (AS) recorded on a test.
const char *rod_service_abort_cause(const RodNode *node);

/// type of a service.
const char *rod_service_type(const RodNode *node);

/* ---- Root header fields ------------------------------------------------ */

/// execution_time of the root [DE].
const char *rod_execution_time(const RodNode *node);

/// generation_time of the root [DP].
const char *rod_generation_time(const RodNode *node);

/// compiler_version of the root [VO].
const char *rod_compiler_version(const RodNode *node);

/// vm of the root [VM].
const char *rod_header_vm(const RodNode *node);

/// vp of the root [VP].
const char *rod_header_vp(const RodNode *node);

/// test_script of the root [PT].
const char *rod_test_script(const RodNode *node);

/// cp of the root [CP].
const char *rod_file_cp(const RodNode *node);

/// 1 when the root's language is present and starts with 'C', else 0.
int rod_language_is_c(const RodNode *node);

/* ---- Verdicts and counts ----------------------------------------------- */

/// The verdict of a node; anything but ROD_FAILED is passed.
enum RodVerdict : int {
    ROD_FAILED = 0,       ///< failed
    ROD_PASSED = 1,       ///< passed
    ROD_PASSED_EMPTY = 2, ///< passed and empty: a test whose status starts with '*'
};

/// The verdict of node; ROD_FAILED for null.
RodVerdict rod_status(const RodNode *node);

/// "CORRECT" when rod_status passes node, else "INCORRECT" (static texts).
const char *rod_status_text(const RodNode *node);

/// Number of tests of a service or of the whole root; 0 for other kinds.
int rod_count_tests(const RodNode *node);

/// Number of those tests that rod_status passes.
int rod_count_passed(const RodNode *node);

/// Number of those tests whose rod_status is ROD_FAILED.
int rod_count_failed(const RodNode *node);

#endif
