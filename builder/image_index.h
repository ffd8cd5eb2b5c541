// The first-level sub-images of a CWE file, found by reading its headers:
// what the duplicate check and the replacements search, without holding the
// file in memory.
#pragma once

#include "cwe/cwe_image.h"

// Indexes the first-level sub-images of `path` (index_first_level_images).
// Returns true, or false after one line: `stat_message` followed by the path
// and a newline (through the standard output stream) when its size cannot
// be taken, "input file[%s] invalid!\n" when it does not open, "read file
// error!\n" when a read fails or the file is larger than a 32-bit size field
// (no CWE the system makes is). Ends the process (status 1) only for a path
// that is not a regular file.
bool index_image_file(const char* path, const char* stat_message, FirstLevelImages* out);
