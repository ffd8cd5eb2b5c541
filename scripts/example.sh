#!/bin/sh
# Builds pemtar (installing what is missing), then builds a bootloader CWE
# from three small generated images and prints its header table with -P.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
pemtar="$(pwd)/build/pemtar"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 4096 /dev/urandom > sbl1.mbn
head -c 2048 /dev/urandom > tz.mbn
head -c 1024 /dev/urandom > rpm.mbn

"$pemtar" --BCWE --pid 9X40 --sbl1 sbl1.mbn --tz tz.mbn --rpm rpm.mbn -v EXAMPLE_1.0 -o boot.cwe
echo
"$pemtar" -P boot.cwe
