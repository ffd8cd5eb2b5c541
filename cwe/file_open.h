// Opening files for the tools and the package builder, with the rules of the
// fixed intermediate names, and the run's ownership of those names. Every
// path is taken literally (no pattern expansion, no shell).
//
// Inputs: a file is read only when it is a regular file or a block device.
// Anything else (a FIFO, a socket, a character device, a directory) is
// refused before it is read, and nothing ever blocks in open.
//
// Fixed intermediate names (cwe/fixed_names.h) are opened, created, tested
// and removed where they lie (fixed_name_file: under the roots, which are
// "/tmp" and "." in pemtar) and named in messages as they are spelled. They
// are opened with O_NOFOLLOW: a symbolic link planted at one of them is
// refused, never followed. Once a run owns them (fileops_own_fixed_names),
// it creates each one with O_CREAT|O_EXCL the first time it writes it, after
// removing whatever lay there, and later opens only the file it created
// itself.
//
// Every input opened here (fixed names aside) is recorded in, or compared
// with, the record of the run's inputs (cwe/run_inputs.h); a path opened for
// writing is forgotten there.
#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

struct stat;

// Opens `path` for reading. Returns the descriptor (close-on-exec, blocking
// reads), or -1 with errno set for an ordinary failure (a missing file, no
// permission, a symbolic link planted at a fixed name: ELOOP). A file that is
// not a regular file or a block device, or a fixed name that this run did not
// create, is refused: "Cannot read '<path>': <reason>", exit status 1; so is
// an input that differs from what it was when the run first opened it
// (FILEOPS_CHANGED, see cwe/run_inputs.h).
int fileops_open_read(const char* path);
// fileops_open_read as a stdio stream ("rb"); nullptr with errno set.
FILE* fileops_fopen_read(const char* path);

// open(2) for writing (flags hold O_WRONLY or O_RDWR, and O_CREAT, O_TRUNC,
// O_APPEND as wanted; a created file gets mode 0666 less the umask), with
// the rules of the fixed names. Returns the descriptor or -1 with errno set
// (ELOOP for a planted symbolic link). A fixed name that the run cannot
// remove or create as its own is refused with a message and exit status 1.
int fileops_open(const char* path, int flags);

// fopen(path, "wb") through fileops_open. Returns nullptr (errno set).
FILE* fileops_fopen_write(const char* path);

// From now on the run owns the fixed names: each is created with O_EXCL the
// first time it is written and later opened only while it is still the file
// the run created. The front end calls it once it holds the lock on the
// temporary files; runs that do not (reports, the tools alone) keep the plain
// O_NOFOLLOW rule.
void fileops_own_fixed_names();

// Ends that hold: the files created so far are forgotten and the plain
// O_NOFOLLOW rule applies again.
void fileops_disown_fixed_names();

// stat(2), lstat(2) and an existence test (access(2), F_OK: a dangling link
// does not exist) of `path` where it lies: a fixed name under its root, any
// other path as it is. Return what the system call returns (errno set);
// print nothing.
int fileops_stat(const char* path, struct stat* st);
int fileops_lstat(const char* path, struct stat* st);
bool fileops_exists(const char* path);

// ---- For the other file operations ----

// What an open reports: the descriptor, or -1 with err (an errno value or a
// FILEOPS_* reason) and the verb of the step that failed ("remove" when a
// leftover at a fixed name could not be removed).
struct OpenResult {
    int fd = -1;
    int err = 0;
    const char* verb = "";
};

// Opens `path` for reading (close-on-exec, blocking reads) under the rules
// above, and records it as an input of the run or compares it with its
// record. Prints nothing; ends nothing.
OpenResult fileops_open_read_core(const char* path);

// Opens `path` for writing with `flags` under the rules above, and forgets
// it as an input of the run. Prints nothing; ends nothing.
OpenResult fileops_open_write_core(const char* path, int flags, mode_t mode);

// Where `path` lies: `path` itself, or for a fixed name its file under the
// roots, kept in `keep`.
const char* fileops_where_lies(const char* path, std::string* keep);

// Forgets the fixed name `path` as a file this run created (it was removed):
// the signals no longer remove it, and the next write creates it anew.
void fileops_forget_created(const char* path);
