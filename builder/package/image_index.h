// The first-level sub-images of a CWE file, found by reading its headers:
// what the duplicate check and the replacements search, without holding the
// file in memory.
#pragma once

#include "builder/run.h"
#include "cwe/cwe_image.h"

// Indexes the first-level sub-images of `path` (index_first_level_images).
// Returns true, or false after one line: `stat_message` followed by the path
// and a newline (standard output then flushed) when its size cannot be
// taken, "input file[%s] invalid!\n" when it does not open, "read file
// error!\n" when a read fails. Ends the process with status 1 for a path
// that is not a regular file, and for a file larger than a 32-bit size field,
// which no package can hold: the temporary files removed
// (delete_all_tmp_files(run, TMP_ALL)), then print_too_large's line "Cannot pack
// '<path>': too large for a 32-bit size field (more than 4294967295 bytes)".
bool index_image_file(const Run& run, const char* path, const char* stat_message, FirstLevelImages* out);

// index_image_file for the `length` bytes of `src` from byte `offset`, taken
// as the file `name` of their own (a component of a package read where it
// lies): the same lines, with `name` where index_image_file names its path
// ("input file[<name>] invalid!\n" when `src` does not open, "read file
// error!\n"), and the same end of the process for a range larger than a
// 32-bit size field. The range is not measured: the caller knows it lies
// inside `src`.
bool index_image_range(const Run& run, const char* name, const char* src, uint64_t offset,
                       uint64_t length, FirstLevelImages* out);
