// File operations of the tools and the package builder: open, copy, append,
// join, cut a byte range, write a buffer, remove. Every path is taken
// literally (no pattern expansion, no shell) and the data moves in large
// blocks.
//
// Each operation keeps the effect of the command it stands for, including
// the order in which the files are opened: an appended-to destination is
// opened (and created) before its source, a cut's source before its
// destination. A destination is never the source itself.
//
// Two layers. The core (fileops_*_core) returns what failed as a
// FileopsError and ends nothing: a destination that was being written when
// the failure happened has been removed when it is a regular file. The
// wrappers (file_copy, file_append, ...) print the failure through the one
// printer, "Cannot <verb> '<path>': <reason>", and end the process with exit
// status 1, so that no output of a failed run can be taken for a complete
// one.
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>
#include <time.h>

struct stat;

// ---- Reasons and the one printer ----

// Reasons of a failure besides errno values.
constexpr int FILEOPS_NOT_REGULAR = -1;  // "not a regular file"
constexpr int FILEOPS_SAME_FILE = -2;    // "input file is output file"
constexpr int FILEOPS_SYMLINK = -3;      // "it is a symbolic link, refusing to follow it"
constexpr int FILEOPS_NOT_OURS = -4;     // "it was not created by this run"
constexpr int FILEOPS_SHORT = -5;        // "unexpected end of file"
constexpr int FILEOPS_CHANGED = -6;      // "it changed while it was read"

// The text of a reason: strerror for an errno value, else the text above.
const char* fileops_reason(int err);

// Prints "Cannot <verb> '<path>': <reason>" and a newline on standard
// output, after flushing what stdio and iostreams hold. Every such line of
// pemtar and its tools comes from here.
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

// Ends the process through fileops_fail when `e` holds a failure.
void fileops_check(const FileopsError& e);

// ---- Sizes ----

// The largest payload, image or offset that a 32-bit size field holds.
constexpr uint64_t CWE_SIZE_FIELD_MAX = UINT32_MAX;

// True when `size` fits a 32-bit size or offset field.
bool fits_size_field(uint64_t size);

// Prints "Cannot pack '<path>': too large for a 32-bit size field (more than
// 4294967295 bytes)"; the caller then refuses the file.
void print_too_large(const char* path);

// ---- Opening ----

// Opens `path` for reading. Returns the descriptor (close-on-exec, blocking
// reads), or -1 with errno set for an ordinary failure (a missing file, no
// permission, a symbolic link planted at a fixed name: ELOOP). A file that is
// not a regular file or a block device, or a fixed name that this run did not
// create, is refused: "Cannot read '<path>': <reason>", exit status 1.
int fileops_open_read(const char* path);
// fileops_open_read as a stdio stream ("rb"); nullptr with errno set.
FILE* fileops_fopen_read(const char* path);

// open(2) for writing (flags hold O_WRONLY or O_RDWR, and O_CREAT, O_TRUNC,
// O_APPEND as wanted), with the rules of the fixed names. Returns the
// descriptor or -1 with errno set (ELOOP for a planted symbolic link). A
// fixed name that the run cannot remove or create as its own is refused with
// a message and exit status 1.
int fileops_open(const char* path, int flags, unsigned mode = 0666);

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

// ---- Inputs read as they are at one moment ----
//
// An input is opened once, its size and times taken there; it is read
// through that descriptor only, exactly the bytes measured, and looked at
// once more when the reading ends. A file whose size, modification time or
// change time differs then, or that ends before the bytes measured, changed
// while it was read: "Cannot read '<path>': it changed while it was read".

struct InputFile {
    int fd = -1;
    std::string path;  // as messages name it
    uint64_t size = 0;  // bytes measured at the open (a block device: its size)
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile();  // closes fd
};

