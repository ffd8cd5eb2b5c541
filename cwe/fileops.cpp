// File operations shared by the tools and the package builder (see fileops.h).
#include "cwe/fileops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "cwe/common.h"
#include "cwe/fixed_names.h"
#include "cwe/run_end.h"

namespace {

constexpr size_t kBlockSize = 1 << 18;
constexpr size_t kKernelChunk = 1 << 30;

// ---- Fixed names of this run ----

// Whether the run owns the fixed names, and the files it created at them
// (device and inode), by table row.
bool gOwning = false;
std::map<const FixedName*, std::pair<dev_t, ino_t>> gCreated;

// ---- Inputs of this run ----

FileState state_of(const struct stat& st)
{
    FileState s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.length = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The inputs this run has opened for reading (fixed intermediate names
// aside), by path as it was opened, as they were at their first open. Like
// gCreated, it is the process's: one run per process.
std::map<std::string, FileState> gInputs;

// Records the first open of the input `path` (`st`: the open file), or
// compares a later one with it: 0, or FILEOPS_CHANGED.
int note_input(const char* path, const struct stat& st)
{
    const FileState now = state_of(st);
    const auto [it, first] = gInputs.emplace(path, now);
    return first || same_state(it->second, now) ? 0 : FILEOPS_CHANGED;
}

// Where `path` lies: `path` itself, or for a fixed name its file under the
// roots, kept in `keep`.
const char* where_lies(const char* path, std::string* keep)
{
    if (fixed_name_row(path) == nullptr)
        return path;
    *keep = fixed_name_file(path);
    return keep->c_str();
}

bool is_input_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISBLK(mode);
}

// Still the file that the run created at `row`?
bool still_ours(const FixedName* row, int fd)
{
    const auto it = gCreated.find(row);
    struct stat st;
    return it != gCreated.end() && fstat(fd, &st) == 0 && st.st_dev == it->second.first &&
           st.st_ino == it->second.second;
}

bool exists_as_ours(const FixedName* row, const char* file)
{
    const auto it = gCreated.find(row);
    struct stat st;
    return it != gCreated.end() && lstat(file, &st) == 0 && st.st_dev == it->second.first &&
           st.st_ino == it->second.second;
}

// What an open reports: 0, an errno value or a FILEOPS_* reason, with the
// verb of the step that failed ("remove" when a leftover could not be
// removed).
struct OpenResult {
    int fd = -1;
    int err = 0;
    const char* verb = "";
};

OpenResult open_failed(const char* verb, int err)
{
    OpenResult r;
    r.err = err;
    r.verb = verb;
    return r;
}

// Opening a fixed name while the run owns them; `file` is where it lies
// (fixed_name_file).
OpenResult open_owned(const FixedName* row, const char* file, int flags, mode_t mode)
{
    const bool reading = (flags & O_ACCMODE) == O_RDONLY;
    const char* const verb = reading ? "read" : "write";
    OpenResult r;
    if ((flags & O_CREAT) != 0 && !exists_as_ours(row, file)) {
        // First write in this run: whatever lies there is not the run's.
        struct stat st;
        if (lstat(file, &st) == 0) {
            if (S_ISLNK(st.st_mode))
                return open_failed(verb, ELOOP);
            if (unlink(file) != 0)
                return open_failed("remove", errno);
        }
        gCreated.erase(row);
        // Created and registered for the signals as one step.
        const RunSignalsHeld held;
        r.fd = open(file, flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (r.fd < 0)
            return open_failed(verb, errno == EEXIST ? FILEOPS_NOT_OURS : errno);
        struct stat own;
        if (fstat(r.fd, &own) == 0)
            gCreated[row] = {own.st_dev, own.st_ino};
        run_track_fixed_name(file);
        return r;
    }
    r.fd = open(file, (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC | (reading ? O_NONBLOCK : 0));
    if (r.fd < 0)
        return open_failed(verb, errno);
    if (!still_ours(row, r.fd)) {
        close(r.fd);
        return open_failed(verb, FILEOPS_NOT_OURS);
    }
    return r;
}

// Opens `path` for reading without blocking and refuses anything but a
// regular file or a block device.
OpenResult open_read_core(const char* path)
{
    const FixedName* row = fixed_name_row(path);
    std::string keep;
    const char* const file = row != nullptr ? where_lies(path, &keep) : path;
    struct stat st;
    if ((row != nullptr ? lstat(file, &st) : stat(file, &st)) != 0)
        return open_failed("read", errno);
    if (row != nullptr && S_ISLNK(st.st_mode))
        return open_failed("read", ELOOP);
    if (!is_input_kind(st.st_mode))
        return open_failed("read", FILEOPS_NOT_REGULAR);
    OpenResult r;
    if (row != nullptr && gOwning) {
        r = open_owned(row, file, O_RDONLY, 0);
        if (r.fd < 0)
            return r;
    } else {
        // Non-blocking, so that a FIFO swapped in after the test above cannot
        // hold the open.
        r.fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (row != nullptr ? O_NOFOLLOW : 0));
        if (r.fd < 0)
            return open_failed("read", errno);
    }
    if (fstat(r.fd, &st) != 0 || !is_input_kind(st.st_mode)) {
        close(r.fd);
        return open_failed("read", FILEOPS_NOT_REGULAR);
    }
    if (row == nullptr && note_input(path, st) != 0) {
        close(r.fd);
        return open_failed("read", FILEOPS_CHANGED);
    }
    const int fl = fcntl(r.fd, F_GETFL);
    if (fl >= 0)
        fcntl(r.fd, F_SETFL, fl & ~O_NONBLOCK);
    return r;
}

// A refusal (as opposed to an ordinary failure such as a missing file) ends
// the process.
bool is_refusal(const OpenResult& r)
{
    return r.err == FILEOPS_NOT_REGULAR || r.err == FILEOPS_NOT_OURS ||
           r.err == FILEOPS_CHANGED || std::strcmp(r.verb, "remove") == 0;
}

OpenResult open_write_core(const char* path, int flags, mode_t mode)
{
    const FixedName* row = fixed_name_row(path);
    std::string keep;
    const char* const file = row != nullptr ? where_lies(path, &keep) : path;
    if (row != nullptr && gOwning)
        return open_owned(row, file, flags, mode);
    // What the run writes is no longer what it read there.
    if (row == nullptr)
        gInputs.erase(path);
    OpenResult r;
    r.fd = open(file, flags | O_CLOEXEC | (row != nullptr ? O_NOFOLLOW : 0), mode);
    if (r.fd < 0)
        return open_failed("write", errno);
    return r;
}

// ---- Destinations ----

// A destination being written; a failure removes it when it is a regular
// file, so that a partial result is never left behind.
struct Dest {
    const char* path = nullptr;  // as the messages name it
    const char* file = nullptr;  // where it lies (where_lies)
    std::string keep;            // holds `file` when it is not `path`
    int fd = -1;
    bool regular = false;

    Dest() = default;
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
};

FileopsError error_of(const char* verb, const char* path, int err)
{
    FileopsError e;
    e.err = err;
    e.verb = verb;
    e.path = path;
    return e;
}

// Closes and (when regular) removes a destination after a failure.
FileopsError fail_dest(const Dest& d, const char* verb, const char* path, int err)
{
    if (d.fd >= 0)
        close(d.fd);
    if (d.regular)
        unlink(d.file);
    return error_of(verb, path, err);
}

bool same_inode(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Opens `path` for writing (appending, or truncating once it is known not to
// be `src_fd`'s file). `src_fd` is -1 when the source is opened later.
FileopsError open_dest(const char* path, bool append, int src_fd, Dest* d)
{
    d->path = path;
    d->file = where_lies(path, &d->keep);
    // An append writes at the end as `>>` does; the offset is set by a seek
    // (not O_APPEND) so that the kernel can copy into the file.
    const OpenResult r = open_write_core(path, O_WRONLY | O_CREAT, 0666);
    d->fd = r.fd;
    if (d->fd < 0) {
        if (r.err == ELOOP && is_fixed_intermediate(path))
            return error_of(r.verb, path, FILEOPS_SYMLINK);
        return error_of(r.verb, path, r.err);
    }
    struct stat st;
    if (fstat(d->fd, &st) != 0)
        return fail_dest(*d, "write", path, errno);
    if (src_fd >= 0 && same_inode(src_fd, d->fd)) {
        close(d->fd);
        return error_of("write", path, FILEOPS_SAME_FILE);
    }
    d->regular = S_ISREG(st.st_mode);
    if (!append && d->regular && ftruncate(d->fd, 0) != 0)
        return fail_dest(*d, "write", path, errno);
    if (append && d->regular && lseek(d->fd, 0, SEEK_END) < 0)
        return fail_dest(*d, "write", path, errno);
    return {};
}

FileopsError write_all(const Dest& d, const char* buf, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(d.fd, buf, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_dest(d, "write", d.path, errno);
        }
        if (n == 0)
            return fail_dest(d, "write", d.path, ENOSPC);
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return {};
}

FileopsError close_dest(const Dest& d)
{
    if (close(d.fd) != 0) {
        const int err = errno;
        if (d.regular)
            unlink(d.file);
        return error_of("write", d.path, err);
    }
    return {};
}

// Opens and measures the source `path` (a refusal ends the process).
FileopsError open_source(const char* path, InputFile* in)
{
    const int err = input_open_core(path, in);
    if (err != 0)
        return error_of("read", path, err);
    return {};
}

// Lets the kernel copy as much as it can of `length` bytes from byte `at`
// of `src_fd` (no trip through user memory). Any error hands the rest to the
// read/write loop, which reports it against the right file.
uint64_t kernel_copy(int src_fd, const Dest& d, uint64_t at, uint64_t length)
{
    uint64_t done = 0;
    while (done < length) {
        const uint64_t want = length - done < kKernelChunk ? length - done : kKernelChunk;
        off_t from = static_cast<off_t>(at + done);
        const ssize_t n = copy_file_range(src_fd, &from, d.fd, nullptr, static_cast<size_t>(want), 0);
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

// Copies from byte `offset` of `in` the bytes it held there when it was
// measured, at most `length` (none past its measured end), and checks that
// it has not changed since it was opened; on failure the destination is
// closed and removed (the source is the caller's to close). A source that
// ends sooner or changed: FILEOPS_CHANGED.
FileopsError pump(const InputFile& in, const Dest& d, uint64_t offset, uint64_t length,
                  uint64_t* copied)
{
    if (copied != nullptr)
        *copied = 0;
    const uint64_t avail = offset < in.size ? in.size - offset : 0;
    const uint64_t want = std::min(length, avail);
    const char* const src = in.path.c_str();
    if (offset > static_cast<uint64_t>(INT64_MAX) || want > static_cast<uint64_t>(INT64_MAX) - offset)
        return fail_dest(d, "read", src, EINVAL);
    uint64_t done = kernel_copy(in.fd, d, offset, want);
    if (done < want) {
        // A block no larger than what is left: most copies are small.
        const uint64_t block = std::min<uint64_t>(kBlockSize, want - done);
        std::unique_ptr<char[]> buf(new char[block]);
        while (done < want) {
            const uint64_t step = std::min<uint64_t>(block, want - done);
            const ssize_t n = pread(in.fd, buf.get(), static_cast<size_t>(step),
                                    static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail_dest(d, "read", src, errno);
            }
            if (n == 0)
                return fail_dest(d, "read", src, FILEOPS_CHANGED);
            const FileopsError e = write_all(d, buf.get(), static_cast<size_t>(n));
            if (e.err != 0)
                return e;
            done += static_cast<uint64_t>(n);
        }
    }
    const int err = input_check(in);
    if (err != 0)
        return fail_dest(d, "read", src, err);
    if (copied != nullptr)
        *copied = done;
    return {};
}

FileopsError append_into(const Dest& d, const char* src)
{
    InputFile in;
    const FileopsError opened = open_source(src, &in);
    if (opened.err != 0) {
        (void)fail_dest(d, opened.verb, src, opened.err);
        return opened;
    }
    if (same_inode(in.fd, d.fd)) {
        close(d.fd);
        return error_of("write", d.path, FILEOPS_SAME_FILE);
    }
    return pump(in, d, 0, FILEOPS_TO_END, nullptr);
}

// ---- Outputs ----

// Same device and inode, following symbolic links; false when either name
// does not exist.
bool same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string real_path(const std::string& path)
{
    std::unique_ptr<char, decltype(&free)> p(realpath(path.c_str(), nullptr), &free);
    return p ? std::string(p.get()) : std::string();
}

// The resolved directory and the last component of a name.
std::pair<std::string, std::string> split_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return {real_path("."), path};
    const std::string dir(path, static_cast<size_t>(slash - path));
    return {real_path(dir.empty() ? "/" : dir), slash + 1};
}

bool names_fixed_intermediate(const char* output)
{
    const auto [dir, base] = split_name(output);
    if (dir.empty())
        return false;
    // Both where the name says and where the file lies (they differ only
    // under roots of a test's own).
    for (size_t i = 0; i < kFixedNameCount; i++) {
        for (const std::string& name :
             {std::string(kFixedNames[i].path), fixed_name_file(kFixedNames[i].path)}) {
            const auto [fdir, fbase] = split_name(name.c_str());
            if (base == fbase && dir == fdir)
                return true;
        }
    }
    return false;
}

}  // namespace

// ---- File states ----

bool file_state(int fd, FileState* out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    *out = state_of(st);
    return true;
}

bool same_state(const FileState& a, const FileState& b)
{
    return a.dev == b.dev && a.ino == b.ino && a.length == b.length &&
           same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime);
}

// ---- Reasons and the one printer ----

const char* fileops_reason(int err)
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

void print_cannot_text(const char* verb, const char* path, const char* reason)
{
    run_flush_stdout();
    printf("Cannot %s '%s': %s\n", verb, path, reason);
    fflush(stdout);
}

void print_cannot(const char* verb, const char* path, int err)
{
    print_cannot_text(verb, path, fileops_reason(err));
}

void fileops_fail(const char* verb, const char* path, int err)
{
    print_cannot(verb, path, err);
    run_exit(1);
}

void fileops_check(const FileopsError& e)
{
    if (e.err != 0)
        fileops_fail(e.verb, e.path.c_str(), e.err);
}

// ---- Sizes ----

bool fits_size_field(uint64_t size)
{
    return size <= CWE_SIZE_FIELD_MAX;
}

void print_too_large(const char* path)
{
    print_cannot_text("pack", path, "too large for a 32-bit size field (more than 4294967295 bytes)");
}

// ---- Opening ----

int fileops_open_read(const char* path)
{
    const OpenResult r = open_read_core(path);
    if (r.fd < 0) {
        if (is_refusal(r))
            fileops_fail(r.verb, path, r.err);
        errno = r.err;
    }
    return r.fd;
}

FILE* fileops_fopen_read(const char* path)
{
    const int fd = fileops_open_read(path);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

int fileops_open(const char* path, int flags, unsigned mode)
{
    if ((flags & O_ACCMODE) == O_RDONLY)
        return fileops_open_read(path);
    const OpenResult r = open_write_core(path, flags, static_cast<mode_t>(mode));
    if (r.fd < 0) {
        if (is_refusal(r))
            fileops_fail(r.verb, path, r.err);
        errno = r.err;
    }
    return r.fd;
}

FILE* fileops_fopen_write(const char* path)
{
    const int fd = fileops_open(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr)
        close(fd);
    return f;
}

void fileops_own_fixed_names()
{
    gOwning = true;
}

void fileops_disown_fixed_names()
{
    gOwning = false;
    for (const auto& created : gCreated)
        run_untrack(fixed_name_file(created.first->path).c_str());
    gCreated.clear();
}

int fileops_stat(const char* path, struct stat* st)
{
    std::string keep;
    return stat(where_lies(path, &keep), st);
}

int fileops_lstat(const char* path, struct stat* st)
{
    std::string keep;
    return lstat(where_lies(path, &keep), st);
}

bool fileops_exists(const char* path)
{
    std::string keep;
    return access(where_lies(path, &keep), F_OK) == 0;
}

// ---- Inputs read as they are at one moment ----

InputFile::InputFile(InputFile&& other) noexcept
{
    *this = std::move(other);
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.fd;
        path = std::move(other.path);
        size = other.size;
        state = other.state;
        other.fd = -1;
    }
    return *this;
}

InputFile::~InputFile()
{
    if (fd >= 0)
        close(fd);
}

namespace {

// The size of an open input: a regular file's length, a block device's
// capacity.
int measure(int fd, const struct stat& st, uint64_t* size)
{
    if (S_ISREG(st.st_mode)) {
        *size = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    unsigned long long bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        return errno;
    *size = bytes;
    return 0;
}

}  // namespace

int input_open_core(const char* path, InputFile* in)
{
    const OpenResult r = open_read_core(path);
    if (r.fd < 0)
        return r.err;
    InputFile f;
    f.fd = r.fd;
    f.path = path;
    struct stat st;
    if (fstat(f.fd, &st) != 0)
        return errno;
    const int err = measure(f.fd, st, &f.size);
    if (err != 0)
        return err;
    f.state = state_of(st);
    *in = std::move(f);
    return 0;
}

InputFile input_open(const char* path)
{
    InputFile in;
    const int err = input_open_core(path, &in);
    if (err != 0)
        fileops_fail("read", path, err);
    return in;
}

int input_check(const InputFile& in)
{
    struct stat st;
    if (fstat(in.fd, &st) != 0)
        return errno;
    uint64_t size = 0;
    if (measure(in.fd, st, &size) != 0 || size != in.size || !same_state(state_of(st), in.state))
        return FILEOPS_CHANGED;
    return 0;
}

// ---- Inputs of this run ----

std::string inputs_verify_all()
{
    for (const auto& [path, seen] : gInputs) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return path;
        }
        if (!same_state(seen, state_of(st)))
            return path;
    }
    return std::string();
}

void input_require_unchanged(const char* path, int fd)
{
    const auto it = gInputs.find(path);
    struct stat st;
    if (it == gInputs.end())
        return;
    if (fstat(fd, &st) != 0 || !same_state(it->second, state_of(st)))
        fileops_fail("read", path, FILEOPS_CHANGED);
}

void inputs_forget(const char* path)
{
    gInputs.erase(path);
}

void inputs_forget_all()
{
    gInputs.clear();
}

// ---- Copies ----

FileopsError fileops_copy_core(const char* src, const char* dst)
{
    return fileops_copy_range_core(src, dst, 0, FILEOPS_TO_END, nullptr);
}

FileopsError fileops_append_core(const char* src, const char* dst)
{
    Dest d;
    FileopsError e = open_dest(dst, true, -1, &d);
    if (e.err == 0)
        e = append_into(d, src);
    if (e.err == 0)
        e = close_dest(d);
    return e;
}

FileopsError fileops_join_core(const char* a, const char* b, const char* dst)
{
    Dest d;
    FileopsError e = open_dest(dst, true, -1, &d);
    if (e.err == 0)
        e = append_into(d, a);
    if (e.err == 0)
        e = append_into(d, b);
    if (e.err == 0)
        e = close_dest(d);
    return e;
}

FileopsError fileops_open_append_core(const char* dst)
{
    Dest d;
    FileopsError e = open_dest(dst, true, -1, &d);
    if (e.err == 0)
        e = close_dest(d);
    return e;
}

FileopsError fileops_copy_range_core(const char* src, const char* dst, uint64_t offset,
                                     uint64_t length, uint64_t* copied)
{
    if (copied != nullptr)
        *copied = 0;
    InputFile in;
    FileopsError e = open_source(src, &in);
    if (e.err != 0)
        return e;
    Dest d;
    e = open_dest(dst, false, in.fd, &d);
    if (e.err != 0)
        return e;
    e = pump(in, d, offset, length, copied);
    if (e.err != 0)
        return e;
    return close_dest(d);
}

FileopsError fileops_write_core(const char* dst, const void* data, size_t len)
{
    Dest d;
    FileopsError e = open_dest(dst, false, -1, &d);
    if (e.err == 0)
        e = write_all(d, static_cast<const char*>(data), len);
    if (e.err == 0)
        e = close_dest(d);
    return e;
}

int fileops_write_and_close(int fd, const void* data, size_t len)
{
    const char* p = static_cast<const char*>(data);
    int err = 0;
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

FileopsError fileops_remove_core(const char* path)
{
    std::string keep;
    const char* const file = where_lies(path, &keep);
    if (unlink(file) != 0 && errno != ENOENT)
        return error_of("remove", path, errno);
    if (const FixedName* row = fixed_name_row(path)) {
        gCreated.erase(row);
        run_untrack(file);
    } else {
        inputs_forget(path);
    }
    return {};
}

void file_copy(const char* src, const char* dst)
{
    fileops_check(fileops_copy_core(src, dst));
}

void file_append(const char* src, const char* dst)
{
    fileops_check(fileops_append_core(src, dst));
}

void file_join(const char* a, const char* b, const char* dst)
{
    fileops_check(fileops_join_core(a, b, dst));
}

void file_open_append(const char* dst)
{
    fileops_check(fileops_open_append_core(dst));
}

uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length)
{
    uint64_t copied = 0;
    fileops_check(fileops_copy_range_core(src, dst, offset, length, &copied));
    return copied;
}

void file_remove(const char* path)
{
    fileops_check(fileops_remove_core(path));
}

void file_remove_quiet(const char* path)
{
    if (path == nullptr)
        return;
    // access() as the clean-up has always asked: a dangling link stays.
    if (fileops_exists(path))
        fileops_remove_core(path);
}

void file_remove_regular(const char* path)
{
    struct stat st;
    if (fileops_lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        fileops_remove_core(path);
}

// ---- Outputs ----

namespace {
std::string directory_of(const std::string& path);
int output_directory(const std::string& dir);
}  // namespace

bool output_is_safe(const char* output, const std::vector<const char*>& inputs)
{
    const char* problem = nullptr;
    struct stat st;
    if (names_fixed_intermediate(output))
        problem = "is the name of a temporary file";
    else if (lstat(output, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        problem = "is not a regular file";
    for (size_t i = 0; problem == nullptr && i < inputs.size(); i++) {
        if (inputs[i] != nullptr && same_file(output, FileExistMatch(inputs[i]).c_str()))
            problem = "is also an input file";
    }
    if (problem == nullptr) {
        // From here on the output stays in the directory it names now.
        (void)output_directory(directory_of(output));
        return true;
    }
    run_flush_stdout();
    printf("Output file '%s' %s, nothing happened!\n", output, problem);
    return false;
}

void require_safe_output(const char* output, const std::vector<const char*>& inputs)
{
    if (!output_is_safe(output, inputs))
        run_exit(234);
}

// ---- Outputs written whole ----

namespace {

// The directory part of `path` with its slash ("" for a bare name).
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The last component of `path`.
std::string last_component(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name of this run's own in the directory `dir` ("" or ending in "/"):
// ".pemtar-<pid>-<tag><n>", with n counting up over the run.
std::string run_file_name(const std::string& dir, const char* tag)
{
    static unsigned serial = 0;
    return dir + ".pemtar-" + std::to_string(getpid()) + "-" + tag + std::to_string(serial++);
}

bool gRefuseUnnamed = false;

// The directories of outputs opened in this run, by their spelling
// (directory_of).
struct OutputDirectory {
    std::string spelling;
    int fd;
};
std::vector<OutputDirectory> gDirectories;

// The descriptor of the directory spelled `dir` ("" for the working
// directory), opened the first time it is asked for and kept for the run;
// -1 with errno set when it cannot be opened. Not the caller's to close.
int output_directory(const std::string& dir)
{
    for (const OutputDirectory& d : gDirectories) {
        if (d.spelling == dir)
            return d.fd;
    }
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    gDirectories.push_back({dir, fd});
    return fd;
}

}  // namespace

void fileops_forget_output_directories()
{
    for (const OutputDirectory& d : gDirectories)
        close(d.fd);
    gDirectories.clear();
}

namespace {

// A descriptor of its own on the directory of the output `path`, or -1 with
// errno set.
int own_output_directory(const char* path)
{
    const int shared = output_directory(directory_of(path));
    return shared < 0 ? -1 : fcntl(shared, F_DUPFD_CLOEXEC, 0);
}

std::string self_fd_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed temporary in `out->dirfd`, when the file system makes one and
// it can later be given a name through "/proc/self/fd".
bool stage_unnamed(StagedOutput* out)
{
    if (gRefuseUnnamed)
        return false;
    const int fd = openat(out->dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const std::string self = self_fd_path(fd);
    struct stat own, seen;
    if (fstat(fd, &own) != 0 || stat(self.c_str(), &seen) != 0 || own.st_dev != seen.st_dev ||
        own.st_ino != seen.st_ino) {
        close(fd);
        return false;
    }
    out->fd = fd;
    out->temp = self;
    return true;
}

// Gives `*name` (a fresh name of the run's own in `dirfd`, registered for
// the signals) to the file that the "/proc/self/fd" path `self` stands for.
// 0, or the errno of the failed link.
int link_at_run_name(const std::string& self, int dirfd, std::string* name)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = run_file_name("", "");
        const RunSignalsHeld held;
        if (linkat(AT_FDCWD, self.c_str(), dirfd, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
            run_track_output_temporary(name->c_str(), dirfd);
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    name->clear();
    return err;
}

// Puts the whole unnamed temporary of `out` in place; its writer is closed
// first (its errors are the write's), a path descriptor holding the file
// meanwhile. 0, or the errno of the failed step.
int link_into_place(StagedOutput* out)
{
    const int held = open(out->temp.c_str(), O_PATH | O_CLOEXEC);
    int err = held < 0 ? errno : 0;
    if (close(out->fd) != 0 && err == 0)
        err = errno;
    out->fd = -1;
    if (err != 0) {
        if (held >= 0)
            close(held);
        return err;
    }
    const std::string self = self_fd_path(held);
    if (linkat(AT_FDCWD, self.c_str(), out->dirfd, out->base.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
        // Something lies at the output's name: the file takes a name of the
        // run's own and is renamed over it.
        if (err == EEXIST)
            err = link_at_run_name(self, out->dirfd, &out->name);
    }
    close(held);
    return err;
}

}  // namespace

void fileops_refuse_unnamed_temporaries(bool refuse)
{
    gRefuseUnnamed = refuse;
}

int output_stage_core(const char* path, StagedOutput* out)
{
    out->path = path;
    out->base = last_component(path);
    out->temp.clear();
    out->name.clear();
    out->fd = -1;
    out->dirfd = own_output_directory(path);
    if (out->dirfd < 0)
        return errno;
    if (stage_unnamed(out))
        return 0;
    int err = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        out->name = run_file_name("", "");
        // Created and registered for the signals as one step.
        const RunSignalsHeld held;
        out->fd = openat(out->dirfd, out->name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out->fd >= 0) {
            run_track_output_temporary(out->name.c_str(), out->dirfd);
            out->temp = directory_of(path) + out->name;
            return 0;
        }
        err = errno;
        if (err != EEXIST)
            break;
    }
    out->name.clear();
    close(out->dirfd);
    out->dirfd = -1;
    return err;
}

StagedOutput output_stage(const char* path)
{
    StagedOutput out;
    const int err = output_stage_core(path, &out);
    if (err != 0)
        fileops_fail("write", path, err);
    return out;
}

int output_open_read(const StagedOutput* out)
{
    const int fd = open(self_fd_path(out->fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || out->name.empty())
        return fd;
    return openat(out->dirfd, out->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

FileopsError output_append_core(StagedOutput* out, const char* src, uint64_t offset,
                                uint64_t length, uint64_t* copied)
{
    *copied = 0;
    InputFile in;
    const FileopsError e = open_source(src, &in);
    if (e.err != 0)
        return e;
    const uint64_t avail = offset < in.size ? in.size - offset : 0;
    const uint64_t want = std::min(length, avail);
    const FileopsError r =
        output_append_input_core(out, in, offset < in.size ? offset : in.size, want);
    if (r.err == 0)
        *copied = want;
    return r;
}

FileopsError output_append_input_core(StagedOutput* out, const InputFile& in, uint64_t offset,
                                      uint64_t length)
{
    if (offset > in.size || length > in.size - offset)
        return error_of("read", in.path.c_str(), FILEOPS_CHANGED);
    // The temporary is removed by output_abandon, relative to its directory,
    // never by a name.
    Dest d;
    d.path = out->path.c_str();
    d.file = d.path;
    d.fd = out->fd;
    d.regular = false;
    FileopsError e;
    if (same_inode(in.fd, d.fd)) {
        e = error_of("write", out->path.c_str(), FILEOPS_SAME_FILE);
    } else {
        // pump closes the temporary when it fails.
        e = pump(in, d, offset, length, nullptr);
        if (e.err != 0)
            out->fd = -1;
    }
    return e;
}

uint64_t output_append(StagedOutput* out, const char* src, uint64_t offset, uint64_t length)
{
    uint64_t copied = 0;
    const FileopsError e = output_append_core(out, src, offset, length, &copied);
    if (e.err != 0) {
        output_abandon(out);
        fileops_check(e);
    }
    return copied;
}

namespace {

// An old output being removed beside the run: its name, already gone, the
// descriptor of its directory (its own) and the thread that frees its
// blocks (on most file systems the unlink of a large file takes as long as a
// copy of a good part of it).
struct OldOutputRemoval {
    std::string aside;
    int dirfd;
    std::thread thread;
};
OldOutputRemoval* gRemoval = nullptr;

void finish_old_output_removal()
{
    if (gRemoval == nullptr)
        return;
    gRemoval->thread.join();
    run_untrack(gRemoval->aside.c_str(), gRemoval->dirfd);
    close(gRemoval->dirfd);
    run_forget_before_exit(gRemoval);
    delete gRemoval;
    gRemoval = nullptr;
}

// Renames the old output `base` in the directory `dirfd` aside (a name of
// the run's own beside it, removed by the signals as an output's temporary)
// and unlinks it in a thread; false, with nothing done, where that cannot be
// done (the plain removal then does it, or reports why it cannot).
bool remove_aside(int dirfd, const std::string& base)
{
    struct stat st;
    if (fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    const int own = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    const std::string aside = run_file_name("", "old-");
    {
        const RunSignalsHeld held;
        if (renameat(dirfd, base.c_str(), own, aside.c_str()) != 0) {
            close(own);
            return false;
        }
        run_track_output_temporary(aside.c_str(), own);
    }
    gRemoval = new OldOutputRemoval{aside, own, std::thread()};
    gRemoval->thread = std::thread([name = aside, own] {
        run_block_signals_in_this_thread();
        unlinkat(own, name.c_str(), 0);
    });
    run_before_exit([](void*) { finish_old_output_removal(); }, gRemoval);
    return true;
}

}  // namespace

void output_commit(StagedOutput* out)
{
    const std::string changed = inputs_verify_all();
    if (!changed.empty()) {
        output_abandon(out);
        fileops_fail("read", changed.c_str(), FILEOPS_CHANGED);
    }
    finish_old_output_removal();
    int err = 0;
    if (out->fd < 0) {
        err = EBADF;
    } else if (out->name.empty()) {
        err = link_into_place(out);
    } else if (close(out->fd) != 0) {
        err = errno;
    }
    out->fd = -1;
    if (err == 0 && !out->name.empty()) {
        if (renameat(out->dirfd, out->name.c_str(), out->dirfd, out->base.c_str()) != 0)
            err = errno;
        else
            run_untrack(out->name.c_str(), out->dirfd);
        if (err == 0)
            out->name.clear();
    }
    if (err != 0) {
        output_abandon(out);
        fileops_fail("write", out->path.c_str(), err);
    }
    close(out->dirfd);
    out->dirfd = -1;
    inputs_forget(out->path.c_str());
}

void output_abandon(StagedOutput* out)
{
    finish_old_output_removal();
    if (out->fd >= 0)
        close(out->fd);
    out->fd = -1;
    if (!out->name.empty() && out->dirfd >= 0) {
        unlinkat(out->dirfd, out->name.c_str(), 0);
        run_untrack(out->name.c_str(), out->dirfd);
    }
    out->name.clear();
    if (out->dirfd >= 0)
        close(out->dirfd);
    out->dirfd = -1;
}

void output_remove_old(const char* path)
{
    finish_old_output_removal();
    const int dirfd = is_fixed_intermediate(path) ? -1 : output_directory(directory_of(path));
    if (dirfd < 0) {
        fileops_check(fileops_remove_core(path));
        return;
    }
    const std::string base = last_component(path);
    if (remove_aside(dirfd, base))
        return;
    if (unlinkat(dirfd, base.c_str(), 0) != 0 && errno != ENOENT)
        fileops_fail("remove", path, errno);
}

void file_write_output(const char* path, std::initializer_list<const char*> parts)
{
    output_remove_old(path);
    if (is_fixed_intermediate(path)) {
        for (const char* part : parts)
            file_append(part, path);
        return;
    }
    StagedOutput out = output_stage(path);
    for (const char* part : parts)
        output_append(&out, part);
    output_commit(&out);
}
