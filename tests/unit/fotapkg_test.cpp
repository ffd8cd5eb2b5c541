// The FOTA package header generator: argument vectors, messages, descriptor
// codes, short versions, the extension header and the results of a call.
#include "fota/fotapkghdrcat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cwe/run_inputs.h"
#include "fota/bcpkg.h"
#include "support/testutil.h"

using testutil::be32;
using testutil::put_be32;
using testutil::ScratchDir;
using testutil::ToolRun;

namespace {

// Runs main_fotapkg with the given words as its argument vector (word 0
// included) and captures what it prints.
ToolRun fotapkg(const std::vector<std::string>& words)
{
    return testutil::run_tool(main_fotapkg, words);
}

// The usual vector of the package builder, with extra words after it.
std::vector<std::string> add_vector(const std::string& component, const std::string& hdr,
                                    std::vector<std::string> extra = {})
{
    std::vector<std::string> v = {"fota", component, "-OH", hdr};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

void write_sized(const std::string& name, size_t size)
{
    testutil::write_file(name, std::vector<uint8_t>(size, 0x5A));
}

std::string compver_of(const std::vector<uint8_t>& b, size_t slot)
{
    const char* p = reinterpret_cast<const char*>(&b[slot * 32 + 12]);
    return std::string(p, strnlen(p, 20));
}

// Adds `count` descriptors of 100-byte components "c<i>.bin" to `hdr`.
void add_many(const std::string& hdr, int count)
{
    for (int i = 0; i < count; i++) {
        const std::string name = "c" + std::to_string(i) + ".bin";
        write_sized(name, 100);
        const ToolRun r = fotapkg(add_vector(name, hdr, {"-V", "V" + std::to_string(i)}));
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(r.out, "");
    }
}

const char kUsage[] =
    "\n\nFOTA package header generator, version 1.11\n"
    "\n"
    "Source code at $Source: $\n"
    "\n"
    "-----------------------------------------\n"
    "USAGE:\n"
    "   fotapkghdrcat <input image file>\n"
    "          -OH  output package header file  \n"
    "          -IT  Image Type                  \n"
    "               (OSBL/FSBL/BOOT/APPL/AMSS/DSP1/DSP2/GNRC(Generic)/HDATA/SWOC/DSP3 or a hex value)\n"
    "          -GT  Generator Type (DIFF/FULL)  \n"
    "          -V   Version                     \n"
    "          -D   Direction (FWD/RVS)         \n"
    "          -R   Need reset (YES/NO)         \n"
    "\n";

const char kThereWasAnError[] = "\nThere was an ERROR\n\n";

}  // namespace

TEST(FotaPkg, UsageScreenWhenOnlyTheToolIsNamed)
{
    ScratchDir dir;
    const ToolRun one = fotapkg({"fota"});
    EXPECT_EQ(one.status, -1);
    EXPECT_EQ(one.out, kUsage);
    const ToolRun none = fotapkg({});
    EXPECT_EQ(none.status, -1);
    EXPECT_EQ(none.out, kUsage);
}

TEST(FotaPkg, MissingComponentIsReportedAndNothingIsWritten)
{
    ScratchDir dir;
    const ToolRun r = fotapkg(add_vector("absent.bin", "h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Application file absent.bin does not exist\n");
    EXPECT_FALSE(testutil::file_exists("h.psb"));
}

TEST(FotaPkg, VectorWithoutCompletePairsIsRefused)
{
    ScratchDir dir;
    write_sized("c.bin", 10);
    const std::vector<std::vector<std::string>> vectors = {
        {"fota", "c.bin"},
        {"fota", "c.bin", "-OH"},
        {"fota", "c.bin", "-OH", "h.psb", "-V"},
    };
    for (const auto& v : vectors) {
        const ToolRun r = fotapkg(v);
        EXPECT_EQ(r.status, -1) << v.size();
        EXPECT_EQ(r.out, kThereWasAnError) << v.size();
    }
    EXPECT_FALSE(testutil::file_exists("h.psb"));
    EXPECT_FALSE(testutil::file_exists("c.bin.hdr"));
}

TEST(FotaPkg, RefusedAndRepeatedOptions)
{
    struct Case {
        std::vector<std::string> extra;
        std::string message;
    };
    const Case cases[] = {
        {{"-IT", "hdata"}, "Incorrect Image Type: HDATA"},
        {{"-it", "HData"}, "Incorrect Image Type: HDATA"},
        {{"-GT", "fulll"}, "Incorrect Generator Type: FULLL"},
        {{"-D", "forward"}, "Incorrect Generator Type: FORWARD"},
        {{"-OH", "again.psb"}, "Output CWE Header File Already Specified"},
        {{"-IT", "boot", "-IT", "boot"}, "Image Type already found"},
        {{"-GT", "full", "-gt", "diff"}, "Generator Type already found"},
        {{"-D", "rvs", "-D", "fwd"}, "Direction already found"},
        {{"-V", "1", "-v", "2"}, "Version/Time already found"},
        // A repeated word is reported as repeated even when its value would be refused.
        {{"-IT", "boot", "-IT", "toolong"}, "Image Type already found"},
        // Reading stops at the first refusal.
        {{"-IT", "hdata", "-GT", "toolong", "-V", "1", "-V", "2"}, "Incorrect Image Type: HDATA"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_sized("c.bin", 10);
        const ToolRun r = fotapkg(add_vector("c.bin", "h.psb", c.extra));
        EXPECT_EQ(r.status, -1) << c.message;
        EXPECT_EQ(r.out, "\n" + c.message + "\n" + kThereWasAnError) << c.message;
        EXPECT_FALSE(testutil::file_exists("h.psb")) << c.message;
    }
}

TEST(FotaPkg, AcceptedValuesAndUnknownWords)
{
    ScratchDir dir;
    write_sized("c.bin", 10);
    // An empty -IT, -D FWD, repeated -R and an unknown word are all accepted.
    const ToolRun r = fotapkg(add_vector(
        "c.bin", "h.psb",
        {"-IT", "", "-XX", "anything", "-GT", "full", "-D", "fwd", "-R", "no", "-R", "no", "-V", "1"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const auto b = testutil::read_file("h.psb");
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 0);
}

TEST(FotaPkg, DescriptorTypeCodes)
{
    struct Case {
        std::vector<std::string> extra;
        int code;
    };
    const Case cases[] = {
        {{"-IT", "boot", "-GT", "full"}, 1},
        {{"-IT", "gnrc", "-GT", "full"}, 3},
        {{"-IT", "modm", "-GT", "full"}, 2},
        {{"-IT", "", "-GT", "full"}, 2},
        {{"-IT", "amss", "-GT", "diff"}, 8},
        {{"-IT", "dsp1", "-GT", "diff"}, 9},
        {{"-IT", "dsp2", "-GT", "diff"}, 10},
        {{"-IT", "hdat", "-GT", "diff"}, 11},
        {{"-IT", "swoc", "-GT", "diff"}, 12},
        {{"-IT", "apps", "-GT", "diff"}, 13},
        {{"-IT", "syst", "-GT", "diff"}, 14},
        {{"-IT", "user", "-GT", "diff"}, 15},
        {{"-IT", "dsp3", "-GT", "diff"}, 16},
        {{"-IT", "dsp2", "-GT", "diff", "-D", "rvs"}, 0x8A},
        {{"-IT", "boot", "-GT", "full", "-D", "RVS"}, 0x81},
        {{"-IT", "modm", "-GT", "diff"}, 2},
        {{"-IT", "boot", "-GT", "xx"}, 2},
        {{"-IT", "dsp2"}, 2},
        {{"-GT", "diff"}, 2},
        {{}, 2},
        {{"-D", "rvs"}, 0x82},
        // Hexadecimal form: the digits come from the -GT text after two characters.
        {{"-IT", "0X15", "-GT", "0X0A"}, 0x0A},
        {{"-IT", "0x42", "-GT", "0x82"}, 0x82},
        {{"-IT", "0X42", "-GT", "0X01", "-D", "rvs"}, 0x81},
        {{"-IT", "0X15"}, 0},
        {{"-IT", "0X15", "-GT", "0X"}, 0},
        {{"-IT", "0X15", "-GT", "A"}, 0},
        {{"-IT", "0X15", "-GT", "0XG1"}, 0},
        {{"-IT", "0X15", "-GT", "DIFF"}, 0xFF},
        {{"-IT", "0X15", "-GT", "FULL"}, 0},
        {{"-IT", "0X", "-GT", "0X7"}, 7},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        write_sized("c.bin", 10);
        auto extra = c.extra;
        extra.insert(extra.end(), {"-V", "1"});
        const ToolRun r = fotapkg(add_vector("c.bin", "h.psb", extra));
        ASSERT_EQ(r.status, 0) << r.out;
        const auto b = testutil::read_file("h.psb");
        ASSERT_EQ(b.size(), 256u);
        std::string label;
        for (const auto& w : c.extra)
            label += w + " ";
        EXPECT_EQ(b[1], c.code) << label;
    }
}

TEST(FotaPkg, ShortVersions)
{
    struct Case {
        std::string version;
        std::string shortver;
    };
    const Case cases[] = {
        {"INTERNAL 0123456789abcdef host 2024/01/02 10:00:00", "INTERNAL"},
        {"9999999_9999999_?_?_?_?_?", "9999999_9999999_"},
        {"FULL", "FULL"},
        {"", ""},
        {"AB CD EF", "AB CD"},    // blanks before position 4 are copied
        {"ABCD EF", "ABCD"},      // the first blank at 4 or later ends it
        {"    X Y", "    X"},      // leading blanks are copied too
        {"0123456789ABCDEF", "0123456789ABCDEF"},
        {"0123456789ABCDEFG", "0123456789ABCDEF"},
        {"KVQ012345678901234567", "47902356"},  // positions 7, 10, 12, 13, 15, 16, 18, 19
        {"KVQ", ""},
        {"KVQ0123", ""},              // position 7 is past the end
        {"ZUR01234", "4"},            // only position 7 is there
        {"ZUR0123456789012", "47902"},  // positions 7, 10, 12, 13 only
        {"KVQ BLANKS ARE KEPT X", "N REKET "},
        {"KV", "KV"},
        {"ZURICH 2024", "24"},        // begins with ZUR: positions 7 and 10 only
    };
    for (const Case& c : cases) {
        char ver[FOTAPKG_VERSION_BUFSIZE] = {};
        std::memcpy(ver, c.version.data(), c.version.size());
        char out[FOTAPKG_SHORTVER_SIZE] = {};
        convertshortver(ver, out);
        const std::string& expected = c.shortver;
        EXPECT_EQ(std::string(out), expected) << c.version;
        for (size_t k = expected.size(); k < sizeof out; k++)
            ASSERT_EQ(out[k], 0) << c.version;
    }
}

TEST(FotaPkg, DescriptorBytesFieldByField)
{
    ScratchDir dir;
    write_sized("modem.cwe", 1000);
    const ToolRun r = fotapkg(add_vector("modem.cwe", "temp.fota.psb",
                                         {"-IT", "dsp2", "-GT", "diff", "-D", "rvs", "-R", "yes", "-V",
                                          "internal_1.2 abcdef host"}));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const auto b = testutil::read_file("temp.fota.psb");
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[0], 1);     // despver
    EXPECT_EQ(b[1], 0x8A);  // comptype: delta DSP2, reverse
    EXPECT_EQ(b[2], 0x02);  // compflag: need reset
    EXPECT_EQ(b[3], 0);     // flagreserverd
    EXPECT_EQ(be32(b, 4), 400u);
    EXPECT_EQ(be32(b, 8), 1000u);
    const std::vector<uint8_t> compver(b.begin() + 12, b.begin() + 32);
    std::vector<uint8_t> expected(20, 0);
    std::memcpy(expected.data(), "INTERNAL_1.2", 12);
    EXPECT_EQ(compver, expected);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 32, b.end()), std::vector<uint8_t>(224, 0));
    EXPECT_FALSE(testutil::file_exists("temp.fota.psb.ext"));
}

TEST(FotaPkg, VersionIsUpperCasedAndCutAt84Characters)
{
    ScratchDir dir;
    write_sized("c.bin", 1);
    // 90 characters, no blank: the short form is the first 16 of the cut text.
    const std::string version = "abcdefghij" + std::string(80, 'x');
    ASSERT_EQ(fotapkg(add_vector("c.bin", "h.psb", {"-V", version})).status, 0);
    EXPECT_EQ(compver_of(testutil::read_file("h.psb"), 0), "ABCDEFGHIJXXXXXX");
}

TEST(FotaPkg, WithoutVersionTheDescriptorIsInvalid)
{
    ScratchDir dir;
    write_sized("c.bin", 5);
    ASSERT_EQ(fotapkg(add_vector("c.bin", "h.psb", {"-IT", "boot", "-GT", "full"})).status, 0);
    const auto b = testutil::read_file("h.psb");
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(compver_of(b, 0), "");
    EXPECT_EQ(bcpkgverifydescriptor(b.data(), 0, nullptr, nullptr), 0);
}

TEST(FotaPkg, SuccessiveCallsChainTheOffsets)
{
    ScratchDir dir;
    const size_t sizes[] = {1000, 2000, 3000};
    for (size_t i = 0; i < 3; i++) {
        const std::string name = "c" + std::to_string(i) + ".cwe";
        write_sized(name, sizes[i]);
        ASSERT_EQ(fotapkg(add_vector(name, "temp.fota.psb", {"-IT", "modm", "-GT", "full", "-V", "FULL"})).status, 0);
    }
    const auto b = testutil::read_file("temp.fota.psb");
    ASSERT_EQ(b.size(), 256u);
    const uint32_t offsets[] = {400, 1400, 3400};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(b[i * 32], 1);
        EXPECT_EQ(be32(b, i * 32 + 4), offsets[i]);
        EXPECT_EQ(be32(b, i * 32 + 8), sizes[i]);
        EXPECT_EQ(compver_of(b, i), "FULL");
        EXPECT_EQ(bcpkgverifydescriptor(b.data(), static_cast<unsigned>(i), nullptr, nullptr), 1);
    }
    EXPECT_EQ(b[3 * 32], 0);
}

TEST(FotaPkg, NeedResetIsKeptByALaterNo)
{
    ScratchDir dir;
    write_sized("c.bin", 5);
    ASSERT_EQ(fotapkg(add_vector("c.bin", "h.psb", {"-R", "yes", "-R", "no", "-V", "1"})).status, 0);
    EXPECT_EQ(testutil::read_file("h.psb")[2], 0x02);
}

TEST(FotaPkg, FirstFreeSlotKeepsTheBytesItDoesNotWrite)
{
    ScratchDir dir;
    write_sized("c.bin", 50);
    // Slot 0 used (offset 400, size 100), slot 1 free but not blank, slot 2 used.
    std::vector<uint8_t> hdr(256, 0);
    hdr[0] = 1;
    hdr[1] = 2;
    put_be32(hdr, 4, 400);
    put_be32(hdr, 8, 100);
    hdr[12] = 'A';
    hdr[32 + 2] = 0x04;   // compflag bits of the slot stay
    hdr[32 + 3] = 0x55;   // flagreserverd is not written
    std::memcpy(&hdr[32 + 12], "OLDVERSIONTEXTABWXYZ", 20);
    hdr[64] = 1;
    hdr[64 + 12] = 'C';
    testutil::write_file("h.psb", hdr);
    ASSERT_EQ(fotapkg(add_vector("c.bin", "h.psb", {"-R", "YES", "-V", "new"})).status, 0);
    const auto b = testutil::read_file("h.psb");
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[32], 1);
    EXPECT_EQ(b[33], 2);
    EXPECT_EQ(b[34], 0x06);
    EXPECT_EQ(b[35], 0x55);
    EXPECT_EQ(be32(b, 36), 500u);
    EXPECT_EQ(be32(b, 40), 50u);
    std::vector<uint8_t> compver(20, 0);
    std::memcpy(compver.data(), "NEW", 3);
    std::memcpy(&compver[16], "WXYZ", 4);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.begin() + 64), compver);
    // The other slots are written back as they were.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 32), std::vector<uint8_t>(hdr.begin(), hdr.begin() + 32));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 64, b.end()), std::vector<uint8_t>(hdr.begin() + 64, hdr.end()));
}

