// Fuzz target for what "pemtar --NAND -P FILE" reads: the input is a
// partition-table CWE. The layout printer reads its rows; its result is held
// to the documented rule: the layout is printed exactly when the file holds
// the headers and whole rows and no end address passes 4 GiB.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "nand/layout/layout_printer.h"

using fuzzsupport::check;

namespace {

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether every row's end address fits 32 bits, the rows read as the report
// documents them.
bool addresses_fit(const uint8_t* data, size_t size)
{
    uint64_t end = 0;
    for (size_t off = 816; off + 28 <= size; off += 28) {
        char name[15] = {0};
        std::memcpy(name, data + off + 2, 14);
        LowerCase(name);
        const uint64_t sum = static_cast<uint64_t>(le32(data + off + 16)) + le32(data + off + 20);
        if (std::strcmp(name, "customer2") == 0 || le32(data + off + 16) == 0xFFFFFFFFu)
            end = 0x20000000;
        else if (std::strcmp(name, "sbl") == 0 || std::strcmp(name, "mibib") == 0)
            end += sum << 18;
        else
            end += sum << 10;
        if (end > UINT32_MAX)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int rc = parsepartitioncwefile(fuzzsupport::write_input(data, size));
    const bool whole = size >= 816 && (size - 816) % 28 == 0;
    check(rc == ((whole && addresses_fit(data, size)) ? 1 : 0),
          "the layout is printed exactly for whole tables whose addresses fit");
    return 0;
}
