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
// create, is refused: "Cannot read '<path>': <reason>", exit status 1; so is
// an input that differs from what it was when the run first opened it
// (FILEOPS_CHANGED, see "Inputs of this run" below).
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

// What a file is at one moment: its identity, length (st_size) and times.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t length = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
};

// What the open file `fd` is now; false (errno set) when fstat fails.
bool file_state(int fd, FileState* out);
// Whether two states are of the same file with the same length and times.
bool same_state(const FileState& a, const FileState& b);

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

// Opens `path` for reading and measures it. Returns 0, or what failed
// (nothing open): an errno value, or FILEOPS_NOT_REGULAR / FILEOPS_NOT_OURS
// for a file that is not a regular file or a block device, or a fixed name
// this run did not create, or FILEOPS_CHANGED for an input that differs from
// what it was at the run's first open of it. Prints nothing; ends nothing.
int input_open_core(const char* path, InputFile* in);

// input_open_core; a failure prints "Cannot read '<path>': <reason>" and
// ends the process with status 1.
InputFile input_open(const char* path);

// 0 when `in` is as it was opened (same size, modification and change
// time), else FILEOPS_CHANGED (or the errno of a failed fstat). Prints
// nothing.
int input_check(const InputFile& in);

// ---- Inputs of this run ----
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
// created, it lives in this module and is not part of any Run record.
// Writing a path (fileops_open for writing, fileops_remove_core,
// output_commit under that name) forgets it: what the run put there itself
// is recorded anew when it is read again.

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

// Closes and forgets the output directories opened so far (each output's
// directory is opened once and kept for the run): the next output opens its
// directory anew. For a process that runs one operation after another
// (tests, fuzz targets), where a directory may be removed and made again
// between them.
void fileops_forget_output_directories();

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
// file it matches). Returns true when it is safe, after opening the
// output's directory for the rest of the run when it exists (see "Outputs
// written whole": the output goes into that directory even when it is
// renamed later); otherwise prints a line naming it and returns false.
// Writes and removes nothing.
bool output_is_safe(const char* output, const std::vector<const char*>& inputs);

// output_is_safe, ending the process with exit status 234 when it is not.
// Operations call it before they write or remove anything.
void require_safe_output(const char* output, const std::vector<const char*>& inputs);

// ---- Outputs written whole ----
//
// An output (and each file the split writes) is written as a temporary file
// in its own directory and given the output's name once its last byte is
// written: a run that fails, or is killed, never leaves a truncated file
// under an output's name.
//
// The directory of an output is opened once (O_PATH|O_DIRECTORY) the first
// time the run removes or stages an output in it (as the name spells it)
// and that descriptor serves every later output there: each create, link,
// rename and removal of an output, its temporary or an old output set aside
// is made relative to it (openat, linkat, renameat, unlinkat), so that a
// directory renamed or replaced mid-run never makes the run write, rename or
// remove anything outside the directory it opened (a renamed directory
// takes the output with it). Messages name the output as it was given.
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

// Closes the temporary and gives it the output's name (a link there is
// replaced, never followed), then closes the directory. A failure: the
// temporary removed, "Cannot write '<path>': <reason>", exit status 1. Before
// that, an input of the run that changed (inputs_verify_all) ends the run
// the same way with "Cannot read '<input>': it changed while it was read" and
// nothing put in place. The output's name is then forgotten as an input
// (inputs_forget).
void output_commit(StagedOutput* out);

// Closes and removes the temporary of an output that is not to be put in
// place, and closes its directory. Reports nothing; does nothing more when
// called again.
void output_abandon(StagedOutput* out);

// Removes the old output `path` when it exists (a link is removed, never
// followed; a name that does not exist is no error), through the
// descriptor of its directory that its staging uses. The name goes at once:
// the file is renamed aside (".pemtar-<pid>-old-<n>" beside it) and
// unlinked by a thread of its own while the run goes on, finished by the
// next output_commit, output_abandon, output_remove_old or run_exit (the
// signals remove it as they remove an output's temporary). Where it cannot
// be renamed aside it is unlinked in place, and where its directory cannot
// be opened (or it is a fixed intermediate name) it is removed by its path;
// a failure: "Cannot remove '<path>': <reason>", exit status 1.
void output_remove_old(const char* path);

// Writes the output `path` anew as the files `parts` joined in order: the old
// output removed (output_remove_old), the files staged, the whole put in
// place. A fixed intermediate name ("./full-fota.cwe") is written in place
// under the rules of the fixed names instead. Can end the process with
// status 1.
void file_write_output(const char* path, std::initializer_list<const char*> parts);