TEST(FotaPkg, ShortHeaderFileIsContinued)
{
    ScratchDir dir;
    write_sized("c.bin", 7);
    std::vector<uint8_t> hdr(32, 0);
    hdr[0] = 1;
    put_be32(hdr, 4, 400);
    put_be32(hdr, 8, 10);
    testutil::write_file("h.psb", hdr);
    ASSERT_EQ(fotapkg(add_vector("c.bin", "h.psb", {"-V", "1"})).status, 0);
    const auto b = testutil::read_file("h.psb");
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(b[32], 1);
    EXPECT_EQ(be32(b, 36), 410u);
}

TEST(FotaPkg, HeaderFileNames)
{
    ScratchDir dir;
    write_sized("c.bin", 3);
    ASSERT_EQ(fotapkg({"fota", "c.bin", "-V", "1"}).status, 0);
    EXPECT_TRUE(testutil::file_exists("c.bin.hdr"));

    const std::string name250(250, 'n');
    write_sized(name250, 3);
    ASSERT_EQ(fotapkg({"fota", name250, "-V", "1"}).status, 0);
    EXPECT_TRUE(testutil::file_exists(name250 + ".hdr"));

    const std::string name251(251, 'm');
    write_sized(name251, 3);
    ASSERT_EQ(fotapkg({"fota", name251, "-V", "1"}).status, 0);
    EXPECT_TRUE(testutil::file_exists("OutputHdrFileName.hdr"));

    // Only the first 255 characters of -OH are used.
    ASSERT_EQ(fotapkg(add_vector("c.bin", std::string(300, 'h'), {"-V", "1"})).status, 0);
    EXPECT_TRUE(testutil::file_exists(std::string(255, 'h')));
}

