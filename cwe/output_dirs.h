// The directories of outputs, and the run's own names in them.
//
// The directory of an output is opened once (O_PATH|O_DIRECTORY) the first
// time the run checks, removes or stages an output in it (as the name spells
// it), and that descriptor serves every later output there: each create,
// link, rename and removal of an output, its temporary or an old output set
// aside is made relative to it, so that a directory renamed or replaced
// mid-run never makes the run write, rename or remove anything outside the
// directory it opened. The descriptors are the process's, kept for the run.
#pragma once

#include <string>

// The directory part of `path` with its slash ("" for a bare name).
std::string directory_of(const std::string& path);

// The last component of `path`.
std::string last_component(const std::string& path);

// A name of this run's own, taken in an output's directory:
// ".pemtar-<pid>-<tag><n>", with n counting up over the run.
std::string run_file_name(const char* tag);

// The descriptor of the directory spelled `dir` (directory_of; "" for the
// working directory), opened the first time it is asked for and kept for
// the run; -1 with errno set when it cannot be opened. Not the caller's to
// close. Prints nothing.
int output_directory(const std::string& dir);

// Closes and forgets the output directories opened so far: the next output
// opens its directory anew. For a process that runs one operation after
// another (tests, fuzz targets), where a directory may be removed and made
// again between them.
void fileops_forget_output_directories();
