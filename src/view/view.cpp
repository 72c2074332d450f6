#include "view/view.h"

#include <QFile>

namespace {

/// The ending of graphic results files, told apart from reports by it.
constexpr char grx_ending[] = ".grx";
/// The ending of reports, which their pages drop.
constexpr char report_ending[] = ".xrd";
/// The ending of every page.
constexpr char page_ending[] = ".html";

/// True when name ends with ending, in any case (ending: lowercase ASCII).
bool ends_with_nocase(const std::string &name, const std::string &ending)
{
    if (name.size() < ending.size())
        return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        const char c = name[name.size() - ending.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ending[i])
            return false;
    }
    return true;
}

} // namespace

std::string view_page_path(const std::string &input, const std::string &out_dir)
{
    const std::string::size_type slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    if (ends_with_nocase(name, report_ending))
        name.resize(name.size() - (sizeof report_ending - 1));
    name += page_ending;
    if (!out_dir.empty())
        return out_dir.back() == '/' ? out_dir + name : out_dir + '/' + name;
    return slash == std::string::npos ? name : input.substr(0, slash + 1) + name;
}

ViewResult view_convert_file(const ViewSource &input, const std::string &out_dir, ViewCommit commit,
                             const ViewKnown &known)
{
    ViewResult result;
    result.page = view_page_path(input.name, out_dir);
    result.report = !ends_with_nocase(input.name, grx_ending);
    result.ok = result.report
                    ? view_report_write(input, result.page, commit, &result.summary, &result.error)
                    : view_grx_write(input, result.page, commit, &result.error, known.series);
    return result;
}

QString view_shown_name(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}
