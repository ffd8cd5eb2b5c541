// Cutting a FOTO or SPKG package into its components by the descriptors of
// its package header, and the state of the last package cut.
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

// Cuts the package `path` into one file per valid descriptor of its first
// 256 bytes (read into `buf`): descriptor i into run.separate[i], the
// byte range [compoffset, compoffset + compsize). Removes the eight separate
// files first. Returns 1 when the header was read and every valid component
// was cut, 0 after "file %s is not exist\n", "input file[%s] invalid!\n",
// the NULL-buffer line, "read file error!\n" or check_package_ranges' line
// (nothing cut then). Sets run.gcompdescpp and run.siFota_image_cnt once the header
// is read. Can end the process (status 1) on a write failure or a path that
// is not a regular file.
int get_fota_separate_images(Run& run, const char* path, uint8_t* buf);

// get_fota_separate_images without the cut: the eight separate files are
// removed, the header is read and checked and the run's descriptors are set
// in the same way, with the same lines and results, but no component is
// copied. Each valid component i stays where it lies, the byte range
// [compoffset, compoffset + compsize) of `path`, which the check has found
// inside the file; the caller reads it there, and cuts it into
// run.separate[i] only when the file must exist.
int get_fota_separate_ranges(Run& run, const char* path, uint8_t* buf);
