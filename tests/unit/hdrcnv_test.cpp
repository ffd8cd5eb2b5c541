// The CRC-32 of the system and the CWE header generator ("hdr"), called in
// process with argument vectors as the package builder calls it.
#include "cwe/cwe_image.h"
#include "cwe/hdrcnv.h"
#include "support/testutil.h"
#include "unit/hdr_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using testutil::be32;
using testutil::file_exists;
using testutil::read_file;
using testutil::register_crc;
using testutil::ScratchDir;
using testutil::today_reldate;
using testutil::write_file;
using testutil::ToolRun;
using hdrtest::kError;
using hdrtest::pattern_bytes;
using hdrtest::report;
using hdrtest::run_hdr;

uint32_t le32(const std::vector<uint8_t>& h, size_t off)
{
    return static_cast<uint32_t>(h[off]) | static_cast<uint32_t>(h[off + 1]) << 8 |
           static_cast<uint32_t>(h[off + 2]) << 16 | static_cast<uint32_t>(h[off + 3]) << 24;
}

std::string text_at(const std::vector<uint8_t>& h, size_t off, size_t len)
{
    return std::string(h.begin() + off, h.begin() + off + len);
}

// ---- CRC-32 ----

TEST(Crc32Test, TableAndKnownVector)
{
    EXPECT_EQ(crc32table[0], 0u);
    EXPECT_EQ(crc32table[1], 0x77073096u);
    EXPECT_EQ(crc32table[255], 0x2D02EF8Du);
    const std::string abc = "abc";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(abc.data()), 3, 0xFFFFFFFFu), 0xCADBBE3Du);
    // No bytes: the register is returned as it came.
    EXPECT_EQ(Crc32(nullptr, 0, 0xFFFFFFFFu), 0xFFFFFFFFu);
    // Running in pieces gives the same register as one call.
    const auto data = pattern_bytes(1000, 7);
    const uint32_t half = Crc32(data.data(), 333, 0xFFFFFFFFu);
    EXPECT_EQ(Crc32(data.data() + 333, 667, half), register_crc(data));
}

