// Reasons of failed file operations and their one printer (see file_errors.h).
#include "cwe/file_errors.h"

#include <cstdio>
#include <cstring>

#include "cwe/run_end.h"

namespace {

// The text of a reason: strerror for an errno value, else the text of the
// FILEOPS_* reason.
const char* reason_text(int err)
{
    switch (err) {
    case FILEOPS_NOT_REGULAR: return "not a regular file";
    case FILEOPS_SAME_FILE: return "input file is output file";
    case FILEOPS_SYMLINK: return "it is a symbolic link, refusing to follow it";
    case FILEOPS_NOT_OURS: return "it was not created by this run";
    case FILEOPS_SHORT: return "unexpected end of file";
    case FILEOPS_CHANGED: return "it changed while it was read";
    default: return std::strerror(err);
    }
}

}  // namespace

void print_cannot_text(const char* verb, const char* path, const char* reason)
{
    run_flush_stdout();
    printf("Cannot %s '%s': %s\n", verb, path, reason);
    fflush(stdout);
}

void print_cannot(const char* verb, const char* path, int err)
{
    print_cannot_text(verb, path, reason_text(err));
}

void fileops_fail(const char* verb, const char* path, int err)
{
    print_cannot(verb, path, err);
    run_exit(1);
}

FileopsError fileops_error(const char* verb, const char* path, int err)
{
    FileopsError e;
    e.err = err;
    e.verb = verb;
    e.path = path;
    return e;
}

void fileops_check(const FileopsError& e)
{
    if (e.err != 0)
        fileops_fail(e.verb, e.path.c_str(), e.err);
}
