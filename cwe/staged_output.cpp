// Outputs written under a temporary and put in place whole (see
// staged_output.h).
#include "cwe/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cwe/fixed_names.h"
#include "cwe/input_file.h"
#include "cwe/old_output.h"
#include "cwe/output_dirs.h"
#include "cwe/run_end.h"
#include "cwe/run_inputs.h"

namespace {

bool gRefuseUnnamed = false;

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
        *name = run_file_name("");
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
        out->name = run_file_name("");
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

FileopsError output_append_input_core(StagedOutput* out, const InputFile& in, uint64_t offset,
                                      uint64_t length)
{
    if (offset > in.size || length > in.size - offset)
        return fileops_error("read", in.path.c_str(), FILEOPS_CHANGED);
    // The temporary is removed by output_abandon, relative to its directory,
    // never by a name.
    if (same_open_file(in.fd, out->fd))
        return fileops_error("write", out->path.c_str(), FILEOPS_SAME_FILE);
    return fileops_copy_into_core(in, out->fd, out->path.c_str(), offset, length);
}

void output_commit(StagedOutput* out)
{
    const std::string changed = inputs_verify_all();
    if (!changed.empty()) {
        output_abandon(out);
        fileops_fail("read", changed.c_str(), FILEOPS_CHANGED);
    }
    old_output_finish_removal();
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
    old_output_finish_removal();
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