TEST(Crc32Test, FileCountsAndCrcMatchTheWholeContent)
{
    ScratchDir dir;
    for (size_t size : {size_t{20500}, size_t{20501}, size_t{3}, size_t{3 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(size);
        const auto data = pattern_bytes(size, 3);
        write_file("f.bin", data);
        uint32_t crc = 0;
        EXPECT_EQ(ComputeCRC32("f.bin", &crc, false), size);
        EXPECT_EQ(crc, register_crc(data));
    }
    write_file("abc.txt", std::string("abc"));
    uint32_t crc = 0;
    EXPECT_EQ(ComputeCRC32("abc.txt", &crc, false), 3u);
    EXPECT_EQ(crc, 0xCADBBE3Du);
}

TEST(Crc32Test, NoBytesLeaveTheSeed)
{
    ScratchDir dir;
    write_file("empty.bin", std::vector<uint8_t>{});
    write_file("h400.bin", pattern_bytes(400, 1));
    write_file("h100.bin", pattern_bytes(100, 1));
    struct Case {
        const char* path;
        bool skip;
    };
    for (const Case& c : {Case{"empty.bin", false}, Case{"empty.bin", true}, Case{"h400.bin", true},
                          Case{"h100.bin", true}, Case{"missing.bin", false}}) {
        SCOPED_TRACE(c.path);
        uint32_t crc = 0;
        EXPECT_EQ(ComputeCRC32(c.path, &crc, c.skip), 0u);
        EXPECT_EQ(crc, 0xFFFFFFFFu);
    }
}

TEST(Crc32Test, SkipHeaderLeavesThePayload)
{
    ScratchDir dir;
    const auto data = pattern_bytes(1001, 9);
    write_file("img.bin", data);
    uint32_t crc = 0;
    EXPECT_EQ(ComputeCRC32("img.bin", &crc, true), 601u);
    EXPECT_EQ(crc, register_crc(std::vector<uint8_t>(data.begin() + 400, data.end())));
}

TEST(Crc32Test, DirectoryEndsWithoutBytes)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    uint32_t crc = 0;
    EXPECT_EQ(testutil::output_of_exit([&] { ComputeCRC32("sub", &crc, false); }, 1),
              "Cannot read 'sub': not a regular file\n");
    // A missing file counts nothing.
    EXPECT_EQ(ComputeCRC32("missing", &crc, true), 0u);
    EXPECT_EQ(crc, 0xFFFFFFFFu);
}

// ---- Header generator: usage and argument checks ----

TEST(HdrTest, UsageScreen)
{
    const std::string usage =
        "\n\nCWE header generator, version 3.01\n\n\n"
        "-----------------------------------------\n"
        "USAGE:\n"
        "   hdrcnv <input image file>\n"
        "          -PSB input PSB file\n"
        "          -OH  output CWE header file\n"
        "          -IT  Image Type                  -- 4 bytes\n"
        "          -PT  Product Type                -- 4 bytes\n"
        "          -V   Version                     -- 84 char max\n"
        "          -RD  Release Date (MM/DD/YY)     -- 8 bytes\n"
        "          -B   Backward Compatibility      -- Hex Value (8 char)\n"
        "          -RA  Reserved                    -- 4 bytes\n"
        "          -SA  Storage Address             -- Hex Value (8 char)\n"
        "          -PR  Program Relocation Address  -- Hex Value (8 char)\n"
        "          -EP  Entry Point                 -- Hex Value (8 char)\n"
        "          -S   Signature                   -- 4 bytes\n"
        "          -WB  dummy                       -- Write back CWE header\n"
        "\n";
    ScratchDir dir;
    ToolRun r = run_hdr({"hdr"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, usage);
    r = run_hdr({});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, usage);
}

TEST(HdrTest, MissingImage)
{
    ScratchDir dir;
    const ToolRun r = run_hdr({"hdr", "nothere.bin", "-IT", "BOOT"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Application file nothere.bin does not exist\n");
    EXPECT_FALSE(file_exists("nothere.bin.hdr"));
}

TEST(HdrTest, MissingOrDanglingPairs)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    const std::vector<std::vector<std::string>> calls = {
        {"hdr", "img.bin"},
        {"hdr", "img.bin", "-IT"},
        {"hdr", "img.bin", "-IT", "BOOT", "-PT"},
        {"hdr", "img.bin", "-XX", "1", "-XX"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        const ToolRun r = run_hdr(args);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, kError);
        EXPECT_FALSE(file_exists("img.bin.hdr"));
    }
}

TEST(HdrTest, RefusedValues)
{
    struct Case {
        const char* word;
        std::string value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"-IT", "dsp", "Incorrect Image Type: DSP"},
        {"-IT", "boots", "Incorrect Image Type: BOOTS"},
        {"-IT", "", "Incorrect Image Type: "},
        {"-PT", "9x4", "Incorrect Product Type: 9X4"},
        {"-RD", "01/01/2020", "Incorrect Release Date: 01/01/2020"},
        {"-RD", "1/1/20", "Incorrect Release Date: 1/1/20"},
        {"-B", "00000000", "Incorrect Backward Compatibility: 00000000"},
        {"-B", "0x000001", "Incorrect Backward Compatibility: 0x000001"},
        {"-B", "1", "Incorrect Backward Compatibility: 1"},
        {"-B", "000000001", "Incorrect Backward Compatibility: 000000001"},
        {"-RA", "abc", "Incorrect Reserved : abc"},
        {"-SA", "0x0", "Incorrect Storage Address: 0"},
        {"-SA", "123456789", "Storage Address : 123456789"},
        {"-SA", "", "Storage Address : "},
        {"-SA", "0xZZ", "Incorrect Storage Address: ZZ"},
        {"-SA", "-1", "Incorrect Storage Address: -1"},
        {"-PR", "123456789", "Incorrect Program Relocation Address: 123456789"},
        {"-PR", "1X0", "Incorrect Program Relocation Address: 0"},
        {"-EP", "123456789", "Incorrect Entry Point: 123456789"},
        {"-EP", "0x", "Incorrect Load Address: "},
        {"-EP", "g", "Incorrect Load Address: g"},
        {"-S", "123", "Incorrect Signature: 123"},
        {"-S", "12345", "Incorrect Signature: 12345"},
    };
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.value);
        // A later good option is never reached.
        const ToolRun r = run_hdr({"hdr", "img.bin", c.word, c.value, "-OH", "out.hdr"});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, "\n" + c.message + "\n" + kError);
        EXPECT_FALSE(file_exists("img.bin.hdr"));
        EXPECT_FALSE(file_exists("out.hdr"));
    }
}

