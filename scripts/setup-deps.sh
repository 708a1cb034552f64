#!/bin/sh
# Installs the Debian packages the build, the programs and the tests need.
set -e
PKGS="g++ cmake make pkg-config libsqlite3-dev libncurses-dev libzip-dev libsodium-dev libvterm-dev libgtest-dev libgmock-dev libbenchmark-dev unzip libcairo2-dev poppler-utils sqlite3"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
