#!/bin/sh
# Configures and builds into build/ (programs and TLV4BASE in build/progdir).
# With an argument, builds only that target ("system": the programs and the
# shipped data base).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" ${1:+--target "$1"}
