// --REPL without -i: the LK (APBL) and partition (QPAR) images of a boot CWE
// replaced by those of the given LK and partition CWEs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>
#include <algorithm>

#include "builder/package/tools.h"
#include "builder/operations/build/component_build.h"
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
void require_image(const char* input, const char* taken, const char* kind)
{
    const char* name = input;
    if (input == nullptr || !FileExist(&name) || fileops_exists(taken))
        return;
    remove_working_files();
    fflush(stdout);
    printf("%s holds no %s image. Nothing happened!\n", input, kind);
    fflush(stdout);
    run_exit(1);
}

}  // namespace

uint32_t get_boot_separate_images(const Run& run, const char* file, bcimagetype type,
                                  const char* out)
{
    FirstLevelImages images;
    if (!index_existing_image(run, file, "Could not stat image file ", &images))
        return 0;
    file_remove_quiet(out);
    if (type >= CWE_TYPE_COUNT || !images.found[type])
        return 0;
    const int fd = fileops_open(out, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        printf("\nERROR: Cannot create output header file %s\n", out);
        fflush(stdout);
        return 0;
    }
    close(fd);
    file_copy_range(file, out, images.offset[type], images.size[type]);
    return 1;
}

uint32_t replace_lk_part_cwes(Run& run, tMakeCweAttr* list, unsigned n)
{
    const Options& o = run.opt;
    for (unsigned i = 0; i < n; i++) {
        if (!parse_input(run, list[i].file, 0)) {
            run_fell_short();
            return 0;
        }
        printf("\n");
    }

    for (unsigned i = 0; i < n; i++) {
        const char* file = list[i].file;
        if (same(file, o.spLink_LK_cwe)) {
            get_boot_separate_images(run, o.spLink_LK_cwe, CWE_APBL, temp_lk_user);
        } else if (same(file, o.spLink_Part_cwe)) {
            get_boot_separate_images(run, o.spLink_Part_cwe, CWE_QPAR, temp_part_user);
        } else if (same(file, o.spLink_Boot_cwe)) {
            for (size_t k = 0; k < std::size(kSlots); k++)
                get_boot_separate_images(run, o.spLink_Boot_cwe, kSlots[k], temp_boot_separate[k]);
        } else {
            // A -l, -y or -m CWE has no place in a boot CWE.
            report_left_out(file, application_option(o, file),
                            o.spLink_LK_cwe != nullptr ? "is not used beside --lk_cwe"
                                                       : "is not used beside --part_cwe");
        }
    }
    require_image(o.spLink_LK_cwe, temp_lk_user, "APBL");
    require_image(o.spLink_Part_cwe, temp_part_user, "QPAR");

    file_remove_quiet(gptmpmbn_data);
    std::vector<bcImageHeader> slotHeaders(CWE_MAX_HEADERS);
    bool lkTaken = false;
    bool partTaken = false;
    for (const char* const slotPath : temp_boot_separate) {
        const char* path = slotPath;
        if (!FileExist(&path))
            continue;
        std::fill(slotHeaders.begin(), slotHeaders.end(), bcImageHeader{});
        parsecwefile(slotPath, slotHeaders.data(), 0, 0, 0, nullptr);
        bcimagetype type;
        bccwe_image_type_validate(slotHeaders[0].imagetype, &type);
        const char* lk = o.spLink_LK_cwe;
        const char* part = o.spLink_Part_cwe;
        const char* taken = slotPath;
        if (lk != nullptr && FileExist(&lk) && type == CWE_APBL)
            taken = temp_lk_user;
        else if (part != nullptr && FileExist(&part) && type == CWE_QPAR)
            taken = temp_part_user;
        file_append(taken, gptmpmbn_data);
        if (taken != slotPath)
            file_remove_quiet(slotPath);
        file_remove_quiet(taken);
        lkTaken = lkTaken || taken == temp_lk_user;
        partTaken = partTaken || taken == temp_part_user;
    }
    // The LK or partition image of a boot CWE without that slot takes no
    // place in the new one.
    if ((o.spLink_LK_cwe != nullptr && !lkTaken) || (o.spLink_Part_cwe != nullptr && !partTaken))
        run_fell_short();

    // The old output is probed as a file name (a pattern reports its match).
    const char* out = o.gpoutput;
    if (FileExist(&out))
        output_remove_old(o.gpoutput);
    make_boot_modem_appl_cwe(run, o.gpoutput, "BOOT");
    delete_all_tmp_files(run, TMP_ALL_BUT_PACKAGE);
    return 1;
}
