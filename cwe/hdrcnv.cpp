// CWE header generator tool and the CRC-32 of the system.
#include "cwe/hdrcnv.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t make_crc_entry(uint32_t i)
{
    for (int bit = 0; bit < 8; bit++)
        i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
}

static_assert(make_crc_entry(1) == 0x77073096u, "reflected CRC-32 table");

// Bytes read per step; the CRC does not depend on the chunk size.
constexpr size_t kCrcChunk = 1 << 20;

}  // namespace

const uint32_t crc32table[256] = {
#define E(i) make_crc_entry(i)
#define R8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef E
};

// The register is the complement of zlib's running CRC, so the table-driven
// register update is zlib's crc32 between two inversions.
uint32_t Crc32(const uint8_t* buf, uint32_t len, uint32_t crc)
{
    if (len == 0)
        return crc;
    return ~static_cast<uint32_t>(crc32(static_cast<uLong>(~crc), buf, len));
}

uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader)
{
    uint32_t reg = 0xFFFFFFFFu;
    uint32_t count = 0;
    FILE* f = fopen(path, "rb");
    if (f != nullptr) {
        std::vector<uint8_t> buf(kCrcChunk);
        if (skipheader) {
            // The old header in front of the payload is neither counted nor CRCed.
            const size_t skipped = fread(buf.data(), 1, 400, f);
            (void)skipped;
        }
        for (;;) {
            const size_t n = fread(buf.data(), 1, buf.size(), f);
            if (n > 0) {
                reg = Crc32(buf.data(), static_cast<uint32_t>(n), reg);
                count += static_cast<uint32_t>(n);
            }
            // End of file or a read error (a directory, a failing disk) ends the loop.
            if (n < buf.size())
                break;
        }
        fclose(f);
    }
    *crc = reg;
    return count;
}
