// Copies between files: cut a byte range of one file into another (`dd
// skip= count= of=`, `cp` for the whole file), copy a range of an open input
// into an open descriptor, write a buffer out. A cut keeps the effect of its
// command, including the order in which the files are opened: its source
// before its destination. A destination is never the source itself. Every
// path is taken literally, the rules of the fixed names apply
// (cwe/file_open.h), each source is read as it is at one moment
// (cwe/input_file.h), and the data moves in large blocks.
//
// A core (fileops_*_core) returns what failed and ends nothing: a
// destination that it opened and was writing when the failure happened has
// been removed when it is a regular file. A wrapper (file_copy_range) prints
// the failure ("Cannot <verb> '<path>': <reason>") and ends the process with
// exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cwe/file_errors.h"

struct InputFile;

// Length of a cut that runs to the end of the source.
constexpr uint64_t FILEOPS_TO_END = UINT64_MAX;

// `dd if=src skip=... count=... of=dst` in bytes: src is opened, then dst is
// created or truncated, then at most `length` bytes from byte `offset` of src
// are copied (fewer when src ends sooner; FILEOPS_TO_END copies the rest).
// `*copied` gets the number of bytes copied.
FileopsError fileops_copy_range_core(const char* src, const char* dst, uint64_t offset,
                                     uint64_t length, uint64_t* copied);

// Copies exactly `length` bytes from byte `offset` of the open input `in`
// (a range inside its measured size) to the open descriptor `fd`, at its
// offset, and checks `in` once the bytes are copied (input_check). Returns
// the error (err 0: none): a source that ends sooner or changed is
// FILEOPS_CHANGED against its path; a write failure is named `dst`. `fd` is
// the caller's: it stays open after a failure as after a success, and
// nothing is removed (the caller closes and removes the file). Prints
// nothing.
FileopsError fileops_copy_into_core(const InputFile& in, int fd, const char* dst, uint64_t offset,
                                    uint64_t length);

// Writes `len` bytes to the open descriptor `fd` (short writes retried) and
// closes it. Returns 0, or the errno of the failed write or close (ENOSPC
// for a write that makes no progress). The caller reports and removes.
int fileops_write_and_close(int fd, const void* data, size_t len);

// The wrapper of fileops_copy_range_core: returns the number of bytes
// copied; on failure prints "Cannot <verb> '<path>': <reason>" and ends the
// process with exit status 1 (a partial `dst` removed as above).
uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length);
