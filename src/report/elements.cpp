/*
 * Turns a test's elements into report nodes, with each element's environments nested inside its
 * node. Both loops start a node through open_section, write its content while it is open, and
 * close it before moving to the next sibling.
 */
#include "report/elements.h"

#include "report/comments.h"
#include "report/common.h"
#include "report/stubs.h"
#include "report/styles.h"
#include "report/variables.h"
#include "rod/rod.h"
#include "xml/xml_level1.h"

#include <QByteArray>
#include <QString>

namespace {

/// Opens the report node of an element or environment section and writes
/// its title, linked to the node's declaration.
void open_section(std::FILE *stream, const RodNode *node, const QByteArray &title,
                  const QByteArray &type, bool passed, const char *icon)
{
    xml_open_node(stream, title.constData(), type.constData(), passed ? XRD_STATE_OK : XRD_STATE_KO,
                  nullptr, icon);
    // Must precede the title, whose TAG is built from this prefix: "Element init" gives
    // "Elementinit", then "x20" when the target counter is at 20.
    xml_set_target_prefix(xrd_strip_blanks(title.constData()));
    xrd_source_title(stream, node, passed, title.constData());
}

} // namespace

void xrd_section_notes(std::FILE *stream, const RodNode *notes)
{
    // Null notes skip only the comment block; xrd_requirements is still called with them.
    if (notes && xrd_has_comment_kind(notes, 'C'))
        xrd_flush_comment(stream, notes, 0);
    xrd_requirements(stream, notes, xrd_label("Requirements ").constData());
}

void xrd_element_node(std::FILE *stream, const RodNode *test)
{
    const QByteArray type = xrd_node_type_utf8(XRD_NODE_ELEMENT);
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        // The element's own status decides, so a failed stub marks it failed even when its
        // variables block passed.
        const bool passed = rod_status(element) != ROD_FAILED;
        const QByteArray title = xrd_label_arg("Element %1", rod_name(element));
        open_section(stream, element, title, type, passed, XRD_ICON_ELEMENT);
        xrd_section_notes(stream, rod_notes(element));
        xrd_var_node(stream, element);
        xrd_stub_node(stream, element);
        xrd_env_node(stream, element);
        // The environments have closed their own nodes by now, so this closes the element's.
        xml_close_until(stream, XML_XROD_NODE);
    }
}

void xrd_env_node(std::FILE *stream, const RodNode *element)
{
    const QByteArray type = xrd_node_type_utf8(XRD_NODE_ENVIRONMENT);
    for (const RodNode *env = rod_environments(element); env; env = rod_next(env)) {
        // Unlike an element, the verdict comes from xrd_all_passed: one failed variable fails the
        // environment.
        const bool passed = xrd_all_passed(env) != 0;
        const QByteArray title = xrd_label_arg("Environment %1", rod_name(env));
        open_section(stream, env, title, type, passed,
                     passed ? XRD_ICON_ENVIR_OK : XRD_ICON_ENVIR_KO);
        if (const RodNode *first = rod_variables(env))
            xrd_var_rows(stream, first);
        xml_close_until(stream, XML_XROD_NODE);
    }
}