TEST(HdrTest, RepeatedOptions)
{
    struct Case {
        const char* word;
        const char* value;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"-PSB", "psb.bin", "Input PSB File Already Specified"},
        {"-OH", "out.hdr", "Output CWE Header File Already Specified"},
        {"-IT", "BOOT", "Image Type already found"},
        {"-PT", "9X40", "Product Type already found"},
        {"-V", "1.0", "Version/Time already found"},
        {"-RD", "01/02/03", "Release Date already found"},
        {"-B", "00000001", "Backward Compatibility already found"},
        {"-RA", "0000", "Reserved already found"},
        {"-SA", "1000", "Storage Address already found"},
        {"-PR", "1000", "Program Relocation Address already found"},
        {"-EP", "1000", "Entry Point already found"},
        {"-S", "0001", "Signature already found"},
    };
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ToolRun r = run_hdr({"hdr", "img.bin", c.word, c.value, c.word, c.value});
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, std::string("\n") + c.message + "\n" + kError);
        // The repeat is refused before its value is looked at, and the word
        // matches in any case.
        std::string lower = c.word;
        for (auto& ch : lower)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        r = run_hdr({"hdr", "img.bin", c.word, c.value, lower, "bad value"});
        EXPECT_EQ(r.out, std::string("\n") + c.message + "\n" + kError);
        EXPECT_FALSE(file_exists("img.bin.hdr"));
        EXPECT_FALSE(file_exists("out.hdr"));
    }
}

// ---- Header generator: the header written ----

TEST(HdrTest, DefaultHeaderFieldByField)
{
    ScratchDir dir;
    const auto payload = pattern_bytes(5000, 42);
    write_file("img.bin", payload);
    const std::string before = today_reldate();
    const ToolRun r = run_hdr({"hdr", "img.bin", "-XX", "ignored"});
    const std::string after = today_reldate();
    ASSERT_EQ(r.status, 0);
    char crchex[16];
    snprintf(crchex, sizeof crchex, "%x", register_crc(payload));
    EXPECT_EQ(r.out, report("img.bin.hdr", "1388", crchex));

    const auto h = read_file("img.bin.hdr");
    ASSERT_EQ(h.size(), 400u);
    const std::vector<uint8_t> zeros(256, 0);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 256), zeros);
    EXPECT_EQ(be32(h, CWE_OFF_HDRCRC), register_crc(zeros));
    EXPECT_EQ(be32(h, CWE_OFF_HDRREV), 3u);
    EXPECT_EQ(be32(h, CWE_OFF_CRCIND), 0xFFFFFFFFu);
    EXPECT_EQ(text_at(h, CWE_OFF_IMAGETYPE, 4), "BOOT");
    EXPECT_EQ(text_at(h, CWE_OFF_PRODUCT, 4), "K352");
    EXPECT_EQ(be32(h, CWE_OFF_IMAGESIZE), 5000u);
    EXPECT_EQ(be32(h, CWE_OFF_IMAGECRC), register_crc(payload));
    EXPECT_EQ(text_at(h, CWE_OFF_VERSION, 84), std::string(84, '\0'));
    const std::string date = text_at(h, CWE_OFF_RELDATE, 8);
    EXPECT_TRUE(date == before || date == after) << date;
    EXPECT_EQ(be32(h, CWE_OFF_COMPAT), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_MISCOPTS), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_STOREADDR), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_PROGRELOC), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_ENTRY), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_SIGNATURE), 1u);
    // The image itself is left alone without -WB.
    EXPECT_EQ(read_file("img.bin"), payload);
}

