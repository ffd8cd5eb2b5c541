// Fuzz target for what "pemtar -x FILE" reads: the input is a FOTO package.
// The component listing reads it in place, printing and not, and is held to
// its return values, to writing no file in the working directory and (the
// header table on the heap, exactly 25 slots long) to staying inside its
// table.
#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "builder/run.h"
#include "builder/operations/fota_listing.h"
#include "builder/package/temp_files.h"
#include "builder/package/package_cut.h"
#include "cwe/cwe_image.h"
#include "fota/bcpkg.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {

// A run with no options: the clean-up removes the fixed names.
const Run kRun;

// ---- The working directory ----

// The working directory is compared by its names only: a write into a file
// that is there already cannot be told from the fuzzer's own logs (one per
// job with -jobs), but a file the listing made or removed shows.

// ---- The listing ----

// What the listing returns for an existing file of these bytes: 1 for a FOTO
// package that holds its header and the 256 bytes after it and whose
// components lie inside it, else 0.
int expected_result(const uint8_t* data, size_t size)
{
    if (size < CWE_HEADER_SIZE)
        return 0;
    bcimagetype type;
    if (bccwe_image_type_validate(readuint32nbo(data + CWE_OFF_IMAGETYPE), &type) != 1 ||
        type != CWE_FOTO)
        return 0;
    if (size < CWE_HEADER_SIZE + BCPKG_HEADER_SIZE)
        return 0;
    return fuzzsupport::ranges_ok(data, size) ? 1 : 0;
}

void list(const char* path, const uint8_t* data, size_t size, int print)
{
    // On the heap, exactly as many slots as the table has, so that a write
    // past the last one is reported.
    std::unique_ptr<bcImageHeader[]> hdrs(new bcImageHeader[CWE_MAX_HEADERS]);
    std::memset(static_cast<void*>(hdrs.get()), 0xA5, sizeof(bcImageHeader) * CWE_MAX_HEADERS);
    const int rc = parsefotacwefile(kRun, path, hdrs.get(), print);
    // A listing ends holding the run's lock on the fixed names (the
    // harness's own): let go, so that each input takes it anew as a run
    // does.
    unlock_temporary_files();
    check(rc == -1 || rc == 0 || rc == 1, "parsefotacwefile returns -1, 0 or 1");
    check(rc != -1, "an existing file is not reported missing");
    check(rc == expected_result(data, size), "the listing reads a FOTO package whose ranges hold");
    // Slot 0 gets the package's own header; the components' walks write the
    // table from slot 0 again.
    if (rc == 0 && size >= CWE_HEADER_SIZE)
        check(std::memcmp(hdrs[0].psb, data, CWE_PSB_SIZE) == 0 &&
                  hdrs[0].imagetype == readuint32nbo(data + CWE_OFF_IMAGETYPE),
              "the package's own header is decoded into slot 0");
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
    const auto before = fuzzsupport::names_in(".");

    list(path, data, size, 1);
    list(path, data, size, 0);

    std::unique_ptr<bcImageHeader[]> hdrs(new bcImageHeader[CWE_MAX_HEADERS]);
    const std::string missing = std::string(path) + ".missing";
    check(parsefotacwefile(kRun, missing.c_str(), hdrs.get(), 1) == -1, "a missing file gives -1");

    check(fuzzsupport::names_in(".") == before, "the listing writes no file in the working directory");
    return 0;
}
