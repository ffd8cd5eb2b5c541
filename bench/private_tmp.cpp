// Gives the benchmark process, before any benchmark runs, a "/tmp" of its
// own: a mount namespace of its own in which a fresh directory under
// /var/tmp (the same file system) is bound over "/tmp". Every pemtar run
// takes an exclusive lock on "/tmp" for its fixed temporary names; on a
// machine where other pemtar runs are going on (test suites), the measured
// runs would otherwise wait for their locks, and the wait would be measured
// as the operation's time. The pemtar runs that the benchmarks start inherit
// the namespace. Where a namespace cannot be made (no privilege), the
// benchmarks run on the shared "/tmp" and say so on standard error.
#include <errno.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class PrivateTmp {
public:
    PrivateTmp()
    {
        char pattern[] = "/var/tmp/pemtar-bench-tmp.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            report("cannot make a directory under /var/tmp", errno);
            return;
        }
        dir_ = pattern;
        // The namespace's mounts stay its own (nothing propagates back to
        // the machine's), then the directory goes over "/tmp".
        if (chmod(dir_.c_str(), 01777) != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir_.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
            report("cannot bind a private directory over /tmp", errno);
            rmdir(dir_.c_str());
            dir_.clear();
            return;
        }
        mounted_ = true;
    }
    PrivateTmp(const PrivateTmp&) = delete;
    PrivateTmp& operator=(const PrivateTmp&) = delete;

    // Runs after the benchmarks' own clean-up (their scratch files are
    // made on first use, so they are removed before this object): the
    // directory is left empty by then and goes with the binding.
    ~PrivateTmp()
    {
        if (mounted_)
            umount2("/tmp", MNT_DETACH);
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }

private:
    static void report(const char* what, int err)
    {
        fprintf(stderr, "pemtar_bench: %s (%s); the runs use the shared /tmp\n", what,
                strerror(err));
    }

    std::string dir_;
    bool mounted_ = false;
};

const PrivateTmp private_tmp;

}  // namespace
