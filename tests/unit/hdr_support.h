// What the tests of the header generator ("hdr") share: its command line
// run in process, its report and error lines, and payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "cwe/hdrcnv.h"
#include "support/testutil.h"

namespace hdrtest {

// What the generator prints when it refuses its arguments or input.
inline constexpr char kError[] = "\nThere was an ERROR\n\n";

// Runs the generator with `args` (word 0 included) and captures what it
// prints. The generator leaves std::cout in hex; it is put back to decimal
// afterwards so that each test starts from the same stream state.
inline testutil::ToolRun run_hdr(const std::vector<std::string>& args)
{
    const testutil::ToolRun r = testutil::run_tool(main_hdr, args);
    std::cout << std::dec;
    return r;
}

// `n` bytes of a pattern that `seed` shifts.
inline std::vector<uint8_t> pattern_bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return v;
}

// The generator's report of a header written to `outname` over an image of
// `size` bytes with CRC `crc` (both in lower-case hexadecimal).
inline std::string report(const std::string& outname, const std::string& size,
                          const std::string& crc)
{
    return "\nCWE Header Generator 3.01\n  Output CWE Header File " + outname +
           "\n  Image size 0x" + size + ", crc32 0x" + crc + "\n\n";
}

}  // namespace hdrtest
