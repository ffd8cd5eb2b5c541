// The checks that an output name is safe to write, made before anything is
// written or removed.
#pragma once

#include <vector>

// An output name is refused when it exists and is neither a regular file nor
// a symbolic link, when it is one of the fixed intermediate names (in "/tmp"
// or in the working directory, however it is spelled), or when it is one of
// the run's inputs (same device and inode; a pattern input is taken as the
// file it matches). Returns true when it is safe, after opening the
// output's directory for the rest of the run when it exists
// (cwe/output_dirs.h: the output goes into that directory even when it is
// renamed later); otherwise prints "Output file '<output>' <problem>,
// nothing happened!" and returns false. Writes and removes nothing.
bool output_is_safe(const char* output, const std::vector<const char*>& inputs);

// output_is_safe, ending the process with exit status 234 when it is not.
// Operations call it before they write or remove anything.
void require_safe_output(const char* output, const std::vector<const char*>& inputs);
