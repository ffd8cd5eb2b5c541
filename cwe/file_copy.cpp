// Copies between files (see file_copy.h).
#include "cwe/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "cwe/file_open.h"
#include "cwe/fixed_names.h"
#include "cwe/input_file.h"

namespace {

constexpr size_t kBlockSize = 1 << 18;
constexpr size_t kKernelChunk = 1 << 30;

// A destination being written. One the copy opened itself is closed after a
// failure and removed when it is a regular file, so that a partial result is
// never left behind; a descriptor of the caller's is left to the caller.
struct Dest {
    const char* path = nullptr;  // as the messages name it
    const char* file = nullptr;  // where it lies (fileops_where_lies)
    std::string keep;            // holds `file` when it is not `path`
    int fd = -1;
    bool owned = true;  // `fd` opened here (open_dest), not the caller's
    bool regular = false;

    Dest() = default;
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
};

// After a failure: closes a destination of its own and (when regular)
// removes it; leaves the caller's descriptor open.
FileopsError fail_dest(const Dest& d, const char* verb, const char* path, int err)
{
    if (d.owned && d.fd >= 0)
        close(d.fd);
    if (d.regular)
        unlink(d.file);
    return fileops_error(verb, path, err);
}

// Opens `path` for writing, truncating it once it is known not to be
// `src_fd`'s file.
FileopsError open_dest(const char* path, int src_fd, Dest* d)
{
    d->path = path;
    d->file = fileops_where_lies(path, &d->keep);
    const OpenResult r = fileops_open_write_core(path, O_WRONLY | O_CREAT, 0666);
    d->fd = r.fd;
    if (d->fd < 0) {
        if (r.err == ELOOP && is_fixed_intermediate(path))
            return fileops_error(r.verb, path, FILEOPS_SYMLINK);
        return fileops_error(r.verb, path, r.err);
    }
    struct stat st;
    if (fstat(d->fd, &st) != 0)
        return fail_dest(*d, "write", path, errno);
    if (same_open_file(src_fd, d->fd)) {
        close(d->fd);
        return fileops_error("write", path, FILEOPS_SAME_FILE);
    }
    d->regular = S_ISREG(st.st_mode);
    if (d->regular && ftruncate(d->fd, 0) != 0)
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
        return fileops_error("write", d.path, err);
    }
    return {};
}

// Opens and measures the source `path`.
FileopsError open_source(const char* path, InputFile* in)
{
    const int err = input_open_core(path, in);
    if (err != 0)
        return fileops_error("read", path, err);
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
// it has not changed since it was opened; on failure the destination goes as
// fail_dest says (the source is the caller's to close). A source that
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

}  // namespace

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
    e = open_dest(dst, in.fd, &d);
    if (e.err != 0)
        return e;
    e = pump(in, d, offset, length, copied);
    if (e.err != 0)
        return e;
    return close_dest(d);
}

FileopsError fileops_copy_into_core(const InputFile& in, int fd, const char* dst, uint64_t offset,
                                    uint64_t length)
{
    // The caller's: a failure neither closes it nor removes anything.
    Dest d;
    d.path = dst;
    d.file = dst;
    d.fd = fd;
    d.owned = false;
    d.regular = false;
    return pump(in, d, offset, length, nullptr);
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

uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length)
{
    uint64_t copied = 0;
    fileops_check(fileops_copy_range_core(src, dst, offset, length, &copied));
    return copied;
}
