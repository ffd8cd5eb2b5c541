// How a run ends: exit status, the one exit path, files a signal removes
// (see run_end.h).
#include "cwe/run_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace {

bool gFellShort = false;

// ---- The registry a signal handler reads ----
//
// A fixed table of paths (each a malloc'd copy), changed only with the
// handled signals blocked, so that the handler always sees whole entries.
// Slots beyond the limit are not registered: a run makes a handful of
// outputs and fixed names at a time.
constexpr int kSlots = 128;

struct Tracked {
    char* path;
    int dirfd;    // what `path` is relative to (AT_FDCWD: as a path)
    bool output;  // an output's temporary (else a fixed name)
};

Tracked gTracked[kSlots];

const int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kHandled)
        sigaddset(&set, sig);
    return set;
}

using SignalsBlocked = RunSignalsHeld;

void track(const char* path, int dirfd, bool output)
{
    if (path == nullptr)
        return;
    SignalsBlocked blocked;
    int free_slot = -1;
    for (int i = 0; i < kSlots; i++) {
        if (gTracked[i].path == nullptr) {
            if (free_slot < 0)
                free_slot = i;
        } else if (gTracked[i].dirfd == dirfd && std::strcmp(gTracked[i].path, path) == 0) {
            gTracked[i].output = output;
            return;
        }
    }
    if (free_slot < 0)
        return;
    gTracked[free_slot].output = output;
    gTracked[free_slot].dirfd = dirfd;
    gTracked[free_slot].path = strdup(path);
}

// Removes (and forgets) the registered temporaries of outputs.
void remove_output_temporaries()
{
    SignalsBlocked blocked;
    for (Tracked& t : gTracked) {
        if (t.path == nullptr || !t.output)
            continue;
        unlinkat(t.dirfd, t.path, 0);
        free(t.path);
        t.path = nullptr;
    }
}

void on_signal(int sig)
{
    // Only unlinkat, signal, raise: what a handler may call.
    for (const Tracked& t : gTracked) {
        if (t.path != nullptr)
            unlinkat(t.dirfd, t.path, 0);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

RunSignalsHeld::RunSignalsHeld()
{
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

RunSignalsHeld::~RunSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::thread run_start_thread(std::function<void()> body)
{
    // A new thread starts with its creator's mask.
    const RunSignalsHeld held;
    return std::thread(std::move(body));
}

void run_fell_short()
{
    gFellShort = true;
}

int run_result(int value)
{
    return value == 0 && gFellShort ? -22 : value;
}

void run_flush_stdout()
{
    fflush(stdout);
    std::cout.flush();
}

namespace {

// The steps whose threads run beside the run: stopped before it ends.
struct BeforeExit {
    void (*stop)(void*);
    void* arg;
};
std::vector<BeforeExit> gBeforeExit;

}  // namespace

void run_before_exit(void (*stop)(void*), void* arg)
{
    gBeforeExit.push_back({stop, arg});
}

void run_forget_before_exit(void* arg)
{
    for (size_t i = gBeforeExit.size(); i-- > 0;) {
        if (gBeforeExit[i].arg == arg)
            gBeforeExit.erase(gBeforeExit.begin() + static_cast<long>(i));
    }
}

void run_exit(int status)
{
    run_flush_stdout();
    // Newest first, each once: it is forgotten before it runs.
    while (!gBeforeExit.empty()) {
        const BeforeExit last = gBeforeExit.back();
        gBeforeExit.pop_back();
        last.stop(last.arg);
    }
    run_flush_stdout();
    std::cerr.flush();
    fflush(stderr);
    remove_output_temporaries();
    exit(status);
}

void run_install_signal_handlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kHandled)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kHandled) {
        // A signal that the caller ignores (nohup, a background job) stays
        // ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

void run_track_output_temporary(const char* path, int dirfd)
{
    track(path, dirfd, true);
}

void run_track_fixed_name(const char* path)
{
    track(path, AT_FDCWD, false);
}

void run_untrack(const char* path, int dirfd)
{
    if (path == nullptr)
        return;
    SignalsBlocked blocked;
    for (Tracked& t : gTracked) {
        if (t.path != nullptr && t.dirfd == dirfd && std::strcmp(t.path, path) == 0) {
            free(t.path);
            t.path = nullptr;
        }
    }
}
