// The CWE written straight into its output: the same bytes, report and
// digests as the CWE written through a file that joins its data, and nothing
// left when it fails.
#include "builder/package/cwe_output.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/package/package_header.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "cwe/hdrcnv.h"
#include "cwe/file_copy.h"
#include "cwe/fixed_names.h"
#include "support/testutil.h"

namespace {

using testutil::capture;
using testutil::ends_with;
using testutil::file_exists;
using testutil::output_of_exit;
using testutil::read_file;
using testutil::ScratchDir;
using testutil::write_file;

std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * seed + (i >> 13) + seed);
    return b;
}

// The MD5 string of the file `path`: the first 16 lower-case hexadecimal
// digits of its digest.
std::string md5_string(const char* path)
{
    const std::vector<uint8_t> bytes = read_file(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr), 1);
    char text[17] = {};
    for (int i = 0; i < 8; i++)
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// The version of the package headers that the cases write.
constexpr char kVersion[] = "V1";

// The fields of the package header that the cases write.
CweHeader header()
{
    CweHeader h;
    h.type = "SPKG";
    h.product = "9X40";
    h.version = kVersion;
    h.releaseDate = "01/02/26";
    return h;
}

// The CWE of header()'s fields written through files: the header
// generator's command line over the data file `data`, then `out` as the
// header followed by the data. Returns what the generator printed.
std::string write_cwe_through_files(const char* out, const char* data)
{
    const testutil::ToolRun r =
        testutil::run_tool(main_hdr, {"hdr", data, "-OH", gptmpmbn_hdr, "-IT", "SPKG", "-PT",
                                      "9X40", "-V", kVersion, "-B", "00000001", "-RD", "01/02/26"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string hdr = testutil::fixed_file(gptmpmbn_hdr);
    write_file(out, testutil::concat({read_file(hdr), read_file(data)}));
    std::remove(hdr.c_str());
    return r.out;
}

// Pieces of several sizes, one longer than the steps in which the digest
// threads hear of new data, a range of a file and bytes from memory: the
// output is the header over the joined data followed by it, as the header
// generator and a join make it from a file holding the data, with the same report; the MD5
// string is that of the joined data.
TEST(CweOutput, IsTheCweWrittenThroughAFileThatJoinsItsData)
{
    ScratchDir dir;
    const std::vector<uint8_t> big = pattern((17u << 20) + 123, 7);
    const std::vector<uint8_t> small = pattern(5000, 3);
    write_file("big.bin", big);
    write_file("small.bin", small);
    const std::vector<uint8_t> lead = {'L', 'E', 'A', 'D'};
    const std::vector<uint8_t> range(small.begin() + 100, small.begin() + 1100);
    const std::vector<uint8_t> empty;
    write_file("empty.bin", empty);
    const std::vector<uint8_t> joined = testutil::concat({lead, big, range, empty, small, lead});
    write_file("joined.bin", joined);

    const std::string expectedReport =
        write_cwe_through_files("expected.cwe", "joined.bin");
    const std::string expectedMd5 = md5_string("joined.bin");

    char md5[MD5_STR_LEN + 1];
    std::memset(md5, 'Z', sizeof md5);
    uint64_t fromRange = 0;
    const std::string report = capture([&] {
        CweOutput c;
        cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
        cwe_output_add_bytes(&c, lead.data(), lead.size());
        cwe_output_add_file(&c, "big.bin");
        fromRange = cwe_output_add_file(&c, "small.bin", 100, 1000);
        cwe_output_add_file(&c, "empty.bin");
        cwe_output_add_file(&c, "small.bin");
        cwe_output_add_bytes(&c, lead.data(), lead.size());
        cwe_output_end_data(&c, md5);
        cwe_output_finish(&c, header(), "SPKG");
    });
    EXPECT_EQ(fromRange, 1000u);
    EXPECT_EQ(read_file("out.cwe"), read_file("expected.cwe"));
    EXPECT_EQ(report, expectedReport);
    EXPECT_EQ(std::string(md5), expectedMd5);
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
}

// An output that is not finished is never put in place: a piece that
// cannot be read, or a range that lies past the end the file had when it was
// opened (it is not the file whose headers were read), ends the run with the
// file operations' line and status 1, with the digest threads stopped and
// the temporary removed; the old output stays.
TEST(CweOutput, APieceThatCannotBeReadEndsTheRunWithNoOutput)
{
    struct Case {
        const char* what;
        const char* file;
        uint64_t offset;
        uint64_t length;
        const char* line;
    };
    const Case cases[] = {
        {"missing", "missing.bin", 0, FILEOPS_TO_END,
         "Cannot read 'missing.bin': No such file or directory\n"},
        {"range past the end", "small.bin", 4000, 1001,
         "Cannot read 'small.bin': it changed while it was read\n"},
        {"start past the end", "small.bin", 5001, FILEOPS_TO_END,
         "Cannot read 'small.bin': it changed while it was read\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScratchDir dir;
        write_file("big.bin", pattern(9u << 20, 5));
        write_file("small.bin", pattern(5000, 3));
        write_file("out.cwe", "old output");
        const std::string out = output_of_exit(
            [&] {
                CweOutput c;
                cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
                cwe_output_add_file(&c, "big.bin");
                cwe_output_add_file(&c, "small.bin", 4000, 1000);
                cwe_output_add_file(&c, k.file, k.offset, k.length);
            },
            1);
        EXPECT_TRUE(ends_with(out, k.line)) << out;
        EXPECT_EQ(read_file("out.cwe"), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'o', 'u', 't',
                                                              'p', 'u', 't'}));
        EXPECT_TRUE(testutil::leftover_temporaries().empty());
    }
}

// The inner header of `type` over the image `data`.
CweHeader inner_header(const char* type)
{
    CweHeader h;
    h.type = type;
    h.product = "9X40";
    h.version = "IN 1";
    return h;
}

// Inner CWEs whose headers are made after their images are copied, over the
// images as written, and put into rooms left before them (filled out of
// order, with a finished image between them): the output, the headers, the
// report and the MD5 are those of the inner CWEs made from files first
// (header over the image, the two joined) and the outer CWE written over
// their join. A room holds back the MD5 until it is filled; the CRC of the
// data joins the rooms' CRCs between those of the images.
TEST(CweOutput, InnerHeadersMadeAfterTheirImagesGiveTheCweOfTheImagesJoined)
{
    ScratchDir dir;
    // The first image spans several pieces of the copy.
    const std::vector<uint8_t> a = pattern((9u << 20) + 5, 7);
    const std::vector<uint8_t> f = pattern(3000, 5);
    const std::vector<uint8_t> b = pattern(5000, 3);
    const std::vector<uint8_t> e;
    write_file("a.img", a);
    write_file("f.cwe", f);
    write_file("b.img", b);
    write_file("e.img", e);

    const std::string expectedReport = capture([] {
        for (const char* img : {"a", "b", "e"}) {
            const std::string data = std::string(img) + ".img";
            const testutil::ToolRun r = testutil::run_tool(
                main_hdr, {"hdr", data, "-OH", gptmpmbn_hdr, "-IT", img[0] == 'a' ? "DSP1" : "DSP3",
                           "-PT", "9X40", "-V", "IN 1", "-B", "00000001"});
            EXPECT_EQ(r.status, 0) << r.out;
            printf("%s", r.out.c_str());
            // Out of the way of the headers that the output gets.
            std::rename(testutil::fixed_file(gptmpmbn_hdr).c_str(),
                        (std::string(img) + ".old.hdr").c_str());
        }
    });
    const std::vector<uint8_t> joined =
        testutil::concat({read_file("a.old.hdr"), a, f, read_file("b.old.hdr"), b,
                          read_file("e.old.hdr"), e});
    write_file("joined.bin", joined);
    const std::string outerReport =
        write_cwe_through_files("expected.cwe", "joined.bin");
    const std::string expectedMd5 = md5_string("joined.bin");

    char md5[MD5_STR_LEN + 1];
    std::memset(md5, 'Z', sizeof md5);
    std::vector<HdrPayload> payloads;
    std::vector<std::vector<uint8_t>> headers;
    const std::string report = capture([&] {
        CweOutput c;
        cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
        std::vector<size_t> rooms;
        for (const char* img : {"a", "b", "e"}) {
            const std::string data = std::string(img) + ".img";
            rooms.push_back(cwe_output_add_room(&c));
            cwe_output_add_file(&c, data.c_str());
            payloads.push_back(cwe_output_payload_after(&c, rooms.back()));
            headers.emplace_back(400);
            create_cwe_header(data.c_str(), inner_header(img[0] == 'a' ? "DSP1" : "DSP3"),
                              payloads.back(), headers.back().data(), img);
            if (img[0] == 'a')
                cwe_output_add_file(&c, "f.cwe");
        }
        cwe_output_fill_room(&c, rooms[2], headers[2].data());
        cwe_output_fill_room(&c, rooms[0], headers[0].data());
        cwe_output_fill_room(&c, rooms[1], headers[1].data());
        cwe_output_end_data(&c, md5);
        cwe_output_finish(&c, header(), "SPKG");
    });
    ASSERT_EQ(payloads.size(), 3u);
    const std::vector<uint8_t>* images[] = {&a, &b, &e};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(payloads[i].size, images[i]->size()) << i;
        EXPECT_EQ(payloads[i].crc, testutil::register_crc(*images[i])) << i;
    }
    EXPECT_EQ(read_file("out.cwe"), read_file("expected.cwe"));
    EXPECT_EQ(report, expectedReport + outerReport);
    EXPECT_EQ(std::string(md5), expectedMd5);
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
}

