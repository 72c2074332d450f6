#ifndef TALLYREP_DIFF_DIFF_HTML_H
#define TALLYREP_DIFF_DIFF_HTML_H

/*
 * diff_html: the comparison as one page for people, in the style of the
 * report pages (their style sheet and icons, inline), that opens from
 * disk with no other file, no network and no script.  The counts come
 * first, then one section per group that has tests, newly failed first;
 * each test is a row with its place, its name and verdicts, and its
 * changes as a table of the old and the new value side by side, a cell
 * that differs marked by a class and a word.  Every text from the runs is
 * escaped.
 */

#include "diff/diff_compare.h"

#include <QByteArray>
#include <QString>

/// The page of result; old_arg and new_arg are the inputs as given.
QByteArray diff_html_page(const DiffResult &result, const QString &old_arg, const QString &new_arg);

#endif
