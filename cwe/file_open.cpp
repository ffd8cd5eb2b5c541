// Opening files under the rules of the fixed names, and the run's ownership
// of those names (see file_open.h).
#include "cwe/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "cwe/file_errors.h"
#include "cwe/fixed_names.h"
#include "cwe/input_file.h"
#include "cwe/run_end.h"
#include "cwe/run_inputs.h"

namespace {

// Whether the run owns the fixed names, and the files it created at them
// (device and inode), by table row. The process's, as the run is.
bool gOwning = false;
std::map<const FixedName*, std::pair<dev_t, ino_t>> gCreated;

bool is_input_kind(mode_t mode)
{
    return S_ISREG(mode) || S_ISBLK(mode);
}

// Is `st` the file that the run created at `row`?
bool created_by_run(const FixedName* row, const struct stat& st)
{
    const auto it = gCreated.find(row);
    return it != gCreated.end() && st.st_dev == it->second.first &&
           st.st_ino == it->second.second;
}

// Still the file that the run created at `row`: the open `fd`.
bool still_ours(const FixedName* row, int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && created_by_run(row, st);
}

// Whether `file` (not followed) is the file that the run created at `row`.
bool exists_as_ours(const FixedName* row, const char* file)
{
    struct stat st;
    return lstat(file, &st) == 0 && created_by_run(row, st);
}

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

// A refusal (as opposed to an ordinary failure such as a missing file) ends
// the process.
bool is_refusal(const OpenResult& r)
{
    return r.err == FILEOPS_NOT_REGULAR || r.err == FILEOPS_NOT_OURS ||
           r.err == FILEOPS_CHANGED || std::strcmp(r.verb, "remove") == 0;
}

}  // namespace

const char* fileops_where_lies(const char* path, std::string* keep)
{
    if (fixed_name_row(path) == nullptr)
        return path;
    *keep = fixed_name_file(path);
    return keep->c_str();
}

OpenResult fileops_open_read_core(const char* path)
{
    const FixedName* row = fixed_name_row(path);
    std::string keep;
    const char* const file = row != nullptr ? fileops_where_lies(path, &keep) : path;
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
    if (row == nullptr && inputs_note(path, file_state_of(st)) != 0) {
        close(r.fd);
        return open_failed("read", FILEOPS_CHANGED);
    }
    const int fl = fcntl(r.fd, F_GETFL);
    if (fl >= 0)
        fcntl(r.fd, F_SETFL, fl & ~O_NONBLOCK);
    return r;
}

OpenResult fileops_open_write_core(const char* path, int flags, mode_t mode)
{
    const FixedName* row = fixed_name_row(path);
    std::string keep;
    const char* const file = row != nullptr ? fileops_where_lies(path, &keep) : path;
    if (row != nullptr && gOwning)
        return open_owned(row, file, flags, mode);
    // What the run writes is no longer what it read there.
    if (row == nullptr)
        inputs_forget(path);
    OpenResult r;
    r.fd = open(file, flags | O_CLOEXEC | (row != nullptr ? O_NOFOLLOW : 0), mode);
    if (r.fd < 0)
        return open_failed("write", errno);
    return r;
}

int fileops_open_read(const char* path)
{
    const OpenResult r = fileops_open_read_core(path);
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

int fileops_open(const char* path, int flags)
{
    const OpenResult r = fileops_open_write_core(path, flags, 0666);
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

void fileops_forget_created(const char* path)
{
    const FixedName* row = fixed_name_row(path);
    if (row == nullptr)
        return;
    gCreated.erase(row);
    run_untrack(fixed_name_file(path).c_str());
}

int fileops_stat(const char* path, struct stat* st)
{
    std::string keep;
    return stat(fileops_where_lies(path, &keep), st);
}

int fileops_lstat(const char* path, struct stat* st)
{
    std::string keep;
    return lstat(fileops_where_lies(path, &keep), st);
}

bool fileops_exists(const char* path)
{
    std::string keep;
    return access(fileops_where_lies(path, &keep), F_OK) == 0;
}