TEST(HdrTest, EveryOptionFillsItsField)
{
    ScratchDir dir;
    const auto payload = pattern_bytes(777, 5);
    const auto psb = pattern_bytes(300, 77);
    write_file("img.bin", payload);
    write_file("pkg.psb", psb);
    const std::string version(100, 'v');
    const ToolRun r = run_hdr({"hdr", "img.bin", "-v", version, "-RD", "12/31/99", "-psb",
                              "pkg.psb", "-OH", "out.hdr", "-IT", "dsp2", "-pt", "9x40", "-B",
                              "00000001", "-RA", "abcd", "-SA", "0x1000", "-PR", "1X2000", "-EP",
                              "80000000", "-S", "1234"});
    ASSERT_EQ(r.status, 0) << r.out;
    char crchex[16];
    snprintf(crchex, sizeof crchex, "%x", register_crc(payload));
    EXPECT_EQ(r.out, report("out.hdr", "309", crchex));
    EXPECT_FALSE(file_exists("img.bin.hdr"));

    const auto h = read_file("out.hdr");
    ASSERT_EQ(h.size(), 400u);
    const std::vector<uint8_t> area(psb.begin(), psb.begin() + 256);
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 256), area);
    EXPECT_EQ(be32(h, CWE_OFF_HDRCRC), register_crc(area));
    EXPECT_EQ(be32(h, CWE_OFF_HDRREV), 3u);
    EXPECT_EQ(be32(h, CWE_OFF_CRCIND), 0xFFFFFFFFu);
    EXPECT_EQ(text_at(h, CWE_OFF_IMAGETYPE, 4), "DSP2");
    EXPECT_EQ(text_at(h, CWE_OFF_PRODUCT, 4), "9X40");
    EXPECT_EQ(be32(h, CWE_OFF_IMAGESIZE), 777u);
    EXPECT_EQ(be32(h, CWE_OFF_IMAGECRC), register_crc(payload));
    EXPECT_EQ(text_at(h, CWE_OFF_VERSION, 84), std::string(84, 'v'));
    EXPECT_EQ(text_at(h, CWE_OFF_RELDATE, 8), "12/31/99");
    EXPECT_EQ(text_at(h, CWE_OFF_COMPAT, 4), std::string("\0\0\0\1", 4));
    EXPECT_EQ(text_at(h, CWE_OFF_MISCOPTS, 4), "ABCD");
    EXPECT_EQ(text_at(h, CWE_OFF_STOREADDR, 4), std::string("\x00\x10\x00\x00", 4));
    EXPECT_EQ(le32(h, CWE_OFF_PROGRELOC), 0x2000u);
    EXPECT_EQ(text_at(h, CWE_OFF_ENTRY, 4), std::string("\x00\x00\x00\x80", 4));
    EXPECT_EQ(text_at(h, CWE_OFF_SIGNATURE, 4), std::string("\1\2\3\4", 4));

    // The header decodes back to the same values.
    bcImageHeader dec;
    EXPECT_EQ(bccwe_header_load(h.data(), &dec), 1);
    EXPECT_EQ(dec.storeaddr, 0x1000u);
    EXPECT_EQ(dec.entrypoint, 0x80000000u);
    EXPECT_EQ(dec.signature, 0x01020304u);
}

TEST(HdrTest, ValueEdgeCases)
{
    struct Case {
        std::vector<std::string> pair;
        size_t offset;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        // Shorter versions are NUL-padded; the release date keeps its case.
        {{"-V", "1.2.3"}, CWE_OFF_VERSION, std::string("1.2.3") + std::string(79, '\0')},
        {{"-RD", "ab/cd/ef"}, CWE_OFF_RELDATE, "ab/cd/ef"},
        // Only the last eight hexadecimal digits are possible; ff... is taken.
        {{"-B", "fFfFfFfF"}, CWE_OFF_COMPAT, "\xff\xff\xff\xff"},
        // A single character has no prefix to drop; eight digits are allowed.
        {{"-SA", "7"}, CWE_OFF_STOREADDR, std::string("\x07\0\0\0", 4)},
        {{"-SA", "12345678"}, CWE_OFF_STOREADDR, "\x78\x56\x34\x12"},
        {{"-PR", "0X123456"}, CWE_OFF_PROGRELOC, std::string("\x56\x34\x12\x00", 4)},
        // Characters that are not digits still give one value per byte.
        {{"-S", "0000"}, CWE_OFF_SIGNATURE, std::string(4, '\0')},
        {{"-S", "1:/A"}, CWE_OFF_SIGNATURE, "\x01\x09\xff\x11"},
        {{"-S", "\xff" "000"}, CWE_OFF_SIGNATURE, std::string("\xcf\0\0\0", 4)},
    };
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair[0] + " " + c.pair[1]);
        const ToolRun r = run_hdr({"hdr", "img.bin", c.pair[0], c.pair[1]});
        ASSERT_EQ(r.status, 0) << r.out;
        const auto h = read_file("img.bin.hdr");
        ASSERT_EQ(h.size(), 400u);
        EXPECT_EQ(text_at(h, c.offset, c.bytes.size()), c.bytes);
    }
}

