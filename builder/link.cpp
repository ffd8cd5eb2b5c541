// --CONT: the link inputs with their checks, the default package names, and
// the SPKG link that puts component CWEs one after another behind an SPKG
// header.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "builder/component_build.h"
#include "builder/kind_checks.h"
#include "builder/operations.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"
#include "cwe/run_end.h"
#include "cwe/hdrcnv.h"

char spLink_output[92];

namespace {

// One link option: its variable, kind check, list type and name pieces.
struct LinkInput {
    const char** var;
    int (*check)(const char*);
    const char* type;
    const char* plain;   // nullptr: never part of a name
    const char* zipped;
};

// In the order the block takes them, which is the order of the package.
const LinkInput kLinkInputs[] = {
    {&spLink_Boot_cwe, check_boot_image_type, "BOOT", "-boot", "-bootz"},
    {&spLink_Boot_cwe_forward, check_boot_image_type, "FOTO", "-boot", "-bootz"},
    {&spLink_Boot_cwe_reverse, check_boot_image_type, "FOTO", "-boot", "-bootz"},
    {&spLink_Modem_cwe, check_modem_image_type, "MODM", "-modem", "-modemz"},
    {&spLink_Modem_cwe_forward, check_modem_image_type, "FOTO", "-modem", "-modemz"},
    {&spLink_Modem_cwe_reverse, check_modem_image_type, "FOTO", "-modem", "-modemz"},
    {&spLink_Yocto_cwe, check_yocto_image_type, "APPL", "-yocto", "-yoctoz"},
    {&spLink_Yocto_cwe_forward, check_yocto_image_type, "FOTO", "-yocto", "-yoctoz"},
    {&spLink_Yocto_cwe_reverse, check_yocto_image_type, "FOTO", "-yocto", "-yoctoz"},
    {&spLink_Vortle_cwe, check_vortle_image_type, "APPL", "-vortle", "-vortlez"},
    {&spLink_Vortle_cwe_forward, check_vortle_image_type, "FOTO", "-vortle", "-vortlez"},
    {&spLink_Vortle_cwe_reverse, check_vortle_image_type, "FOTO", "-vortle", "-vortlez"},
    {&spLink_Vortle_Yocto_cwe, check_vortleyocto_image_type, "APPL", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&spLink_Vortle_Yocto_cwe_forward, check_vortleyocto_image_type, "FOTO", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&spLink_Vortle_Yocto_cwe_reverse, check_vortleyocto_image_type, "FOTO", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&spLink_Fota_cwe, check_fota_image_type, "FOTO", "-fota", "-fotaz"},
    {&spLink_Fota_cwe_reverse, check_fota_image_type, "FOTO", "-fota", "-fotaz"},
    {&spLink_LK_cwe, check_LK_image_type, "BOOT", nullptr, nullptr},
    {&spLink_File_cwe, check_FILE_image_type, "FILE", "-file", "-filez"},
};

bool given(std::initializer_list<const char*> vars)
{
    for (const char* v : vars) {
        if (v != nullptr)
            return true;
    }
    return false;
}

// The name piece of a link variable: "" when not given, the compressed
// piece when a header of the file has its compressed bit.
const char* piece(const char* const& var)
{
    if (var == nullptr)
        return "";
    for (const LinkInput& in : kLinkInputs) {
        if (in.var == &var)
            return check_cwe_zip_flag(var) != 0 ? in.zipped : in.plain;
    }
    return "";
}

// Formats the name from pieces taken last to first, as the walks of the
// inputs run in that order.
const char* name_from(const char* format, std::initializer_list<const char* const*> vars)
{
    const char* pieces[11] = {};
    const size_t n = vars.size();
    size_t i = n;
    for (auto it = std::rbegin(vars); it != std::rend(vars); ++it)
        pieces[--i] = piece(**it);
    snprintf(spLink_output, sizeof spLink_output, format, pieces[0], pieces[1], pieces[2],
             pieces[3], pieces[4], pieces[5], pieces[6], pieces[7], pieces[8], pieces[9],
             pieces[10]);
    return spLink_output;
}

}  // namespace