// Opens `path` for reading and measures it. Returns 0, or what failed
// (nothing open): an errno value, or FILEOPS_NOT_REGULAR / FILEOPS_NOT_OURS
// for a file that is not a regular file or a block device, or a fixed name
// this run did not create. Prints nothing; ends nothing.
int input_open_core(const char* path, InputFile* in);

// input_open_core; a failure prints "Cannot read '<path>': <reason>" and
// ends the process with status 1.
InputFile input_open(const char* path);

// 0 when `in` is as it was opened (same size, modification and change
// time), else FILEOPS_CHANGED (or the errno of a failed fstat). Prints
// nothing.
int input_check(const InputFile& in);

// Reads exactly `len` bytes at byte `offset` of `in` into `buf` (short reads
// retried). Returns 0, the errno of a failed read, or FILEOPS_CHANGED when
// the file ends sooner although the measured size holds them. A range past
// the measured size is the caller's error: FILEOPS_SHORT. Prints nothing.
int input_pread(const InputFile& in, void* buf, size_t len, uint64_t offset);

// The whole of `in` (its measured size) read into `out` and checked with
// input_check at the end. Returns 0 or the failure as input_pread and
// input_check give it. Prints nothing.
int input_read_all(const InputFile& in, std::vector<unsigned char>* out);

// ---- Copies ----

// Length of a cut that runs to the end of the source.
constexpr uint64_t FILEOPS_TO_END = UINT64_MAX;

// `cp src dst`: dst is created, or truncated, after src has been opened.
FileopsError fileops_copy_core(const char* src, const char* dst);
// `dd if=src >> dst`: dst is opened for appending (created when missing)
// before src is opened.
FileopsError fileops_append_core(const char* src, const char* dst);
// `cat a b >> dst`.
FileopsError fileops_join_core(const char* a, const char* b, const char* dst);
// The first step of an append alone: dst is opened for appending (created
// when missing) and closed, nothing written. For an append whose bytes go
// elsewhere, so that the run still meets the failures of its destination
// where the append would (a fixed name that cannot be removed or created).
FileopsError fileops_open_append_core(const char* dst);
// `dd if=src skip=... count=... of=dst` in bytes: src is opened, then dst is
// created or truncated, then at most `length` bytes from byte `offset` of src
// are copied (fewer when src ends sooner; FILEOPS_TO_END copies the rest).
// `*copied` gets the number of bytes copied.
FileopsError fileops_copy_range_core(const char* src, const char* dst, uint64_t offset,
                                     uint64_t length, uint64_t* copied);
// Writes `len` bytes to dst, created or truncated.
FileopsError fileops_write_core(const char* dst, const void* data, size_t len);
// Writes `len` bytes to the open descriptor `fd` (short writes retried) and
// closes it. Returns 0, or the errno of the failed write or close (ENOSPC
// for a write that makes no progress). The caller reports and removes.
int fileops_write_and_close(int fd, const void* data, size_t len);

// `rm path` when the name exists (a symbolic link is removed, not followed).
FileopsError fileops_remove_core(const char* path);

// The wrappers: the core operation, and on failure its line and exit
// status 1.
void file_copy(const char* src, const char* dst);
void file_append(const char* src, const char* dst);
void file_join(const char* a, const char* b, const char* dst);
void file_open_append(const char* dst);
uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length);
void file_remove(const char* path);

// Removes `path` when it exists and forgets it as a file of this run;
// reports nothing (the clean-up of the temporary files).
void file_remove_quiet(const char* path);

// Removes `path` when it is a regular file or a symbolic link (not followed)
// and forgets it as a file of this run; anything else stays. Reports nothing.
void file_remove_regular(const char* path);

// ---- Outputs ----

// An output name is refused when it exists and is neither a regular file nor
// a symbolic link, when it is one of the fixed intermediate names (in "/tmp"
// or in the working directory, however it is spelled), or when it is one of
// the run's inputs (same device and inode; a pattern input is taken as the
// file it matches). Returns true when it is safe; otherwise prints a line
// naming it and returns false. Writes and removes nothing.
bool output_is_safe(const char* output, const std::vector<const char*>& inputs);

