// --CONT: the link inputs with their checks, the default package names, and
// the SPKG link that puts component CWEs one after another behind an SPKG
// header.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "builder/package/cwe_output.h"
#include "builder/package/operation_inputs.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/version_text.h"
#include "builder/operations/build/component_build.h"
#include "builder/package/kind_checks.h"
#include "builder/operations/link/link.h"
#include "builder/operations/link/fota_link.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_remove.h"
#include "cwe/old_output.h"
#include "cwe/run_end.h"

namespace {

// One link option: its variable, kind check, list type and name pieces.
struct LinkInput {
    OptionField var;
    int (*check)(const char*);
    const char* type;
    const char* plain;   // nullptr: never part of a name
    const char* zipped;
};

// In the order the block takes them, which is the order of the package.
const LinkInput kLinkInputs[] = {
    {&Options::spLink_Boot_cwe, check_boot_image_type, "BOOT", "-boot", "-bootz"},
    {&Options::spLink_Boot_cwe_forward, check_boot_image_type, "FOTO", "-boot", "-bootz"},
    {&Options::spLink_Boot_cwe_reverse, check_boot_image_type, "FOTO", "-boot", "-bootz"},
    {&Options::spLink_Modem_cwe, check_modem_image_type, "MODM", "-modem", "-modemz"},
    {&Options::spLink_Modem_cwe_forward, check_modem_image_type, "FOTO", "-modem", "-modemz"},
    {&Options::spLink_Modem_cwe_reverse, check_modem_image_type, "FOTO", "-modem", "-modemz"},
    {&Options::spLink_Yocto_cwe, check_yocto_image_type, "APPL", "-yocto", "-yoctoz"},
    {&Options::spLink_Yocto_cwe_forward, check_yocto_image_type, "FOTO", "-yocto", "-yoctoz"},
    {&Options::spLink_Yocto_cwe_reverse, check_yocto_image_type, "FOTO", "-yocto", "-yoctoz"},
    {&Options::spLink_Vortle_cwe, check_vortle_image_type, "APPL", "-vortle", "-vortlez"},
    {&Options::spLink_Vortle_cwe_forward, check_vortle_image_type, "FOTO", "-vortle", "-vortlez"},
    {&Options::spLink_Vortle_cwe_reverse, check_vortle_image_type, "FOTO", "-vortle", "-vortlez"},
    {&Options::spLink_Vortle_Yocto_cwe, check_vortleyocto_image_type, "APPL", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&Options::spLink_Vortle_Yocto_cwe_forward, check_vortleyocto_image_type, "FOTO", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&Options::spLink_Vortle_Yocto_cwe_reverse, check_vortleyocto_image_type, "FOTO", "-yocto-vortle",
     "-yoctoz-vortlez"},
    {&Options::spLink_Fota_cwe, check_fota_image_type, "FOTO", "-fota", "-fotaz"},
    {&Options::spLink_Fota_cwe_reverse, check_fota_image_type, "FOTO", "-fota", "-fotaz"},
    {&Options::spLink_LK_cwe, check_LK_image_type, "BOOT", nullptr, nullptr},
    {&Options::spLink_File_cwe, check_FILE_image_type, "FILE", "-file", "-filez"},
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
const char* piece(const Options& o, OptionField field)
{
    const char* const var = o.*field;
    if (var == nullptr)
        return "";
    for (const LinkInput& in : kLinkInputs) {
        if (in.var == field)
            return check_cwe_zip_flag(var) != 0 ? in.zipped : in.plain;
    }
    return "";
}

// Formats the name from pieces taken last to first, as the walks of the
// inputs run in that order.
const char* name_from(Run& run, const char* format, std::initializer_list<OptionField> vars)
{
    const char* pieces[11] = {};
    const size_t n = vars.size();
    size_t i = n;
    for (auto it = std::rbegin(vars); it != std::rend(vars); ++it)
        pieces[--i] = piece(run.opt, *it);
    char* const spLink_output = run.spLink_output;
    snprintf(spLink_output, sizeof run.spLink_output, format, pieces[0], pieces[1], pieces[2],
             pieces[3], pieces[4], pieces[5], pieces[6], pieces[7], pieces[8], pieces[9],
             pieces[10]);
    return spLink_output;
}

}  // namespace

const char* generate_spkg_or_foto_ouput_filename(Run& run)
{
    const Options& o = run.opt;
    const bool normal = given({o.spLink_Boot_cwe, o.spLink_Modem_cwe, o.spLink_Yocto_cwe,
                               o.spLink_Vortle_cwe, o.spLink_Vortle_Yocto_cwe});
    const bool forward = given({o.spLink_Boot_cwe_forward, o.spLink_Modem_cwe_forward,
                                o.spLink_Yocto_cwe_forward, o.spLink_Vortle_cwe_forward,
                                o.spLink_Vortle_Yocto_cwe_forward});
    const bool reverse = given({o.spLink_Boot_cwe_reverse, o.spLink_Modem_cwe_reverse,
                                o.spLink_Yocto_cwe_reverse, o.spLink_Vortle_cwe_reverse,
                                o.spLink_Vortle_Yocto_cwe_reverse});
    const bool f = o.spLink_Fota_cwe != nullptr;
    const bool fr = o.spLink_Fota_cwe_reverse != nullptr;

    const char* name;
    if (!f && !fr && !forward && !reverse) {
        if (o.spLink_Vortle_Yocto_cwe == nullptr)
            name = name_from(run, "spkg%s%s%s%s%s.cwe", {&Options::spLink_Boot_cwe, &Options::spLink_Modem_cwe,
                                                    &Options::spLink_Yocto_cwe, &Options::spLink_Vortle_cwe,
                                                    &Options::spLink_File_cwe});
        else
            name = name_from(run, "spkg%s%s%s%s-reverse.cwe", {&Options::spLink_Boot_cwe, &Options::spLink_Modem_cwe,
                                                          &Options::spLink_Vortle_Yocto_cwe,
                                                          &Options::spLink_File_cwe});
    } else if (!normal && !reverse && !fr) {
        if (o.spLink_Vortle_Yocto_cwe_forward == nullptr)
            name = name_from(run, "foto%s%s%s%s%s-forward.cwe",
                             {&Options::spLink_Boot_cwe_forward, &Options::spLink_Modem_cwe_forward,
                              &Options::spLink_Yocto_cwe_forward, &Options::spLink_Vortle_cwe_forward,
                              &Options::spLink_Fota_cwe});
        else
            name = name_from(run, "foto%s%s%s%s-forward.cwe",
                             {&Options::spLink_Boot_cwe_forward, &Options::spLink_Modem_cwe_forward,
                              &Options::spLink_Vortle_Yocto_cwe_forward, &Options::spLink_Fota_cwe});
    } else if (!normal && !forward && !f) {
        if (o.spLink_Vortle_Yocto_cwe_reverse == nullptr)
            name = name_from(run, "foto%s%s%s%s%s-reverse.cwe",
                             {&Options::spLink_Boot_cwe_reverse, &Options::spLink_Modem_cwe_reverse,
                              &Options::spLink_Yocto_cwe_reverse, &Options::spLink_Vortle_cwe_reverse,
                              &Options::spLink_Fota_cwe_reverse});
        else
            name = name_from(run, "foto%s%s%s%s-reverse.cwe",
                             {&Options::spLink_Boot_cwe_reverse, &Options::spLink_Modem_cwe_reverse,
                              &Options::spLink_Vortle_Yocto_cwe_reverse, &Options::spLink_Fota_cwe_reverse});
    } else if (!normal || (!forward && !f)) {
        puts("ERROR: Package normal/forward/reverse sequence error.");
        return nullptr;
    } else {
        name = name_from(run, "foto%s%s%s%s%s%s%s%s%s%s%s.cwe",
                         {&Options::spLink_Boot_cwe, &Options::spLink_Modem_cwe, &Options::spLink_Yocto_cwe,
                          &Options::spLink_Vortle_cwe, &Options::spLink_Vortle_Yocto_cwe, &Options::spLink_Fota_cwe,
                          &Options::spLink_Boot_cwe_forward, &Options::spLink_Modem_cwe_forward,
                          &Options::spLink_Yocto_cwe_forward, &Options::spLink_Vortle_cwe_forward,
                          &Options::spLink_Vortle_Yocto_cwe_forward});
    }
    printf("outputfile: %s\n", name);
    return name;
}

bool fota_link_requested(const Options& o)
{
    return given({o.spLink_Fota_cwe, o.spLink_Boot_cwe_forward, o.spLink_Modem_cwe_forward,
                  o.spLink_Yocto_cwe_forward, o.spLink_Vortle_cwe_forward,
                  o.spLink_Vortle_Yocto_cwe_forward, o.spLink_Boot_cwe_reverse,
                  o.spLink_Modem_cwe_reverse, o.spLink_Yocto_cwe_reverse, o.spLink_Vortle_cwe_reverse,
                  o.spLink_Vortle_Yocto_cwe_reverse, o.spLink_Fota_cwe_reverse});
}

int cont_block(Run& run)
{
    Options& o = run.opt;
    if (o.spLink_Vortle_Yocto_cwe != nullptr &&
        (o.spLink_Yocto_cwe != nullptr || o.spLink_Vortle_cwe != nullptr)) {
        puts("parameter -a & -l/-y cannot be used synchronously.");
        return -22;
    }
    for (const LinkInput& in : kLinkInputs) {
        if (o.*in.var != nullptr &&
            take_checked_input(run, o.*in.var, in.check, in.type) != BLOCK_CONTINUE)
            return -22;
    }
    if (check_cwes_product_type(run.list, run.count) == 0) {
        puts("Nothing happened! Cwe files product IDs dismatch!");
        return -22;
    }
    if (o.gpoutput == nullptr) {
        o.gpoutput = generate_spkg_or_foto_ouput_filename(run);
        if (o.gpoutput == nullptr)
            return -22;
    }
    return BLOCK_CONTINUE;
}

int cont_tail(Run& run)
{
    if (fota_link_requested(run.opt))
        make_fota_cwe(run, run.list, static_cast<unsigned>(run.count));
    else
        link_temp_cwe(run, run.list, run.count);
    return 0;
}

int link_temp_cwe(Run& run, tMakeCweAttr* list, int n)
{
    char host[HOST_NAME_SIZE] = {0};
    char now[VERSION_TEXT_SIZE] = {0};
    char md5[VERSION_TEXT_SIZE] = {0};
    char version[VERSION_TEXT_SIZE] = {0};
    host_name(host);

    // The linked components go straight into the output behind the room for
    // its header; their MD5 and CRC are taken beside the copies. An output
    // that cannot be created ends the run before the old one is touched.
    CweOutput package;
    cwe_output_begin(&package, run.opt.gpoutput, gptmpmbn, true);
    output_remove_old(run.opt.gpoutput);
    file_remove_quiet(gptmpmbn);

    bool skipped[NORMAL_LIST_SIZE] = {};
    for (int i = 0; i < n; i++) {
        if (!parse_input(run, list[i].file, 0)) {
            skipped[i] = true;
            run_fell_short();
        } else {
            printf("\n parse %s success.\n\n", list[i].file);
        }
    }
    for (int i = 0; i < n; i++) {
        if (skipped[i])
            continue;
        printf("\nlink file %s\n", list[i].file);
        get_sku_verstr_from_file(list[i].file, &run.walk);
        cwe_output_add_file(&package, list[i].file);
    }
    // Nothing linked: no digest (reported as for missing data), so no
    // version, and the header is refused.
    cwe_output_end_data(&package, md5);
    get_system_timestamp(now);
    if (md5[0] == '\0') {
        // No digest, no version.
    } else if (const char* fileVersion = file_version(run.walk)) {
        format_version_text(version, "%s", fileVersion);
    } else {
        internal_version_text(version, run.opt.spVersion, md5, host, now, true);
    }
    CweHeader h;
    h.type = "SPKG";
    h.product = run.opt.spPid;
    h.version = version;
    cwe_output_finish(&package, h, "SPKG");
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}