const char* generate_spkg_or_foto_ouput_filename()
{
    const bool normal = given({spLink_Boot_cwe, spLink_Modem_cwe, spLink_Yocto_cwe,
                               spLink_Vortle_cwe, spLink_Vortle_Yocto_cwe});
    const bool forward = given({spLink_Boot_cwe_forward, spLink_Modem_cwe_forward,
                                spLink_Yocto_cwe_forward, spLink_Vortle_cwe_forward,
                                spLink_Vortle_Yocto_cwe_forward});
    const bool reverse = given({spLink_Boot_cwe_reverse, spLink_Modem_cwe_reverse,
                                spLink_Yocto_cwe_reverse, spLink_Vortle_cwe_reverse,
                                spLink_Vortle_Yocto_cwe_reverse});
    const bool f = spLink_Fota_cwe != nullptr;
    const bool fr = spLink_Fota_cwe_reverse != nullptr;

    const char* name;
    if (!f && !fr && !forward && !reverse) {
        if (spLink_Vortle_Yocto_cwe == nullptr)
            name = name_from("spkg%s%s%s%s%s.cwe", {&spLink_Boot_cwe, &spLink_Modem_cwe,
                                                    &spLink_Yocto_cwe, &spLink_Vortle_cwe,
                                                    &spLink_File_cwe});
        else
            name = name_from("spkg%s%s%s%s-reverse.cwe", {&spLink_Boot_cwe, &spLink_Modem_cwe,
                                                          &spLink_Vortle_Yocto_cwe,
                                                          &spLink_File_cwe});
    } else if (!normal && !reverse && !fr) {
        if (spLink_Vortle_Yocto_cwe_forward == nullptr)
            name = name_from("foto%s%s%s%s%s-forward.cwe",
                             {&spLink_Boot_cwe_forward, &spLink_Modem_cwe_forward,
                              &spLink_Yocto_cwe_forward, &spLink_Vortle_cwe_forward,
                              &spLink_Fota_cwe});
        else
            name = name_from("foto%s%s%s%s-forward.cwe",
                             {&spLink_Boot_cwe_forward, &spLink_Modem_cwe_forward,
                              &spLink_Vortle_Yocto_cwe_forward, &spLink_Fota_cwe});
    } else if (!normal && !forward && !f) {
        if (spLink_Vortle_Yocto_cwe_reverse == nullptr)
            name = name_from("foto%s%s%s%s%s-reverse.cwe",
                             {&spLink_Boot_cwe_reverse, &spLink_Modem_cwe_reverse,
                              &spLink_Yocto_cwe_reverse, &spLink_Vortle_cwe_reverse,
                              &spLink_Fota_cwe_reverse});
        else
            name = name_from("foto%s%s%s%s-reverse.cwe",
                             {&spLink_Boot_cwe_reverse, &spLink_Modem_cwe_reverse,
                              &spLink_Vortle_Yocto_cwe_reverse, &spLink_Fota_cwe_reverse});
    } else if (!normal || (!forward && !f)) {
        puts("ERROR: Package normal/forward/reverse sequence error.");
        return nullptr;
    } else {
        name = name_from("foto%s%s%s%s%s%s%s%s%s%s%s.cwe",
                         {&spLink_Boot_cwe, &spLink_Modem_cwe, &spLink_Yocto_cwe,
                          &spLink_Vortle_cwe, &spLink_Vortle_Yocto_cwe, &spLink_Fota_cwe,
                          &spLink_Boot_cwe_forward, &spLink_Modem_cwe_forward,
                          &spLink_Yocto_cwe_forward, &spLink_Vortle_cwe_forward,
                          &spLink_Vortle_Yocto_cwe_forward});
    }
    printf("outputfile: %s\n", name);
    return name;
}

