// Inputs opened once and measured there (see input_file.h).
#include "cwe/input_file.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/run_end.h"
#include "cwe/size_field.h"

namespace {

bool same_time(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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

FileState file_state_of(const struct stat& st)
{
    FileState s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.length = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

bool same_state(const FileState& a, const FileState& b)
{
    return a.dev == b.dev && a.ino == b.ino && a.length == b.length &&
           same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime);
}

bool same_open_file(int a, int b)
{
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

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

int input_open_core(const char* path, InputFile* in)
{
    const OpenResult r = fileops_open_read_core(path);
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
    f.state = file_state_of(st);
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

InputFile input_open_packable(const char* path, const char* shown)
{
    InputFile in = input_open(path);
    if (!fits_size_field(in.size)) {
        print_too_large(shown);
        run_exit(1);
    }
    return in;
}

int input_check(const InputFile& in)
{
    struct stat st;
    if (fstat(in.fd, &st) != 0)
        return errno;
    uint64_t size = 0;
    if (measure(in.fd, st, &size) != 0 || size != in.size || !same_state(file_state_of(st), in.state))
        return FILEOPS_CHANGED;
    return 0;
}
