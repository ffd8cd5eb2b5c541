// The record of the run's inputs.
//
// Every input the run opens for reading (through fileops_open_read,
// fileops_fopen_read or input_open_core; the fixed intermediate names
// aside) is recorded by path at its first open: device, inode, size,
// modification and change time. Each later open of the same path compares
// the file it opened with that record and refuses one that differs with
// FILEOPS_CHANGED ("Cannot read '<path>': it changed while it was read";
// fileops_open_read ends the process with it, status 1), so that an input
// whose headers were read first and its bytes later is one file all run.
// The record is the process's, as the run is: like the fixed names this run
// created, it lives here and is not part of any Run record. Writing a path
// (fileops_open for writing, fileops_remove_core, output_commit under that
// name) forgets it: what the run put there itself is recorded anew when it
// is read again.
#pragma once

#include <string>

struct FileState;

// Records `now`, the state of the input `path` just opened, at its first
// open, or compares a later open with the record: 0, or FILEOPS_CHANGED
// when it differs. Prints nothing. The openers call it.
int inputs_note(const char* path, const FileState& now);

// Looks at every recorded input by its path (stat) and returns the path of
// the first one that differs from its record, "" when none does. A path that
// no longer exists is not reported (what was read of it has been checked
// through the reader's own descriptor; an old output is renamed aside by
// the run itself). Prints nothing; ends nothing. output_commit calls it
// before it puts an output in place and ends the run with the line above
// when it names a file.
std::string inputs_verify_all();

// Ends the run with "Cannot read '<path>': it changed while it was read",
// status 1, when the open file `fd` of the input `path` is no longer what
// the run recorded at its first open of `path` (no record: nothing). A
// reader calls it once it has read what it wanted, before it acts on it, so
// that a file that changed under it is reported as such rather than as a
// file of the wrong kind.
void input_require_unchanged(const char* path, int fd);

// Forgets the record of `path` (the run writes or replaced it), or all of
// them (a unit test's fresh start). Print nothing.
void inputs_forget(const char* path);
void inputs_forget_all();
