// File operations shared by the tools and the package builder (see fileops.h).
#include "cwe/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "cwe/common.h"

namespace {

// Fixed names of the builder's intermediate files, "./" prefixes removed.
const char* const kFixedIntermediates[] = {
    "/tmp/temp.mbn",
    "/tmp/temp.mbn.hdr",
    "/tmp/temp.mbn.cwe",
    "/tmp/temp.mbn.data",
    "/tmp/temp.fota.cwe",
    "/tmp/temp.fota.separate.0",
    "/tmp/temp.fota.separate.1",
    "/tmp/temp.fota.separate.2",
    "/tmp/temp.fota.separate.3",
    "/tmp/temp.fota.separate.4",
    "/tmp/temp.fota.separate.5",
    "/tmp/temp.fota.separate.6",
    "/tmp/temp.fota.separate.7",
    "/tmp/boot_partition_mbn_temp.mbn",
    "/tmp/temp_spkg_sub_comp.cwe",
    "/tmp/lk_user.cwe",
    "/tmp/part_user.cwe",
    "/tmp/temp.boot.separate.0",
    "/tmp/temp.boot.separate.1",
    "/tmp/temp.boot.separate.2",
    "/tmp/temp.boot.separate.3",
    "/tmp/temp.boot.separate.4",
    "temp.mbn.cwe.z",
    "temp.fota.psb",
    "temp.fota.psb.ext",
    "full-fota.cwe",
    "full-fota-reverse.cwe",
};

// The intermediate names of the working directory that no output may take.
const char* const kReservedOutputNames[] = {
    "temp.mbn.cwe.z",
    "temp.fota.psb",
    "full-fota.cwe",
    "full-fota-reverse.cwe",
};

constexpr size_t kBlockSize = 1 << 18;
constexpr size_t kKernelChunk = 1 << 30;

const char* strip_dot_slash(const char* path)
{
    while (path[0] == '.' && path[1] == '/') {
        path += 2;
        while (*path == '/')
            path++;
    }
    return path;
}

[[noreturn]] void fail_message(const std::string& line)
{
    fflush(stdout);
    std::cout.flush();
    printf("%s\n", line.c_str());
    fflush(stdout);
    exit(1);
}

int open_source(const char* path)
{
    const int fd = fileops_open(path, O_RDONLY);
    if (fd < 0)
        fileops_fail("read", path, errno);
    return fd;
}

// A destination being written; a failure removes it when it is a regular
// file, so that a partial result is never left behind.
struct Dest {
    const char* path;
    int fd;
    bool regular;
};

[[noreturn]] void fail_dest(const Dest& d, const char* verb, const char* path, int err)
{
    if (d.fd >= 0)
        close(d.fd);
    if (d.regular)
        unlink(d.path);
    fileops_fail(verb, path, err);
}

// Opens `path` for writing (appending, or truncating once it is known not to
// be `src_fd`'s file). `src_fd` is -1 when the source is opened later.
Dest open_dest(const char* path, bool append, int src_fd)
{
    Dest d{path, -1, false};
    // An append writes at the end as `>>` does; the offset is set by a seek
    // (not O_APPEND) so that the kernel can copy into the file.
    d.fd = fileops_open(path, O_WRONLY | O_CREAT);
    if (d.fd < 0) {
        const int err = errno;
        if (err == ELOOP && is_fixed_intermediate(path))
            fail_message(std::string("Cannot write '") + path +
                         "': it is a symbolic link, refusing to follow it");
        fileops_fail("write", path, err);
    }
    struct stat st;
    if (fstat(d.fd, &st) != 0)
        fail_dest(d, "write", path, errno);
    if (src_fd >= 0) {
        struct stat sst;
        if (fstat(src_fd, &sst) == 0 && sst.st_dev == st.st_dev && sst.st_ino == st.st_ino) {
            close(d.fd);
            fail_message(std::string("Cannot write '") + path + "': input file is output file");
        }
    }
    d.regular = S_ISREG(st.st_mode);
    if (!append && d.regular && ftruncate(d.fd, 0) != 0)
        fail_dest(d, "write", path, errno);
    if (append && d.regular && lseek(d.fd, 0, SEEK_END) < 0)
        fail_dest(d, "write", path, errno);
    return d;
}

// The source opened after an appended-to destination must not be that
// destination.
void check_not_same(const Dest& d, int src_fd)
{
    struct stat dst, sst;
    if (fstat(d.fd, &dst) == 0 && fstat(src_fd, &sst) == 0 && sst.st_dev == dst.st_dev &&
        sst.st_ino == dst.st_ino) {
        close(src_fd);
        close(d.fd);
        fail_message(std::string("Cannot write '") + d.path + "': input file is output file");
    }
}

void write_all(const Dest& d, const char* buf, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(d.fd, buf, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail_dest(d, "write", d.path, errno);
        }
        if (n == 0)
            fail_dest(d, "write", d.path, ENOSPC);
        buf += n;
        len -= static_cast<size_t>(n);
    }
}