// A header that cannot be made ends the run as a failing header generator
// does, and leaves
// nothing: no output, no temporary, no data under the intermediate's name.
TEST(CweOutput, AHeaderThatCannotBeMadeLeavesNothing)
{
    ScratchDir dir;
    write_file("data.bin", pattern(3000, 11));
    const std::vector<uint8_t> old = pattern(700, 5);
    write_file("out.cwe", old);
    const std::string out = output_of_exit(
        [] {
            CweOutput c;
            cwe_output_begin(&c, "out.cwe", gptmpmbn_data, false);
            cwe_output_add_file(&c, "data.bin");
            CweHeader h = header();
            h.product = "TOOLONG";
            cwe_output_finish(&c, h, "MODM");
        },
        1);
    EXPECT_TRUE(ends_with(out, "Unable to create header for 'MODM'\n")) << out;
    EXPECT_EQ(read_file("out.cwe"), old);
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
    EXPECT_FALSE(file_exists(testutil::fixed_file(gptmpmbn_data)));
}

// An output whose directory cannot take it ends the run at its beginning,
// naming it: nothing is created.
TEST(CweOutput, AnOutputThatCannotBeBegunEndsTheRun)
{
    ScratchDir dir;
    const std::string out = output_of_exit(
        [] {
            CweOutput c;
            cwe_output_begin(&c, "nodir/out.cwe", gptmpmbn, true);
        },
        1);
    EXPECT_EQ(out, "Cannot write 'nodir/out.cwe': No such file or directory\n");
    EXPECT_FALSE(file_exists("nodir"));
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
}

