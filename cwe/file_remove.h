// Removing files by their path (`rm`), where they lie: a fixed intermediate
// name under its root (cwe/file_open.h), any other path as it is. A removed
// fixed name is forgotten as a file of this run, any other path as an input
// of the run (cwe/run_inputs.h).
#pragma once

#include "cwe/file_errors.h"

// `rm path` when the name exists (a symbolic link is removed, not followed).
// Returns the failure of the unlink (none for a missing name); prints
// nothing.
FileopsError fileops_remove_core(const char* path);

// fileops_remove_core; a failure prints "Cannot remove '<path>': <reason>"
// and ends the process with status 1.
void file_remove(const char* path);

// Removes `path` when it exists (access(2): a dangling link stays) and
// forgets it as a file of this run; reports nothing (the clean-up of the
// temporary files). A nullptr does nothing.
void file_remove_quiet(const char* path);

// Removes `path` when it is a regular file or a symbolic link (not followed)
// and forgets it as a file of this run; anything else stays. Reports nothing.
void file_remove_regular(const char* path);
