// -x: the components of a FOTO package, listed where they lie.
#pragma once

#include "builder/run.h"
#include "cwe/cwe_image.h"

// Lists the components of the FOTO package `path`: the table line of its
// FOTO header, then per valid descriptor (up to the first invalid one) the
// header table of a full component or a "*DELTA" line and the delta's line.
// Reads the package in place; once listed, takes the lock on the temporary
// files and removes them all (delete_all_tmp_files(run, TMP_ALL)). Returns 1, 0 after "input
// file[%s] invalid!\n", a short file (no message), "cwe package type unique
// to FOTO, Please check." (no newline), "read file error!\n" or a component
// outside the file (then "Get fota separate images fail\n"), -1 after "file
// %s is not exist\n".
int parsefotacwefile(const Run& run, const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS],
                     int print);
