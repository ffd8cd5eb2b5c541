// --META and --CUSG: the wrap as the whole run (output file, product and
// version from the command line) and beside a mode ("meta.cwe" and
// "cusg.cwe" left in the working directory with default fields).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

using testutil::file_exists;
using testutil::listing;
using testutil::put_be32;
using testutil::read_file;
using testutil::today_reldate;
using testutil::write_file;
using Bytes = std::vector<uint8_t>;

const char kHeaderFile[] = "/tmp/temp.mbn.hdr";

uint32_t register_crc(const Bytes& b)
{
    // The header generator's register: seeded 0xFFFFFFFF, never inverted.
    return ~static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// A wrapped image as the header generator and the two appends lay it out.
Bytes wrapped(const std::string& type, const std::string& product, const std::string& version,
              const Bytes& payload, const std::string& reldate)
{
    testutil::HeaderSpec fields;
    fields.type = type;
    fields.product = product;
    fields.version = version;
    fields.compat = 0;
    fields.imagecrc = register_crc(payload);
    Bytes out = testutil::make_image(fields, payload);
    put_be32(out, 276, static_cast<uint32_t>(payload.size()));
    put_be32(out, 256, register_crc(Bytes(256, 0)));
    std::copy(reldate.begin(), reldate.end(), out.begin() + 368);
    return out;
}

std::string report(const Bytes& payload)
{
    char buf[128];
    snprintf(buf, sizeof buf, "  Image size 0x%zx, crc32 0x%x\n", payload.size(),
             register_crc(payload));
    return std::string("\nCWE Header Generator 3.01\n  Output CWE Header File /tmp/temp.mbn.hdr\n") +
           buf + "\n";
}

Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 131 + seed + (i >> 9)) & 0xFF);
    return b;
}

class MetaCusg : public ::testing::Test {
protected:
    void SetUp() override { unlink(kHeaderFile); }
    void TearDown() override { unlink(kHeaderFile); }

    // Compares a wrapped file with its expected bytes, the release date being
    // the date of the day the run happened on.
    void expect_wrapped(const std::string& path, const std::string& type, const std::string& product,
                        const std::string& version, const Bytes& payload)
    {
        ASSERT_TRUE(file_exists(path)) << path;
        const Bytes got = read_file(path);
        ASSERT_GE(got.size(), 400u);
        const std::string reldate(got.begin() + 368, got.begin() + 376);
        EXPECT_TRUE(reldate == before_ || reldate == today_reldate()) << reldate;
        EXPECT_EQ(got, wrapped(type, product, version, payload, reldate)) << path;
    }

    testutil::ScratchDir dir_;
    std::string before_ = today_reldate();
};

