// Fuzz target for what "pemtar -P FILE" reads: the input is a CWE file. It
// goes through the header decoder, the nested-image walker with its header
// printer (once printing, once collecting product ids), the compression-flag
// walk and the sub-image search (for the types the input holds and one that
// its hash picks), each of which is held to its contract; a part of it, read
// in place as a package's component is, walks and indexes as the file that a
// cut would make of it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cwe/cwe_image.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {

// What the walks find (the product ids and the package version) is kept by
// their caller as a run keeps it; every input is a run of its own.
WalkFindings found;

void reset_run_state()
{
    found = WalkFindings();
}

void check_run_state()
{
    check(strnlen(found.catPidPlatform, sizeof found.catPidPlatform) <
              sizeof found.catPidPlatform,
          "the platform id stays terminated");
    check(strnlen(found.catPidProduct, sizeof found.catPidProduct) < sizeof found.catPidProduct,
          "the product id stays terminated");
    check(strnlen(found.fileVersion, sizeof found.fileVersion) < sizeof found.fileVersion,
          "the package version stays terminated");
    check(file_version(found) == nullptr || file_version(found) == found.fileVersion,
          "the package version is unset or the folded text");
    check(found.fiVersionType >= 0 && found.fiVersionType <= 3, "fiVersionType is 0 to 3");
}

// Decodes a header and holds the decoder to the file's fields.
bcImageHeader decode(const uint8_t* raw)
{
    bcImageHeader h;
    std::memset(&h, 0xA5, sizeof h);
    const int ok = bccwe_header_load(raw, &h);
    check(ok == 0 || ok == 1, "bccwe_header_load returns 0 or 1");
    check(std::memcmp(h.psb, raw, CWE_PSB_SIZE) == 0, "psb is copied");
    check(h.imagetype == readuint32nbo(raw + CWE_OFF_IMAGETYPE), "imagetype is big-endian");
    check(h.producttype == readuint32nbo(raw + CWE_OFF_PRODUCT), "producttype is big-endian");
    check(h.imagesize == readuint32nbo(raw + CWE_OFF_IMAGESIZE), "imagesize is big-endian");
    check(std::memcmp(h.version, raw + CWE_OFF_VERSION, CWE_VERSION_SIZE) == 0,
          "version is copied");
    const uint32_t rev = readuint32nbo(raw + CWE_OFF_HDRREV) & 0xFF;
    check(h.miscopts == (rev >= 3 ? raw[CWE_OFF_MISCOPTS] : 0), "miscopts counts from revision 3");
    return h;
}

// The routines that describe one decoded header.
void describe(const bcImageHeader& h)
{
    char product[5];
    std::memset(product, 0x5A, sizeof product);
    find_image_product(&h, product);
    check(product[4] == '\0', "the product text is four characters and a NUL");

    char name[SPLIT_NAME_SIZE];
    bcimagetype t;
    const int valid = bccwe_image_type_validate(h.imagetype, &t);
    check(valid == 1 ? t < CWE_TYPE_COUNT : t == CWE_TYPE_NONE, "validate names a type or none");
    const int rc = generate_split_file_name(&h, name);
    check(rc == (valid == 1 ? 0 : -22), "a split name is made for a known type only");
    if (rc == 0)
        check(strnlen(name, sizeof name) < sizeof name, "the split name fits its buffer");

    const int kind = cwefiletype(h.version);
    check(kind >= 0 && kind <= 2, "cwefiletype is 0, 1 or 2");
    check(printheader(&h, &found) == valid, "printheader prints a known type only");
}

// The first-level sub-image of type `t` as the search defines it, or null.
const uint8_t* first_level_match(bcimagetype t, const uint8_t* buf, uint32_t len)
{
    if (len < CWE_HEADER_SIZE)
        return nullptr;
    const uint8_t* const end = buf + len;
    const uint8_t* cur = buf + CWE_HEADER_SIZE;
    while (static_cast<size_t>(end - cur) >= CWE_HEADER_SIZE) {
        bcimagetype found;
        if (!bccwe_image_type_validate(readuint32nbo(cur + CWE_OFF_IMAGETYPE), &found))
            return nullptr;
        const uint32_t size = readuint32nbo(cur + CWE_OFF_IMAGESIZE);
        if (size > static_cast<size_t>(end - cur) - CWE_HEADER_SIZE)
            return nullptr;
        if (found == t)
            return cur;
        cur += CWE_HEADER_SIZE + size;
    }
    return nullptr;
}

