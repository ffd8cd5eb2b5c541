// The first-level sub-images of a CWE file, found by reading its headers:
// what the duplicate check and the replacements search, without holding the
// file in memory.
#pragma once

#include "builder/run.h"
#include "cwe/cwe_image.h"

// Indexes the first-level sub-images of `path` (index_first_level_images_at).
// Returns true, or false after one line: `stat_message` followed by the path
// and a newline (standard output then flushed) when its size cannot be
// taken, "input file[%s] invalid!\n" when it does not open, "read file
// error!\n" when a read fails. Ends the process with status 1 for a path
// that is not a regular file, and for a file larger than a 32-bit size field,
// which no package can hold: the temporary files removed
// (delete_all_tmp_files(run, TMP_ALL)), then print_too_large's line "Cannot pack
// '<path>': too large for a 32-bit size field (more than 4294967295 bytes)".
bool index_image_file(const Run& run, const char* path, const char* stat_message, FirstLevelImages* out);

// index_image_file for the `size` bytes of the file `path` from byte
// `offset`, read in place as if they were a file named `name` of their own
// (a component of a package): the offsets in `out` count from `offset`.
// Prints and returns as index_image_file does for `name`; `size` fits a
// 32-bit field (a package descriptor's). Ends the process with status 1 for
// a path that is not a regular file.
bool index_image_range(const char* path, const char* name, uint64_t offset, uint64_t size,
                       const char* stat_message, FirstLevelImages* out);

// index_image_file of an input that may be missing: when FileExist does not
// find `file`, prints "file <file> is not exist" and returns false.
bool index_existing_image(const Run& run, const char* file, const char* stat_message,
                          FirstLevelImages* out);
