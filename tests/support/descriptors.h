// Package descriptors written by hand into a descriptor table: 32 bytes a
// slot, offset and size big-endian, the version a field of 20 bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testutil {

struct Desc {
    uint8_t despver = 1;
    uint8_t comptype = 2;
    uint8_t compflag = 0;
    uint8_t flagreserverd = 0;
    uint32_t offset = 400;
    uint32_t size = 100;
    std::string ver = "V1";
};

// Writes `d` over slot `slot` of `table`; a version of more than 20
// characters is cut, a shorter one padded with NULs.
inline void put(std::vector<uint8_t>& table, unsigned slot, const Desc& d)
{
    uint8_t* p = &table[slot * 32];
    std::memset(p, 0, 32);
    p[0] = d.despver;
    p[1] = d.comptype;
    p[2] = d.compflag;
    p[3] = d.flagreserverd;
    for (int k = 0; k < 4; k++) {
        p[4 + k] = uint8_t(d.offset >> (24 - 8 * k));
        p[8 + k] = uint8_t(d.size >> (24 - 8 * k));
    }
    std::memcpy(p + 12, d.ver.data(), std::min<size_t>(d.ver.size(), 20));
}

}  // namespace testutil
