// The header generator's typed entry: a request filled field by field
// against the equivalent command line, a payload measured by the caller,
// the header bytes handed back, option texts checked into typed values.
#include "cwe/cwe_image.h"
#include "cwe/hdrcnv.h"
#include "support/testutil.h"
#include "unit/hdr_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using testutil::be32;
using testutil::file_exists;
using testutil::read_file;
using testutil::ScratchDir;
using testutil::ToolRun;
using testutil::write_file;
using hdrtest::kError;
using hdrtest::pattern_bytes;
using hdrtest::report;
using hdrtest::run_hdr;

// Runs hdr_generate and captures what it prints, std::cout put back to
// decimal afterwards as run_hdr does.
ToolRun run_request(const HeaderRequest& req, const HdrPayload* measured, uint8_t* header)
{
    ToolRun r;
    r.out = testutil::capture([&] { r.status = hdr_generate(req, measured, header); });
    std::cout << std::dec;
    return r;
}

// A request filled field by field writes the header file, prints the report
// and hands back the bytes that the equivalent command line writes.
TEST(HdrRequestTest, FilledRecordMatchesTheCommandLine)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(3000, 21));
    write_file("pkg.psb", pattern_bytes(256, 90));
    write_file("old.cwe", pattern_bytes(900, 4));

    HeaderRequest full;
    full.image = "img.bin";
    full.out = "rec.hdr";
    full.psb = "pkg.psb";
    full.type = {'D', 'S', 'P', '2'};
    full.product = {'9', 'X', '4', '0'};
    full.version = "INTERNAL_1.0 0123456789abcdef host 2021/03/04 13:05:09";
    full.reldate = std::array<char, 8>{'1', '2', '/', '3', '1', '/', '9', '9'};
    full.compat = 0xA1B2C3D4u;
    full.reserved = {'W', 'X', 'Y', 'Z'};
    full.storeaddr = 0x1000;
    full.progreloc = 0x123456;
    full.entrypoint = 0x80000000u;
    full.signature = 0x01020304u;

    HeaderRequest defaults;
    defaults.image = "img.bin";
    defaults.out = "rec.hdr";
    defaults.reldate = std::array<char, 8>{'0', '1', '/', '0', '2', '/', '0', '3'};

    HeaderRequest writeback;
    writeback.image = "old.cwe";
    writeback.out = "rec.hdr";
    writeback.reldate = std::array<char, 8>{'0', '1', '/', '0', '2', '/', '0', '3'};
    writeback.writeback = true;

    struct Case {
        const char* name;
        const HeaderRequest* request;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"every option", &full,
         {"hdr", "img.bin", "-OH", "arg.hdr", "-PSB", "pkg.psb", "-IT", "dsp2", "-PT", "9x40",
          "-V", full.version, "-RD", "12/31/99", "-B", "a1b2c3d4", "-RA", "wxyz", "-SA", "0x1000",
          "-PR", "123456", "-EP", "80000000", "-S", "1234"}},
        {"defaults", &defaults, {"hdr", "img.bin", "-OH", "arg.hdr", "-RD", "01/02/03"}},
        {"write-back", &writeback, {"hdr", "old.cwe", "-OH", "arg.hdr", "-RD", "01/02/03", "-WB", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = read_file(c.request->image);
        const ToolRun byArgs = run_hdr(c.argv);
        ASSERT_EQ(byArgs.status, 0) << byArgs.out;
        const auto argHeader = read_file("arg.hdr");
        const auto imageAfterArgs = read_file(c.request->image);
        write_file(c.request->image, image);

        uint8_t header[HDR_HEADER_BYTES];
        memset(header, 0xEE, sizeof header);
        const ToolRun byRecord = run_request(*c.request, nullptr, header);
        ASSERT_EQ(byRecord.status, 0) << byRecord.out;
        EXPECT_EQ(read_file("rec.hdr"), argHeader);
        EXPECT_EQ(std::vector<uint8_t>(header, header + sizeof header), argHeader);
        EXPECT_EQ(read_file(c.request->image), imageAfterArgs);
        // The reports differ only in the header file's name.
        std::string expected = byArgs.out;
        expected.replace(expected.find("arg.hdr"), 7, "rec.hdr");
        EXPECT_EQ(byRecord.out, expected);
        write_file(c.request->image, image);
    }
}

