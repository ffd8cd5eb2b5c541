// Inputs read as they are at one moment.
//
// An input is opened once, its size and times taken there; it is read
// through that descriptor only, exactly the bytes measured, and looked at
// once more when the reading ends. A file whose size, modification time or
// change time differs then, or that ends before the bytes measured, changed
// while it was read: "Cannot read '<path>': it changed while it was read".
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>
#include <time.h>

struct stat;

// What a file is at one moment: its identity, length (st_size) and times.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t length = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
};

// The state that `st` (a stat(2) of the file) describes.
FileState file_state_of(const struct stat& st);
// Whether two states are of the same file with the same length and times.
bool same_state(const FileState& a, const FileState& b);
// Whether the open descriptors `a` and `b` are of one file (same device and
// inode); false when either cannot be looked at.
bool same_open_file(int a, int b);

struct InputFile {
    int fd = -1;
    std::string path;   // as messages name it
    uint64_t size = 0;  // bytes measured at the open (a block device: its size)
    FileState state;    // what the file was at the open

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();  // closes fd
};

// Opens `path` for reading (fileops_open_read's rules) and measures it.
// Returns 0, or what failed (nothing open): an errno value, or
// FILEOPS_NOT_REGULAR / FILEOPS_NOT_OURS for a file that is not a regular
// file or a block device, or a fixed name this run did not create, or
// FILEOPS_CHANGED for an input that differs from what it was at the run's
// first open of it. Prints nothing; ends nothing.
int input_open_core(const char* path, InputFile* in);

// input_open_core; a failure prints "Cannot read '<path>': <reason>" and
// ends the process with status 1.
InputFile input_open(const char* path);

// input_open for a file that a header's 32-bit size field measures: one of
// 4 GiB or more, as measured at the open, prints "Cannot pack '<shown>': too
// large for a 32-bit size field (more than 4294967295 bytes)" and ends the
// process with status 1 before any of it is read.
InputFile input_open_packable(const char* path, const char* shown);

// 0 when `in` is as it was opened (same size, modification and change
// time), else FILEOPS_CHANGED (or the errno of a failed fstat). Prints
// nothing.
int input_check(const InputFile& in);
