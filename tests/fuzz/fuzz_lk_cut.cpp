// Fuzz target for the sub-image cuts of the LK and partition replacement
// ("--REPL" with --lk_cwe / --part_cwe): the input is a boot CWE. For each
// kind the replacement takes out of it (QPAR, SBL1, TZON, QRPM, APBL) and one
// more that the input's hash picks, the cut is held to the sub-image search
// over the same bytes: a cut that reports success leaves exactly the first
// first-level image of that kind, header and payload, a refused one leaves no
// output (a stale one planted first is removed). The outputs are names in a
// directory of the harness's own, so no lock on the fixed names is needed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/run.h"
#include "builder/operations/replace/replace.h"
#include "cwe/cwe_image.h"
#include "fuzz_support.h"

using fuzzsupport::check;
using fuzzsupport::fnv1a;
using fuzzsupport::names_in;

namespace {

// A run with no options: the clean-up removes the fixed names.
const Run kRun;

// ---- The output names ----

// "lkcut" in the harness's scratch directory, made on first use: the cut's
// output is "out.cwe" in it; "none/out.cwe" lies in a directory that does
// not exist.
std::string work_dir;
std::string out_path;
std::string unwritable_path;

void remove_work_dir()
{
    unlink(out_path.c_str());
    rmdir(work_dir.c_str());
}

void make_work_dir()
{
    work_dir = fuzzsupport::scratch_dir() + "/lkcut";
    check(mkdir(work_dir.c_str(), 0700) == 0, "cannot make the output's directory");
    out_path = work_dir + "/out.cwe";
    unwritable_path = work_dir + "/none/out.cwe";
    atexit(remove_work_dir);
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// An output of an earlier cut, which the next cut must not leave behind.
void plant_stale_output()
{
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot plant a stale output");
    check(write(fd, "stale", 5) == 5, "cannot write a stale output");
    close(fd);
}

// ---- The cut ----

void cut(const char* path, std::vector<uint8_t>& bytes, size_t size, bcimagetype type, bool stale)
{
    if (stale)
        plant_stale_output();
    // The search over the same bytes says what the cut should leave.
    uint32_t found_size = 0;
    const uint8_t* found =
        blSearchCWEImage(type, bytes.data(), static_cast<uint32_t>(size), &found_size);

    const uint32_t rc = get_boot_separate_images(kRun, path, type, out_path.c_str());
    check(rc == 0 || rc == 1, "get_boot_separate_images returns 0 or 1");
    check(rc == (found != nullptr ? 1u : 0u), "the cut succeeds when the search finds an image");
    if (rc == 1) {
        const std::vector<uint8_t> out = fuzzsupport::read_all(out_path);
        check(out.size() == found_size &&
                  std::memcmp(out.data(), found, found_size) == 0,
              "the output is exactly the first first-level image of the kind");
    } else {
        check(!exists(out_path), "a refused cut leaves no output");
    }
    unlink(out_path.c_str());

    // An output that cannot be created: refused, and nothing made.
    check(get_boot_separate_images(kRun, path, type, unwritable_path.c_str()) == 0,
          "an output that cannot be created is refused");
    check(names_in(work_dir) == fuzzsupport::Names{".", ".."},
          "the cut writes nothing but its output");
}

void cut_missing(const char* path)
{
    const std::string missing = std::string(path) + ".missing";
    check(get_boot_separate_images(kRun, missing.c_str(), CWE_APBL, out_path.c_str()) == 0,
          "a missing file is refused");
    check(!exists(out_path), "a missing file makes no output");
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
    if (work_dir.empty())
        make_work_dir();
    unlink(out_path.c_str());

    // The search takes a buffer it may write to: a copy, one byte at least.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.empty())
        bytes.push_back(0);

    uint64_t h = fnv1a(data, size);
    // Any kind of the table, or none.
    const bcimagetype other = static_cast<bcimagetype>(h % (CWE_TYPE_COUNT + 1));
    h /= CWE_TYPE_COUNT + 1;
    for (bcimagetype type : {CWE_QPAR, CWE_SBL1, CWE_TZON, CWE_QRPM, CWE_APBL, other}) {
        cut(path, bytes, size, type, (h & 1) != 0);
        h >>= 1;
    }
    cut_missing(path);
    return 0;
}