// Data never appended is data whose file was never written: its digest and
// the header generator report it missing, by the name it stands for, and
// the run ends with status 1, the old output untouched. A file of no bytes
// is data: its digest is taken and the header made.
TEST(CweOutput, AnOutputWithoutDataIsReportedAsMissingData)
{
    ScratchDir dir;
    const std::vector<uint8_t> old = pattern(700, 5);
    write_file("out.cwe", old);
    const std::string out = output_of_exit(
        [] {
            CweOutput c;
            cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
            char md5[MD5_STR_LEN + 1] = {0};
            cwe_output_end_data(&c, md5);
            printf("[%s]\n", md5);
            cwe_output_finish(&c, header(), "FOTO");
        },
        1);
    EXPECT_EQ(out, "/tmp/temp.mbn doesn't exist. Please check.\n"
                   "[]\n"
                   "\nERROR: Application file /tmp/temp.mbn does not exist\n"
                   "Unable to create header for 'FOTO'\n");
    EXPECT_EQ(read_file("out.cwe"), old);
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
    EXPECT_FALSE(file_exists(testutil::fixed_file(gptmpmbn)));

    write_file("empty.bin", std::vector<uint8_t>());
    CweOutput c;
    cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
    cwe_output_add_file(&c, "empty.bin");
    char md5[MD5_STR_LEN + 1] = {0};
    EXPECT_EQ(capture([&] { cwe_output_end_data(&c, md5); }), "");
    EXPECT_EQ(std::string(md5), "d41d8cd98f00b204");
    capture([&] { cwe_output_finish(&c, header(), "FOTO"); });
    EXPECT_EQ(read_file("out.cwe").size(), 400u);
}

// A run that goes on to its end without its output leaves the data appended
// so far under the name it stands for, and no temporary; without data, no
// file. The old output stays.
TEST(CweOutput, AbandonedWithItsDataLeavesTheDataUnderItsName)
{
    ScratchDir dir;
    const std::vector<uint8_t> a = pattern(5000, 3);
    write_file("a.bin", a);
    const std::vector<uint8_t> old = pattern(700, 5);
    write_file("out.cwe", old);
    {
        CweOutput c;
        cwe_output_begin(&c, "out.cwe", gptmpmbn, true);
        cwe_output_abandon_leaving_data(&c);
    }
    EXPECT_FALSE(file_exists(testutil::fixed_file(gptmpmbn)));
    {
        CweOutput c;
        cwe_output_begin(&c, "out.cwe", gptmpmbn, false);
        cwe_output_add_file(&c, "a.bin", 100, 1000);
        cwe_output_add_file(&c, "a.bin");
        cwe_output_abandon_leaving_data(&c);
    }
    const std::vector<uint8_t> joined =
        testutil::concat({std::vector<uint8_t>(a.begin() + 100, a.begin() + 1100), a});
    EXPECT_EQ(read_file(testutil::fixed_file(gptmpmbn)), joined);
    EXPECT_EQ(read_file("out.cwe"), old);
    EXPECT_TRUE(testutil::leftover_temporaries().empty());
}

// The MD5 asked for or given up after the output was begun, before its
// data: the digest follows the last word.
TEST(CweOutput, TheMd5CanBeDecidedBeforeTheData)
{
    ScratchDir dir;
    const std::vector<uint8_t> a = pattern(300000, 9);
    write_file("a.bin", a);
    const std::string expected = md5_string("a.bin");
    for (const bool atBegin : {false, true}) {
        SCOPED_TRACE(atBegin);
        CweOutput c;
        cwe_output_begin(&c, "out.cwe", gptmpmbn, atBegin);
        cwe_output_want_md5(&c, !atBegin);
        cwe_output_add_file(&c, "a.bin");
        char md5[MD5_STR_LEN + 1] = {0};
        cwe_output_end_data(&c, md5);
        EXPECT_EQ(std::string(md5), atBegin ? std::string() : expected);
        cwe_output_abandon(&c);
    }
}

}  // namespace
