// --REPL without -i: the LK (APBL) and partition (QPAR) images of a boot CWE
// replaced by those of the given LK and partition CWEs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include <algorithm>

#include "builder/operations/build/component_build.h"
#include "builder/package/cwe_output.h"
#include "builder/package/operation_inputs.h"
#include "builder/package/temp_files.h"
#include "builder/operations/replace/replace.h"
#include "builder/package/image_index.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/old_output.h"
#include "cwe/run_end.h"

namespace {

// The boot CWE's slots, in the order of the new payload: each is cut out
// into its working file temp_boot_separate[slot].
constexpr bcimagetype kSlots[] = {CWE_QPAR, CWE_SBL1, CWE_TZON, CWE_QRPM, CWE_APBL};
static_assert(sizeof kSlots / sizeof kSlots[0] == 5, "one working file per slot");

bool same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The option that named the -l, -y or -m entry `file` of the list.
const char* application_option(const Options& o, const char* file)
{
    if (same(file, o.spLink_Vortle_cwe))
        return "-l";
    if (same(file, o.spLink_Yocto_cwe))
        return "-y";
    return "-m";
}

void remove_working_files()
{
    file_remove_quiet(temp_lk_user);
    file_remove_quiet(temp_part_user);
    for (const char* path : temp_boot_separate)
        file_remove_quiet(path);
}

// An LK or partition CWE that gave no image would leave the boot CWE
// without its bootloader or partition table.
void require_image(const char* input, bool taken, const char* kind)
{
    const char* name = input;
    if (input == nullptr || !FileExist(&name) || taken)
        return;
    remove_working_files();
    fflush(stdout);
    printf("%s holds no %s image. Nothing happened!\n", input, kind);
    fflush(stdout);
    run_exit(1);
}

// A sub-image where it lies: `size` bytes of `file` from byte `offset`.
struct Slot {
    const char* file = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The first first-level image of `type` in the CWE `file`, header and
// payload, read where it lies; its working file `name` (what it was once cut
// into) is cleared. False when `file` cannot be indexed (after
// index_existing_image's line) or holds no such image.
bool find_image(const Run& run, const char* file, bcimagetype type, const char* name, Slot* slot)
{
    FirstLevelImages images;
    if (!index_existing_image(run, file, "Could not stat image file ", &images))
        return false;
    file_remove_quiet(name);
    if (type >= CWE_TYPE_COUNT || !images.found[type])
        return false;
    slot->file = file;
    slot->offset = images.offset[type];
    slot->size = images.size[type];
    return true;
}

// The type of the first header of the slot's image, walked where it lies as
// the file `name` of its own: an image cut short ends the process ("Cannot
// read '<name>': unexpected end of file", status 1).
bcimagetype slot_type(const Slot& slot, const char* name)
{
    std::vector<bcImageHeader> headers(CWE_MAX_HEADERS);
    FILE* f = fileops_fopen_read(slot.file);
    if (f == nullptr)
        fileops_fail("read", slot.file, errno);
    bool runsPast = false;
    parsecwerange(f, slot.offset, slot.size, headers.data(), 0, &runsPast);
    fclose(f);
    if (runsPast)
        fileops_fail("read", name, FILEOPS_SHORT);
    bcimagetype type = CWE_TYPE_NONE;
    bccwe_image_type_validate(headers[0].imagetype, &type);
    return type;
}

}  // namespace

uint32_t replace_lk_part_cwes(Run& run, tMakeCweAttr* list, unsigned n)
{
    const Options& o = run.opt;
    // The images go straight into the output behind the room for its
    // header, their CRC (and, for a generated version, their MD5) taken
    // beside the copies.
    // A full-FOTA flag leaves the digest out of a generated version.
    CweOutput out;
    cwe_output_begin(&out, o.gpoutput, gptmpmbn_data, component_wants_md5(o));
    for (unsigned i = 0; i < n; i++) {
        if (!parse_input(run, list[i].file, 0)) {
            cwe_output_abandon(&out);
            run_fell_short();
            return 0;
        }
        printf("\n");
    }

    Slot lk;
    Slot part;
    Slot boot[std::size(kSlots)];
    bool haveLk = false;
    bool havePart = false;
    bool haveBoot[std::size(kSlots)] = {};
    for (unsigned i = 0; i < n; i++) {
        const char* file = list[i].file;
        if (same(file, o.spLink_LK_cwe)) {
            haveLk = find_image(run, o.spLink_LK_cwe, CWE_APBL, temp_lk_user, &lk);
        } else if (same(file, o.spLink_Part_cwe)) {
            havePart = find_image(run, o.spLink_Part_cwe, CWE_QPAR, temp_part_user, &part);
        } else if (same(file, o.spLink_Boot_cwe)) {
            for (size_t k = 0; k < std::size(kSlots); k++)
                haveBoot[k] = find_image(run, o.spLink_Boot_cwe, kSlots[k], temp_boot_separate[k],
                                         &boot[k]);
        } else {
            // A -l, -y or -m CWE has no place in a boot CWE.
            report_left_out(file, application_option(o, file),
                            o.spLink_LK_cwe != nullptr ? "is not used beside --lk_cwe"
                                                       : "is not used beside --part_cwe");
        }
    }
    require_image(o.spLink_LK_cwe, haveLk, "APBL");
    require_image(o.spLink_Part_cwe, havePart, "QPAR");

    file_remove_quiet(gptmpmbn_data);
    bool lkTaken = false;
    bool partTaken = false;
    for (size_t k = 0; k < std::size(kSlots); k++) {
        if (!haveBoot[k])
            continue;
        const bcimagetype type = slot_type(boot[k], temp_boot_separate[k]);
        const char* lkName = o.spLink_LK_cwe;
        const char* partName = o.spLink_Part_cwe;
        const Slot* taken = &boot[k];
        if (lkName != nullptr && FileExist(&lkName) && type == CWE_APBL) {
            taken = &lk;
            lkTaken = true;
        } else if (partName != nullptr && FileExist(&partName) && type == CWE_QPAR) {
            taken = &part;
            partTaken = true;
        }
        cwe_output_add_file(&out, taken->file, taken->offset, taken->size);
    }
    // The LK or partition image of a boot CWE without that slot takes no
    // place in the new one: it stays in "/tmp" as its cut would have left
    // it, and the run falls short.
    if (haveLk && !lkTaken)
        file_copy_range(lk.file, temp_lk_user, lk.offset, lk.size);
    if (havePart && !partTaken)
        file_copy_range(part.file, temp_part_user, part.offset, part.size);
    if ((o.spLink_LK_cwe != nullptr && !lkTaken) || (o.spLink_Part_cwe != nullptr && !partTaken))
        run_fell_short();

    // The old output is probed as a file name (a pattern reports its match).
    const char* oldOutput = o.gpoutput;
    if (FileExist(&oldOutput))
        output_remove_old(o.gpoutput);
    // No image at all: the digest and the header generator report the data
    // missing, and the run ends with status 1.
    finish_component_cwe(run, &out, "BOOT");
    delete_all_tmp_files(run, TMP_ALL_BUT_PACKAGE);
    return 1;
}