// A measured payload's image is a name only: neither tested, nor opened, nor
// read, whatever lies there.
TEST(HdrRequestTest, MeasuredPayloadIsNotOpened)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir("imgdir", 0755), 0);  // opening it would end the process
    for (const char* image : {"absent.bin", "imgdir", "*.none"}) {
        SCOPED_TRACE(image);
        HeaderRequest req;
        req.image = image;
        req.out = "m.hdr";
        const HdrPayload payload{0x1234, 0xCAFEF00Du};
        uint8_t header[HDR_HEADER_BYTES] = {};
        const ToolRun r = run_request(req, &payload, header);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, report("m.hdr", "1234", "cafef00d"));
        const auto h = read_file("m.hdr");
        EXPECT_EQ(be32(h, CWE_OFF_IMAGESIZE), 0x1234u);
        EXPECT_EQ(be32(h, CWE_OFF_IMAGECRC), 0xCAFEF00Du);
        EXPECT_EQ(std::vector<uint8_t>(header, header + sizeof header), h);
    }
    // Unmeasured, the same names are tested as the command line tests them.
    HeaderRequest req;
    req.image = "absent.bin";
    const ToolRun r = run_request(req, nullptr, nullptr);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Application file absent.bin does not exist\n");
    EXPECT_FALSE(file_exists("absent.bin.hdr"));
}

// The header bytes are handed back only for a header that was written.
TEST(HdrRequestTest, FailedGenerationLeavesTheCallersBufferAlone)
{
    ScratchDir dir;
    write_file("img.bin", pattern_bytes(10, 0));
    HeaderRequest req;
    req.image = "img.bin";
    req.out = "nodir/out.hdr";
    uint8_t header[HDR_HEADER_BYTES];
    memset(header, 0xEE, sizeof header);
    const ToolRun r = run_request(req, nullptr, header);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Cannot create output header file nodir/out.hdr\n");
    EXPECT_EQ(std::vector<uint8_t>(header, header + sizeof header),
              std::vector<uint8_t>(HDR_HEADER_BYTES, 0xEE));
}

// One option pair checked into its typed field, as a caller with a value
// from its own command line applies it.
TEST(HdrRequestTest, OptionTextBecomesTheTypedValue)
{
    HeaderRequest r;
    unsigned seen = 0;
    std::string out = testutil::capture([&] {
        EXPECT_TRUE(hdr_request_option(&r, "-b", "0000000a", &seen));
        EXPECT_TRUE(hdr_request_option(&r, "-Pt", "9x28", &seen));
        EXPECT_TRUE(hdr_request_option(&r, "-rd", "07/08/09", &seen));
        EXPECT_TRUE(hdr_request_option(&r, "-ep", "1X00ff", &seen));
        EXPECT_TRUE(hdr_request_option(&r, "-S", "0009", &seen));
        EXPECT_TRUE(hdr_request_option(&r, "-XX", "anything", &seen));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.compat, 10u);
    EXPECT_EQ(std::string(r.product.data(), 4), "9X28");
    ASSERT_TRUE(r.reldate.has_value());
    EXPECT_EQ(std::string(r.reldate->data(), 8), "07/08/09");
    EXPECT_EQ(r.entrypoint, 0xFFu);
    EXPECT_EQ(r.signature, 9u);
    EXPECT_EQ(std::string(r.type.data(), 4), "BOOT");
    EXPECT_FALSE(r.out.has_value());

    // A refused value and a repeat print the command line's messages and
    // leave the field as it was.
    out = testutil::capture([&] {
        EXPECT_FALSE(hdr_request_option(&r, "-SA", "0x0", &seen));
        EXPECT_FALSE(hdr_request_option(&r, "-PT", "AAAA", &seen));
        EXPECT_EQ(hdr_refused(), -1);
    });
    EXPECT_EQ(out, "\nIncorrect Storage Address: 0\n"
                   "\nProduct Type already found\n" +
                       std::string(kError));
    EXPECT_EQ(std::string(r.product.data(), 4), "9X28");
    EXPECT_EQ(r.storeaddr, 0u);
}


}  // namespace
