// The CWE compressor tool run with argument vectors: its screens, its
// refusals, the compressed CWE format and round trips through it.
#include "cwe/cwezip.h"

#include "cwe/cwe_image.h"
#include "cwe/file_errors.h"
#include "cwe/input_file.h"
#include "support/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::be32;
using testutil::file_exists;
using testutil::read_file;
using testutil::register_crc;
using testutil::ScratchDir;
using testutil::ToolRun;
using testutil::write_file;
using testutil::zlib_compress;

const std::string kBanner =
    "\nCWE image compression tool, version 1.01\n-------------------------------------";

// Runs main_zip with `words` as its argument vector (word 0 names the tool).
ToolRun run_zip(std::vector<std::string> words)
{
    return testutil::run_tool(main_zip, std::move(words));
}

Bytes zlib_uncompress(const Bytes& stream, size_t expected)
{
    Bytes out(expected + 1);
    uLongf len = out.size();
    EXPECT_EQ(uncompress(out.data(), &len, stream.data(), stream.size()), Z_OK);
    out.resize(len);
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// Text-like payload that compresses well.
Bytes sample_payload(size_t n)
{
    Bytes p(n);
    for (size_t i = 0; i < n; i++)
        p[i] = static_cast<uint8_t>("modem image block "[i % 18] + (i / 4096) % 3);
    return p;
}

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        const uint32_t v = gen();
        b[i] = static_cast<uint8_t>(v);
        b[i + 1] = static_cast<uint8_t>(v >> 8);
        b[i + 2] = static_cast<uint8_t>(v >> 16);
        b[i + 3] = static_cast<uint8_t>(v >> 24);
    }
    return b;
}

// What compression must make of `image` (a header and its payload).
Bytes expected_compressed(const Bytes& image)
{
    Bytes hdr = slice(image, 0, 400);
    const Bytes stream = zlib_compress(slice(image, 400, image.size()));
    hdr[380] |= 1;
    writeuint32nbo(static_cast<uint32_t>(stream.size()), hdr.data() + 276);
    writeuint32nbo(3, hdr.data() + 260);
    return testutil::concat({hdr, stream});
}

std::string compressed_line(uint64_t outsize, uint64_t insize)
{
    char line[96];
    snprintf(line, sizeof line, "Compressed size: %lu (%lu%%)\n", static_cast<unsigned long>(outsize),
             static_cast<unsigned long>(outsize * 100 / insize));
    return line;
}

TEST(CweZip, BannerAndUsageWithoutInput)
{
    ScratchDir dir;
    const ToolRun r = run_zip({"zip"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, kBanner +
                         "\n"
                         "Usage: zip filename <options>\n"
                         "Options:\n"
                         "         -o : Output File Name\n"
                         "         -c : Compress images\n"
                         "         -u : Uncompress a combined image\n"
                         "         -b : Input image is NOT in CWE format\n"
                         "\n");
    EXPECT_FALSE(file_exists("output.bin"));
}

// Argument vectors that cannot be used: -1, the message, no output at all.
TEST(CweZip, RefusedArguments)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
        std::vector<std::string> absent;
    };
    const std::string open_error = "\n**** OUTPUT FILE OPEN ERROR ****";
    const std::vector<Case> cases = {
        {{"zip", "missing.cwe", "-c", "-o", "out.z"}, "\n**** Error opening Image file ****",
         {"out.z", "output.bin"}},
        {{"zip", "missing.cwe"}, "\n**** Error opening Image file ****", {"output.bin"}},
        {{"zip", "in.cwe", "-o", "nodir/out.z"}, open_error, {"output.bin", "nodir"}},
        {{"zip", "in.cwe", "-u", "-o", "nodir/out.z"}, open_error, {"output.bin", "nodir"}},
        // The last output named counts, and it cannot be created.
        {{"zip", "in.cwe", "-o", "first.z", "-o", "nodir/out.z"}, open_error, {"output.bin"}},
        // Opening the input as the output would destroy it before it is read.
        {{"zip", "in.cwe", "-c", "-o", "in.cwe"}, open_error, {"output.bin"}},
        {{"zip", "output.bin"}, open_error, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        ScratchDir dir;
        const Bytes image = testutil::make_image({}, sample_payload(1000));
        write_file("in.cwe", image);
        if (c.words[1] == "output.bin")
            write_file("output.bin", Bytes());
        const ToolRun r = run_zip(c.words);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, kBanner + "\n" + c.message);
        for (const std::string& name : c.absent)
            EXPECT_FALSE(file_exists(name)) << name;
        EXPECT_EQ(read_file("in.cwe"), image);
    }
}

