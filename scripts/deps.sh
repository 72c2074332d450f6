#!/bin/sh
# Installs the Debian packages that building and testing tallyrep needs,
# when any is missing.  Run as root (or with sudo available).
set -e
PACKAGES="cmake g++ make qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools libgtest-dev"
# The run history's engines (SQLite, PostgreSQL's client library and
# pkg-config, which finds it), and the PostgreSQL server that their tests
# start a private cluster of.
PACKAGES="$PACKAGES libsqlite3-dev libpq-dev pkg-config postgresql"
# The report reader of tallyrep-view and --html pages.
PACKAGES="$PACKAGES libexpat1-dev"
# The Debian package (dpkg-shlibdeps and file, which CPack runs, and
# lintian, which checks the package), the manual page test (man -l), and
# Node.js with npm for the JUnit reader tests when the machine has none.
PACKAGES="$PACKAGES dpkg-dev file man-db lintian"
command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
# The browser tests: Debian's Chromium, driven from node.
PACKAGES="$PACKAGES chromium fonts-dejavu-core"
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
