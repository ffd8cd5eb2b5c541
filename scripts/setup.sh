#!/bin/sh
# Installs what pemtar needs to build and test, where it is missing, and
# configures and builds it into build/ (the binary is build/pemtar). Its
# arguments go to the configuring cmake (scripts/test.sh adds -Werror).
set -eu
cd "$(dirname "$0")/.."

# clang and libclang-rt-14-dev: the libFuzzer build (libFuzzer and the
# sanitizer runtimes); faketime: the tests that pin the clock.
packages="cmake g++ make zlib1g-dev libssl-dev libtinyxml-dev libgtest-dev libbenchmark-dev
clang libclang-rt-14-dev faketime"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
