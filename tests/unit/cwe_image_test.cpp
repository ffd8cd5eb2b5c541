// The CWE header decoder, the image-type table and the byte-order and cursor
// routines.
#include "cwe/cwe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::HeaderSpec;
using testutil::make_header;
using testutil::put_be32;

uint32_t word(const char* code)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// A header with every field distinct, so that a field read from the wrong
// place shows.
std::vector<uint8_t> full_header(const std::string& type, uint32_t revision_word, uint32_t signature)
{
    HeaderSpec s;
    s.type = type;
    s.product = "K604";
    s.imagesize = 0x01020304;
    s.imagecrc = 0xA1B2C3D4;
    s.version = "ABC12_XY34 2020/01/02";
    s.compat = 0x00000007;
    s.miscopts = 0x03;
    s.signature = signature;
    std::vector<uint8_t> h = make_header(s);
    for (size_t i = 0; i < CWE_PSB_SIZE; i++)
        h[i] = static_cast<uint8_t>(i * 7 + 1);
    put_be32(h, CWE_OFF_HDRCRC, 0xCAFEF00D);
    put_be32(h, CWE_OFF_HDRREV, revision_word);
    std::memcpy(&h[CWE_OFF_RELDATE], "12/31/20", 8);
    h[381] = 0x11;
    h[382] = 0x22;
    h[383] = 0x33;
    const uint8_t addr[12] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0, 0xD0};
    std::memcpy(&h[CWE_OFF_STOREADDR], addr, sizeof addr);
    return h;
}

struct RevisionCase {
    uint32_t revision_word;
    uint8_t miscopts;  // decoded option byte (0x03 on disk)
    bool little_endian_addresses;
};

TEST(HeaderLoad, RevisionDecidesOptionByteAndAddressOrder)
{
    const RevisionCase cases[] = {
        {0, 0, false},
        {1, 0, false},
        {2, 0, true},
        {3, 0x03, true},
        {4, 0x03, true},
        {255, 0x03, true},
        // Only the byte at offset 263 counts.
        {0x00000103, 0x03, true},
        {0xFFFFFF01, 0, false},
        {0x03000000, 0, false},
        {0x00000302, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "revision word 0x" << std::hex << c.revision_word);
        const std::vector<uint8_t> raw = full_header("BOOT", c.revision_word, 1);
        bcImageHeader hdr;
        std::memset(&hdr, 0xAB, sizeof hdr);
        ASSERT_EQ(bccwe_header_load(raw.data(), &hdr), 1);

        EXPECT_EQ(hdr.miscopts, c.miscopts);
        if (c.little_endian_addresses) {
            EXPECT_EQ(hdr.storeaddr, 0x04030201u);
            EXPECT_EQ(hdr.progreloc, 0x40302010u);
            EXPECT_EQ(hdr.entrypoint, 0xD0C0B0A0u);
        } else {
            EXPECT_EQ(hdr.storeaddr, 0x01020304u);
            EXPECT_EQ(hdr.progreloc, 0x10203040u);
            EXPECT_EQ(hdr.entrypoint, 0xA0B0C0D0u);
        }
        // The rest does not depend on the revision.
        EXPECT_EQ(std::memcmp(hdr.psb, raw.data(), CWE_PSB_SIZE), 0);
        EXPECT_EQ(hdr.hdrcrc, 0xCAFEF00Du);
        EXPECT_EQ(hdr.crcindicator, 0xFFFFFFFFu);
        EXPECT_EQ(hdr.imagetype, word("BOOT"));
        EXPECT_EQ(hdr.producttype, word("K604"));
        EXPECT_EQ(hdr.imagesize, 0x01020304u);
        EXPECT_EQ(hdr.imagecrc, 0xA1B2C3D4u);
        EXPECT_EQ(std::memcmp(hdr.version, &raw[CWE_OFF_VERSION], CWE_VERSION_SIZE), 0);
        EXPECT_EQ(std::memcmp(hdr.reldate, "12/31/20", 8), 0);
        EXPECT_EQ(hdr.compat, 7u);
        EXPECT_EQ(hdr.signature, 1u);
        // The revision and the reserved bytes are left as they were.
        EXPECT_EQ(hdr.hdrrev, 0xABABABABu);
        EXPECT_EQ(hdr.reserved[0], 0xAB);
        EXPECT_EQ(hdr.reserved[1], 0xAB);
        EXPECT_EQ(hdr.reserved[2], 0xAB);
    }
}

