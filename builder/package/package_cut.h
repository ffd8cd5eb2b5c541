// The components of a FOTO or SPKG package, found by the descriptors of its
// package header and read where they lie in the package.
#pragma once

#include <cstdint>
#include <cstdio>

#include "builder/run.h"
#include "fota/bcpkg.h"

// Names of the delta component types, by comptype & 0x7F minus 8.
constexpr int DIFF_TABLE_SIZE = 9;
extern const char* const pITDiffTable[DIFF_TABLE_SIZE];
constexpr uint8_t COMPTYPE_FIRST_DELTA = 8;

// Checks that every valid descriptor of `pkghdr` lies inside a package file
// of `filesize` bytes, after the package's 400-byte header and after the
// valid descriptors before it. Returns 1, or 0 after the line "Package %s:
// component %d (offset %u, size %u) lies outside the file or overlaps
// another. Please check!". Prints nothing else; reads only `pkghdr`.
int check_package_ranges(const char* path, const uint8_t* pkghdr, uint64_t filesize);

// Reads the package header of `path` (its first 256 bytes, into `buf`) so
// that its components can be read where they lie: descriptor i is the byte
// range [compoffset, compoffset + compsize) of the package. Removes the
// eight separate files of a previous cut first (run.separate). Returns 1
// when the header was read and every valid component lies inside the file,
// 0 after "file %s is not exist\n", "input file[%s] invalid!\n", the
// NULL-buffer line, "read file error!\n" or check_package_ranges' line.
// Sets run.gcompdescpp (pointing into `buf`) and run.siFota_image_cnt (the
// valid descriptors) once the header is read and its ranges hold. Writes no
// file. Ends the process (status 1) for a path that is not a regular file.
int read_package_descriptors(Run& run, const char* path, uint8_t* buf);
