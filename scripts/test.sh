#!/bin/sh
# Builds pemtar and runs every test: once in the normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh

ctest --test-dir build --output-on-failure

cmake -S . -B build-asan -DPEMTAR_SANITIZE=ON -DPEMTAR_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure
