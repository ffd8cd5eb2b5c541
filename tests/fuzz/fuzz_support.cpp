// Scratch file, muted output and contract check of the fuzz targets.
#include "fuzz_support.h"

#include <dirent.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

namespace {

std::string scratch_dir;
std::string scratch_file;

void remove_scratch()
{
    if (!scratch_file.empty())
        unlink(scratch_file.c_str());
    if (!scratch_dir.empty())
        rmdir(scratch_dir.c_str());
}

void fail(const char* what)
{
    fprintf(stderr, "fuzz harness: %s\n", what);
    abort();
}

void make_scratch()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/pemtar-fuzz.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        perror("mkdtemp");
        fail("cannot make the scratch directory");
    }
    scratch_dir = pattern;
    // A plain name: no "*", so the readers' file-existence test takes it as
    // it is and never looks at the working directory.
    scratch_file = scratch_dir + "/input.bin";
    atexit(remove_scratch);
}

}  // namespace

void mute_stdout()
{
    fflush(stdout);
    const int fd = open("/dev/null", O_WRONLY);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
        fail("cannot send standard output to /dev/null");
    close(fd);
}

const char* write_input(const uint8_t* data, size_t size)
{
    if (scratch_dir.empty())
        make_scratch();
    const int fd = open(scratch_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        fail("cannot open the scratch file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write the scratch file");
        done += static_cast<size_t>(n);
    }
    close(fd);
    return scratch_file.c_str();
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

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    check(d != nullptr, "cannot list a directory");
    while (const dirent* e = readdir(d))
        names.insert(e->d_name);
    closedir(d);
    return names;
}

}  // namespace fuzzsupport
