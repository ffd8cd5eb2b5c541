// Inputs on a block device: a partition read straight from its device is
// read as the same bytes in a file would be, by the report and by a
// component build. The device is a read-only loop device over a scratch
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/loop_device.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using testutil::ReadOnlyLoop;
using testutil::read_file;
using testutil::write_file;

namespace {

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
