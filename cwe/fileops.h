// File operations of the tools and the package builder: copy, append, join, cut a byte
// range, write a buffer, remove. Every path is taken literally (no pattern
// expansion, no shell) and the data moves in large blocks.
//
// Each operation keeps the effect of the command it stands for, including
// the order in which the files are opened: an appended-to destination is
// opened (and created) before its source, a cut's source before its
// destination. A destination is never the source itself.
//
// Any failure prints one line naming the file and the system's reason, for
// example "Cannot write 'out.cwe': No space left on device", and ends the
// process with exit status 1. A regular destination file that was being
// written when the failure happened is removed first, so that no output of a
// failed run can be taken for a complete one.
//
// The fixed intermediate names (the "/tmp/temp.*" files and the working files
// in the working directory) are opened with O_NOFOLLOW: a symbolic link
// planted at one of them is refused, never followed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

// Length of a cut that runs to the end of the source.
constexpr uint64_t FILEOPS_TO_END = UINT64_MAX;

// True when `path` is one of the fixed intermediate names of the builder
// ("./" prefixes ignored).
bool is_fixed_intermediate(const char* path);

// open(2) of `path` with O_NOFOLLOW added when it is a fixed intermediate
// name; for the tools that write such files themselves. Returns the
// descriptor, or -1 with errno set (ELOOP for a planted symbolic link).
int fileops_open(const char* path, int flags, unsigned mode = 0666);

// fopen(path, "wb") through fileops_open: a fixed intermediate name is never
// followed through a symbolic link. Returns nullptr (errno set) on failure.
FILE* fileops_fopen_write(const char* path);

// Prints "Cannot <verb> '<path>': <reason>" and ends the process with
// exit status 1.
[[noreturn]] void fileops_fail(const char* verb, const char* path, int err);

// `cp src dst`: dst is created, or truncated, after src has been opened.
void file_copy(const char* src, const char* dst);

// `dd if=src >> dst`: dst is opened for appending (created when missing)
// before src is opened.
void file_append(const char* src, const char* dst);

// `cat a b >> dst`.
void file_join(const char* a, const char* b, const char* dst);

// `dd if=src skip=... count=... of=dst` in bytes: src is opened, then dst is
// created or truncated, then at most `length` bytes from byte `offset` of src
// are copied (fewer when src ends sooner; FILEOPS_TO_END copies the rest).
// Returns the number of bytes copied.
uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length);

// Writes `len` bytes to dst, created or truncated.
void file_write(const char* dst, const void* data, size_t len);

// `rm path` when the name exists (a symbolic link is removed, not followed);
// nothing when it does not.
void file_remove(const char* path);

// The output name of an operation must be neither one of its inputs (same
// device and inode; a pattern input is taken as the file it matches) nor a
// fixed intermediate name of the working directory ("temp.mbn.cwe.z",
// "temp.fota.psb", "full-fota.cwe", "full-fota-reverse.cwe"). Returns true
// when it is safe; otherwise prints a line naming it and returns false.
bool output_is_safe(const char* output, const std::vector<const char*>& inputs);

// output_is_safe, ending the process with exit status 234 when it is not.
// Operations call it before they write anything.
void require_safe_output(const char* output, const std::vector<const char*>& inputs);
