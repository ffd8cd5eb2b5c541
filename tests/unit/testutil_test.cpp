// The test support itself: a program run that hangs is killed at its time
// limit, with whatever it started, and fails its case instead of the suite;
// the search for an output's temporaries finds what it should.
#include "support/testutil.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using testutil::RunResult;
using testutil::ScratchDir;

namespace {

// Whether `pid` is a process that still runs: a zombie that no one has
// reaped yet runs no more.
bool running(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

}  // namespace

TEST(TestSupport, ARunThatHangsIsKilledAtItsTimeLimitAndFailsTheCase)
{
    ScratchDir dir;
    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    // The shell starts a sleeper of its own and waits for it: both belong to
    // the run's process group.
    EXPECT_NONFATAL_FAILURE(
        r = testutil::run_program("/bin/sh",
                                  {"-c", "sleep 30 & echo $! > sleeper; echo started; wait"}, ".",
                                  {}, -1, 1),
        "killed after its time limit of 1 s: /bin/sh -c sleep 30");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.out, "started\n");

    // The sleeper went with it.
    const std::vector<uint8_t> text = testutil::read_file("sleeper");
    const pid_t sleeper = static_cast<pid_t>(std::stol(std::string(text.begin(), text.end())));
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = !running(sleeper);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "process " << sleeper << " outlived its run";
}

TEST(TestSupport, ARunWithinItsTimeLimitEndsAsItWould)
{
    ScratchDir dir;
    const RunResult r = testutil::run_program(
        "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, ".", {}, -1, 5);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
}

// The search for the names that an output's temporaries take: in one
// directory, or anywhere under it, sorted, other names aside.
TEST(TestSupport, LeftoverTemporariesAreFoundInADirectoryOrUnderIt)
{
    ScratchDir dir;
    testutil::write_file(".pemtar-9-2", "t");
    testutil::write_file(".pemtar-9-1", "t");
    testutil::write_file("pemtar-9-3", "not one");
    testutil::write_file("x.pemtar-9-4", "not one");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
    testutil::write_file("sub/.pemtar-9-old-0", "t");
    testutil::write_file("sub/deeper/.pemtar-9-5", "t");
    testutil::write_file("sub/m.cwe", "not one");

    using Names = std::vector<std::string>;
    EXPECT_EQ(testutil::leftover_temporaries(), (Names{".pemtar-9-1", ".pemtar-9-2"}));
    EXPECT_EQ(testutil::leftover_temporaries("sub"), (Names{".pemtar-9-old-0"}));
    EXPECT_EQ(testutil::leftover_temporaries(".", true),
              (Names{".pemtar-9-1", ".pemtar-9-2", "sub/.pemtar-9-old-0",
                     "sub/deeper/.pemtar-9-5"}));
    EXPECT_EQ(testutil::leftover_temporaries("sub", true),
              (Names{".pemtar-9-old-0", "deeper/.pemtar-9-5"}));
    EXPECT_EQ(testutil::leftover_temporaries(dir.path() + "/sub/deeper"), (Names{".pemtar-9-5"}));
    EXPECT_EQ(testutil::leftover_temporaries("sub/deeper/.."), (Names{".pemtar-9-old-0"}));
}
