// Running the pemtar binary in a scratch working directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testutil.h"

// The binary that the cases run (PEMTAR_BIN): the one built beside the tests,
// or PEMTAR_E2E_BIN when it is set (scripts/test.sh runs the groups of the
// threaded digest passes against the ThreadSanitizer build's binary).
inline const char* pemtar_binary()
{
    const char* chosen = std::getenv("PEMTAR_E2E_BIN");
    return chosen != nullptr && *chosen != '\0' ? chosen : PEMTAR_BUILT_BIN;
}

// Whether the user `uid` (group `uid` too) can run the binary where the
// checkout lies.
inline bool user_can_run_pemtar(int uid)
{
    const pid_t probe = fork();
    if (probe == 0)
        _exit(setgid(uid) == 0 && setuid(uid) == 0 && access(PEMTAR_BIN, X_OK) == 0 ? 0 : 1);
    int ws = 0;
    waitpid(probe, &ws, 0);
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

inline testutil::RunResult pemtar(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {})
{
    return testutil::run_program(PEMTAR_BIN, args, ".", env);
}

// The environment entries that preload the fault shim (support/fault_shim.c)
// into a run of pemtar, followed by `entries`.
inline std::vector<std::string> shim_env(std::vector<std::string> entries)
{
    // A sanitized binary wants its runtime first among the loaded libraries;
    // the shim comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = "ASAN_OPTIONS=";
    if (asan != nullptr && *asan != '\0')
        asanOptions += std::string(asan) + ":";
    asanOptions += "verify_asan_link_order=0";
    entries.insert(entries.begin(), {std::string("LD_PRELOAD=") + PEMTAR_FAULT_SHIM, asanOptions});
    return entries;
}

// The environment entries that make a run of pemtar meet a fault at a read
// of `file` (support/fault_shim.c): `at` is "first", "middle" or
// "copy-middle" (the first copy into an output past the middle), `action`
// one of "rewrite", "truncate", "append", "signal:N", "rename:FROM:TO";
// any other value of either ends the run at its start (SIGABRT, a line on
// standard error naming it). Relative paths are taken from the run's
// working directory.
inline std::vector<std::string> fault_env(const std::string& file, const std::string& at,
                                          const std::string& action)
{
    return shim_env({"PEMTAR_FAULT_FILE=" + file, "PEMTAR_FAULT_AT=" + at,
                     "PEMTAR_FAULT_DO=" + action});
}

// A FIFO "lock-note" in the working directory on which a run started with
// `env()` (the fault shim preloaded) says that it has come to wait for a
// lock: the test learns that the run waits at the call itself, not after a
// while. The run is given the FIFO's absolute path, so that it may run in
// any directory.
class LockNote {
public:
    LockNote() : path_(std::filesystem::absolute("lock-note").string())
    {
        mkfifo(path_.c_str(), 0600);
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~LockNote()
    {
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    LockNote(const LockNote&) = delete;
    LockNote& operator=(const LockNote&) = delete;

    std::vector<std::string> env() const { return shim_env({"PEMTAR_FAULT_LOCK_NOTE=" + path_}); }

    // True once the run has said that it waits for a lock; false when it
    // has not within the run's time limit (a run that never waits).
    bool waits() const
    {
        pollfd p = {fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, testutil::kRunTimeLimit * 1000) != 1)
            return false;
        char buf[16];
        return read(fd_, buf, sizeof buf) > 0;
    }

private:
    std::string path_;
    int fd_ = -1;
};