TEST(HdrTest, VersionOfExactly84HasNoNul)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    const std::string version(84, 'x');
    ASSERT_EQ(run_hdr({"hdr", "img.bin", "-RD", "01/02/03", "-V", version}).status, 0);
    const auto h = read_file("img.bin.hdr");
    EXPECT_EQ(text_at(h, CWE_OFF_VERSION, 84), version);
    EXPECT_EQ(text_at(h, CWE_OFF_RELDATE, 8), "01/02/03");
}

TEST(HdrTest, ShortPsbLeavesTheRestZero)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    write_file("short.psb", std::string("PSB"));
    ASSERT_EQ(run_hdr({"hdr", "img.bin", "-PSB", "short.psb"}).status, 0);
    const auto h = read_file("img.bin.hdr");
    std::vector<uint8_t> area(256, 0);
    area[0] = 'P', area[1] = 'S', area[2] = 'B';
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 256), area);
    EXPECT_EQ(be32(h, CWE_OFF_HDRCRC), register_crc(area));
}

TEST(HdrTest, EmptyImage)
{
    ScratchDir dir;
    write_file("empty.bin", std::vector<uint8_t>{});
    const ToolRun r = run_hdr({"hdr", "empty.bin", "-IT", "APPL"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report("empty.bin.hdr", "0", "ffffffff"));
    const auto h = read_file("empty.bin.hdr");
    EXPECT_EQ(be32(h, CWE_OFF_IMAGESIZE), 0u);
    EXPECT_EQ(be32(h, CWE_OFF_IMAGECRC), 0xFFFFFFFFu);
}

TEST(HdrTest, ExistingHeaderFileIsReplaced)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    write_file("img.bin.hdr", pattern_bytes(5000, 1));
    ASSERT_EQ(run_hdr({"hdr", "img.bin", "-IT", "QPAR"}).status, 0);
    const auto h = read_file("img.bin.hdr");
    ASSERT_EQ(h.size(), 400u);
    EXPECT_EQ(text_at(h, CWE_OFF_IMAGETYPE, 4), "QPAR");
}

TEST(HdrTest, ReportLeavesCoutInHex)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    int rc = 0;
    const std::string out = testutil::capture([&rc] {
        char w0[] = "hdr", w1[] = "img.bin", w2[] = "-IT", w3[] = "BOOT";
        char* argv[] = {w0, w1, w2, w3, nullptr};
        rc = main_hdr(4, argv);
        printf("[printf]");
        std::cout << 255 << "\n";
    });
    std::cout << std::dec;
    EXPECT_EQ(rc, 0);
    // The report, then the later prints in program order, the number in hex.
    EXPECT_EQ(out.substr(0, 27), "\nCWE Header Generator 3.01\n");
    EXPECT_NE(out.find("\n\n[printf]ff\n"), std::string::npos) << out;
}

