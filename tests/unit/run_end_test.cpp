// The threads of a run: started with the run's signals blocked from their
// first instruction, the starting thread's own mask left as it was.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include "cwe/run_end.h"

namespace {

sigset_t current_mask()
{
    sigset_t set;
    sigemptyset(&set);
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    return set;
}

bool blocked(const sigset_t& set, int sig)
{
    return sigismember(&set, sig) == 1;
}

TEST(RunStartThread, TheThreadStartsWithTheRunsSignalsBlockedAndTheCallerKeepsItsMask)
{
    // The caller holds SIGUSR1 back and lets the run's signals through, so
    // that both a mask bit kept and one added can be seen.
    sigset_t only_usr1;
    sigemptyset(&only_usr1);
    sigaddset(&only_usr1, SIGUSR1);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &only_usr1, &before);

    sigset_t seen;
    sigemptyset(&seen);
    std::thread t = run_start_thread([&seen] { seen = current_mask(); });
    t.join();
    const sigset_t after = current_mask();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_TRUE(blocked(seen, sig)) << sig;
        EXPECT_FALSE(blocked(after, sig)) << sig;
    }
    EXPECT_TRUE(blocked(seen, SIGUSR1));
    EXPECT_TRUE(blocked(after, SIGUSR1));
}

}  // namespace
