// Every image option lands in its own input: a build names each image it
// wraps and the partition it goes to, so an option mapped to the wrong
// variable shows as a wrong or missing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

std::string make_line(const std::string& file, const std::string& type)
{
    return "##### make cwe: " + file + " to partition: " + type + " #####\n";
}

}  // namespace

TEST(Options, EachImageOptionFeedsItsPartition)
{
    const struct {
        Args mode;
        const char* option;
        const char* type;
    } cases[] = {
        {{"--LCWE", "--pid", "K604"}, "--framework", "USER"},
        {{"--LCWE", "--pid", "K604"}, "--application", "UAPP"},
        {{"--LCWE", "--pid", "9X40", "-o", "out.cwe"}, "--cus0", "CUS0"},
        {{"--LCWE", "--pid", "9X40", "-o", "out.cwe"}, "--cus1", "CUS1"},
        {{"--LCWE", "--pid", "9X40", "-o", "out.cwe"}, "--cus2", "CUS2"},
        {{"--LCWE", "--pid", "K604"}, "--HASH", "HASH"},
        {{"--YCWE", "--pid", "K604"}, "--lk", "APBL"},
        {{"--YCWE", "--pid", "K604"}, "--kernel", "APPS"},
        {{"--YCWE", "--pid", "K604"}, "--rootfs", "SYST"},
        {{"--BCWE", "--pid", "K604"}, "--part", "QPAR"},
        {{"--BCWE", "--pid", "K604"}, "--sbl1", "SBL1"},
        {{"--BCWE", "--pid", "K604"}, "--sbl2", "SBL2"},
        {{"--BCWE", "--pid", "K604"}, "--rpm", "QRPM"},
        {{"--BCWE", "--pid", "K604"}, "-p", "QRPM"},
        {{"--BCWE", "--pid", "K604"}, "--tz", "TZON"},
        {{"--MCWE", "--pid", "K604"}, "--dsp1", "DSP1"},
        {{"--MCWE", "--pid", "K604"}, "--dsp2", "DSP2"},
        {{"--MCWE", "--pid", "K604"}, "--dsp3", "DSP3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Scratch s;
        write_file("img.bin", noise(500, 7));
        Args args = c.mode;
        args.insert(args.end(), {c.option, "img.bin", "-v", "V1"});
        if (args.back() != "out.cwe" && std::find(args.begin(), args.end(), "-o") == args.end())
            args.insert(args.end(), {"-o", "out.cwe"});
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(make_line("img.bin", c.type)), std::string::npos) << r.out;
        EXPECT_EQ(build_lines(r.out).size(), 1u) << r.out;
    }
}

// The reverse twins feed the reverse part of a -R build, beside one forward
// image, and the forward image only its forward part.
TEST(Options, EachReverseOptionFeedsTheReverseBuild)
{
    const struct {
        const char* mode;
        const char* forward;
        const char* reverse;
        const char* type;
    } cases[] = {
        {"--LCWE", "--framework", "--framework_rev", "USER"},
        {"--LCWE", "--framework", "-d", "USER"},
        {"--LCWE", "--application", "--application_rev", "UAPP"},
        {"--YCWE", "--lk", "--lk_rev", "APBL"},
        {"--YCWE", "--kernel", "--kernel_rev", "APPS"},
        {"--YCWE", "--rootfs", "--rootfs_rev", "SYST"},
        {"--BCWE", "--part", "--part_rev", "QPAR"},
        {"--BCWE", "--sbl1", "--sbl1_rev", "SBL1"},
        {"--BCWE", "--sbl2", "--sbl2_rev", "SBL2"},
        {"--BCWE", "--rpm", "--rpm_rev", "QRPM"},
        {"--MCWE", "--dsp1", "--dsp1_rev", "DSP1"},
        {"--MCWE", "--dsp2", "--dsp2_rev", "DSP2"},
        {"--MCWE", "--dsp3", "--dsp3_rev", "DSP3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reverse);
        Scratch s;
        write_file("fwd.bin", noise(500, 1));
        write_file("rev.bin", noise(400, 2));
        const auto r = pemtar({c.mode, "--pid", "K604", "-R", c.forward, "fwd.bin", c.reverse,
                               "rev.bin", "-v", "V1", "-o", "out.cwe"});
        EXPECT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> lines = build_lines(r.out);
        const std::vector<std::string> expected = {make_line("fwd.bin", c.type),
                                                   make_line("rev.bin", c.type)};
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0] + "\n", expected[0]);
        EXPECT_EQ(lines[1] + "\n", expected[1]);
    }
}

// --comp and --output, in their long and short forms.
TEST(Options, CompressionAndOutputOptions)
{
    for (const char* comp : {"--comp", "-Z"}) {
        for (const char* output : {"--output", "-o"}) {
            SCOPED_TRACE(std::string(comp) + " " + output);
            Scratch s;
            write_file("d.bin", Bytes(3000, 0x11));
            const auto r =
                pemtar({"--MCWE", "--pid", "9X40", comp, "--dsp1", "d.bin", "-v", "V1", output, "named.cwe"});
            EXPECT_EQ(r.status, 0) << r.out;
            ASSERT_TRUE(file_exists("named.cwe"));
            const Cwe top = cwe_at(testutil::read_file("named.cwe"), 0);
            const std::vector<Cwe> inner = cwes_in(top.payload);
            ASSERT_EQ(inner.size(), 1u);
            EXPECT_EQ(inner[0].hdr.miscopts & 1, 1) << "the inner image is compressed";
        }
    }
}
