// How a run of pemtar ends: its exit status, the one path that ends the
// process, and the files that a signal removes.
//
// This state is process-wide by nature: a run is one process, a signal
// handler can reach nothing else, and every routine that ends a run early
// (the file operations, the tool calls, the list limits) must find the same
// clean-up.
#pragma once

#include <fcntl.h>
#include <signal.h>

#include <functional>
#include <thread>

// ---- Exit status ----

// Marks the run as one that goes on to its end as specified but does not do
// all that was asked of it (an input left out, a report of a file it could
// not read, a replacement that replaced nothing). Such a run keeps all it
// prints and writes and ends with status 234 instead of 0. Prints nothing.
void run_fell_short();

// The value that main returns for a run whose front end returned `value`:
// `value` itself, except that 0 becomes -22 (exit status 234) when the run
// fell short.
int run_result(int value);

// Flushes what standard output holds, through stdio and through the
// iostreams (which the tools also print through), so that what follows
// (standard error, a muted descriptor, the end of the run) comes after it.
void run_flush_stdout();

// The one way a run ends the process: flushes standard output (stdio and
// iostreams) and then standard error, removes the temporaries of outputs
// that were not put in place (so that no partial output is left under a
// name of its own), and exits with `status`. Never returns.
[[noreturn]] void run_exit(int status);

// Registers `stop`, which run_exit calls with `arg` before anything else:
// a step whose threads work beside the run (digests taken beside a copy, an
// old output freed) stops and joins them there, so that no thread runs on
// while the process ends. run_exit calls every
// routine still registered, the newest first, each once (a run_exit from
// inside one goes on with the others). Registered until
// run_forget_before_exit(arg) or run_exit. A signal calls none of them (the
// signals remove the fixed names the run created).
void run_before_exit(void (*stop)(void*), void* arg);
void run_forget_before_exit(void* arg);

// ---- Files a signal removes ----

// Holds SIGINT, SIGTERM and SIGHUP back in the calling thread for its
// lifetime; one that arrives meanwhile is delivered when it ends. A file is
// created and registered for removal under one, so that no signal finds it
// created but not yet registered.
class RunSignalsHeld {
public:
    RunSignalsHeld();
    ~RunSignalsHeld();
    RunSignalsHeld(const RunSignalsHeld&) = delete;
    RunSignalsHeld& operator=(const RunSignalsHeld&) = delete;

private:
    sigset_t old_;
};

// Starts a thread of the run that runs `body`: the one way the run starts a
// thread. The thread has SIGINT, SIGTERM and SIGHUP blocked from its first
// instruction (it is created while the calling thread holds them back, and
// keeps that mask), so that the signals reach the thread that changes the
// registry below, never a helper. The caller joins it before the run ends
// (run_before_exit registers the join for run_exit). Can throw
// std::system_error as std::thread does; prints nothing.
std::thread run_start_thread(std::function<void()> body);

// Installs the run's signal handling: SIGINT, SIGTERM and SIGHUP remove
// every file registered below, then end the process as the signal would;
// SIGXFSZ is ignored, so that a write past a file-size limit fails with
// EFBIG and is reported like any other write error. A signal that was
// ignored when the process started (nohup, a background job) stays ignored:
// it neither removes anything nor ends the run. Safe to call twice.
void run_install_signal_handlers();

// Registers `path` (copied), taken relative to the directory descriptor
// `dirfd`, as the temporary of an output being written (a named temporary,
// or an old output renamed aside): run_exit and the signals remove it
// (unlinkat) unless it was put in place first. The caller keeps `dirfd` open
// until it forgets the name.
void run_track_output_temporary(const char* path, int dirfd);

// Registers `path` (copied) as a fixed intermediate name that the run
// created: the signals remove it; a run that ends otherwise leaves it as the
// operation leaves it.
void run_track_fixed_name(const char* path);

// Forgets `path` (relative to `dirfd`, as it was registered) in either role:
// it was put in place, or removed by the run itself. Registering a path
// twice and forgetting it once forgets it.
void run_untrack(const char* path, int dirfd = AT_FDCWD);