TEST(HdrTest, LongImageNameGetsTheFixedHeaderName)
{
    ScratchDir dir;
    const std::string name(252, 'n');
    write_file(name, pattern_bytes(10, 0));
    ToolRun r = run_hdr({"hdr", name, "-IT", "BOOT"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(file_exists("outputHdrFileName.hdr"));
    EXPECT_NE(r.out.find("  Output CWE Header File outputHdrFileName.hdr\n"), std::string::npos);

    const std::string fits(251, 'f');
    write_file(fits, pattern_bytes(10, 0));
    ASSERT_EQ(run_hdr({"hdr", fits, "-IT", "BOOT"}).status, 0);
    EXPECT_TRUE(file_exists(fits + ".hdr"));
}

// ---- Header generator: write-back ----

TEST(HdrTest, WriteBackReplacesTheOldHeader)
{
    ScratchDir dir;
    const auto image = pattern_bytes(1001, 11);
    const std::vector<uint8_t> payload(image.begin() + 400, image.end());
    write_file("img.cwe", image);
    // -WB may repeat; its value is not used.
    const ToolRun r = run_hdr({"hdr", "img.cwe", "-WB", "x", "-IT", "MODM", "-wb", "y"});
    ASSERT_EQ(r.status, 0) << r.out;
    char crchex[16];
    snprintf(crchex, sizeof crchex, "%x", register_crc(payload));
    EXPECT_EQ(r.out, report("img.cwe.hdr", "259", crchex));

    const auto after = read_file("img.cwe");
    ASSERT_EQ(after.size(), 1001u);
    const auto h = read_file("img.cwe.hdr");
    ASSERT_EQ(h.size(), 400u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 400), h);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 400, after.end()), payload);
    EXPECT_EQ(be32(h, CWE_OFF_IMAGESIZE), 601u);
    EXPECT_EQ(be32(h, CWE_OFF_IMAGECRC), register_crc(payload));
    EXPECT_EQ(text_at(h, CWE_OFF_IMAGETYPE, 4), "MODM");
    EXPECT_FALSE(file_exists("img.cwe.tmp"));
}