TEST(FotaPkg, NinthAndTenthDescriptorsUseTheExtensionHeader)
{
    ScratchDir dir;
    add_many("h.psb", 8);
    EXPECT_FALSE(testutil::file_exists("h.psb.ext"));
    {
        const auto b = testutil::read_file("h.psb");
        EXPECT_EQ(be32(b, 7 * 32 + 4), 400u + 7 * 100);
    }

    write_sized("ninth.bin", 100);
    ASSERT_EQ(fotapkg(add_vector("ninth.bin", "h.psb", {"-IT", "boot", "-GT", "full", "-V", "nine"})).status, 0);
    auto b = testutil::read_file("h.psb");
    auto ext = testutil::read_file("h.psb.ext");
    ASSERT_EQ(b.size(), 256u);
    ASSERT_EQ(ext.size(), 96u);
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(b[i * 32 + 2], 0x01) << i;
        EXPECT_EQ(be32(b, i * 32 + 4), 496u + 100 * i) << i;
        EXPECT_EQ(be32(b, i * 32 + 8), 100u) << i;
    }
    EXPECT_EQ(ext[0], 1);
    EXPECT_EQ(ext[1], 1);
    EXPECT_EQ(ext[2], 0x01);
    EXPECT_EQ(be32(ext, 4), 496u + 800);
    EXPECT_EQ(be32(ext, 8), 100u);
    EXPECT_EQ(compver_of(ext, 0), "NINE");
    EXPECT_EQ(std::vector<uint8_t>(ext.begin() + 32, ext.end()), std::vector<uint8_t>(64, 0));

    write_sized("tenth.bin", 100);
    ASSERT_EQ(fotapkg(add_vector("tenth.bin", "h.psb", {"-V", "ten"})).status, 0);
    b = testutil::read_file("h.psb");
    ext = testutil::read_file("h.psb.ext");
    ASSERT_EQ(ext.size(), 128u);
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(be32(b, i * 32 + 4), 528u + 100 * i) << i;
    EXPECT_EQ(be32(ext, 4), 528u + 800);
    EXPECT_EQ(be32(ext, 32 + 4), 528u + 900);
    EXPECT_EQ(ext[32 + 2], 0x01);
    EXPECT_EQ(compver_of(ext, 1), "TEN");
    // The table of a package of ten still verifies slot by slot through slot 9.
    std::vector<uint8_t> table(b);
    table.insert(table.end(), ext.begin(), ext.end());
    for (unsigned i = 0; i < 10; i++)
        EXPECT_EQ(bcpkgverifydescriptor(table.data(), i, nullptr, nullptr), 1) << i;
}

