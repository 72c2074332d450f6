#ifndef TALLYREP_VIEW_VIEW_ASSETS_H
#define TALLYREP_VIEW_VIEW_ASSETS_H

/*
 * view_assets: what the report pages carry beyond the shared page assets
 * (pages/page_assets.h): the script of the report page's controls, and
 * which icon a report's image name is drawn with.
 */

#include <QStringView>
#include <string_view>

/// The script of the report page: filters, search, expanding and
/// collapsing.  The page reads completely without it.
extern const char view_script[];

/// The icon class of an image name a report uses ("class.xpm" gives
/// "i-class"); an unknown name gives "i-unknown".
std::string_view view_icon_symbol(QStringView image_name);

#endif
