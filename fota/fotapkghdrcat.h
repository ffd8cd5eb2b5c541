// FOTA package header generator tool ("fota"): appends 32-byte component
// descriptors to a package header file.
#pragma once

#include <cstddef>
#include <cstdint>

// One call adds one descriptor for the component file argv[1] to the package
// header file named with -OH (and to its ".ext" companion from the ninth
// descriptor on). Returns 0 when the descriptor was added, -1 for the usage
// screen and whenever it was not added (the reason is printed).
int main_fotapkg(int argc, char** argv);

// main_fotapkg for a component whose size the caller has measured: argv[1]
// names the component (the name its messages give) but is not looked at on
// disk, so the existence test and the size of the file are replaced by
// `size`. The same options, descriptor, files written, lines printed and
// results otherwise. For a component read where it lies (a range of a
// package) instead of cut into the file argv[1] names.
int main_fotapkg_measured(int argc, char** argv, uint64_t size);

// Buffer sizes of the short version: the upper-cased version text sits in a
// zeroed buffer of FOTAPKG_VERSION_BUFSIZE bytes (at most 84 characters), the
// short version is written into a zeroed buffer of FOTAPKG_SHORTVER_SIZE.
constexpr size_t FOTAPKG_VERSION_BUFSIZE = 85;
constexpr size_t FOTAPKG_SHORTVER_SIZE = 32;

// The short version of a component for its descriptor. A version beginning
// with "KVQ" or "ZUR" gives the 8 characters at positions 7, 10, 12, 13, 15,
// 16, 18 and 19 (a shorter text gives what its end leaves); any other gives
// its first characters, at most 16, up to the first blank at position 4 or
// later. `ver` is NUL-ended; `out` is a zeroed buffer of at least
// FOTAPKG_SHORTVER_SIZE bytes and is left NUL-ended.
void convertshortver(const char* ver, char* out);
