// Fuzz target for what "pemtar -X FILE" reads: the input is a package header
// file or a package. It goes through the descriptor dump, and its first
// bytes, taken as a descriptor table, through the descriptor routines, which
// are held to the validity rule of fota/bcpkg.h.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cwe/cwe_image.h"
#include "fota/bcpkg.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {

// The validity rule, spelled out from the descriptor's bytes.
bool expected_valid(const uint8_t* table, unsigned i)
{
    const uint8_t* d = table + static_cast<size_t>(i) * BCPKG_DESC_SIZE;
    if (d[0] != BCPKG_DESPVER || (d[1] & BCPKG_COMPTYPE_CODE_MASK) > BCPKG_COMPTYPE_MAX ||
        d[12] == 0)
        return false;
    const uint32_t offset = readuint32nbo(d + 4);
    if (offset == 0)
        return false;
    if (i == 0)
        return true;
    const uint8_t* prev = d - BCPKG_DESC_SIZE;
    return offset == readuint32nbo(prev + 4) + readuint32nbo(prev + 8);
}

// Runs every slot number, and some past the table, through the validity
// check. `table` holds all 48 slots when descriptor 0 has the extension bit,
// else only the 8 of the header, as the contract allows.
void verify_table(const uint8_t* table, bool ext)
{
    for (unsigned i = 0; i < BCPKG_TABLE_SLOTS + 4; i++) {
        const bool in_range = i < BCPKG_HEADER_SLOTS || (ext && i < BCPKG_TABLE_SLOTS);
        const bcpkgcompdescs* d = nullptr;
        uint8_t comptype = 0xEE;
        const int valid = bcpkgverifydescriptor(table, i, &comptype, &d);
        check(valid == 0 || valid == 1, "bcpkgverifydescriptor returns 0 or 1");
        check(bcpkgverifydescriptor(table, i, nullptr, nullptr) == valid,
              "the out-parameters may be left out");
        if (!in_range) {
            check(valid == 0 && d == nullptr && comptype == 0xEE,
                  "a slot out of range is invalid and stores nothing");
            continue;
        }
        check(d == bcpkgdescriptor(table, i), "the descriptor's address is stored for a slot in range");
        check(valid == (expected_valid(table, i) ? 1 : 0), "validity follows the rule");
        const bool typed = d->despver == BCPKG_DESPVER &&
                           (d->comptype & BCPKG_COMPTYPE_CODE_MASK) <= BCPKG_COMPTYPE_MAX &&
                           d->compver[0] != 0;
        check(comptype == (typed ? d->comptype : 0xEE),
              "comptype is stored once version, code and compver pass");

        // The accessors read and write the same big-endian words.
        bcpkgcompdescs copy = *d;
        check(bcpkggetcompoffset(&copy) == readuint32nbo(d->compoffset), "offset is big-endian");
        check(bcpkggetcompsize(&copy) == readuint32nbo(d->compsize), "size is big-endian");
        const uint32_t offset = ~bcpkggetcompoffset(d);
        const uint32_t size = bcpkggetcompsize(d) ^ 0x80000001u;
        bcpkgsetcompoffset(&copy, offset);
        bcpkgsetcompsize(&copy, size);
        check(bcpkggetcompoffset(&copy) == offset && bcpkggetcompsize(&copy) == size,
              "set and get round-trip");
        check(std::memcmp(copy.compver, d->compver, BCPKG_COMPVER_SIZE) == 0 &&
                  copy.despver == d->despver && copy.comptype == d->comptype,
              "the setters touch their own word only");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int rc = parsefotaheader(fuzzsupport::write_input(data, size));
    check(rc == (size >= BCPKG_HEADER_SIZE ? 1 : 0),
          "the dump reads a file of 256 bytes or more and refuses a shorter one");

    // The table on the heap, exactly as large as the contract asks, so that
    // a read past it is reported; bytes past the input are zero.
    const bool ext = size > 2 && (data[2] & BCPKG_COMPFLAG_EXT) != 0;
    const size_t table_size = (ext ? BCPKG_TABLE_SLOTS : BCPKG_HEADER_SLOTS) * BCPKG_DESC_SIZE;
    std::unique_ptr<uint8_t[]> table(new uint8_t[table_size]());
    if (size > 0)
        std::memcpy(table.get(), data, size < table_size ? size : table_size);
    verify_table(table.get(), ext);
    check(bcpkgverifydescriptor(nullptr, 0, nullptr, nullptr) == 0, "no table has no descriptor");
    return 0;
}
