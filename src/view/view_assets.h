#ifndef TALLYREP_VIEW_VIEW_ASSETS_H
#define TALLYREP_VIEW_VIEW_ASSETS_H

/*
 * view_assets: what every page carries inline, so that a page opens from
 * disk with no other file and no network: the style sheet, the script of
 * the report page's controls and the icons, drawn in SVG.
 */

#include <QStringView>
#include <cstddef>
#include <string_view>

/// The style sheet of every page, print style included.
extern const char view_style_sheet[];

/// The script of the report page: filters, search, expanding and
/// collapsing.  The page reads completely without it.
extern const char view_script[];

/// One icon: its class name and its SVG drawing on a 16 x 16 grid.
struct ViewIconDrawing {
    const char *name; ///< class name, "i-class" ...
    const char *svg;  ///< SVG content, single quotes only
};

/// Every icon a page may show.
extern const ViewIconDrawing view_icon_drawings[];
extern const std::size_t view_icon_drawing_count;

/// The icon class of an image name a report uses ("class.xpm" gives
/// "i-class"); an unknown name gives "i-unknown".
std::string_view view_icon_symbol(QStringView image_name);

#endif
