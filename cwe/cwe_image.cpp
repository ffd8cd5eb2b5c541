// CWE header codec: the image-type table, the decoder and the byte-order and
// cursor routines.
#include "cwe/cwe_image.h"

#include <algorithm>
#include <array>
#include <cstring>

constexpr char imagestring[CWE_TYPE_COUNT][5] = {
    "QPAR", "SBL1", "SBL2", "DSP1", "DSP2", "DSP3", "QRPM", "BOOT", "APPL", "OSBL",
    "AMSS", "APPS", "APBL", "NVBF", "NVBO", "NVBU", "EXEC", "SWOC", "FOTO", "FILE",
    "SPKG", "MODM", "SYST", "USER", "HDAT", "NVBC", "SPLA", "NVUP", "UAPP", "TZON",
    "CUS0", "CUS1", "CUS2", "QSDI", "ARCH", "HASH", "KEYS", "META", "CUSG", "DCFG",
    "QMBA", "ACDB", "XBLC", "TAOP", "AOPM", "HYPM", "UEFI", "MULT", "SECE", "DSPP",
    "DSPT", "CEFS", "APDP", "DBGP", "MULQ", "IPAF", "IKSF",
};

uint32_t bccwe_image_value_get(bcimagetype t)
{
    if (t >= CWE_TYPE_COUNT)
        return CWE_TYPE_NONE;
    return readuint32nbo(reinterpret_cast<const uint8_t*>(imagestring[t]));
}

namespace {

// The codes of the table in ascending order, each with its index (the first
// one where a code stood twice), made when the program is compiled.
struct CodeIndex {
    uint32_t code;
    uint8_t index;
};

constexpr std::array<CodeIndex, CWE_TYPE_COUNT> sorted_codes()
{
    std::array<CodeIndex, CWE_TYPE_COUNT> table{};
    for (size_t i = 0; i < CWE_TYPE_COUNT; i++) {
        const auto byte = [&](size_t k) {
            return static_cast<uint32_t>(static_cast<uint8_t>(imagestring[i][k]));
        };
        const CodeIndex entry{byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3),
                              static_cast<uint8_t>(i)};
        // Insertion keeps equal codes in table order.
        size_t j = i;
        for (; j > 0 && table[j - 1].code > entry.code; j--)
            table[j] = table[j - 1];
        table[j] = entry;
    }
    return table;
}

constexpr std::array<CodeIndex, CWE_TYPE_COUNT> kSortedCodes = sorted_codes();

}  // namespace

int bccwe_image_type_validate(uint32_t code, bcimagetype* t)
{
    const auto it = std::lower_bound(kSortedCodes.begin(), kSortedCodes.end(), code,
                                     [](const CodeIndex& e, uint32_t c) { return e.code < c; });
    if (it != kSortedCodes.end() && it->code == code) {
        *t = static_cast<bcimagetype>(it->index);
        return 1;
    }
    *t = CWE_TYPE_NONE;
    return 0;
}

static uint32_t readuint32le(const uint8_t* src)
{
    return static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 |
           static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[3]) << 24;
}

int bccwe_header_load(const uint8_t* raw, bcImageHeader* hdr)
{
    const uint8_t* cur = raw;
    pigetmulti(&cur, hdr->psb, CWE_PSB_SIZE);

    // Only the low byte of the revision word counts.
    const uint32_t rev = readuint32nbo(raw + CWE_OFF_HDRREV) & 0xFF;

    hdr->imagetype = readuint32nbo(raw + CWE_OFF_IMAGETYPE);
    bcimagetype type;
    bccwe_image_type_validate(hdr->imagetype, &type);

    cur = raw + CWE_OFF_PRODUCT;
    hdr->producttype = piget32Be(&cur);
    hdr->imagesize = piget32Be(&cur);
    hdr->imagecrc = piget32Be(&cur);
    pigetmulti(&cur, reinterpret_cast<uint8_t*>(hdr->version), CWE_VERSION_SIZE);
    pigetmulti(&cur, reinterpret_cast<uint8_t*>(hdr->reldate), CWE_RELDATE_SIZE);
    hdr->compat = piget32Be(&cur);
    hdr->miscopts = rev >= 3 ? raw[CWE_OFF_MISCOPTS] : 0;

    if (rev >= 2) {
        hdr->storeaddr = readuint32le(raw + CWE_OFF_STOREADDR);
        hdr->progreloc = readuint32le(raw + CWE_OFF_PROGRELOC);
        hdr->entrypoint = readuint32le(raw + CWE_OFF_ENTRY);
    } else {
        hdr->storeaddr = readuint32nbo(raw + CWE_OFF_STOREADDR);
        hdr->progreloc = readuint32nbo(raw + CWE_OFF_PROGRELOC);
        hdr->entrypoint = readuint32nbo(raw + CWE_OFF_ENTRY);
    }
    hdr->signature = readuint32nbo(raw + CWE_OFF_SIGNATURE);
    hdr->hdrcrc = readuint32nbo(raw + CWE_OFF_HDRCRC);
    hdr->crcindicator = readuint32nbo(raw + CWE_OFF_CRCIND);

    // An application image must carry the signature word 1.
    if (type == CWE_APPL && hdr->signature != 1)
        return 0;
    return 1;
}

void writeuint32nbo(uint32_t value, uint8_t* dst)
{
    dst[0] = static_cast<uint8_t>(value >> 24);
    dst[1] = static_cast<uint8_t>(value >> 16);
    dst[2] = static_cast<uint8_t>(value >> 8);
    dst[3] = static_cast<uint8_t>(value);
}

uint32_t readuint32nbo(const uint8_t* src)
{
    return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
           static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}

void writeuint32le(uint32_t value, uint8_t* dst)
{
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = static_cast<uint8_t>(value >> 16);
    dst[3] = static_cast<uint8_t>(value >> 24);
}

void pigetmulti(const uint8_t** cursor, uint8_t* dst, uint16_t n)
{
    if (n == 0)
        return;
    std::memcpy(dst, *cursor, n);
    *cursor += n;
}

uint32_t piget32Be(const uint8_t** cursor)
{
    const uint32_t v = readuint32nbo(*cursor);
    *cursor += 4;
    return v;
}

uint8_t* strncpy(uint8_t* dst, const char* src, unsigned n)
{
    std::strncpy(reinterpret_cast<char*>(dst), src, n);
    return dst;
}