// The types that a search of `buf` can find (those of the first-level
// sub-images as far as a search walks), and the one that `pick` chooses
// among all, which the buffer may not hold: a search for any other type
// walks the same headers and finds nothing.
std::vector<bcimagetype> types_to_search(const uint8_t* buf, uint32_t len, uint64_t pick)
{
    bool wanted[CWE_TYPE_COUNT] = {};
    wanted[pick % CWE_TYPE_COUNT] = true;
    if (len >= CWE_HEADER_SIZE) {
        const uint8_t* const end = buf + len;
        const uint8_t* cur = buf + CWE_HEADER_SIZE;
        while (static_cast<size_t>(end - cur) >= CWE_HEADER_SIZE) {
            bcimagetype found;
            if (!bccwe_image_type_validate(readuint32nbo(cur + CWE_OFF_IMAGETYPE), &found))
                break;
            const uint32_t size = readuint32nbo(cur + CWE_OFF_IMAGESIZE);
            if (size > static_cast<size_t>(end - cur) - CWE_HEADER_SIZE)
                break;
            wanted[found] = true;
            cur += CWE_HEADER_SIZE + size;
        }
    }
    std::vector<bcimagetype> types;
    for (int i = 0; i < CWE_TYPE_COUNT; i++) {
        if (wanted[i])
            types.push_back(static_cast<bcimagetype>(i));
    }
    return types;
}

// Searches `buf` (a container: its own header, then its sub-images) for the
// types it holds and one that `pick` chooses; `depth` more levels are
// searched inside each match.
void search(uint8_t* buf, uint32_t len, int depth, uint64_t pick)
{
    for (const bcimagetype t : types_to_search(buf, len, pick)) {
        uint32_t outsize = 0xDEADBEEFu;
        uint8_t* found = blSearchCWEImage(t, buf, len, &outsize);
        check(found == first_level_match(t, buf, len), "the search finds the first first-level match");
        check(blSearchCWEImage(t, buf, len, nullptr) == found, "outsize may be left out");
        if (found == nullptr) {
            check(outsize == 0xDEADBEEFu, "outsize is untouched when nothing is found");
            continue;
        }
        const size_t room = static_cast<size_t>(buf + len - found);
        check(found >= buf + CWE_HEADER_SIZE && room >= CWE_HEADER_SIZE,
              "a match lies past the container's header, its header inside the buffer");
        check(outsize >= CWE_HEADER_SIZE && outsize <= room, "a match's size fits the buffer");
        check(outsize == CWE_HEADER_SIZE + readuint32nbo(found + CWE_OFF_IMAGESIZE),
              "outsize is the match's header and payload");
        const bcImageHeader h = decode(found);
        check(h.imagetype == bccwe_image_value_get(t), "a match has the type searched for");
        describe(h);
        if (depth > 0)
            search(found, outsize, depth - 1, pick / CWE_TYPE_COUNT);
    }
}

void walk(const char* path)
{
    // On the heap, so that a write past the last slot is reported.
    std::unique_ptr<bcImageHeader[]> hdrs(new bcImageHeader[CWE_MAX_HEADERS]);

    // As "-P" runs it: printing, with the title line, a file cut short
    // listed as far as it goes.
    int rc = parsecwefile_core(path, hdrs.get(), 1, 1, 0, &found, nullptr);
    check(rc >= 0 && rc <= 2, "parsecwefile_core returns 0, 1 or 2");
    check_run_state();

    // As the package builders run it: silent, collecting the product ids.
    // A file cut short would end the process there, so it is walked through
    // the core alone.
    reset_run_state();
    bool runs_past = false;
    rc = parsecwefile_core(path, hdrs.get(), 0, 0, 1, &found, &runs_past);
    check(rc == 1 || rc == 2, "a silent walk of an existing file returns 1 or 2");
    check_run_state();
    if (!runs_past) {
        reset_run_state();
        check(parsecwefile(path, hdrs.get(), 0, 0, 1, &found) == rc,
              "the walk of the operations returns what its core returns for a whole file");
        check_run_state();
    }

    rc = check_cwe_zip_flag(path);
    check(rc == 0 || rc == 1, "check_cwe_zip_flag of an existing file returns 0 or 1");
}

