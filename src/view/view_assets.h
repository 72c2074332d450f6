#ifndef TALLYREP_VIEW_VIEW_ASSETS_H
#define TALLYREP_VIEW_VIEW_ASSETS_H

/*
 * view_assets: what every page carries inline, so that a page opens from
 * disk with no other file and no network: the style sheet, the script of
 * the report page's controls and the icons, as SVG symbols that icons
 * refer to within the page.
 */

#include <QStringView>
#include <string_view>

/// The style sheet of every page, print style included.
extern const char view_style_sheet[];

/// The script of the report page: filters, search, expanding and
/// collapsing.  The page reads completely without it.
extern const char view_script[];

/// A hidden SVG element holding one symbol per icon.
extern const char view_icon_symbols[];

/// The symbol id of an icon by the image name a report uses
/// ("class.xpm" gives "i-class"); an unknown name gives "i-unknown".
std::string_view view_icon_symbol(QStringView image_name);

#endif
