#!/bin/sh
# Installs what is missing, builds, and runs every test: in the normal build
# (build/), then in the sanitizer build (build-sanitize/: AddressSanitizer
# and UndefinedBehaviorSanitizer, every program and test; a leak, a bad read
# or undefined behaviour fails the test that ran into it).
set -e
cd "$(dirname "$0")/.."
sh scripts/setup-deps.sh
sh scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)")
TLV4_SANITIZE=1 sh scripts/build.sh
cd build-sanitize && ctest --output-on-failure -j"$(nproc)"
