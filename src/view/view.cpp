/*
 * Chooses the page path and the writer for one input file, both by its ending, compared without
 * case.
 */
#include "view/view.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool is_grx(const QString &input)
{
    return input.endsWith(QLatin1String(".grx"), Qt::CaseInsensitive);
}

} // namespace

QString view_page_path(const QString &input, const QString &out_dir)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    // Only .xrd is dropped: a.xrd gives a.html but a.grx gives a.grx.html, so neighbours keep
    // separate pages.
    if (name.endsWith(QLatin1String(".xrd"), Qt::CaseInsensitive))
        name.chop(4);
    name += QLatin1String(".html");
    const QString dir = out_dir.isEmpty() ? info.path() : out_dir;
    // A bare a.xrd also has the path ".", and this keeps its page a.html, not ./a.html.
    return dir == QLatin1String(".") && out_dir.isEmpty() && !input.contains(QLatin1Char('/'))
               ? name
               : QDir(dir).filePath(name);
}

ViewResult view_convert_file(const QString &input, const QString &out_dir)
{
    ViewResult result;
    result.page = view_page_path(input, out_dir);
    result.ok = is_grx(input) ? view_grx_write(input, result.page, &result.error)
                              : view_report_write(input, result.page, &result.error);
    return result;
}
