// Inputs on a block device: a partition read straight from its device is
// read as the same bytes in a file would be, by the report and by a
// component build. The device is a read-only loop device over a scratch
// file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using testutil::read_file;
using testutil::write_file;

namespace {

// A loop device over `file`, read-only (the file is attached through a
// descriptor opened for reading), detached when the object goes, and by the
// kernel when its last descriptor closes should the test process end first.
// Not attached where the machine has no loop device free to this process.
class ReadOnlyLoop {
public:
    explicit ReadOnlyLoop(const std::string& file)
    {
        const int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // Another process may take the free device first: ask again.
        for (int attempt = 0; ctl >= 0 && backing >= 0 && fd_ < 0 && attempt < 16; attempt++) {
            const int n = ioctl(ctl, LOOP_CTL_GET_FREE);
            if (n < 0)
                break;
            const std::string dev = "/dev/loop" + std::to_string(n);
            const int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            if (ioctl(fd, LOOP_SET_FD, backing) != 0) {
                const int err = errno;
                close(fd);
                if (err == EBUSY)
                    continue;
                break;
            }
            fd_ = fd;
            path_ = dev;
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            (void)ioctl(fd_, LOOP_SET_STATUS64, &info);
        }
        if (backing >= 0)
            close(backing);
        if (ctl >= 0)
            close(ctl);
    }
    ~ReadOnlyLoop()
    {
        if (fd_ >= 0) {
            ioctl(fd_, LOOP_CLR_FD, 0);
            close(fd_);
        }
    }
    ReadOnlyLoop(const ReadOnlyLoop&) = delete;
    ReadOnlyLoop& operator=(const ReadOnlyLoop&) = delete;

    bool attached() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The device's size in bytes and whether it refuses writes.
    uint64_t size() const
    {
        uint64_t bytes = 0;
        return ioctl(fd_, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    bool read_only() const
    {
        int ro = 0;
        return ioctl(fd_, BLKROGET, &ro) == 0 && ro == 1;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Attaches `file` (a whole number of 512-byte sectors, so that the device
// holds it all) or skips the test where the machine cannot.
#define ATTACH_OR_SKIP(loop, file)                                                  \
    if (geteuid() != 0)                                                             \
        GTEST_SKIP() << "needs root to attach a loop device";                      \
    ReadOnlyLoop loop(file);                                                        \
    if (!(loop).attached())                                                         \
        GTEST_SKIP() << "no loop device free on this machine";                     \
    ASSERT_TRUE((loop).read_only());                                                \
    ASSERT_EQ((loop).size(), read_file(file).size())

}  // namespace

// The report of a CWE on a device lists what the report of the same bytes
// in a file lists.
TEST(BlockDevice, TheReportReadsACweOnADevice)
{
    Scratch s;
    const Bytes cwe = container("MODM", {image("DSP1", 336, 1), image("DSP2", 512, 2)});
    ASSERT_EQ(cwe.size() % 512, 0u);
    write_file("modem.cwe", cwe);
    ATTACH_OR_SKIP(loop, "modem.cwe");
    const auto fromFile = pemtar({"-P", "modem.cwe"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.out;
    const auto fromDevice = pemtar({"-P", loop.path()});
    EXPECT_EQ(fromDevice.status, 0) << fromDevice.out;
    EXPECT_EQ(fromDevice.out, fromFile.out);
    EXPECT_EQ(fromDevice.err, "");
}

// A component build whose image is a device writes the bytes that the
// build of the same image in a file writes, compressed or not.
TEST(BlockDevice, AComponentBuildTakesItsImageFromADevice)
{
    Scratch s;
    write_file("dsp1.img", noise(8 * 512, 3));
    ATTACH_OR_SKIP(loop, "dsp1.img");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-Z"}}) {
        SCOPED_TRACE(extra.empty() ? "raw" : "compressed");
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-v", "V1"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> fileArgs = args, deviceArgs = args;
        fileArgs.insert(fileArgs.end(), {"--dsp1", "dsp1.img", "-o", "file.cwe"});
        deviceArgs.insert(deviceArgs.end(), {"--dsp1", loop.path(), "-o", "device.cwe"});
        const auto fromFile = pemtar(fileArgs);
        ASSERT_EQ(fromFile.status, 0) << fromFile.out;
        const auto fromDevice = pemtar(deviceArgs);
        EXPECT_EQ(fromDevice.status, 0) << fromDevice.out;
        // The build names its input.
        std::string expected = fromFile.out;
        const std::string named = "make cwe: dsp1.img ";
        ASSERT_NE(expected.find(named), std::string::npos) << expected;
        expected.replace(expected.find(named), named.size(), "make cwe: " + loop.path() + " ");
        EXPECT_EQ(fromDevice.out, expected);
        EXPECT_TRUE(testutil::file_exists("device.cwe") &&
                    read_file("device.cwe") == read_file("file.cwe"))
            << "the outputs differ";
        expect_no_temporaries();
    }
}