// Which words select which direction and which output file.
TEST(CweZip, OptionWords)
{
    struct Case {
        std::vector<std::string> words;  // after the tool name
        std::string output;
        bool expands;
    };
    const std::vector<Case> cases = {
        {{"plain.cwe", "-c", "-o", "out.z"}, "out.z", false},
        {{"plain.cwe"}, "output.bin", false},
        {{"plain.cwe", "-o"}, "output.bin", false},
        {{"plain.cwe", "-output", "named.z"}, "named.z", false},
        {{"plain.cwe", "-u", "-c", "-o", "out.z"}, "out.z", false},
        {{"plain.cwe", "-", "x", "", "-z", "-Q", "-o", "out.z"}, "out.z", false},
        {{"plain.cwe", "-o", "nodir/x", "-o", "good.z"}, "good.z", false},
        {{"plain.cwe", "-o", "a.z", "-o", "b.z"}, "b.z", false},
        {{"packed.cwe", "-u", "-o", "out.cwe"}, "out.cwe", true},
        {{"packed.cwe", "/u", "-o", "out.cwe"}, "out.cwe", true},
        {{"packed.cwe", "xu"}, "output.bin", true},
        {{"packed.cwe", "-c", "-u", "-o", "out.cwe"}, "out.cwe", true},
    };
    const Bytes plain = testutil::make_image({}, sample_payload(5000));
    const Bytes packed = expected_compressed(plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : c.words[0]);
        ScratchDir dir;
        write_file("plain.cwe", plain);
        write_file("packed.cwe", packed);
        std::vector<std::string> words = {"zip"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const ToolRun r = run_zip(words);
        EXPECT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(file_exists(c.output));
        EXPECT_EQ(read_file(c.output), c.expands ? plain : packed);
        if (c.output != "output.bin") {
            EXPECT_FALSE(file_exists("output.bin"));
        }
    }
}

