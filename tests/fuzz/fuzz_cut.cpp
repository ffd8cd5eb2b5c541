// Fuzz target for the reading of a package's components, as the FOTO link
// of "--CONT" and the replacement run it: the input is a package file. Its
// first 256 bytes go through the range check (against the file's size and
// others), the reader takes its descriptors (and clears the separate images
// of an earlier cut, writing none), and the packet roles are asked about
// the input's path and texts taken from it while the link options name it
// or not.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builder/frontend/frontend.h"
#include "builder/operations/link/fota_link.h"
#include "builder/package/package_cut.h"
#include "cwe/cwe_image.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/fixed_names.h"
#include "fota/bcpkg.h"
#include "fuzz_support.h"

using fuzzsupport::check;
using fuzzsupport::fnv1a;
using fuzzsupport::ranges_ok;

namespace {

// ---- The fixed names ----

// The reader removes "/tmp/temp.fota.separate.N", which lie in the harness's
// scratch directory (fuzzsupport::start): no other process shares them.

// Removes the separate images, whatever names the table holds.
void remove_separate_images()
{
    for (const char* name : gptempFota_separate)
        file_remove_quiet(name);
}

bool separate_exists(unsigned i)
{
    struct stat st;
    return fileops_lstat(gptempFota_separate[i], &st) == 0;
}

bool no_separate_image()
{
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        if (separate_exists(i))
            return false;
    }
    return true;
}

// Leaves a piece of an earlier run at slot `i`, which the cut must remove.
void plant_stale_piece(unsigned i)
{
    const int fd = open(fixed_name_file(gptempFota_separate[i]).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot plant a stale separate image");
    check(write(fd, "stale", 5) == 5, "cannot write a stale separate image");
    close(fd);
}

// ---- The range rule ----

unsigned valid_count(const uint8_t* table)
{
    unsigned n = 0;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++)
        n += bcpkgverifydescriptor(table, i, nullptr, nullptr) == 1 ? 1 : 0;
    return n;
}

void check_ranges(const char* path, const uint8_t* table, uint64_t size)
{
    const uint64_t sizes[] = {size, size > 0 ? size - 1 : 0, size + 1, 0, CWE_HEADER_SIZE,
                              UINT32_MAX, UINT64_MAX};
    for (const uint64_t filesize : sizes) {
        const int rc = check_package_ranges(path, table, filesize);
        check(rc == 0 || rc == 1, "check_package_ranges returns 0 or 1");
        check((rc == 1) == ranges_ok(table, filesize), "the range check follows the rule");
    }
}

// ---- The reader ----

// Reads the input with a stale piece planted first; returns what is wrong
// with the separate images, or null.
const char* read_descriptors(Run& run, const char* path, const uint8_t* data, size_t size)
{
    plant_stale_piece(static_cast<unsigned>(fnv1a(data, size) % BCPKG_HEADER_SLOTS));
    // Exactly the 256 bytes that the reader reads into, on the heap.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[BCPKG_HEADER_SIZE]);
    std::memset(buf.get(), 0xA5, BCPKG_HEADER_SIZE);
    for (auto& d : run.gcompdescpp)
        d = nullptr;
    run.siFota_image_cnt = -7;

    const int rc = read_package_descriptors(run, path, buf.get());
    check(rc == 0 || rc == 1, "read_package_descriptors returns 0 or 1");
    if (size < BCPKG_HEADER_SIZE) {
        check(rc == 0, "a file shorter than a package header is refused");
        check(run.siFota_image_cnt == -7, "no count is set before the header is read");
    } else {
        check(std::memcmp(buf.get(), data, BCPKG_HEADER_SIZE) == 0, "the header is read into buf");
        check(rc == (ranges_ok(data, size) ? 1 : 0), "a package is taken when its ranges hold");
    }
    if (rc == 1) {
        check(run.siFota_image_cnt == static_cast<int>(valid_count(data)),
              "siFota_image_cnt counts the valid descriptors");
        for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
            if (bcpkgverifydescriptor(data, i, nullptr, nullptr) == 1)
                check(run.gcompdescpp[i] == bcpkgdescriptor(buf.get(), i),
                      "gcompdescpp points at the valid descriptors in buf");
        }
    }
    return no_separate_image() ? nullptr : "the reader leaves a separate image";
}

// The ways the reader refuses before it reads: a missing file, no buffer.
const char* read_refused(Run& run, const char* path)
{
    const std::string missing = std::string(path) + ".missing";
    uint8_t buf[BCPKG_HEADER_SIZE];
    run.siFota_image_cnt = -7;
    check(read_package_descriptors(run, missing.c_str(), buf) == 0, "a missing file is refused");
    check(read_package_descriptors(run, path, nullptr) == 0, "a NULL buffer is refused");
    check(run.siFota_image_cnt == -7, "a refused read sets no count");
    return no_separate_image() ? nullptr : "a refused read leaves a separate image";
}

