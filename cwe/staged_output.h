// Outputs written whole.
//
// An output (and each file the split writes) is written as a temporary file
// in its own directory and given the output's name once its last byte is
// written: a run that fails, or is killed, never leaves a truncated file
// under an output's name.
//
// Each create, link, rename and removal of an output or its temporary is
// made relative to the descriptor of the output's directory that the run
// opened once (cwe/output_dirs.h; openat, linkat, renameat, unlinkat), so
// that a directory renamed or replaced mid-run never makes the run write,
// rename or remove anything outside the directory it opened (a renamed
// directory takes the output with it). Messages name the output as it was
// given.
//
// Where the file system allows it, the temporary is an unnamed file
// (O_TMPFILE) that has no name until it is whole: nothing at all is left
// behind even by SIGKILL or a power cut. It is put in place with linkat: at
// the output's name when nothing lies there, else at a name of the run's own
// that is then renamed over the output's name (a link there is replaced,
// never followed); that name exists between two system calls and is
// registered for the signals meanwhile. Elsewhere the temporary is a named
// file ".pemtar-<pid>-<n>" created with O_CREAT|O_EXCL|O_NOFOLLOW and
// renamed over the output's name; run_exit and the signals SIGINT, SIGTERM
// and SIGHUP remove it.
#pragma once

#include <cstdint>
#include <string>

#include "cwe/file_copy.h"
#include "cwe/file_errors.h"

struct InputFile;

struct StagedOutput {
    std::string path;  // the output's name, as given (and as messages name it)
    std::string base;  // its last component, in its directory
    std::string temp;  // a name by which this process reads the temporary
                       // ("/proc/self/fd/<fd>" for an unnamed one)
    std::string name;  // the named temporary's name in its directory; "" while
                       // the temporary has none
    int dirfd = -1;    // the output's directory; open until output_commit or
                       // output_abandon
    int fd = -1;       // the temporary, open for writing until output_commit
                       // or output_abandon
};

// Starts the output `path`: opens its directory (or takes the one the run
// opened for it) and creates its empty temporary there, unnamed where the
// file system allows it, else ".pemtar-<pid>-<n>". The output's own name is
// not touched. A temporary that cannot be created: "Cannot write '<path>':
// <reason>", exit status 1.
StagedOutput output_stage(const char* path);
// The same without the message: 0, or the errno of the failed creation
// (nothing is then left open).
int output_stage_core(const char* path, StagedOutput* out);

// Opens the temporary of a staged output for reading (close-on-exec), for a
// reader beside the writer: the descriptor, or -1 with errno set.
int output_open_read(const StagedOutput* out);

// For tests: while `refuse` is true, output_stage acts as on a file system
// that refuses unnamed files and takes the named temporary.
void fileops_refuse_unnamed_temporaries(bool refuse);

// Appends exactly `length` bytes from byte `offset` of the open input `in`
// to a staged output, and checks `in` once the bytes are copied
// (input_check). A range that does not lie inside the size measured when
// `in` was opened, a file that ends sooner or that changed: FILEOPS_CHANGED
// against its path ("it changed while it was read"); an input that is the
// temporary itself: FILEOPS_SAME_FILE. Returns the error (err 0: none);
// after an error the temporary is still open and in its directory: the
// caller abandons the output (output_abandon), which closes and removes it,
// and reports (fileops_check). Prints nothing.
FileopsError output_append_input_core(StagedOutput* out, const InputFile& in, uint64_t offset,
                                      uint64_t length);

// Closes the temporary and gives it the output's name (a link there is
// replaced, never followed), then closes the directory. A failure: the
// temporary removed, "Cannot write '<path>': <reason>", exit status 1. Before
// that, an input of the run that changed (inputs_verify_all) ends the run
// the same way with "Cannot read '<input>': it changed while it was read" and
// nothing put in place. The output's name is then forgotten as an input
// (inputs_forget). Finishes the removal of an old output first
// (cwe/old_output.h).
void output_commit(StagedOutput* out);

// Closes and removes the temporary of an output that is not to be put in
// place, and closes its directory; finishes the removal of an old output
// first. Reports nothing; does nothing more when called again.
void output_abandon(StagedOutput* out);

