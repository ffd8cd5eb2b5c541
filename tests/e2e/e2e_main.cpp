// The entry of the end-to-end tests. Each case holds the machine's e2e lock
// from its start to its end: the binary it runs takes the lock on the fixed
// names for each run, but the case also plants files at the machine's
// "/tmp" names before a run and inspects them after it, which no other case
// (of this process, of another suite, of another checkout) may disturb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// A flock on the root directory, which holds "/tmp": not on "/tmp" itself,
// where the binary that a case runs takes its own, and no file of its own,
// which would be left behind.
constexpr char kLockDir[] = "/";

class MachineLock : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        fd_ = open(kLockDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            perror(kLockDir);
            return;
        }
        int rc;
        while ((rc = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            perror(kLockDir);
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new MachineLock);
    return RUN_ALL_TESTS();
}
