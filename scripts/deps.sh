#!/bin/sh
# Installs the Debian packages that building and testing tallyrep needs,
# when any is missing.  Run as root (or with sudo available).
set -e
PACKAGES="cmake g++ make qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools libgtest-dev"
# The browser tests: Debian's Chromium, driven from node.
PACKAGES="$PACKAGES chromium fonts-dejavu-core"
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
# node and npm may come from another source than Debian; only when a
# command is absent is Debian's package installed.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
