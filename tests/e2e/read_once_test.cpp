// A component build reads each image as it is at one moment (with -Z as
// without: the compressed stream is made as the image is read): opened once,
// copied exactly the bytes measured there, and looked at once more when the
// copy ends. An image rewritten, cut short or grown while the build reads it
// (at its first read, or at a read past its middle, when part of it is
// already in the output) ends the run with "Cannot read '<image>': it
// changed while it was read", status 1 and no output: never a CWE whose
// sizes or CRCs do not match its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::leftover_temporaries;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

// Each change at each moment, for an image that gets an inner header of its
// own (DSP1) and for one taken as a finished CWE (DSP2 on a product outside
// the 9X40/9X28 platforms). The images are several MiB, so that the copy
// passes the middle of one in a step of its own, after earlier steps have
// gone into the output.
TEST(ReadOnce, AnImageThatChangesWhileItIsReadEndsTheBuildWithNoOutput)
{
    struct Case {
        const char* image;
        const char* at;
        const char* action;
    };
    const Case cases[] = {
        {"dsp1.mbn", "first", "rewrite"},  {"dsp1.mbn", "first", "truncate"},
        {"dsp1.mbn", "first", "append"},   {"dsp1.mbn", "middle", "rewrite"},
        {"dsp1.mbn", "middle", "truncate"}, {"dsp1.mbn", "middle", "append"},
        {"dsp2.mbn", "first", "rewrite"},  {"dsp2.mbn", "middle", "truncate"},
        {"dsp2.mbn", "middle", "append"},
    };
    for (const Case& c : cases) {
        for (const char* pid : {"9X40", "9X15"})
        for (const bool compress : {false, true}) {
            SCOPED_TRACE(std::string(c.image) + " " + c.at + " " + c.action + " " + pid +
                         (compress ? " -Z" : ""));
            Scratch s;
            write_file("dsp1.mbn", noise((6u << 20) + 11, 1));
            write_file("dsp2.mbn", noise((5u << 20) + 7, 2));
            write_file("dsp3.mbn", noise(3000, 3));
            std::vector<std::string> args = {"--MCWE", "--pid", pid, "--dsp1", "dsp1.mbn",
                                             "--dsp2", "dsp2.mbn", "--dsp3", "dsp3.mbn",
                                             "-o", "m.cwe"};
            if (compress)
                args.push_back("-Z");
            const auto r = pemtar(args, fault_env(c.image, c.at, c.action));
            EXPECT_EQ(r.status, 1) << r.out;
            const std::string line =
                std::string("Cannot read '") + c.image + "': it changed while it was read\n";
            ASSERT_GE(r.out.size(), line.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
            EXPECT_FALSE(file_exists("m.cwe"));
            EXPECT_EQ(leftover_temporaries(), std::vector<std::string>());
        }
    }
}

// The same build with the shim loaded but nothing changed is whole: the
// watched image's reads, cut into small steps, still give the CWE of the
// images as they are (each inner header over its image's bytes, the outer
// header over all of them).
TEST(ReadOnce, AnImageReadInSmallStepsGivesTheSameCwe)
{
    for (const char* pid : {"9X40", "9X15"})
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(std::string(pid) + (compress ? " -Z" : ""));
        Scratch s;
        write_file("dsp1.mbn", noise((6u << 20) + 11, 1));
        write_file("dsp2.mbn", noise((5u << 20) + 7, 2));
        write_file("dsp3.mbn", noise(3000, 3));
        std::vector<std::string> args = {"--MCWE", "--pid", pid, "-v", "R1",
                                         "--dsp1", "dsp1.mbn", "--dsp2", "dsp2.mbn",
                                         "--dsp3", "dsp3.mbn", "-o", "plain.cwe"};
        if (compress)
            args.insert(args.end() - 2, "-Z");
        const auto plain = pemtar(args);
        ASSERT_EQ(plain.status, 0) << plain.out;
        std::vector<std::string> shimmed = args;
        shimmed.back() = "shim.cwe";
        // A signal that is not sent: "signal:0" tests the process and goes on.
        const auto r = pemtar(shimmed, fault_env("dsp1.mbn", "middle", "signal:0"));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(read_file("shim.cwe"), read_file("plain.cwe"));
        const Cwe top = cwe_at(read_file("plain.cwe"), 0);
        EXPECT_EQ(top.type(), "MODM");
    }
}