struct SignatureCase {
    const char* type;
    uint32_t signature;
    int result;
};

TEST(HeaderLoad, ApplicationImageMustCarrySignatureOne)
{
    const SignatureCase cases[] = {
        {"APPL", 1, 1},
        {"APPL", 0, 0},
        {"APPL", 2, 0},
        {"APPL", 0x01000000, 0},
        {"BOOT", 0, 1},
        {"MODM", 0xFFFFFFFF, 1},
        {"appl", 0, 1},  // lower case is no type, so not an application image
        {"ZZZZ", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " signature " << c.signature);
        const std::vector<uint8_t> raw = full_header(c.type, 3, c.signature);
        bcImageHeader hdr;
        std::memset(&hdr, 0, sizeof hdr);
        EXPECT_EQ(bccwe_header_load(raw.data(), &hdr), c.result);
        // Every field is decoded whatever the result.
        EXPECT_EQ(hdr.imagetype, word(c.type));
        EXPECT_EQ(hdr.signature, c.signature);
        EXPECT_EQ(hdr.producttype, word("K604"));
        EXPECT_EQ(hdr.imagesize, 0x01020304u);
        EXPECT_EQ(hdr.hdrcrc, 0xCAFEF00Du);
        EXPECT_EQ(hdr.miscopts, 0x03);
        EXPECT_EQ(hdr.storeaddr, 0x04030201u);
        EXPECT_EQ(hdr.entrypoint, 0xD0C0B0A0u);
        EXPECT_EQ(std::memcmp(hdr.reldate, "12/31/20", 8), 0);
    }
}

TEST(HeaderLoad, UnknownTypeDecodesAndValidateRejectsIt)
{
    const std::vector<uint8_t> raw = full_header("ZZZZ", 3, 1);
    bcImageHeader hdr;
    EXPECT_EQ(bccwe_header_load(raw.data(), &hdr), 1);
    EXPECT_EQ(hdr.imagetype, word("ZZZZ"));
    bcimagetype t = CWE_BOOT;
    EXPECT_EQ(bccwe_image_type_validate(hdr.imagetype, &t), 0);
    EXPECT_EQ(t, CWE_TYPE_NONE);
}

// The 57 codes in table order.
const char* const kCodes[] = {
    "QPAR", "SBL1", "SBL2", "DSP1", "DSP2", "DSP3", "QRPM", "BOOT", "APPL", "OSBL", "AMSS", "APPS",
    "APBL", "NVBF", "NVBO", "NVBU", "EXEC", "SWOC", "FOTO", "FILE", "SPKG", "MODM", "SYST", "USER",
    "HDAT", "NVBC", "SPLA", "NVUP", "UAPP", "TZON", "CUS0", "CUS1", "CUS2", "QSDI", "ARCH", "HASH",
    "KEYS", "META", "CUSG", "DCFG", "QMBA", "ACDB", "XBLC", "TAOP", "AOPM", "HYPM", "UEFI", "MULT",
    "SECE", "DSPP", "DSPT", "CEFS", "APDP", "DBGP", "MULQ", "IPAF", "IKSF",
};