TEST(FotaPkg, FullTableIsReportedAndLeftUnchanged)
{
    ScratchDir dir;
    add_many("h.psb", 46);
    const auto hdr = testutil::read_file("h.psb");
    const auto ext = testutil::read_file("h.psb.ext");
    ASSERT_EQ(ext.size(), 1280u);
    EXPECT_EQ(be32(hdr, 4), 400u + 40 * 32);

    write_sized("more.bin", 100);
    ToolRun r = fotapkg(add_vector("more.bin", "h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Package header already full 46\n");
    EXPECT_EQ(testutil::read_file("h.psb"), hdr);
    EXPECT_EQ(testutil::read_file("h.psb.ext"), ext);

    // The count goes through the stream as it is: hexadecimal once the header
    // generator has left it so.
    const std::ios::fmtflags saved = std::cout.flags();
    std::cout << std::hex;
    r = fotapkg(add_vector("more.bin", "h.psb", {"-V", "1"}));
    std::cout.flags(saved);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Package header already full 2e\n");
}

TEST(FotaPkg, StatFailureOfAMatchedPattern)
{
    ScratchDir dir;
    write_sized("only.bin", 3);
    const ToolRun r = fotapkg(add_vector("*.bin", "h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Get match file: ./only.bin from *.bin\nCould not stat image file *.bin\n");
    EXPECT_FALSE(testutil::file_exists("h.psb"));
}

TEST(FotaPkg, HeaderFileThatCannotBeCreated)
{
    ScratchDir dir;
    write_sized("c.bin", 3);
    ToolRun r = fotapkg(add_vector("c.bin", "nodir/h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot create output header file nodir/h.psb\n");

    // A symlink planted at the header file's name is not followed.
    testutil::write_file("target", std::string("keep"));
    ASSERT_EQ(symlink("target", "temp.fota.psb"), 0);
    r = fotapkg(add_vector("c.bin", "temp.fota.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot create output header file temp.fota.psb\n");
    EXPECT_EQ(testutil::read_file("target"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

// Sizes and offsets are 32-bit fields: a component that does not fit, or
// whose end would pass 4 GiB, gets no descriptor and the tool fails.
TEST(FotaPkg, ComponentsBeyond4GiBAreRefused)
{
    ScratchDir dir;
    if (!testutil::make_sparse("big.bin", 4294967296))
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    const std::string line =
        "Cannot pack 'big.bin': too large for a 32-bit size field (more than 4294967295 bytes)\n";
    ToolRun r = fotapkg(add_vector("big.bin", "h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, line);
    EXPECT_FALSE(testutil::file_exists("h.psb"));

    // Two components whose sum passes the field.
    ASSERT_EQ(truncate("big.bin", 4294967295 - 1000), 0);
    inputs_forget("big.bin");  // a new file for the next run in this process
    write_sized("second.bin", 2000);
    EXPECT_EQ(fotapkg(add_vector("big.bin", "h.psb", {"-V", "1"})).status, 0);
    const auto hdr = testutil::read_file("h.psb");
    r = fotapkg(add_vector("second.bin", "h.psb", {"-V", "2"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot pack 'second.bin': too large for a 32-bit size field (more than "
                     "4294967295 bytes)\n");
    EXPECT_EQ(testutil::read_file("h.psb"), hdr);
    unlink("big.bin");
}

TEST(FotaPkg, ExtensionHeaderThatCannotBeCreatedLeavesTheHeaderFile)
{
    ScratchDir dir;
    add_many("h.psb", 8);
    const auto hdr = testutil::read_file("h.psb");
    ASSERT_EQ(mkdir("h.psb.ext", 0755), 0);
    write_sized("ninth.bin", 100);
    const ToolRun r = fotapkg(add_vector("ninth.bin", "h.psb", {"-V", "1"}));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot create ext output header file h.psb.ext\n");
    EXPECT_EQ(testutil::read_file("h.psb"), hdr);
}
