// Why a file operation failed, and the one printer of such failures:
// "Cannot <verb> '<path>': <reason>". Every such line of pemtar and its
// tools comes from here.
//
// The file operations have two layers. A core (the *_core routines) returns
// what failed and ends nothing; a wrapper prints the failure here and ends
// the process with exit status 1, so that no output of a failed run can be
// taken for a complete one.
#pragma once

#include <string>

// Reasons of a failure besides errno values.
constexpr int FILEOPS_NOT_REGULAR = -1;  // "not a regular file"
constexpr int FILEOPS_SAME_FILE = -2;    // "input file is output file"
constexpr int FILEOPS_SYMLINK = -3;      // "it is a symbolic link, refusing to follow it"
constexpr int FILEOPS_NOT_OURS = -4;     // "it was not created by this run"
constexpr int FILEOPS_SHORT = -5;        // "unexpected end of file"
constexpr int FILEOPS_CHANGED = -6;      // "it changed while it was read"

// Prints "Cannot <verb> '<path>': <reason>" and a newline on standard
// output, after flushing what stdio and iostreams hold. The reason of `err`
// is strerror for an errno value, else the text of the FILEOPS_* reason.
void print_cannot(const char* verb, const char* path, int err);
// The same with a reason text of the caller's.
void print_cannot_text(const char* verb, const char* path, const char* reason);

// print_cannot, then the end of the process with exit status 1 (run_exit).
[[noreturn]] void fileops_fail(const char* verb, const char* path, int err);

// What a core operation reports: err is 0 on success, else an errno value or
// a FILEOPS_* reason, with the verb ("read", "write", "remove") and the path
// of the step that failed.
struct FileopsError {
    int err = 0;
    const char* verb = "";
    std::string path;
};

// The FileopsError of `verb` failing on `path` with `err`.
FileopsError fileops_error(const char* verb, const char* path, int err);

// Ends the process through fileops_fail when `e` holds a failure.
void fileops_check(const FileopsError& e);