// Both reads; the separate images are removed after them.
void reads(const char* path, const uint8_t* data, size_t size)
{
    const std::unique_ptr<Run> run(new Run());
    const char* fault = read_descriptors(*run, path, data, size);
    if (fault == nullptr)
        fault = read_refused(*run, path);
    remove_separate_images();
    check(fault == nullptr, fault);
}

// ---- The packet roles ----

// The link inputs of each role, and three that belong to none.
const OptionField normal_inputs[] = {&Options::spLink_Yocto_cwe, &Options::spLink_Vortle_cwe,
                                     &Options::spLink_Modem_cwe, &Options::spLink_Boot_cwe,
                                     &Options::spLink_Vortle_Yocto_cwe};
const OptionField forward_inputs[] = {
    &Options::spLink_Yocto_cwe_forward, &Options::spLink_Vortle_cwe_forward,
    &Options::spLink_Modem_cwe_forward, &Options::spLink_Boot_cwe_forward,
    &Options::spLink_Vortle_Yocto_cwe_forward, &Options::spLink_Fota_cwe};
const OptionField reverse_inputs[] = {
    &Options::spLink_Yocto_cwe_reverse, &Options::spLink_Vortle_cwe_reverse,
    &Options::spLink_Modem_cwe_reverse, &Options::spLink_Boot_cwe_reverse,
    &Options::spLink_Vortle_Yocto_cwe_reverse, &Options::spLink_Fota_cwe_reverse};
const OptionField other_inputs[] = {&Options::spLink_File_cwe, &Options::spLink_LK_cwe,
                                    &Options::spLink_Part_cwe};

template <size_t N>
bool named(const Options& o, const OptionField (&inputs)[N], const char* path)
{
    for (OptionField in : inputs) {
        if (o.*in != nullptr && std::strcmp(o.*in, path) == 0)
            return true;
    }
    return false;
}

void roles(const char* path, const uint8_t* data, size_t size)
{
    // Texts from the input: the first descriptor's version (up to its NUL),
    // the path in another buffer, the path with a character more, and one
    // with its last character changed.
    const size_t ver_len = size > 12 ? strnlen(reinterpret_cast<const char*>(data + 12),
                                               std::min<size_t>(size - 12, BCPKG_COMPVER_SIZE))
                                     : 0;
    const std::string text(reinterpret_cast<const char*>(data) + (size > 12 ? 12 : 0), ver_len);
    const std::string same(path);
    const std::string longer = same + "x";
    std::string changed = same;
    changed.back() = changed.back() == 'y' ? 'z' : 'y';
    const char* const choices[] = {nullptr, path, text.c_str(), changed.c_str()};

    // Each link input names one of them, as the input's hash picks.
    Options o;
    uint64_t h = fnv1a(data, size);
    auto pick = [&](OptionField in) {
        o.*in = choices[h & 3];
        h >>= 2;
    };
    for (OptionField in : normal_inputs)
        pick(in);
    for (OptionField in : forward_inputs)
        pick(in);
    for (OptionField in : reverse_inputs)
        pick(in);
    for (OptionField in : other_inputs)
        pick(in);

    const char* const queries[] = {path, same.c_str(), text.c_str(), longer.c_str(),
                                   changed.c_str(), ""};
    for (const char* q : queries) {
        check(isnormalpacket(o, q) == (named(o, normal_inputs, q) ? 1 : 0),
              "isnormalpacket matches the normal link inputs by text");
        check(isforwardpacket(o, q) == (named(o, forward_inputs, q) ? 1 : 0),
              "isforwardpacket matches the forward link inputs by text");
        check(isreversepacket(o, q) == (named(o, reverse_inputs, q) ? 1 : 0),
              "isreversepacket matches the reverse link inputs by text");
    }
    check(isnormalpacket(o, nullptr) == 0 && isforwardpacket(o, nullptr) == 0 &&
              isreversepacket(o, nullptr) == 0,
          "no path has no role");

    // The path named by every input of one role, and by nothing else.
    Options only;
    for (OptionField in : forward_inputs)
        only.*in = path;
    check(isforwardpacket(only, same.c_str()) == 1 && isnormalpacket(only, same.c_str()) == 0 &&
              isreversepacket(only, same.c_str()) == 0,
          "a forward input is forward only");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    // As in a run of the link: the fixed names are created anew by this
    // process and opened only while they are still its own.
    fileops_own_fixed_names();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzsupport::write_input(data, size);

    // The range check alone, over a copy of exactly one package header.
    std::unique_ptr<uint8_t[]> table(new uint8_t[BCPKG_HEADER_SIZE]());
    std::memcpy(table.get(), data, std::min<size_t>(size, BCPKG_HEADER_SIZE));
    check_ranges(path, table.get(), size);

    reads(path, data, size);

    roles(path, data, size);
    return 0;
}