TEST(ImageTypes, TableRowsAndCodeWords)
{
    ASSERT_EQ(sizeof kCodes / sizeof kCodes[0], 57u);
    ASSERT_EQ(CWE_TYPE_COUNT, 57);
    for (uint32_t i = 0; i < 57; i++) {
        SCOPED_TRACE(kCodes[i]);
        EXPECT_STREQ(imagestring[i], kCodes[i]);
        const auto t = static_cast<bcimagetype>(i);
        EXPECT_EQ(bccwe_image_value_get(t), word(kCodes[i]));
        bcimagetype found = CWE_TYPE_NONE;
        EXPECT_EQ(bccwe_image_type_validate(word(kCodes[i]), &found), 1);
        EXPECT_EQ(found, t);
    }
    EXPECT_EQ(CWE_QPAR, 0u);
    EXPECT_EQ(CWE_BOOT, 7u);
    EXPECT_EQ(CWE_TAOP, 43u);
    EXPECT_EQ(CWE_IKSF, 56u);
    EXPECT_EQ(bccwe_image_value_get(CWE_BOOT), 0x424F4F54u);
    EXPECT_EQ(bccwe_image_value_get(CWE_TYPE_NONE), 57u);
}

TEST(ImageTypes, CodesNotInTheTableGiveRow57)
{
    const uint32_t codes[] = {word("boot"), word("Boot"), word("BOOt"), word("ZZZZ"), 57u, 0u,
                              0xFFFFFFFFu, word("TOOB")};
    for (uint32_t code : codes) {
        bcimagetype t = CWE_BOOT;
        EXPECT_EQ(bccwe_image_type_validate(code, &t), 0) << std::hex << code;
        EXPECT_EQ(t, CWE_TYPE_NONE) << std::hex << code;
    }
}

TEST(ByteOrder, StoresAndLoads)
{
    const uint32_t values[] = {0x12345678u, 0u, 0xFFFFFFFFu, 0x80000001u};
    for (uint32_t v : values) {
        uint8_t be[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        uint8_t le[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        writeuint32nbo(v, be + 1);
        writeuint32le(v, le + 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(be[1 + i], static_cast<uint8_t>(v >> (24 - 8 * i)));
            EXPECT_EQ(le[1 + i], static_cast<uint8_t>(v >> (8 * i)));
        }
        EXPECT_EQ(be[0], 0xEE);
        EXPECT_EQ(be[5], 0xEE);
        EXPECT_EQ(le[0], 0xEE);
        EXPECT_EQ(le[5], 0xEE);
        EXPECT_EQ(readuint32nbo(be + 1), v);
    }
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(readuint32nbo(bytes), 0x12345678u);
}

TEST(Cursors, ReadAndAdvance)
{
    const uint8_t bytes[12] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 'A', 'B', 'C', 'D'};
    const uint8_t* cur = bytes;
    EXPECT_EQ(piget32Be(&cur), 0xDEADBEEFu);
    EXPECT_EQ(cur, bytes + 4);
    EXPECT_EQ(piget32Be(&cur), 0x01020304u);
    EXPECT_EQ(cur, bytes + 8);

    uint8_t dst[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    pigetmulti(&cur, dst, 0);
    EXPECT_EQ(cur, bytes + 8);
    EXPECT_EQ(dst[0], 0xEE);
    pigetmulti(&cur, dst, 3);
    EXPECT_EQ(cur, bytes + 11);
    EXPECT_EQ(std::memcmp(dst, "ABC", 3), 0);
    EXPECT_EQ(dst[3], 0xEE);
}

TEST(UnsignedStrncpy, PadsWithNulAndAddsNoneWhenFull)
{
    const struct {
        const char* src;
        unsigned n;
        std::vector<uint8_t> expected;  // the first n + 1 bytes of the destination
    } cases[] = {
        {"BOOT", 4, {'B', 'O', 'O', 'T', 0xEE}},
        {"BOOTX", 4, {'B', 'O', 'O', 'T', 0xEE}},
        {"AB", 4, {'A', 'B', 0, 0, 0xEE}},
        {"", 4, {0, 0, 0, 0, 0xEE}},
        {"AB", 0, {0xEE}},
    };
    for (const auto& c : cases) {
        uint8_t dst[8];
        std::memset(dst, 0xEE, sizeof dst);
        EXPECT_EQ(strncpy(dst, c.src, c.n), dst);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + c.n + 1), c.expected) << c.src << " " << c.n;
    }
}

}  // namespace
