#!/bin/sh
# Builds pemtar (installing what is missing), writes a small bootloader CWE
# file by hand and prints its header table with -P.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 400-byte CWE header: TYPE PRODUCT SIZE VERSION (size below 65536).
header() {
    head -c 256 /dev/zero                      # package area
    printf '\000\000\000\000'                  # header CRC
    printf '\000\000\000\003'                  # revision 3
    printf '\377\377\377\377'                  # CRC indicator
    printf '%s%s' "$1" "$2"                    # image type, product
    printf "\\000\\000\\$(printf '%03o' $(($3 / 256)))\\$(printf '%03o' $(($3 % 256)))"  # size
    printf '\000\000\000\000'                  # payload CRC
    printf '%s' "$4"; head -c $((84 - ${#4})) /dev/zero
    printf '01/01/27'                          # release date
    printf '\000\000\000\001'                  # compatibility word
    head -c 16 /dev/zero                       # options, addresses
    printf '\000\000\000\001'                  # signature
}
{
    header BOOT 9X40 832 EXAMPLE_BOOT
    header SBL1 9X40 16 EXAMPLE_SBL1
    head -c 16 /dev/zero
    header QRPM 9X40 16 EXAMPLE_RPM
    head -c 16 /dev/zero
} > "$work/boot.cwe"
cd "$work"
"$OLDPWD/build/pemtar" -P boot.cwe
