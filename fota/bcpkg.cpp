// Component descriptors of a FOTA package header: accessors, validity and the
// "-X" dump.
#include "fota/bcpkg.h"

#include <cstdio>

#include "cwe/common.h"
#include "cwe/cwe_image.h"

uint32_t bcpkggetcompoffset(const bcpkgcompdescs* desc)
{
    return readuint32nbo(desc->compoffset);
}

uint32_t bcpkggetcompsize(const bcpkgcompdescs* desc)
{
    return readuint32nbo(desc->compsize);
}

void bcpkgsetcompoffset(bcpkgcompdescs* desc, uint32_t offset)
{
    writeuint32nbo(offset, desc->compoffset);
}

void bcpkgsetcompsize(bcpkgcompdescs* desc, uint32_t size)
{
    writeuint32nbo(size, desc->compsize);
}

const bcpkgcompdescs* bcpkgdescriptor(const uint8_t* pkghdr, unsigned i)
{
    // Every member is a byte, so the record is read through byte accesses.
    return reinterpret_cast<const bcpkgcompdescs*>(pkghdr + static_cast<size_t>(i) * BCPKG_DESC_SIZE);
}

int bcpkgverifydescriptor(const uint8_t* pkghdr, unsigned i, uint8_t* comptype,
                          const bcpkgcompdescs** desc)
{
    if (pkghdr == nullptr)
        return 0;
    const bcpkgcompdescs* first = bcpkgdescriptor(pkghdr, 0);
    if (i >= BCPKG_TABLE_SLOTS ||
        (i >= BCPKG_HEADER_SLOTS && (first->compflag & BCPKG_COMPFLAG_EXT) == 0))
        return 0;

    const bcpkgcompdescs* d = bcpkgdescriptor(pkghdr, i);
    if (desc != nullptr)
        *desc = d;
    if (d->despver != BCPKG_DESPVER)
        return 0;
    if ((d->comptype & BCPKG_COMPTYPE_CODE_MASK) > BCPKG_COMPTYPE_MAX)
        return 0;
    if (d->compver[0] == 0)
        return 0;
    if (comptype != nullptr)
        *comptype = d->comptype;
    if (bcpkggetcompoffset(d) == 0)
        return 0;
    if (i == 0)
        return 1;
    // The previous descriptor counts for the chain whether or not it is valid.
    const bcpkgcompdescs* prev = bcpkgdescriptor(pkghdr, i - 1);
    const uint32_t expected = bcpkggetcompoffset(prev) + bcpkggetcompsize(prev);
    return bcpkggetcompoffset(d) == expected ? 1 : 0;
}

int parsefotaheader(const char* path)
{
    bool absent = false;
    FILE* f = open_reader_input(path, "file %s is not exist\n", &absent);
    if (f == nullptr)
        return absent ? -1 : 0;
    // Only the package header is read: a header file is exactly these 256
    // bytes, and a package starts with them. A directory reads nothing.
    uint8_t pkghdr[BCPKG_HEADER_SIZE] = {};
    const size_t got = fread(pkghdr, 1, sizeof pkghdr, f);
    fclose(f);
    if (got < sizeof pkghdr) {
        printf("read file error!\n");
        return 0;
    }
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        const bcpkgcompdescs* d = nullptr;
        if (!bcpkgverifydescriptor(pkghdr, i, nullptr, &d))
            continue;
        // The words print as signed ints; the version stops at its first NUL
        // and never runs past its 20 bytes.
        printf("%d header, despver: %d, comptype: %d, compflag: %d, flagreserverd: %d, "
               "compoffset: %d, compsize: %d, compver: %.*s\n",
               static_cast<int>(i), d->despver, d->comptype, d->compflag, d->flagreserverd,
               static_cast<int>(bcpkggetcompoffset(d)), static_cast<int>(bcpkggetcompsize(d)),
               static_cast<int>(BCPKG_COMPVER_SIZE), reinterpret_cast<const char*>(d->compver));
    }
    return 1;
}
