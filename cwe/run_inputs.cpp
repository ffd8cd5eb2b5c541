// The record of the run's inputs (see run_inputs.h).
#include "cwe/run_inputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "cwe/file_errors.h"
#include "cwe/input_file.h"

namespace {

// The inputs this run has opened for reading (fixed intermediate names
// aside), by path as it was opened, as they were at their first open.
std::map<std::string, FileState> gInputs;

}  // namespace

int inputs_note(const char* path, const FileState& now)
{
    const auto [it, first] = gInputs.emplace(path, now);
    return first || same_state(it->second, now) ? 0 : FILEOPS_CHANGED;
}

std::string inputs_verify_all()
{
    for (const auto& [path, seen] : gInputs) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return path;
        }
        if (!same_state(seen, file_state_of(st)))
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
    if (fstat(fd, &st) != 0 || !same_state(it->second, file_state_of(st)))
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