TEST(HdrTest, WriteBackOnImageShorterThanAHeader)
{
    ScratchDir dir;
    write_file("small.bin", pattern_bytes(100, 0));
    const ToolRun r = run_hdr({"hdr", "small.bin", "-WB", "1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report("small.bin.hdr", "0", "ffffffff"));
    EXPECT_EQ(read_file("small.bin"), read_file("small.bin.hdr"));
}

TEST(HdrTest, WriteBackWithLongImageName)
{
    ScratchDir dir;
    const std::string name(252, 'w');
    write_file(name, pattern_bytes(500, 2));
    const ToolRun r = run_hdr({"hdr", name, "-WB", "1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 52), "Output file name is too long, must <= 256 characters");
    EXPECT_EQ(r.out.substr(52, 27), "\nCWE Header Generator 3.01\n");
    EXPECT_EQ(read_file(name).size(), 500u);
    EXPECT_FALSE(file_exists("outputimgFileName.tmp"));
}

TEST(HdrTest, WriteBackThatCannotCreateItsTemporaryFile)
{
    ScratchDir dir;
    const auto image = pattern_bytes(1001, 4);
    write_file("img.bin", image);
    ASSERT_EQ(mkdir("img.bin.tmp", 0755), 0);
    const ToolRun r = run_hdr({"hdr", "img.bin", "-WB", "1"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot write back headerimg.bin\n");
    // The header file stays; the image is unchanged.
    EXPECT_EQ(read_file("img.bin.hdr").size(), 400u);
    EXPECT_EQ(read_file("img.bin"), image);
}

// ---- Header generator: failures ----

TEST(HdrTest, PsbThatCannotBeRead)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    ASSERT_EQ(mkdir("psbdir", 0755), 0);
    ToolRun r = run_hdr({"hdr", "img.bin", "-PSB", "nothere.psb"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot open PSB file nothere.psb\n");
    EXPECT_EQ(testutil::output_of_exit([] { testutil::call_tool(main_hdr, {"hdr", "img.bin", "-PSB", "psbdir"}); }, 1),
              "Cannot read 'psbdir': not a regular file\n");
    EXPECT_FALSE(file_exists("img.bin.hdr"));
}

// The bytes read must be the file's size: a file that reads more or fewer
// bytes than its size says ("/proc" files say 0) is refused, no header made.
TEST(HdrTest, AReadThatDisagreesWithTheFileSizeIsRefused)
{
    ScratchDir dir;
    const ToolRun r = run_hdr({"hdr", "/proc/version", "-OH", "v.hdr"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot read '/proc/version': Input/output error\n");
    EXPECT_FALSE(file_exists("v.hdr"));
}

// A payload that does not fit the 32-bit size field is refused before a
// byte of it is read.
TEST(HdrTest, PayloadOf4GiBOrMoreIsRefused)
{
    ScratchDir dir;
    if (!testutil::make_sparse("big.bin", 4294967296))
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    const ToolRun r = run_hdr({"hdr", "big.bin", "-OH", "big.hdr"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot pack 'big.bin': too large for a 32-bit size field (more than "
                     "4294967295 bytes)\n");
    EXPECT_FALSE(file_exists("big.hdr"));
    unlink("big.bin");
}

TEST(HdrTest, OutputThatCannotBeCreated)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    const ToolRun r = run_hdr({"hdr", "img.bin", "-OH", "nodir/out.hdr"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot create output header file nodir/out.hdr\n");
}

TEST(HdrTest, DirectoryAsImageIsRefused)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir("imgdir", 0755), 0);
    EXPECT_EQ(testutil::output_of_exit([] { testutil::call_tool(main_hdr, {"hdr", "imgdir", "-IT", "BOOT"}); }, 1),
              "Cannot read 'imgdir': not a regular file\n");
    EXPECT_FALSE(file_exists("imgdir.hdr"));
}

TEST(HdrTest, PatternImageIsOpenedLiterally)
{
    ScratchDir dir;
    write_file("a.bin", pattern_bytes(10, 0));
    const ToolRun r = run_hdr({"hdr", "*.bin", "-IT", "BOOT"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out,
              "Get match file: ./a.bin from *.bin\n"
              "Cannot read '*.bin': No such file or directory\n");
    EXPECT_FALSE(file_exists("*.bin.hdr"));
}

// Lowers the file size limit for the scope, so that writes past it fail
// with EFBIG as a full disk fails them.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit old_;
    void (*old_handler_)(int);
};

TEST(HdrTest, ShortHeaderWriteLeavesNoHeaderFile)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    ToolRun r;
    {
        FileSizeLimit limit(200);
        r = run_hdr({"hdr", "img.bin", "-IT", "BOOT"});
    }
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot write 'img.bin.hdr': File too large\n");
    EXPECT_FALSE(file_exists("img.bin.hdr"));
}

TEST(HdrTest, ShortWriteBackLeavesTheImage)
{
    ScratchDir dir;
    const auto image = pattern_bytes(1001, 8);
    write_file("img.bin", image);
    ToolRun r;
    {
        FileSizeLimit limit(600);
        r = run_hdr({"hdr", "img.bin", "-WB", "1"});
    }
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot write 'img.bin.tmp': File too large\n");
    EXPECT_EQ(read_file("img.bin"), image);
    EXPECT_FALSE(file_exists("img.bin.tmp"));
}

}  // namespace

// ---- Header generator: an image on a block device ----

#include "support/loop_device.h"

namespace {

// An image on a block device is measured by the device's size and read
// exactly so far: the header of a small device is that of the same bytes
// in a file, and a device of 4 GiB or more is refused before a byte of it
// is read, as a file of that size is. The devices are read-only loop
// devices over scratch files (a sparse one for the large device).
TEST(HdrTest, ImageOnABlockDevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to attach a loop device";
    ScratchDir dir;
    const auto payload = pattern_bytes(1 << 20, 6);
    write_file("small.img", payload);
    if (!testutil::make_sparse("big.img", 4294967296))
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    testutil::ReadOnlyLoop small("small.img");
    testutil::ReadOnlyLoop big("big.img");
    if (!small.attached() || !big.attached())
        GTEST_SKIP() << "no loop device free on this machine";
    ASSERT_EQ(small.size(), payload.size());
    ASSERT_EQ(big.size(), 4294967296u);

    ToolRun r = run_hdr({"hdr", small.path(), "-OH", "small.hdr", "-RD", "01/02/03"});
    ASSERT_EQ(r.status, 0) << r.out;
    char crchex[16];
    snprintf(crchex, sizeof crchex, "%x", register_crc(payload));
    EXPECT_EQ(r.out, report("small.hdr", "100000", crchex));
    ASSERT_EQ(run_hdr({"hdr", "small.img", "-OH", "file.hdr", "-RD", "01/02/03"}).status, 0);
    EXPECT_EQ(read_file("small.hdr"), read_file("file.hdr"));

    r = run_hdr({"hdr", big.path(), "-OH", "big.hdr"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "Cannot pack '" + big.path() +
                         "': too large for a 32-bit size field (more than 4294967295 bytes)\n");
    EXPECT_FALSE(file_exists("big.hdr"));
}

}  // namespace
