// The "-X" report on package header files written by the FOTA package header
// generator, on whole packages, and on files that are not package headers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "fota/fotapkghdrcat.h"
#include "support/descriptors.h"

using testutil::Desc;
using testutil::put;
using testutil::ScratchDir;

namespace {

// Adds one descriptor through the generator, in this process.
int add_descriptor(std::vector<std::string> words)
{
    words.insert(words.begin(), "fota");
    return testutil::run_tool(main_fotapkg, std::move(words)).status;
}

void write_sized(const std::string& name, size_t size, uint8_t fill = 0x33)
{
    testutil::write_file(name, std::vector<uint8_t>(size, fill));
}

std::vector<uint8_t> table_of(const std::vector<Desc>& descs)
{
    std::vector<uint8_t> t(256, 0);
    for (size_t i = 0; i < descs.size(); i++)
        put(t, static_cast<unsigned>(i), descs[i]);
    return t;
}

Desc at(uint32_t offset, uint32_t size, std::string ver = "V", uint8_t comptype = 2)
{
    Desc d;
    d.offset = offset;
    d.size = size;
    d.ver = std::move(ver);
    d.comptype = comptype;
    return d;
}

std::string line(int i, int comptype, int compflag, int offset, int size, const std::string& ver,
                 int despver = 1, int reserved = 0)
{
    std::ostringstream s;
    s << i << " header, despver: " << despver << ", comptype: " << comptype << ", compflag: " << compflag
      << ", flagreserverd: " << reserved << ", compoffset: " << offset << ", compsize: " << size
      << ", compver: " << ver << "\n";
    return s.str();
}

// Three components of 1,000, 2,000 and 3,000 bytes added to "temp.fota.psb".
const char* const kComponents[] = {"boot.cwe", "dsp2.cwe", "appl.cwe"};

void build_three_component_header()
{
    write_sized(kComponents[0], 1000, 0x11);
    write_sized(kComponents[1], 2000, 0x22);
    write_sized(kComponents[2], 3000, 0x33);
    ASSERT_EQ(add_descriptor({kComponents[0], "-OH", "temp.fota.psb", "-IT", "BOOT", "-GT", "FULL", "-V",
                              "INTERNAL 0123456789abcdef host 2024/05/06 07:08:09"}),
              0);
    ASSERT_EQ(add_descriptor({kComponents[1], "-OH", "temp.fota.psb", "-IT", "DSP2", "-GT", "DIFF", "-D", "RVS",
                              "-V", "KVQ012345678901234567"}),
              0);
    ASSERT_EQ(add_descriptor({kComponents[2], "-OH", "temp.fota.psb", "-IT", "GNRC", "-GT", "FULL", "-R", "YES",
                              "-V", "9999999_9999999_?_?_?_?_?"}),
              0);
}

const std::string kThreeComponentDump = line(0, 1, 0, 400, 1000, "INTERNAL") +
                                        line(1, 138, 0, 1400, 2000, "47902356") +
                                        line(2, 3, 2, 3400, 3000, "9999999_9999999_");

}  // namespace

