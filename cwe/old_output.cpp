// The removal of an old output, beside the run (see old_output.h).
#include "cwe/old_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "cwe/file_errors.h"
#include "cwe/file_remove.h"
#include "cwe/output_dirs.h"
#include "cwe/run_end.h"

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
    const std::string aside = run_file_name("old-");
    {
        const RunSignalsHeld held;
        if (renameat(dirfd, base.c_str(), own, aside.c_str()) != 0) {
            close(own);
            return false;
        }
        run_track_output_temporary(aside.c_str(), own);
    }
    gRemoval = new OldOutputRemoval{aside, own, std::thread()};
    gRemoval->thread = run_start_thread([name = aside, own] { unlinkat(own, name.c_str(), 0); });
    run_before_exit([](void*) { old_output_finish_removal(); }, gRemoval);
    return true;
}

}  // namespace

void old_output_finish_removal()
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

void output_remove_old(const char* path)
{
    old_output_finish_removal();
    const int dirfd = output_directory(directory_of(path));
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
