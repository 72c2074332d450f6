#ifndef TALLYREP_VIEW_VIEW_STORE_H
#define TALLYREP_VIEW_VIEW_STORE_H

/*
 * view_store: a report page's body as its script shows it.
 *
 * The tests of a report's body are not markup of the page: they are held
 * in its store, two script elements of JSON (an index and the groups of
 * tests, each plain or compressed), and the frame of the body keeps one
 * placeholder per run of tests side by side, which the script fills with
 * the tests on screen.  Reading the store back here puts every test in
 * its place, for whoever checks a page without a browser.
 */

#include <QString>
#include <string>
#include <string_view>

/// The body of the report page page (its main element's content) with
/// every run of stored tests replaced by their markup; false with error
/// set when the page's store is missing or malformed.
bool view_store_body(std::string_view page, std::string *body, QString *error);

#endif