// What the silent walk and the first-level index find in a file.
struct Seen {
    int rc = -1;
    bool runsPast = false;
    WalkFindings found;
    int indexed = -1;
    FirstLevelImages images{};
};

Seen whole_file(const char* path)
{
    Seen s;
    std::unique_ptr<bcImageHeader[]> hdrs(new bcImageHeader[CWE_MAX_HEADERS]);
    s.rc = parsecwefile_core(path, hdrs.get(), 0, 0, 0, &s.found, &s.runsPast);
    if (FILE* f = fopen(path, "rb")) {
        fseeko(f, 0, SEEK_END);
        s.indexed = index_first_level_images_at(f, 0, static_cast<uint64_t>(ftello(f)), &s.images);
        fclose(f);
    }
    return s;
}

Seen range_of(const char* path, uint64_t offset, uint64_t length)
{
    Seen s;
    std::unique_ptr<bcImageHeader[]> hdrs(new bcImageHeader[CWE_MAX_HEADERS]);
    s.rc = parsecwefile_range_core(path, offset, length, hdrs.get(), &s.runsPast);
    if (FILE* f = fopen(path, "rb")) {
        s.indexed = index_first_level_images_at(f, offset, length, &s.images);
        fclose(f);
    }
    return s;
}

// A component read where it lies in a package (the bytes of the input from
// a point that its hash picks) is walked and indexed as the file that a cut
// would make of it.
void check_range(const uint8_t* data, size_t size)
{
    const uint64_t from = fuzzsupport::fnv1a(data, size) % (size + 1);
    const Seen inPlace = range_of(fuzzsupport::write_input(data, size), from, size - from);
    const Seen cut = whole_file(fuzzsupport::write_input(data + from, size - from));
    check(inPlace.rc == cut.rc, "a range walks as the file cut from it");
    check(inPlace.runsPast == cut.runsPast, "a range runs past its end as its file would");
    check(std::memcmp(inPlace.found.catPidPlatform, cut.found.catPidPlatform,
                      sizeof cut.found.catPidPlatform) == 0 &&
              std::memcmp(inPlace.found.catPidProduct, cut.found.catPidProduct,
                          sizeof cut.found.catPidProduct) == 0,
          "a range finds the product ids of its file");
    check(inPlace.indexed == cut.indexed, "a range indexes as its file");
    for (int t = 0; t < CWE_TYPE_COUNT && cut.indexed == 1; t++) {
        check(inPlace.images.found[t] == cut.images.found[t] &&
                  (!cut.images.found[t] || (inPlace.images.offset[t] == cut.images.offset[t] &&
                                            inPlace.images.size[t] == cut.images.size[t])),
              "a range finds the sub-images of its file, at offsets from its start");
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
    reset_run_state();
    walk(fuzzsupport::write_input(data, size));

    // An exact copy on the heap: the search takes a writable buffer, and a
    // read past its end is reported.
    if (size >= CWE_HEADER_SIZE) {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
        std::memcpy(buf.get(), data, size);
        describe(decode(buf.get()));
        const uint32_t len = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
        search(buf.get(), len, 1, fuzzsupport::fnv1a(data, size));
    } else {
        uint8_t* none = nullptr;
        uint32_t outsize = 0xDEADBEEFu;
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size + 1]);
        if (size > 0)
            std::memcpy(buf.get(), data, size);
        none = blSearchCWEImage(CWE_USER, buf.get(), static_cast<uint32_t>(size), &outsize);
        check(none == nullptr && outsize == 0xDEADBEEFu, "a buffer shorter than a header holds nothing");
    }
    check_run_state();
    reset_run_state();
    check_range(data, size);
    return 0;
}