bool fota_link_requested()
{
    return given({spLink_Fota_cwe, spLink_Boot_cwe_forward, spLink_Modem_cwe_forward,
                  spLink_Yocto_cwe_forward, spLink_Vortle_cwe_forward,
                  spLink_Vortle_Yocto_cwe_forward, spLink_Boot_cwe_reverse,
                  spLink_Modem_cwe_reverse, spLink_Yocto_cwe_reverse, spLink_Vortle_cwe_reverse,
                  spLink_Vortle_Yocto_cwe_reverse, spLink_Fota_cwe_reverse});
}

int cont_block(RunLists* run)
{
    if (spLink_Vortle_Yocto_cwe != nullptr &&
        (spLink_Yocto_cwe != nullptr || spLink_Vortle_cwe != nullptr)) {
        puts("parameter -a & -l/-y cannot be used synchronously.");
        return -22;
    }
    for (const LinkInput& in : kLinkInputs) {
        if (*in.var != nullptr &&
            take_checked_input(run, *in.var, in.check, in.type) != BLOCK_CONTINUE)
            return -22;
    }
    if (check_cwes_product_type(run->list, run->count) == 0) {
        puts("Nothing happened! Cwe files product IDs dismatch!");
        return -22;
    }
    if (gpoutput == nullptr) {
        gpoutput = generate_spkg_or_foto_ouput_filename();
        if (gpoutput == nullptr)
            return -22;
    }
    return BLOCK_CONTINUE;
}

int cont_tail(RunLists* run)
{
    if (fota_link_requested())
        make_fota_cwe(run->list, static_cast<unsigned>(run->count));
    else
        link_temp_cwe(run->list, run->count);
    return 0;
}

int link_temp_cwe(tMakeCweAttr* list, int n)
{
    char host[HOST_NAME_SIZE] = {0};
    char now[VERSION_TEXT_SIZE] = {0};
    char md5[VERSION_TEXT_SIZE] = {0};
    char version[VERSION_TEXT_SIZE] = {0};
    host_name(host);
    get_system_timestamp(now);

    output_remove_old(gpoutput);
    file_remove_quiet(gptmpmbn);

    static bcImageHeader headers[CWE_MAX_HEADERS];
    bool skipped[NORMAL_LIST_SIZE] = {};
    for (int i = 0; i < n; i++) {
        if (parsecwefile(list[i].file, headers, 1, 1, 0) == 0) {
            printf("Error processing file %s, not a valid image, skipping file \n", list[i].file);
            skipped[i] = true;
            run_fell_short();
        } else {
            printf("\n parse %s success.\n\n", list[i].file);
        }
    }
    // The digests of the linked data are taken beside the copies; the copy
    // loop ends nothing before the digests are done.
    std::vector<const char*> linked;
    for (int i = 0; i < n; i++) {
        if (!skipped[i])
            linked.push_back(list[i].file);
    }
    char digest[MD5_STR_LEN + 1] = {0};
    uint32_t reg = 0;
    uint64_t count = 0;
    bool digested = false;
    std::thread digests([&] { digested = digest_files(linked, digest, &reg, &count); });
    FileopsError failed;
    for (const char* file : linked) {
        printf("\nlink file %s\n", file);
        get_sku_verstr_from_file(file);
        failed = fileops_append_core(file, gptmpmbn);
        if (failed.err != 0)
            break;
    }
    digests.join();
    fileops_check(failed);

    if (digested && !linked.empty()) {
        std::memcpy(md5, digest, MD5_STR_LEN);
        const int fd = fileops_open_read(gptmpmbn);
        if (fd >= 0) {
            remember_file_crc(fd, reg, static_cast<uint32_t>(count));
            close(fd);
        }
    } else {
        generate_md5_str(gptmpmbn, md5);
    }
    get_system_timestamp(now);
    if (md5[0] == '\0') {
        // No digest, no version.
    } else if (fiVersion != nullptr) {
        format_version_text(version, "%s", fiVersion);
    } else {
        internal_version_text(version, md5, host, now, true);
    }
    write_package(gpoutput, "SPKG", version, false, "SPKG");
    delete_all_tmp_files(TMP_ALL);
    return 0;
}