// Lets the kernel copy as much as it can (no trip through user memory). Any
// error hands the rest to the read/write loop, which reports it against the
// right file.
uint64_t kernel_copy(int src_fd, const Dest& d, uint64_t length)
{
    uint64_t done = 0;
    while (done < length) {
        const uint64_t want = length - done < kKernelChunk ? length - done : kKernelChunk;
        const ssize_t n = copy_file_range(src_fd, nullptr, d.fd, nullptr, static_cast<size_t>(want), 0);
        if (n <= 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return done;
}

// Copies up to `length` bytes from the current position of `src_fd`.
uint64_t pump(int src_fd, const char* src, const Dest& d, uint64_t length)
{
    uint64_t done = kernel_copy(src_fd, d, length);
    if (done == length)
        return done;
    std::unique_ptr<char[]> buf(new char[kBlockSize]);
    while (done < length) {
        const uint64_t want64 = length - done < kBlockSize ? length - done : kBlockSize;
        const ssize_t n = read(src_fd, buf.get(), static_cast<size_t>(want64));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(src_fd);
            fail_dest(d, "read", src, err);
        }
        if (n == 0)
            break;
        write_all(d, buf.get(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
    }
    return done;
}

void close_dest(const Dest& d)
{
    if (close(d.fd) != 0) {
        const int err = errno;
        if (d.regular)
            unlink(d.path);
        fileops_fail("write", d.path, err);
    }
}

void append_into(const Dest& d, const char* src)
{
    const int fd = fileops_open(src, O_RDONLY);
    if (fd < 0)
        fail_dest(d, "read", src, errno);
    check_not_same(d, fd);
    pump(fd, src, d, FILEOPS_TO_END);
    close(fd);
}

// Same device and inode, following symbolic links; false when either name
// does not exist.
bool same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string real_path(const char* path)
{
    std::unique_ptr<char, decltype(&free)> p(realpath(path, nullptr), &free);
    return p ? std::string(p.get()) : std::string();
}

bool names_working_directory_intermediate(const char* output)
{
    const char* slash = std::strrchr(output, '/');
    const char* base = slash ? slash + 1 : output;
    bool reserved = false;
    for (const char* name : kReservedOutputNames)
        reserved = reserved || std::strcmp(base, name) == 0;
    if (!reserved)
        return false;
    if (slash == nullptr)
        return true;
    const std::string dir(output, static_cast<size_t>(slash - output));
    const std::string here = real_path(".");
    const std::string there = real_path(dir.empty() ? "/" : dir.c_str());
    return !here.empty() && here == there;
}

}  // namespace

bool is_fixed_intermediate(const char* path)
{
    const char* p = strip_dot_slash(path);
    for (const char* name : kFixedIntermediates) {
        if (std::strcmp(p, name) == 0)
            return true;
    }
    return false;
}

int fileops_open(const char* path, int flags, unsigned mode)
{
    flags |= O_CLOEXEC;
    if (is_fixed_intermediate(path))
        flags |= O_NOFOLLOW;
    return open(path, flags, static_cast<mode_t>(mode));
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

void fileops_fail(const char* verb, const char* path, int err)
{
    fail_message(std::string("Cannot ") + verb + " '" + path + "': " + std::strerror(err));
}

void file_copy(const char* src, const char* dst)
{
    const int fd = open_source(src);
    const Dest d = open_dest(dst, false, fd);
    pump(fd, src, d, FILEOPS_TO_END);
    close(fd);
    close_dest(d);
}

void file_append(const char* src, const char* dst)
{
    const Dest d = open_dest(dst, true, -1);
    append_into(d, src);
    close_dest(d);
}

void file_join(const char* a, const char* b, const char* dst)
{
    const Dest d = open_dest(dst, true, -1);
    append_into(d, a);
    append_into(d, b);
    close_dest(d);
}

uint64_t file_copy_range(const char* src, const char* dst, uint64_t offset, uint64_t length)
{
    const int fd = open_source(src);
    const Dest d = open_dest(dst, false, fd);
    uint64_t copied = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        fail_dest(d, "read", src, err);
    }
    // Past the end of a regular file there is nothing to copy.
    const bool beyond = S_ISREG(st.st_mode) && offset >= static_cast<uint64_t>(st.st_size);
    if (!beyond && length > 0) {
        errno = EINVAL;
        if (offset > static_cast<uint64_t>(INT64_MAX) ||
            lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            const int err = errno;
            close(fd);
            fail_dest(d, "read", src, err);
        }
        copied = pump(fd, src, d, length);
    }
    close(fd);
    close_dest(d);
    return copied;
}

void file_write(const char* dst, const void* data, size_t len)
{
    const Dest d = open_dest(dst, false, -1);
    write_all(d, static_cast<const char*>(data), len);
    close_dest(d);
}

void file_remove(const char* path)
{
    if (unlink(path) != 0 && errno != ENOENT)
        fileops_fail("remove", path, errno);
}

bool output_is_safe(const char* output, const std::vector<const char*>& inputs)
{
    if (names_working_directory_intermediate(output)) {
        fflush(stdout);
        std::cout.flush();
        printf("Output file '%s' is the name of a temporary file, nothing happened!\n", output);
        return false;
    }
    for (const char* input : inputs) {
        if (input == nullptr)
            continue;
        const std::string chosen = FileExistMatch(input);
        if (same_file(output, chosen.c_str())) {
            fflush(stdout);
            std::cout.flush();
            printf("Output file '%s' is also an input file, nothing happened!\n", output);
            return false;
        }
    }
    return true;
}

void require_safe_output(const char* output, const std::vector<const char*>& inputs)
{
    if (!output_is_safe(output, inputs)) {
        fflush(stdout);
        std::cout.flush();
        exit(234);
    }
}
