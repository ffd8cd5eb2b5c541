// Fuzz target for the sub-image search of the LK and partition replacement
// ("--REPL" with --lk_cwe / --part_cwe): the input is a boot CWE, read where
// it lies. For each kind the replacement takes out of it (QPAR, SBL1, TZON,
// QRPM, APBL) and one more that the input's hash picks, the index of the
// file is held to the sub-image search over the same bytes: a kind is found
// exactly when the search finds an image of it, and its range in the file is
// exactly that first first-level image, header and payload. The search
// writes nothing, and a missing file is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/package/image_index.h"
#include "builder/run.h"
#include "cwe/cwe_image.h"
#include "fuzz_support.h"

using fuzzsupport::check;
using fuzzsupport::fnv1a;
using fuzzsupport::names_in;

namespace {

// A run with no options.
const Run kRun;

// Holds the index `images` of the input `data` (`size` bytes, the file's
// bytes) to the search over `bytes`, a copy of them, for the kind `type`.
void find(const FirstLevelImages& images, const uint8_t* data, size_t size,
          std::vector<uint8_t>& bytes, bcimagetype type)
{
    // The search over the same bytes says what the index should find.
    uint32_t found_size = 0;
    const uint8_t* found =
        blSearchCWEImage(type, bytes.data(), static_cast<uint32_t>(size), &found_size);
    const bool indexed = type < CWE_TYPE_COUNT && images.found[type];
    check(indexed == (found != nullptr), "a kind is found exactly when the search finds it");
    if (!indexed)
        return;
    check(images.offset[type] <= size && images.size[type] <= size - images.offset[type],
          "the range lies inside the file");
    check(images.size[type] == found_size &&
              std::memcmp(data + images.offset[type], found, found_size) == 0,
          "the range is exactly the first first-level image of the kind");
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
    const fuzzsupport::Names before = names_in(fuzzsupport::scratch_dir());

    // The search takes a buffer it may write to: a copy, one byte at least.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.empty())
        bytes.push_back(0);

    FirstLevelImages images;
    const bool read = index_existing_image(kRun, path, "Could not stat image file ", &images);
    check(read, "an existing file is indexed");
    uint64_t h = fnv1a(data, size);
    // Any kind of the table, or none.
    const bcimagetype other = static_cast<bcimagetype>(h % (CWE_TYPE_COUNT + 1));
    for (bcimagetype type : {CWE_QPAR, CWE_SBL1, CWE_TZON, CWE_QRPM, CWE_APBL, other})
        find(images, data, size, bytes, type);
    check(names_in(fuzzsupport::scratch_dir()) == before, "the search writes nothing");

    const std::string missing = std::string(path) + ".missing";
    FirstLevelImages none;
    check(!index_existing_image(kRun, missing.c_str(), "Could not stat image file ", &none),
          "a missing file is refused");
    return 0;
}
