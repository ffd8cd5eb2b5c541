// The directories of outputs, opened once per run (see output_dirs.h).
#include "cwe/output_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// The directories of outputs opened in this run, by their spelling
// (directory_of).
struct OutputDirectory {
    std::string spelling;
    int fd;
};
std::vector<OutputDirectory> gDirectories;

}  // namespace

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string last_component(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string run_file_name(const char* tag)
{
    static unsigned serial = 0;
    return ".pemtar-" + std::to_string(getpid()) + "-" + tag + std::to_string(serial++);
}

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

void fileops_forget_output_directories()
{
    for (const OutputDirectory& d : gDirectories)
        close(d.fd);
    gDirectories.clear();
}