// output_is_safe, ending the process with exit status 234 when it is not.
// Operations call it before they write or remove anything.
void require_safe_output(const char* output, const std::vector<const char*>& inputs);

// ---- Outputs written whole ----
//
// An output (and each file the split writes) is written under a temporary
// name in its own directory and renamed over its name once its last byte is
// written and the file is closed: a run that fails, or is killed, never
// leaves a truncated file under an output's name. The temporary is created
// with O_CREAT|O_EXCL|O_NOFOLLOW and written through the descriptor that
// created it; run_exit and the signals SIGINT, SIGTERM and SIGHUP remove it.

struct StagedOutput {
    std::string path;  // the output's name
    std::string temp;  // where its bytes go until output_commit
    int fd = -1;       // open on temp until output_commit or output_abandon
};

// Starts the output `path`: creates its empty temporary (".pemtar-<pid>-<n>"
// in the directory of `path`). The output's own name is not touched. A
// temporary that cannot be created: "Cannot write '<path>': <reason>", exit
// status 1.
StagedOutput output_stage(const char* path);
// The same without the message: 0, or the errno of the failed creation.
int output_stage_core(const char* path, StagedOutput* out);

// Appends the file `src` (FILEOPS_TO_END), or at most `length` bytes of it
// from byte `offset`, to a staged output. Returns the number of bytes
// copied. A failure: the temporary removed, "Cannot <verb> '<path>':
// <reason>", exit status 1.
uint64_t output_append(StagedOutput* out, const char* src, uint64_t offset = 0,
                       uint64_t length = FILEOPS_TO_END);
// The same without the message: the error (nothing to report: err 0), with
// the number of bytes copied in *copied. After an error the caller abandons
// the output (output_abandon) and reports (fileops_check).
FileopsError output_append_core(StagedOutput* out, const char* src, uint64_t offset,
                                uint64_t length, uint64_t* copied);
// Appends exactly `length` bytes from byte `offset` of the open input `in`
// to a staged output, and checks `in` once the bytes are copied
// (input_check). A range that does not lie inside the size measured when
// `in` was opened, a file that ends sooner or that changed: FILEOPS_CHANGED
// against its path ("it changed while it was read"). Returns the error (err
// 0: none); after an error the temporary has been closed and removed, except
// for an input that is the temporary itself (FILEOPS_SAME_FILE), and the
// caller abandons the output (output_abandon) and reports (fileops_check).
// Prints nothing.
FileopsError output_append_input_core(StagedOutput* out, const InputFile& in, uint64_t offset,
                                      uint64_t length);

// Closes the temporary and renames it over the output's name (a link there
// is replaced, never followed). A failure: the temporary removed, "Cannot
// write '<path>': <reason>", exit status 1.
void output_commit(StagedOutput* out);

// Closes and removes the temporary of an output that is not to be put in
// place. Reports nothing.
void output_abandon(StagedOutput* out);

// Removes the old output `path` when it exists (a link is removed, never
// followed; a name that does not exist is no error). The name goes at once:
// the file is renamed aside (".pemtar-<pid>-old-<n>" beside it) and
// unlinked by a thread of its own while the run goes on, finished by the
// next output_commit, output_abandon, output_remove_old or run_exit (the
// signals remove it as they remove an output's temporary). Where it cannot
// be renamed aside it is unlinked in place; a failure: "Cannot remove
// '<path>': <reason>", exit status 1.
void output_remove_old(const char* path);

// Writes the output `path` anew as the files `parts` joined in order: the old
// output removed (output_remove_old), the files staged, the whole put in
// place. A fixed intermediate name ("./full-fota.cwe") is written in place
// under the rules of the fixed names instead. Can end the process with
// status 1.
void file_write_output(const char* path, std::initializer_list<const char*> parts);
