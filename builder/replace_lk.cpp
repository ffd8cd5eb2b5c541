// --REPL without -i: the LK (APBL) and partition (QPAR) images of a boot CWE
// replaced by those of the given LK and partition CWEs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "builder/component_build.h"
#include "builder/operations.h"
#include "builder/replace.h"
#include "builder/image_index.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"
#include "cwe/run_end.h"

namespace {

// The boot CWE's slots, in the order of the new payload.
struct Slot {
    bcimagetype type;
    const char* path;
};
const Slot kSlots[] = {
    {CWE_QPAR, "/tmp/temp.boot.separate.0"}, {CWE_SBL1, "/tmp/temp.boot.separate.1"},
    {CWE_TZON, "/tmp/temp.boot.separate.2"}, {CWE_QRPM, "/tmp/temp.boot.separate.3"},
    {CWE_APBL, "/tmp/temp.boot.separate.4"},
};

bool same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void remove_working_files()
{
    file_remove_quiet(temp_lk_user);
    file_remove_quiet(temp_part_user);
    for (const Slot& s : kSlots)
        file_remove_quiet(s.path);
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

uint32_t get_boot_separate_images(const char* file, bcimagetype type, const char* out)
{
    if (!FileExist(&file)) {
        printf("file %s is not exist\n", file);
        return 0;
    }
    FirstLevelImages images;
    if (!index_image_file(file, "Could not stat image file ", &images))
        return 0;
    file_remove_quiet(out);
    if (type >= CWE_TYPE_COUNT || !images.found[type])
        return 0;
    const int fd = fileops_open(out, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        std::cout << std::endl << "ERROR: Cannot create output header file " << out << std::endl;
        return 0;
    }
    close(fd);
    file_copy_range(file, out, images.offset[type], images.size[type]);
    return 1;
}

uint32_t replace_lk_part_cwes(tMakeCweAttr* list, unsigned n)
{
    static bcImageHeader headers[CWE_MAX_HEADERS];
    for (unsigned i = 0; i < n; i++) {
        if (parsecwefile(list[i].file, headers, 1, 1, 0) == 0) {
            printf("Error processing file %s, not a valid image, skipping file \n", list[i].file);
            run_fell_short();
            return 0;
        }
        printf("\n");
    }

    for (unsigned i = 0; i < n; i++) {
        const char* file = list[i].file;
        if (same(file, spLink_LK_cwe)) {
            get_boot_separate_images(spLink_LK_cwe, CWE_APBL, temp_lk_user);
        } else if (same(file, spLink_Part_cwe)) {
            get_boot_separate_images(spLink_Part_cwe, CWE_QPAR, temp_part_user);
        } else if (same(file, spLink_Boot_cwe)) {
            for (const Slot& s : kSlots)
                get_boot_separate_images(spLink_Boot_cwe, s.type, s.path);
        } else {
            // A -l, -y or -m CWE has no place in a boot CWE.
            run_fell_short();
        }
    }
    require_image(spLink_LK_cwe, temp_lk_user, "APBL");
    require_image(spLink_Part_cwe, temp_part_user, "QPAR");

    file_remove_quiet(gptmpmbn_data);
    static bcImageHeader slotHeaders[CWE_MAX_HEADERS];
    bool lkTaken = false;
    bool partTaken = false;
    for (const Slot& s : kSlots) {
        const char* path = s.path;
        if (!FileExist(&path))
            continue;
        std::memset(slotHeaders, 0, sizeof slotHeaders);
        parsecwefile(s.path, slotHeaders, 0, 0, 0);
        bcimagetype type;
        bccwe_image_type_validate(slotHeaders[0].imagetype, &type);
        const char* lk = spLink_LK_cwe;
        const char* part = spLink_Part_cwe;
        const char* taken = s.path;
        if (lk != nullptr && FileExist(&lk) && type == CWE_APBL)
            taken = temp_lk_user;
        else if (part != nullptr && FileExist(&part) && type == CWE_QPAR)
            taken = temp_part_user;
        file_append(taken, gptmpmbn_data);
        if (taken != s.path)
            file_remove_quiet(s.path);
        file_remove_quiet(taken);
        lkTaken = lkTaken || taken == temp_lk_user;
        partTaken = partTaken || taken == temp_part_user;
    }
    // The LK or partition image of a boot CWE without that slot takes no
    // place in the new one.
    if ((spLink_LK_cwe != nullptr && !lkTaken) || (spLink_Part_cwe != nullptr && !partTaken))
        run_fell_short();

    const char* out = gpoutput;
    if (FileExist(&out))
        file_remove(gpoutput);
    make_boot_modem_appl_cwe(gpoutput, "BOOT");
    delete_all_tmp_files(TMP_ALL_BUT_PACKAGE);
    return 1;
}
