#ifndef TALLYREP_PAGES_PAGE_ASSETS_H
#define TALLYREP_PAGES_PAGE_ASSETS_H

/*
 * page_assets: what every browser page of the tool carries inline, so
 * that a page opens from disk with no other file and no network: the
 * style sheet and the icons, drawn in SVG.  The report pages and the
 * comparison page share them, so that they read alike.
 */

#include <cstddef>
#include <string>

/// The style sheet of every page, print style included.
extern const char page_style_sheet[];

/// One icon: its class name and its SVG drawing on a 16 x 16 grid.
struct PageIconDrawing {
    const char *name; ///< class name, "i-class" ...
    const char *svg;  ///< SVG content, single quotes only
};

/// Every icon a page may show.
extern const PageIconDrawing page_icon_drawings[];
extern const std::size_t page_icon_drawing_count;

/// Appends to out one style rule per icon, its drawing as a data image:
/// for an icon element (".i-class"), for the link of a pane entry
/// (".ic-class") and, for the verdict icons, for state markers
/// (".mark.ok").
void page_append_icon_rules(std::string &out);

#endif