TEST(CweZip, EmptyPayloadCompressesToEightByteStream)
{
    ScratchDir dir;
    const Bytes empty_stream = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    testutil::HeaderSpec fields;
    fields.revision = 2;
    fields.miscopts = 0x04;
    fields.imagecrc = 0xFFFFFFFFu;
    const Bytes header = testutil::make_header(fields);
    write_file("empty.cwe", header);

    ToolRun r = run_zip({"zip", "empty.cwe", "-c", "-o", "empty.cwe.z"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "\nCompressing empty.cwe...\nCompressed size: 408 (102%)\n\n");
    const Bytes out = read_file("empty.cwe.z");
    ASSERT_EQ(out.size(), 408u);
    EXPECT_EQ(out[380], 0x05);
    EXPECT_EQ(be32(out, 276), 8u);
    EXPECT_EQ(be32(out, 260), 3u);
    EXPECT_EQ(be32(out, 280), 0xFFFFFFFFu);
    EXPECT_EQ(slice(out, 400, 408), empty_stream);

    // Without a header the room for the stream no longer depends on the
    // input's size, so an empty file compresses too.
    write_file("empty.bin", Bytes());
    r = run_zip({"zip", "empty.bin", "-b", "-o", "empty.z"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "\nCompressing empty.bin...\nCompressed size: 8 (0%)\n\n");
    EXPECT_EQ(read_file("empty.z"), empty_stream);
}

TEST(CweZip, RoundTripWithHeader)
{
    ScratchDir dir;
    const Bytes payload = sample_payload(200000);
    testutil::HeaderSpec fields;
    fields.type = "APPL";
    fields.version = "SWI9X40C_01.02.03.04";
    fields.revision = 1;
    fields.miscopts = 0x02;
    fields.imagecrc = register_crc(payload);
    const Bytes image = testutil::make_image(fields, payload);
    write_file("appl.cwe", image);

    ToolRun r = run_zip({"zip", "appl.cwe", "-c", "-o", "appl.cwe.z"});
    EXPECT_EQ(r.status, 0);
    const Bytes packed = read_file("appl.cwe.z");
    ASSERT_GT(packed.size(), 400u);
    EXPECT_EQ(r.out, kBanner + "\nCompressing appl.cwe...\n" +
                         compressed_line(packed.size(), image.size()) + "\n");

    const Bytes stream = slice(packed, 400, packed.size());
    EXPECT_EQ(stream, zlib_compress(payload));
    EXPECT_EQ(zlib_uncompress(stream, payload.size()), payload);
    EXPECT_EQ(be32(packed, 276), stream.size());
    EXPECT_EQ(be32(packed, 280), register_crc(payload));
    EXPECT_EQ(be32(packed, 260), 3u);
    EXPECT_EQ(packed[380], 0x03);
    // Nothing else of the header changes.
    Bytes hdr = slice(packed, 0, 400);
    Bytes orig = slice(image, 0, 400);
    for (size_t off : {260, 276})
        for (size_t i = 0; i < 4; i++)
            hdr[off + i] = orig[off + i] = 0;
    hdr[380] = orig[380] = 0;
    EXPECT_EQ(hdr, orig);

    bcImageHeader decoded;
    ASSERT_EQ(bccwe_header_load(packed.data(), &decoded), 1);
    EXPECT_EQ(decoded.miscopts & CWE_MISC_COMPRESSED, 1);

    r = run_zip({"zip", "appl.cwe.z", "-u", "-o", "appl.out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "\nUncompressing appl.cwe.z...\n\n");
    const Bytes back = read_file("appl.out");
    ASSERT_EQ(back.size(), image.size());
    EXPECT_EQ(slice(back, 400, back.size()), payload);
    EXPECT_EQ(back[380], 0x02);
    EXPECT_EQ(be32(back, 276), payload.size());
    EXPECT_EQ(be32(back, 280), register_crc(payload));
    EXPECT_EQ(be32(back, 260), 3u);
    Bytes expected = image;
    writeuint32nbo(3, expected.data() + 260);
    EXPECT_EQ(back, expected);
}

TEST(CweZip, RoundTripWithoutHeader)
{
    ScratchDir dir;
    const Bytes data = sample_payload(70000);
    write_file("raw.bin", data);

    ToolRun r = run_zip({"zip", "raw.bin", "-b", "-c", "-o", "raw.z"});
    EXPECT_EQ(r.status, 0);
    const Bytes packed = read_file("raw.z");
    EXPECT_EQ(packed, zlib_compress(data));
    EXPECT_EQ(r.out, kBanner + "\nCompressing raw.bin...\n" +
                         compressed_line(packed.size(), data.size()) + "\n");

    r = run_zip({"zip", "raw.z", "-u", "-b", "-o", "raw.out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file("raw.out"), data);
}

TEST(CweZip, CompressedImageCompressesAgain)
{
    ScratchDir dir;
    testutil::HeaderSpec fields;
    fields.miscopts = 0x01;
    const Bytes image = testutil::make_image(fields, sample_payload(3000));
    write_file("twice.cwe", image);
    const ToolRun r = run_zip({"zip", "twice.cwe", "-o", "twice.z"});
    EXPECT_EQ(r.status, 0);
    const Bytes out = read_file("twice.z");
    EXPECT_EQ(out, expected_compressed(image));
    EXPECT_EQ(out[380], 0x01);
}

// Random bytes grow under compression; the output buffer leaves room for that.
TEST(CweZip, IncompressiblePayloadRoundTrips)
{
    ScratchDir dir;
    const Bytes payload = random_bytes(4 << 20, 1234);
    testutil::HeaderSpec fields;
    fields.imagecrc = register_crc(payload);
    const Bytes image = testutil::make_image(fields, payload);
    write_file("rand.cwe", image);
    write_file("rand.bin", payload);

    ToolRun r = run_zip({"zip", "rand.cwe", "-o", "rand.cwe.z"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes packed = read_file("rand.cwe.z");
    EXPECT_GT(packed.size(), image.size());
    EXPECT_EQ(packed, expected_compressed(image));
    EXPECT_EQ(r.out, kBanner + "\nCompressing rand.cwe...\n" +
                         compressed_line(packed.size(), image.size()) + "\n");
    r = run_zip({"zip", "rand.cwe.z", "-u", "-o", "rand.out"});
    ASSERT_EQ(r.status, 0) << r.out;
    Bytes expected = image;
    writeuint32nbo(3, expected.data() + 260);
    EXPECT_EQ(read_file("rand.out"), expected);

    r = run_zip({"zip", "rand.bin", "-b", "-o", "rand.z"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_GT(read_file("rand.z").size(), payload.size());
    r = run_zip({"zip", "rand.z", "-b", "-u", "-o", "rand.bin.out"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file("rand.bin.out"), payload);
}

// Inputs that cannot be compressed or expanded: the tool's message and
// result, and no output file left behind (named or the fallback).
TEST(CweZip, BadInputLeavesNoOutput)
{
    const Bytes header = testutil::make_header({});
    const Bytes good_stream = zlib_compress(sample_payload(50000));
    struct Case {
        std::string name;
        Bytes input;
        std::vector<std::string> words;
        std::string message;
        int status;
    };
    const std::string no_header = "\n**** INVALID FILE - NO HEADER ****\n";
    const std::vector<Case> cases = {
        {"short header, compress", Bytes(399, 0x11), {"-c"}, no_header, -3},
        {"short header, expand", Bytes(399, 0x11), {"-u"}, no_header, -5},
        {"empty file, compress", Bytes(), {}, no_header, -3},
        {"empty file, expand", Bytes(), {"-u"}, no_header, -5},
        {"not zlib", testutil::concat({header, Bytes(100, 0x41)}), {"-u"},
         "file decompression error -3\n", -5},
        {"not zlib, bare", Bytes(100, 0x41), {"-u", "-b"}, "file decompression error -3\n", -5},
        {"cut stream", testutil::concat({header, slice(good_stream, 0, good_stream.size() / 2)}),
         {"-u"}, "file decompression error -3\n", -5},
        {"header only, expand", header, {"-u"}, "file decompression error -3\n", -5},
        {"empty bare, expand", Bytes(), {"-u", "-b"}, "file decompression error -3\n", -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool named : {true, false}) {
            ScratchDir dir;
            write_file("in.img", c.input);
            std::vector<std::string> words = {"zip", "in.img"};
            words.insert(words.end(), c.words.begin(), c.words.end());
            if (named) {
                write_file("out.img", "previous contents");
                words.insert(words.end(), {"-o", "out.img"});
            }
            const ToolRun r = run_zip(words);
            EXPECT_EQ(r.status, c.status);
            const std::string verb = c.status == -3 ? "Compressing" : "Uncompressing";
            EXPECT_EQ(r.out, kBanner + "\n" + verb + " in.img...\n" + c.message);
            EXPECT_FALSE(file_exists("out.img"));
            EXPECT_FALSE(file_exists("output.bin"));
            EXPECT_EQ(read_file("in.img"), c.input);
        }
    }
}

TEST(CweZip, DirectoryAsInput)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir("adir", 0755), 0);
    for (const char* opt : {"-c", "-u"}) {
        SCOPED_TRACE(opt);
        for (const char* header : {"-b", "-x"}) {
            const std::string out = testutil::output_of_exit(
                [&] { testutil::call_tool(main_zip, {"zip", "adir", opt, header, "-o", "out.img"}); }, 1);
            EXPECT_TRUE(testutil::ends_with(out, "Cannot read 'adir': not a regular file\n"))
                << out;
            EXPECT_FALSE(file_exists("out.img"));
        }
    }
}

// Exactly 100,000,000 expanded bytes fit; one more is zlib's buffer error.
TEST(CweZip, ExpansionLimit)
{
    ScratchDir dir;
    auto write_zero_stream = [](const char* path, size_t n) {
        z_stream zs = {};
        ASSERT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
        const Bytes zeros(1 << 20, 0);
        Bytes out(1 << 16);
        std::ofstream f(path, std::ios::binary);
        size_t left = n;
        int flush = Z_NO_FLUSH;
        do {
            const size_t chunk = std::min(left, zeros.size());
            zs.next_in = const_cast<Bytef*>(zeros.data());
            zs.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
                deflate(&zs, flush);
                f.write(reinterpret_cast<const char*>(out.data()),
                        static_cast<std::streamsize>(out.size() - zs.avail_out));
            } while (zs.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&zs);
    };
    write_zero_stream("fits.z", 100000000);
    write_zero_stream("over.z", 100000001);

    ToolRun r = run_zip({"zip", "fits.z", "-u", "-b", "-o", "fits.out"});
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st;
    ASSERT_EQ(stat("fits.out", &st), 0);
    EXPECT_EQ(st.st_size, 100000000);
    std::remove("fits.out");

    r = run_zip({"zip", "over.z", "-u", "-b", "-o", "over.out"});
    EXPECT_EQ(r.status, -5);
    EXPECT_EQ(r.out, kBanner + "\nUncompressing over.z...\nfile decompression error -5\n");
    EXPECT_FALSE(file_exists("over.out"));
}

// A write that fails is reported with the system's reason; the device that
// failed is not removed.
TEST(CweZip, WriteFailureIsReported)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    const Bytes image = testutil::make_image({}, sample_payload(10000));
    write_file("in.cwe", image);
    write_file("in.cwe.z", expected_compressed(image));
    struct Case {
        std::string input;
        std::string opt;
        std::string verb;
        int status;
    };
    for (const Case& c : {Case{"in.cwe", "-c", "Compressing", -3},
                          Case{"in.cwe.z", "-u", "Uncompressing", -5}}) {
        const ToolRun r = run_zip({"zip", c.input, c.opt, "-o", "/dev/full"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, kBanner + "\n" + c.verb + " " + c.input +
                             "...\nCannot write '/dev/full': No space left on device\n");
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define CWEZIP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CWEZIP_SANITIZED 1
#endif
#endif

#ifndef CWEZIP_SANITIZED
// Field of /proc/self/status in KiB, or -1.
long status_kib(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}
#endif

// Compression holds the payload and one worst-case output buffer, nothing more.
TEST(CweZip, CompressionMemoryPeak)
{
#ifdef CWEZIP_SANITIZED
    GTEST_SKIP() << "memory use is not representative under sanitizers";
#else
    ScratchDir dir;
    constexpr size_t kImage = 64u << 20;
    {
        std::ofstream f("big.cwe", std::ios::binary);
        const Bytes header = testutil::make_header({});
        f.write(reinterpret_cast<const char*>(header.data()), 400);
        for (uint32_t i = 0; i < kImage / (1 << 20); i++) {
            const Bytes chunk = random_bytes(1 << 20, i);
            f.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        }
    }
    // Resetting the peak to the present resident size needs clear_refs.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        if (!clear)
            GTEST_SKIP() << "cannot reset the peak resident size";
    }
    const long before = status_kib("VmRSS");
    ASSERT_GT(before, 0);
    const ToolRun r = run_zip({"zip", "big.cwe", "-o", "big.cwe.z"});
    const long peak = status_kib("VmHWM");
    ASSERT_EQ(r.status, 0) << r.out;
    const double grown = static_cast<double>(peak - before) * 1024.0;
    EXPECT_LE(grown, 2.2 * static_cast<double>(kImage)) << "grew by " << grown / (1 << 20) << " MiB";
#endif
}

}  // namespace

// The stream is written block by block; whatever the payload's size against
// the block size, and whatever the output is, the bytes are those of one
// zlib `compress` call over the whole payload.
TEST(CweZip, StreamEqualsOneCompressCallAtEverySize)
{
    ScratchDir dir;
    std::mt19937 rng(99);
    const size_t kBlock = 1 << 20;
    struct Case {
        size_t size;
        bool random;
    };
    const Case cases[] = {
        {1, true},          {kBlock - 1, true}, {kBlock, false},          {kBlock + 1, true},
        {2 * kBlock, true}, {3 * kBlock + 7, false}, {2 * kBlock + 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes payload(c.size);
        for (size_t i = 0; i < payload.size(); i++)
            payload[i] = c.random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 1000);
        const Bytes stream = zlib_compress(payload);

        write_file("raw.bin", payload);
        EXPECT_EQ(run_zip({"zip", "raw.bin", "-b", "-c", "-o", "raw.z"}).status, 0);
        EXPECT_EQ(read_file("raw.z"), stream);

        testutil::HeaderSpec fields;
        fields.type = "DSP1";
        write_file("img.cwe", testutil::make_image(fields, payload));
        EXPECT_EQ(run_zip({"zip", "img.cwe", "-c", "-o", "img.z"}).status, 0);
        const Bytes packed = read_file("img.z");
        ASSERT_GE(packed.size(), 400u);
        EXPECT_EQ(be32(packed, 276), stream.size());
        EXPECT_EQ(packed[380] & 1, 1);
        EXPECT_EQ(slice(packed, 400, packed.size()), stream);
    }
}

// ---- The typed entry and the streamed compression ----

// A record run through zip_run does what its command line does through
// main_zip: every output named is created in turn and the last one written.
TEST(ZipRequest, RecordRunsAsItsCommandLine)
{
    ScratchDir dir;
    testutil::HeaderSpec fields;
    fields.type = "DSP1";
    const Bytes image = testutil::make_image(fields, sample_payload(5000));
    write_file("img.cwe", image);
    const ToolRun words = run_zip({"zip", "img.cwe", "-c", "-o", "first.z", "-o", "words.z"});
    ASSERT_EQ(words.status, 0);
    std::remove("first.z");

    ZipRequest r;
    r.input = "img.cwe";
    r.outputs = {"first.z", "record.z"};
    int status = 0;
    const std::string out = testutil::capture([&] { status = zip_run(r); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, words.out);
    EXPECT_TRUE(file_exists("first.z"));
    EXPECT_TRUE(read_file("first.z").empty());
    EXPECT_EQ(read_file("record.z"), read_file("words.z"));
    EXPECT_EQ(read_file("record.z"), expected_compressed(image));
}

// The streamed compression gives the bytes of "-c" over a file of the same
// bytes, whether the source is a whole file or a range of one behind other
// bytes, with a header or bare, and the CRC of the bytes it compressed.
TEST(ZipStream, GivesTheBytesOfTheToolOverTheSameSource)
{
    ScratchDir dir;
    testutil::HeaderSpec fields;
    fields.type = "DSP1";
    const Bytes payload = random_bytes((2u << 20) + 13, 7);
    const Bytes image = testutil::make_image(fields, payload);
    struct Case {
        const char* name;
        size_t before;  // bytes of the file in front of the image
        bool header;
    };
    const Case cases[] = {
        {"a whole file", 0, true},
        {"a range behind other bytes", 123, true},
        {"a bare range", 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("img.cwe", testutil::concat({random_bytes(c.before, 3), image}));
        InputFile in = input_open("img.cwe");
        ZipSource src;
        src.file = &in;
        src.offset = c.before;
        src.length = image.size();
        Bytes stream;
        ZipStreamed z;
        int rc = 0;
        EXPECT_EQ(testutil::capture([&] {
                      rc = zip_compress_stream(
                          src, c.header,
                          [&](const uint8_t* p, size_t n) {
                              stream.insert(stream.end(), p, p + n);
                              return true;
                          },
                          &z);
                  }),
                  "");
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(z.readErr, 0);
        EXPECT_EQ(z.inputSize, image.size());
        EXPECT_EQ(z.streamSize, stream.size());
        if (c.header) {
            const Bytes whole = testutil::concat({Bytes(z.header, z.header + 400), stream});
            EXPECT_EQ(whole, expected_compressed(image));
            EXPECT_EQ(z.outputSize, whole.size());
            EXPECT_EQ(z.payloadCrc, register_crc(payload));
        } else {
            EXPECT_EQ(stream, zlib_compress(image));
            EXPECT_EQ(z.outputSize, stream.size());
            EXPECT_EQ(z.payloadCrc, register_crc(image));
        }
    }
}

// A source shorter than a header fails as the tool fails on such a file; a
// file cut short after it was opened is not read past its end and is told
// to the caller, without a message of the tool's.
TEST(ZipStream, ShortSourcesFail)
{
    ScratchDir dir;
    // Streams the whole of `in` into nowhere; what it prints.
    const auto compress = [](const InputFile& in, bool header, ZipStreamed* z, int* rc) {
        ZipSource src;
        src.file = &in;
        src.length = in.size;
        return testutil::capture([&] {
            *rc = zip_compress_stream(src, header, [](const uint8_t*, size_t) { return true; }, z);
        });
    };
    write_file("short.cwe", Bytes(399, 1));
    {
        const InputFile in = input_open("short.cwe");
        ZipStreamed z;
        int rc = 0;
        EXPECT_EQ(compress(in, true, &z, &rc), "\n**** INVALID FILE - NO HEADER ****\n");
        EXPECT_EQ(rc, -3);
    }
    write_file("shrinks.bin", sample_payload(100000));
    const InputFile in = input_open("shrinks.bin");
    ASSERT_EQ(truncate("shrinks.bin", 60000), 0);
    ZipStreamed z;
    int rc = 0;
    EXPECT_EQ(compress(in, false, &z, &rc), "");
    EXPECT_EQ(rc, -3);
    EXPECT_EQ(z.readErr, FILEOPS_CHANGED);
}

// The lines of a streamed compression are those the tool prints for the
// file it stands for.
TEST(ZipStream, PrintsTheToolsLines)
{
    ScratchDir dir;
    testutil::HeaderSpec fields;
    const Bytes image = testutil::make_image(fields, sample_payload(30000));
    write_file("lines.cwe", image);
    const ToolRun tool = run_zip({"zip", "lines.cwe", "-c", "-o", "out.z"});
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(testutil::capture([&] {
                  zip_print_start("lines.cwe");
                  zip_print_done(read_file("out.z").size(), image.size());
              }),
              tool.out);
}

// An input that changes while the tool compresses it ends the run with the
// line of a changed input. The output is a FIFO whose reader changes the
// input as soon as the first compressed bytes reach it, before it reads any
// more: the tool cannot write the stream of the input's first block (about
// 1 MiB of random bytes, far more than a pipe holds) and so cannot read the
// next block until the change is made.
TEST(CweZip, InputThatChangesWhileItIsCompressed)
{
    for (const char* change : {"grows", "shrinks"}) {
        SCOPED_TRACE(change);
        ScratchDir dir;
        const Bytes data = random_bytes(4 << 20, 11);
        write_file("in.bin", data);
        ASSERT_EQ(mkfifo("out.fifo", 0600), 0);
        uint64_t drained = 0;
        std::thread reader([&] {
            // Meets the tool's open of its output.
            const int fd = open("out.fifo", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            std::vector<char> buf(1 << 16);
            ssize_t n = read(fd, buf.data(), buf.size());
            if (std::string(change) == "grows") {
                const int in = open("in.bin", O_WRONLY | O_APPEND | O_CLOEXEC);
                EXPECT_EQ(write(in, buf.data(), buf.size()), static_cast<ssize_t>(buf.size()));
                close(in);
            } else {
                EXPECT_EQ(truncate("in.bin", 2 << 20), 0);
            }
            while (n > 0) {
                drained += static_cast<uint64_t>(n);
                n = read(fd, buf.data(), buf.size());
            }
            close(fd);
        });
        const ToolRun r = run_zip({"zip", "in.bin", "-b", "-c", "-o", "out.fifo"});
        // Should the tool not have opened its output, the reader still waits
        // in its open: a writer of our own lets it go.
        const int writer = open("out.fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        reader.join();
        EXPECT_EQ(r.status, -3);
        EXPECT_EQ(r.out, kBanner +
                             "\nCompressing in.bin...\n"
                             "Cannot read 'in.bin': it changed while it was read\n");
        EXPECT_GT(drained, 0u);
        struct stat st;
        ASSERT_EQ(lstat("out.fifo", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}
