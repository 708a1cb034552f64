#!/bin/sh
# Installs what is missing, builds, installs the program directory and
# starts the system. TLV4_HOME chooses the program directory
# (default: $HOME/tlv4).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-deps.sh
sh scripts/build.sh system
PROGDIR="${TLV4_HOME:-$HOME/tlv4}"
cmake --install build --prefix "$PROGDIR" >/dev/null
if [ -x "$PROGDIR/tl4" ]; then
  exec "$PROGDIR/tl4" "$@"
fi
echo "Installed in $PROGDIR; the menu shell is not built yet."
