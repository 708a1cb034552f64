#!/bin/sh
# Configures and builds into build/ (programs and TLV4BASE in build/progdir).
# With an argument, builds only that target ("system": the programs and the
# shipped data base). With TLV4_SANITIZE=1 in the environment it makes the
# sanitizer build instead (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-sanitize/.
set -e
cd "$(dirname "$0")/.."
dir=build
options=
if [ "${TLV4_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  options=-DTLV4_SANITIZE=ON
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $options >/dev/null
cmake --build "$dir" -j"$(nproc)" ${1:+--target "$1"}
