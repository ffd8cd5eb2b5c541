// The -P report: the header table of CWE files, nested or not, and its
// behaviour on damaged and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <tuple>

#include "e2e/e2e_support.h"

using testutil::concat;
using testutil::HeaderSpec;
using testutil::make_header;
using testutil::make_image;
using testutil::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

const char kTitle[] = " Type\t Size(Exclude Header)\t Product\t Compress\t Version\n";

// One line of the table: a '*' for the package and component types.
std::string row(char mark, const char* type, int size, const char* product, unsigned zip,
                const char* version)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%c%-8s%-24d%-16s%-16x%-10s\n", mark, type, size, product, zip,
             version);
    return buf;
}

Bytes payload(size_t n, uint8_t fill = 0xA5)
{
    return Bytes(n, fill);
}

HeaderSpec hdr(const char* type, const char* version = "", const char* product = "9X40")
{
    HeaderSpec h;
    h.type = type;
    h.version = version;
    h.product = product;
    return h;
}

}  // namespace

TEST(ParseReport, SingleImageLineIsExact)
{
    ScratchDir dir;
    testutil::write_file("boot.cwe", make_image(hdr("BOOT", "V1"), payload(10)));
    const auto r = pemtar({"-P", "boot.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kTitle) +
                         "*BOOT    10                      9X40            0               V1        \n");
}

TEST(ParseReport, NestedPackageListsContainersBeforeTheirImages)
{
    ScratchDir dir;
    HeaderSpec zipped = hdr("DSP2", "D2");
    zipped.miscopts = 1;
    const Bytes modem_payload =
        concat({make_image(hdr("DSP1", "D1"), payload(5)), make_image(zipped, payload(7))});
    const Bytes modem = make_image(hdr("MODM", "M"), modem_payload);
    const Bytes boot = make_image(hdr("BOOT", "B"), make_image(hdr("SBL1", "S"), payload(3)));
    const Bytes foto = make_image(hdr("FOTO", "F"), make_image(hdr("BOOT"), payload(2)));
    const Bytes taop =
        make_image(hdr("TAOP", "T"), concat({make_image(hdr("TZON", "Z"), payload(4)),
                                              make_image(hdr("QRPM", "Q"), payload(1))}));
    const Bytes body = concat({modem, boot, foto, taop});
    testutil::write_file("pkg.spk", make_image(hdr("SPKG", "PKG", "K604"), body));

    const auto r = pemtar({"-P", "pkg.spk"});
    EXPECT_EQ(r.status, 0);
    const std::string expected =
        std::string(kTitle) + row('*', "SPKG", static_cast<int>(body.size()), "K604", 0, "PKG") +
        row('*', "MODM", static_cast<int>(modem_payload.size()), "9X40", 0, "M") +
        row(' ', "DSP1", 5, "9X40", 0, "D1") + row(' ', "DSP2", 7, "9X40", 1, "D2") +
        row('*', "BOOT", 403, "9X40", 0, "B") + row(' ', "SBL1", 3, "9X40", 0, "S") +
        // A FOTO package is passed over, not entered.
        row('*', "FOTO", 402, "9X40", 0, "F") +
        // A TAOP container is entered.
        row('*', "TAOP", 805, "9X40", 0, "T") + row(' ', "TZON", 4, "9X40", 0, "Z") +
        row(' ', "QRPM", 1, "9X40", 0, "Q");
    EXPECT_EQ(r.out, expected);
}

TEST(ParseReport, UncountedApplicationHeaderAndUnknownType)
{
    ScratchDir dir;
    // An APPL header without signature 1 is neither printed nor counted, but
    // the images inside it are visited.
    HeaderSpec unsigned_appl = hdr("APPL", "A");
    unsigned_appl.signature = 0;
    testutil::write_file("appl.cwe",
                         make_image(unsigned_appl, make_image(hdr("SYST", "S"), payload(6))));
    auto r = pemtar({"-P", "appl.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kTitle) + row(' ', "SYST", 6, "9X40", 0, "S"));

    // A type that is not in the table ends the report after the lines before it.
    testutil::write_file("odd.cwe", concat({make_image(hdr("QPAR", "P"), payload(2)),
                                            make_image(hdr("WXYZ"), payload(2)),
                                            make_image(hdr("QPAR", "P2"), payload(2))}));
    r = pemtar({"-P", "odd.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, std::string(kTitle) + row(' ', "QPAR", 2, "9X40", 0, "P"));
}

TEST(ParseReport, StopsAtTheTwentyFifthHeader)
{
    ScratchDir dir;
    Bytes file;
    for (int i = 0; i < 30; i++)
        file = concat({file, make_image(hdr("DSP1", std::to_string(i).c_str()), payload(1))});
    testutil::write_file("many.cwe", file);
    const auto r = pemtar({"-P", "many.cwe"});
    EXPECT_EQ(r.status, 234);
    std::string expected = kTitle;
    for (int i = 0; i < 24; i++)
        expected += row(' ', "DSP1", 1, "9X40", 0, std::to_string(i).c_str());
    EXPECT_EQ(r.out, expected);
}

TEST(ParseReport, LongVersionAndHugeSize)
{
    ScratchDir dir;
    const std::string v84(84, 'V');
    HeaderSpec h = hdr("FILE", v84.c_str());
    h.imagesize = 0x80000010u;  // printed as a signed int
    testutil::write_file("f.cwe", make_header(h));
    const auto r = pemtar({"-P", "f.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kTitle) + row('*', "FILE", -2147483632, "9X40", 0, v84.c_str()));
}

TEST(ParseReport, MissingTruncatedAndEmptyFiles)
{
    ScratchDir dir;
    auto r = pemtar({"-P", "missing.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "file missing.cwe does not exist\n");

    testutil::write_file("empty.cwe", Bytes{});
    r = pemtar({"-P", "empty.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, kTitle);

    // A payload shorter than its declared size: the walk ends quietly.
    Bytes cut = make_image(hdr("DSP3", "X"), payload(100));
    cut.resize(450);
    testutil::write_file("cut.cwe", cut);
    r = pemtar({"-P", "cut.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kTitle) + row(' ', "DSP3", 100, "9X40", 0, "X"));
}

// Files that are not CWE files, or lie about their sizes: the report must
// end, without a crash or a read out of bounds (the sanitizer build runs
// this too).
TEST(ParseReport, HostileFilesNeverCrashOrHang)
{
    ScratchDir dir;
    std::mt19937 rng(1234);
    Bytes random_bytes(64 * 1024);
    for (auto& b : random_bytes)
        b = static_cast<uint8_t>(rng());

    HeaderSpec huge = hdr("DSP1");
    huge.imagesize = 0xFFFFFFFFu;
    HeaderSpec past_end = hdr("QRPM");
    past_end.imagesize = 1000000;
    HeaderSpec huge_container = hdr("MODM");
    huge_container.imagesize = 0xFFFFFFFFu;

    // Files without a header, or with one of no known type, fall short of
    // the report (status 234).
    const std::vector<std::tuple<std::string, Bytes, int>> files = {
        {"random.bin", random_bytes, 234},
        {"short.bin", Bytes(399, 0x42), 234},
        {"huge.cwe", concat({make_header(huge), make_header(hdr("BOOT"))}), 0},
        {"pastend.cwe", concat({make_header(past_end), payload(10)}), 0},
        {"bigcontainer.cwe", concat({make_header(huge_container), make_header(huge)}), 0},
        {"partial.cwe", concat({make_image(hdr("QPAR"), payload(4)), Bytes(200, 0)}), 0},
        {"zeros.bin", Bytes(4000, 0), 234},
        {"ones.bin", Bytes(4000, 0xFF), 234},
    };
    for (const auto& [name, bytes, status] : files) {
        SCOPED_TRACE(name);
        testutil::write_file(name, bytes);
        const auto r = pemtar({"-P", name});
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out.rfind(kTitle, 0), 0u);
        EXPECT_EQ(r.err, "");
    }

    ASSERT_EQ(mkdir("adir", 0755), 0);
    const auto d = pemtar({"-P", "adir"});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "Cannot read 'adir': not a regular file\n");
}
