// Start, input file, scratch directory, contract check and shared rules of
// the fuzz targets.
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cwe/cwe_image.h"
#include "cwe/fixed_names.h"
#include "cwe/output_dirs.h"
#include "cwe/run_inputs.h"
#include "fota/bcpkg.h"

namespace fuzzsupport {

namespace {

std::string gScratch;
int gInputFd = -1;
std::string gInputPath;

void fail(const char* what)
{
    fprintf(stderr, "fuzz harness: %s\n", what);
    abort();
}

void remove_scratch()
{
    std::error_code ec;
    if (!gScratch.empty())
        std::filesystem::remove_all(gScratch, ec);
}

bool writable_directory(const char* dir)
{
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0;
}

}  // namespace

void start()
{
    mute_stdout();
    const std::string tmp = scratch_dir() + "/tmp";
    const std::string work = scratch_dir() + "/work";
    check(mkdir(tmp.c_str(), 0700) == 0 && mkdir(work.c_str(), 0700) == 0,
          "cannot make the roots of the fixed names");
    fixed_names_set_roots(tmp.c_str(), work.c_str());
}

void mute_stdout()
{
    fflush(stdout);
    const int fd = open("/dev/null", O_WRONLY);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
        fail("cannot send standard output to /dev/null");
    close(fd);
}

const std::string& scratch_dir()
{
    if (gScratch.empty()) {
        const char* tmp = getenv("TMPDIR");
        const char* parent = tmp != nullptr && *tmp != '\0'     ? tmp
                             : writable_directory("/dev/shm") ? "/dev/shm"
                                                              : "/tmp";
        std::string pattern = std::string(parent) + "/pemtar-fuzz.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            perror("mkdtemp");
            fail("cannot make the scratch directory");
        }
        gScratch = pattern;
        atexit(remove_scratch);
    }
    return gScratch;
}

const char* write_input(const uint8_t* data, size_t size)
{
    if (gInputFd < 0) {
        gInputFd = memfd_create("pemtar-fuzz-input", MFD_CLOEXEC);
        check(gInputFd >= 0, "cannot make the input file");
        gInputPath = "/proc/self/fd/" + std::to_string(gInputFd);
    }
    check(ftruncate(gInputFd, 0) == 0, "cannot empty the input file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(gInputFd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        check(n > 0, "cannot write the input file");
        done += static_cast<size_t>(n);
    }
    // Each case is a new run: a new input, its output directories opened
    // anew.
    inputs_forget(gInputPath.c_str());
    fileops_forget_output_directories();
    return gInputPath.c_str();
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

uint64_t fnv1a(const uint8_t* data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * 0x100000001b3u;
    return h;
}

Names names_in(const std::string& dir)
{
    // The entries straight from the kernel into a buffer on the stack:
    // opendir's own buffer is a large allocation, which costs a sanitized
    // build more than the listing itself.
    Names names;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(fd >= 0, "cannot list a directory");
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        check(n >= 0, "cannot list a directory");
        if (n == 0)
            break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            names.emplace_back(e->d_name);
            at += e->d_reclen;
        }
    }
    close(fd);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads what is left of `fd` into `bytes` (sized by fstat first) and closes
// it; `regular_only` refuses anything but a regular file.
bool read_fd(int fd, std::vector<uint8_t>* bytes, bool regular_only)
{
    bytes->clear();
    if (fd < 0)
        return false;
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    if (regular_only && (!stated || !S_ISREG(st.st_mode))) {
        close(fd);
        return false;
    }
    // The size the file has now, then whatever it has more.
    if (stated && st.st_size > 0)
        bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    uint8_t more[4096];
    for (;;) {
        const bool room = got < bytes->size();
        const ssize_t n = room ? read(fd, bytes->data() + got, bytes->size() - got)
                               : read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!room)
            bytes->insert(bytes->end(), more, more + n);
        got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    close(fd);
    return true;
}

}  // namespace

std::vector<uint8_t> read_all(const std::string& path)
{
    std::vector<uint8_t> bytes;
    read_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC), &bytes, false);
    return bytes;
}

bool read_regular(const std::string& path, std::vector<uint8_t>* bytes)
{
    return read_fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), bytes,
                   true);
}

bool ranges_ok(const uint8_t* table, uint64_t filesize)
{
    uint64_t floor = CWE_HEADER_SIZE;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        if (bcpkgverifydescriptor(table, i, nullptr, nullptr) != 1)
            continue;
        const uint8_t* d = table + static_cast<size_t>(i) * BCPKG_DESC_SIZE;
        const uint64_t offset = readuint32nbo(d + 4);
        const uint64_t end = offset + readuint32nbo(d + 8);
        if (offset < floor || end > filesize)
            return false;
        floor = end;
    }
    return true;
}

}  // namespace fuzzsupport
