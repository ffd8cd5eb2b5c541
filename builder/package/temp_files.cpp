// The builder's fixed temporary files: their removal and the run's locks.
#include "builder/package/temp_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/fixed_names.h"
#include "cwe/run_end.h"

int delete_all_tmp_files(const Run& run, int mask)
{
    for (size_t i = 0; i < kFixedNameCount; i++) {
        const FixedName& row = kFixedNames[i];
        const bool chosen = row.bits == TMP_ALWAYS || (row.bits & mask) != 0;
        if (!chosen || (row.bits == TMP_BIT_FULLFOTA && run.isRemoveFlag != 1))
            continue;
        // A slot that a replacement points at the user's CWE holds an input,
        // never a file to clean up: the slot's own fixed name goes instead.
        const char* const held = row.separate >= 0 ? run.separate[row.separate] : row.path;
        file_remove_quiet(is_fixed_intermediate(held) ? held : row.path);
    }
    return 0;
}

namespace {

// The descriptors that hold the run's locks ("/tmp", then the working
// directory), or -1.
int gTmpLockFd = -1;
int gCwdLockFd = -1;

// Takes an exclusive flock on the directory `dir`; when another run holds it,
// says so once on standard error and waits. Returns the descriptor, or -1
// when `dir` is the directory that `held` already locks (a second lock on it
// would wait for this run itself), or when `dir` cannot be opened and
// `optional` is set (nothing printed). Ends the process when `dir` cannot be
// opened (unless `optional`) or locked.
int lock_directory(const char* dir, int held, bool optional)
{
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && optional)
        return -1;
    if (fd < 0)
        fileops_fail("lock", dir, errno);
    struct stat st, heldst;
    if (held >= 0 && fstat(fd, &st) == 0 && fstat(held, &heldst) == 0 &&
        st.st_dev == heldst.st_dev && st.st_ino == heldst.st_ino) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            fileops_fail("lock", dir, errno);
        run_flush_stdout();
        fprintf(stderr, "pemtar: waiting for another run to finish with the temporary files in %s\n",
                dir);
        int rc;
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            fileops_fail("lock", dir, errno);
    }
    return fd;
}

}  // namespace

void lock_temporary_files()
{
    if (gTmpLockFd >= 0)
        return;
    gTmpLockFd = lock_directory(fixed_names_tmp_root(), -1, false);
    // Runs with a /tmp of their own may share a working directory, whose
    // fixed names ("temp.fota.psb", "temp.mbn.cwe.z", "full-fota.cwe") they
    // would share too. A working directory that this run may use but not
    // read (mode 0333, another user's 0711) cannot be opened to be locked:
    // the run goes on under the /tmp lock alone.
    gCwdLockFd = lock_directory(fixed_names_work_root(), gTmpLockFd, true);
    fileops_own_fixed_names();
}

void unlock_temporary_files()
{
    if (gTmpLockFd < 0)
        return;
    fileops_disown_fixed_names();
    if (gCwdLockFd >= 0)
        close(gCwdLockFd);
    close(gTmpLockFd);
    gTmpLockFd = -1;
    gCwdLockFd = -1;
}
