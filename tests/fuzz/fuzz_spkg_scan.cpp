// Fuzz target for the component scan of an SPKG input of "--cat": the input
// is a package file. The scan fills the subcomponent list (on the heap,
// exactly its 10 slots long, so that a write past the last one is reported)
// from a count that earlier SPKG inputs may have left, and every entry it
// records is held to the file: inside it, of a container type, its header
// there, and copy parameters of the block size that divides offset and size.
// The divisor routines of the copy parameters get numbers from the input.
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>

#include "builder/operations/cat/concat.h"
#include "builder/frontend/frontend.h"
#include "cwe/cwe_image.h"
#include "fuzz_support.h"

using fuzzsupport::check;
using fuzzsupport::fnv1a;

namespace {

// ---- The list ----

// A list of exactly SUBCOMP_LIST_SIZE slots, each filled with a pattern that
// tells an untouched slot from a written one.
struct List {
    std::unique_ptr<subcompdesc[]> slots{new subcompdesc[SUBCOMP_LIST_SIZE]};
    subcompdesc pattern;

    List()
    {
        std::memset(static_cast<void*>(&pattern), 0xA5, sizeof pattern);
        for (int i = 0; i < SUBCOMP_LIST_SIZE; i++)
            std::memcpy(static_cast<void*>(&slots[i]), &pattern, sizeof pattern);
    }

    bool untouched(int i) const
    {
        return std::memcmp(&slots[i], &pattern, sizeof pattern) == 0;
    }
};

// The scan records only these.
bool container_type(const char* type)
{
    for (bcimagetype t : {CWE_APPL, CWE_MODM, CWE_BOOT, CWE_FILE, CWE_TAOP}) {
        if (std::strcmp(type, imagestring[t]) == 0)
            return true;
    }
    return false;
}

bool is_pattern(const void* field, const void* pattern_field, size_t n)
{
    return std::memcmp(field, pattern_field, n) == 0;
}

// One recorded entry against the file it was found in. `floor` is where the
// previous entry ended: the scan walks forward, so entries never overlap.
void check_entry(const subcompdesc& d, const subcompdesc& pattern, const char* path,
                 const uint8_t* data, size_t size, uint64_t* floor)
{
    check(!is_pattern(&d.file, &pattern.file, sizeof d.file) &&
              !is_pattern(&d.type, &pattern.type, sizeof d.type),
          "an entry's file and type are set");
    check(d.file != nullptr && std::strcmp(d.file, path) == 0, "an entry names the scanned file");
    check(d.type != nullptr && container_type(d.type),
          "an entry is an APPL, MODM, BOOT, FILE or TAOP component");
    check(d.offset >= 0 && d.size >= static_cast<int>(CWE_HEADER_SIZE),
          "an entry holds a header at a non-negative offset");
    const uint64_t offset = static_cast<uint64_t>(d.offset);
    const uint64_t length = static_cast<uint64_t>(d.size);
    check(offset + length <= size, "an entry lies inside the file");
    check(offset >= *floor, "entries follow one another without overlap");
    *floor = offset + length;

    const uint8_t* hdr = data + offset;
    check(std::memcmp(hdr + CWE_OFF_IMAGETYPE, d.type, 4) == 0,
          "an entry's type is the one of its header");
    check(uint64_t{readuint32nbo(hdr + CWE_OFF_IMAGESIZE)} + CWE_HEADER_SIZE == length,
          "an entry's size is its header and payload");

    check(d.blocksize == std::gcd(d.offset, d.size), "the block size divides offset and size");
    check(static_cast<int64_t>(d.count) * d.blocksize == d.size &&
              static_cast<int64_t>(d.skip) * d.blocksize == d.offset,
          "count and skip are size and offset in blocks");
}

void scan(const char* path, const uint8_t* data, size_t size, int start)
{
    List list;
    int count = start;
    const int rc = find_spkg_subcomponents(list.slots.get(), path, &count);
    check(rc == 0 || rc == 1, "find_spkg_subcomponents returns 0 or 1");
    check(count >= start, "the scan only adds to the count");
    check(count <= SUBCOMP_LIST_SIZE, "the count never passes the list's slots");
    for (int i = 0; i < SUBCOMP_LIST_SIZE; i++) {
        if (i < start || i >= count)
            check(list.untouched(i), "no slot outside the new entries is written");
    }
    uint64_t floor = 0;
    for (int i = start; i < count; i++)
        check_entry(list.slots[i], list.pattern, path, data, size, &floor);
}

void scan_missing(const char* path)
{
    List list;
    const std::string missing = std::string(path) + ".missing";
    int count = 3;
    check(find_spkg_subcomponents(list.slots.get(), missing.c_str(), &count) == 0,
          "a missing file is refused");
    check(count == 3, "a missing file adds nothing");
    for (int i = 0; i < SUBCOMP_LIST_SIZE; i++)
        check(list.untouched(i), "a missing file writes no slot");
}

// ---- The divisors ----

void divisors(int64_t a, int64_t b)
{
    // The copy parameters take offsets and sizes: numbers from 0 to INT_MAX.
    const int x = static_cast<int>(a & INT32_MAX);
    const int y = static_cast<int>(b & INT32_MAX);
    const int g = greatest_common_divisor(x, y);
    check(greatest_common_divisor(x, 0) == x, "the divisor of a and 0 is a");
    check(greatest_common_divisor(0, y) == y, "the divisor of 0 and b is b");
    if (x == 0 && y == 0) {
        check(g == 0, "the divisor of 0 and 0 is 0");
    } else {
        check(g > 0 && x % g == 0 && y % g == 0, "the common divisor divides both");
        check(std::gcd(x / g, y / g) == 1, "the common divisor is the greatest");
    }
    check(greatest_common_divisor(y, x) == g, "the common divisor takes its numbers in any order");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzsupport::write_input(data, size);
    const uint64_t h = fnv1a(data, size);

    // An empty list, and one that earlier inputs of the run filled in part
    // (a run goes on only while the list has a free slot).
    scan(path, data, size, 0);
    scan(path, data, size, static_cast<int>(h % SUBCOMP_LIST_SIZE));
    scan_missing(path);

    // Numbers from the input: the words of its first header's size and CRC
    // fields and some spread over the file.
    int64_t words[8] = {static_cast<int64_t>(h), static_cast<int64_t>(size)};
    unsigned n = 2;
    for (size_t at : {size_t{CWE_OFF_IMAGESIZE}, size_t{CWE_OFF_IMAGECRC}, size / 3, size / 2,
                      size - 4 * (size >= 4)}) {
        if (at + 4 <= size)
            words[n++] = static_cast<int32_t>(readuint32nbo(data + at));
    }
    for (unsigned i = 0; i < n; i++)
        divisors(words[i], words[(i + 1) % n]);
    return 0;
}