TEST(FotaHeaderReport, HeaderFileWrittenByTheGenerator)
{
    ScratchDir dir;
    build_three_component_header();
    const auto r = pemtar({"-X", "temp.fota.psb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kThreeComponentDump);
    EXPECT_EQ(r.err, "");
}

TEST(FotaHeaderReport, ActsWhenMetAndEndsTheRun)
{
    ScratchDir dir;
    build_three_component_header();
    // Later options are never parsed: no product id is asked for, no -v
    // value is checked.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-X", "temp.fota.psb", "--MCWE"}, {"-X", "temp.fota.psb", "-v", "-bad"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kThreeComponentDump);
    }
}

TEST(FotaHeaderReport, WholePackageDumpsItsPsbArea)
{
    ScratchDir dir;
    build_three_component_header();
    // The package: a 400-byte CWE header whose psb is the package header,
    // then the three components back to back.
    testutil::HeaderSpec fields;
    fields.type = "SPKG";
    fields.imagesize = 6000;
    std::vector<uint8_t> pkg = testutil::make_header(fields);
    const auto psb = testutil::read_file("temp.fota.psb");
    std::copy(psb.begin(), psb.end(), pkg.begin());
    for (const char* c : kComponents) {
        const auto bytes = testutil::read_file(c);
        pkg.insert(pkg.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(pkg.size(), 6400u);
    testutil::write_file("all.spk", pkg);
    const auto r = pemtar({"-X", "all.spk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kThreeComponentDump);
}

TEST(FotaHeaderReport, ExtensionBitsAndShiftedOffsetsOfNineDescriptors)
{
    ScratchDir dir;
    for (int i = 0; i < 9; i++) {
        const std::string name = "c" + std::to_string(i);
        write_sized(name, 100);
        ASSERT_EQ(add_descriptor({name, "-OH", "h.psb", "-V", "v" + std::to_string(i)}), 0);
    }
    std::string expected;
    for (int i = 0; i < 8; i++)
        expected += line(i, 2, 1, 496 + 100 * i, 100, "V" + std::to_string(i));
    const auto r = pemtar({"-X", "h.psb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

TEST(FotaHeaderReport, HostileAndOddFiles)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    Desc reserved = at(400, 10, "R");
    reserved.compflag = 0xFF;
    reserved.flagreserverd = 0x7F;
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    std::vector<uint8_t> large = table_of({at(400, 10)});
    large.resize(100000, 0xEE);

    const Case cases[] = {
        {"zeros", std::vector<uint8_t>(256, 0), ""},
        {"empty file", {}, "read file error!\n"},
        {"truncated", [] {
             auto t = table_of({at(400, 10)});
             t.resize(255);
             return t;
         }(),
         "read file error!\n"},
        {"only the first 256 bytes count", large, line(0, 2, 0, 400, 10, "V")},
        {"chain wraps at 32 bits",
         table_of({at(0xFFFFFF00u, 0x200, "A"), at(0x100, 0x10, "B"), at(0x110, 0x7FFFFFFF, "C")}),
         line(0, 2, 0, -256, 512, "A") + line(1, 2, 0, 256, 16, "B") + line(2, 2, 0, 272, 2147483647, "C")},
        {"all ones", table_of({at(0xFFFFFFFFu, 0xFFFFFFFFu, "A"), at(0xFFFFFFFEu, 0xFFFFFFFFu, "B")}),
         line(0, 2, 0, -1, -1, "A") + line(1, 2, 0, -2, -1, "B")},
        {"chain that a 64-bit sum would break", table_of({at(0x80000000u, 0x80000000u), at(0, 1), at(1, 1)}),
         line(0, 2, 0, INT32_MIN, INT32_MIN, "V") + line(2, 2, 0, 1, 1, "V")},
        {"empty versions", table_of({at(400, 10), at(410, 20, ""), at(430, 30), at(460, 40, "")}),
         line(0, 2, 0, 400, 10, "V") + line(2, 2, 0, 430, 30, "V")},
        {"version of 20 characters without NUL", table_of({at(400, 10, twenty), at(410, 5, "NEXT")}),
         line(0, 2, 0, 400, 10, twenty) + line(1, 2, 0, 410, 5, "NEXT")},
        {"bad despver and comptype", table_of({at(400, 10), at(410, 10, "X", 17), at(420, 10, "Y", 0x8A)}),
         line(0, 2, 0, 400, 10, "V") + line(2, 138, 0, 420, 10, "Y")},
        {"despver 2", [] {
             auto t = table_of({at(400, 10), at(410, 10)});
             t[32] = 2;
             return t;
         }(),
         line(0, 2, 0, 400, 10, "V")},
        {"offset off the chain", table_of({at(400, 10), at(411, 10), at(421, 10)}),
         line(0, 2, 0, 400, 10, "V") + line(2, 2, 0, 421, 10, "V")},
        {"offset 0", table_of({at(0, 10)}), ""},
        {"reserved bytes are printed", table_of({reserved}), line(0, 2, 255, 400, 10, "R", 1, 127)},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        testutil::write_file("in.psb", c.bytes);
        const auto r = pemtar({"-X", "in.psb"});
        // A file too short for a package header falls short of the dump.
        EXPECT_EQ(r.status, c.expected == "read file error!\n" ? 234 : 0) << c.what;
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST(FotaHeaderReport, MissingDirectoryAndPattern)
{
    ScratchDir dir;
    auto r = pemtar({"-X", "absent.psb"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "file absent.psb is not exist\n");

    ASSERT_EQ(mkdir("adir", 0755), 0);
    r = pemtar({"-X", "adir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot read 'adir': not a regular file\n");

    // The pattern finds a file, but the name as given is what is opened.
    testutil::write_file("only.psb", std::vector<uint8_t>(256, 0));
    r = pemtar({"-X", "*.psb"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "Get match file: ./only.psb from *.psb\ninput file[*.psb] invalid!\n");
}

TEST(FotaHeaderReport, RandomBytesNeverCrash)
{
    // A dumped line: slot, the fixed field names in order, a version of 1 to 20 bytes.
    const auto well_formed = [](const std::string& l) {
        if (l.size() < 2 || l[0] < '0' || l[0] > '7')
            return false;
        size_t pos = 1;
        for (const char* field : {" header, despver: 1, comptype: ", ", compflag: ", ", flagreserverd: ",
                                  ", compoffset: ", ", compsize: ", ", compver: "}) {
            pos = l.find(field, pos);
            if (pos == std::string::npos)
                return false;
            pos += std::strlen(field);
        }
        return l.size() > pos && l.size() - pos <= 20;
    };
    std::mt19937 rng(20240506);
    for (int round = 0; round < 24; round++) {
        ScratchDir dir;
        std::vector<uint8_t> bytes(256 + (round % 3) * 300);
        // No newline bytes, so that every dumped descriptor stays one line.
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(rng());
            if (b == '\n')
                b = 0x0B;
        }
        // Every other round makes the descriptors look used, so that the
        // chain and version checks see random offsets and texts.
        if (round % 2 == 1)
            for (int i = 0; i < 8; i++) {
                bytes[i * 32] = 1;
                bytes[i * 32 + 1] &= 0x8F;
            }
        testutil::write_file("random.bin", bytes);
        const auto r = pemtar({"-X", "random.bin"});
        ASSERT_EQ(r.status, 0) << round;
        EXPECT_EQ(r.err, "") << round;
        std::istringstream in(r.out);
        std::string l;
        int lines = 0;
        while (std::getline(in, l)) {
            EXPECT_TRUE(well_formed(l)) << round << ": " << l;
            lines++;
        }
        EXPECT_LE(lines, 8) << round;
    }
}