TEST_F(MetaCusg, MetaAloneWritesMetaCwe)
{
    const Bytes payload = pattern(300001, 1);
    write_file("meta.bin", payload);
    const auto r = pemtar({"--META", "meta.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report(payload));
    EXPECT_EQ(r.err, "");
    expect_wrapped("meta.cwe", "META", "K352", "", payload);
    EXPECT_EQ(listing(), (std::set<std::string>{"meta.bin", "meta.cwe"}));
    // The header file is left in place.
    ASSERT_TRUE(file_exists(kHeaderFile));
    const Bytes out = read_file("meta.cwe");
    EXPECT_EQ(read_file(kHeaderFile), Bytes(out.begin(), out.begin() + 400));
}

TEST_F(MetaCusg, CusgAloneTakesOutputProductAndVersionAndReplacesTheOldFile)
{
    const Bytes payload = pattern(1234, 2);
    write_file("images.hash.bin", payload);
    write_file("cusg_image.cwe", pattern(5000, 9));
    const auto r = pemtar({"--CUSG", "images.hash.bin", "-o", "cusg_image.cwe", "--pid", "9X28",
                           "-v", "123"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report(payload));
    EXPECT_EQ(r.err, "");
    expect_wrapped("cusg_image.cwe", "CUSG", "9X28", "123", payload);
    EXPECT_FALSE(file_exists("cusg.cwe"));
}

TEST_F(MetaCusg, AnEmptyImageGetsAnEmptyPayload)
{
    write_file("empty.bin", Bytes{});
    const auto r = pemtar({"--CUSG", "empty.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report(Bytes{}));
    expect_wrapped("cusg.cwe", "CUSG", "K352", "", Bytes{});
}

TEST_F(MetaCusg, MetaAndCusgAloneWrapOnlyMeta)
{
    const Bytes meta = pattern(100, 3);
    write_file("meta.bin", meta);
    write_file("cusg.bin", pattern(200, 4));
    const auto r = pemtar({"--CUSG", "cusg.bin", "--META", "meta.bin"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, report(meta));
    expect_wrapped("meta.cwe", "META", "K352", "", meta);
    EXPECT_FALSE(file_exists("cusg.cwe"));
}

TEST_F(MetaCusg, NamesWithShellCharactersAreWrappedAndRunNothing)
{
    const char* const names[] = {"a;touch PWNED;.bin", "$(touch PWNED).bin", "`touch PWNED` x.bin",
                                 "a b.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        testutil::ScratchDir inner;
        const Bytes payload = pattern(77, 5);
        write_file(name, payload);
        auto r = pemtar({"--META", name});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, report(payload));
        expect_wrapped("meta.cwe", "META", "K352", "", payload);

        r = pemtar({"--CUSG", name, "-o", "out;touch PWNED;.cwe"});
        EXPECT_EQ(r.status, 0);
        expect_wrapped("out;touch PWNED;.cwe", "CUSG", "K352", "", payload);
        EXPECT_FALSE(file_exists("PWNED"));
        EXPECT_EQ(listing(), (std::set<std::string>{name, "meta.cwe", "out;touch PWNED;.cwe"}));
    }
}

TEST_F(MetaCusg, AMissingImageEndsTheRunWithStatus1AfterTheOldOutputIsGone)
{
    write_file("old.cwe", "old");
    const auto r = pemtar({"--META", "nope.bin", "-o", "old.cwe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\nERROR: Application file nope.bin does not exist\n"
              "Unable to create header for 'META'\n");
    EXPECT_FALSE(file_exists("old.cwe"));
    EXPECT_FALSE(file_exists(kHeaderFile));
}

// A pattern whose match cannot be read (a dangling link): the match is
// reported once, then the image named as given is missing.
TEST_F(MetaCusg, APatternMatchingNothingReadableReportsItsMatchOnce)
{
    ASSERT_EQ(symlink("nowhere", "dang.bin"), 0);
    for (const char* mode : {"--META", "--CUSG"}) {
        SCOPED_TRACE(mode);
        const auto r = pemtar({mode, "*.bin", "-o", "out.cwe"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("Get match file: ./dang.bin from *.bin\n"
                                     "\nERROR: Application file *.bin does not exist\n"
                                     "Unable to create header for '") +
                             (mode[2] == 'M' ? "META" : "CUSG") + "'\n");
        EXPECT_FALSE(file_exists("out.cwe"));
    }
}

TEST_F(MetaCusg, AnOutputThatIsTheImageOrAWorkingFileIsRefused)
{
    const Bytes payload = pattern(64, 6);
    const struct {
        const char* output;
        const char* message;
    } cases[] = {
        {"m.bin", "Output file 'm.bin' is also an input file, nothing happened!\n"},
        {"./m.bin", "Output file './m.bin' is also an input file, nothing happened!\n"},
        {"temp.fota.psb",
         "Output file 'temp.fota.psb' is the name of a temporary file, nothing happened!\n"},
        {"./full-fota.cwe",
         "Output file './full-fota.cwe' is the name of a temporary file, nothing happened!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        testutil::ScratchDir inner;
        write_file("m.bin", payload);
        const auto r = pemtar({"--META", "m.bin", "-o", c.output});
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(read_file("m.bin"), payload);
        EXPECT_EQ(listing(), (std::set<std::string>{"m.bin"}));
        EXPECT_FALSE(file_exists(kHeaderFile));
    }
}

// Beside a mode the wrapped file takes the header generator's defaults
// whatever --pid and -v say, and an old "meta.cwe" is replaced. What --cat
// then does with "meta.cwe" is not looked at here.
TEST_F(MetaCusg, BesideCatMetaCweHasDefaultProductAndEmptyVersion)
{
    const Bytes payload = pattern(4096, 7);
    write_file("m.bin", payload);
    write_file("meta.cwe", pattern(9000, 8));
    const auto r = pemtar({"--META", "m.bin", "--cat", "--pid", "9X40", "-v", "123", "-o", "pkg.cwe"});
    EXPECT_EQ(r.out.compare(0, report(payload).size(), report(payload)), 0) << r.out;
    expect_wrapped("meta.cwe", "META", "K352", "", payload);
}

// The wraps remove the temporary files (the header file among them) before
// the mode's operation runs.
TEST_F(MetaCusg, BesideABuildThatBuildsNothingBothFilesStay)
{
    const Bytes meta = pattern(500, 10);
    const Bytes cusg = pattern(700, 11);
    write_file("m.bin", meta);
    write_file("c.bin", cusg);
    const auto r = pemtar({"--CUSG", "c.bin", "--META", "m.bin", "--MCWE", "--pid", "9X40", "-v",
                           "123", "-F", "-R", "-o", "out.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, report(meta) + report(cusg));
    EXPECT_EQ(r.err, "");
    expect_wrapped("meta.cwe", "META", "K352", "", meta);
    expect_wrapped("cusg.cwe", "CUSG", "K352", "", cusg);
    EXPECT_EQ(listing(), (std::set<std::string>{"m.bin", "c.bin", "meta.cwe", "cusg.cwe"}));
    EXPECT_FALSE(file_exists(kHeaderFile));
}

TEST_F(MetaCusg, BesideAModeAnImageNamedLikeItsWrappedFileIsRefused)
{
    const Bytes payload = pattern(300, 12);
    write_file("cusg.cwe", payload);
    write_file("m.bin", pattern(10, 13));
    const auto r = pemtar({"--META", "m.bin", "--CUSG", "cusg.cwe", "--cat", "-o", "pkg.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "Output file 'cusg.cwe' is also an input file, nothing happened!\n");
    // Checked before anything was written: not even "meta.cwe".
    EXPECT_EQ(read_file("cusg.cwe"), payload);
    EXPECT_EQ(listing(), (std::set<std::string>{"m.bin", "cusg.cwe"}));
}

TEST_F(MetaCusg, BesideAModeAMissingImageLeavesTheOldFile)
{
    write_file("meta.cwe", "old");
    const auto r = pemtar({"--META", "nope.bin", "--cat", "-o", "pkg.cwe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\nERROR: Application file nope.bin does not exist\n"
              "Unable to create header for 'META'\n");
    EXPECT_EQ(read_file("meta.cwe"), Bytes({'o', 'l', 'd'}));
}

}  // namespace
