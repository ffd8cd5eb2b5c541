// The FOTO link of --CONT: normal component CWEs taken whole and the
// components cut out of forward and reverse packages, each announced by a
// descriptor, behind one FOTO header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/package/tools.h"
#include "builder/operations/build/component_build.h"
#include "builder/package/duplicate_check.h"
#include "builder/operations/link/fota_link.h"
#include "builder/package/package_cut.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"
#include "cwe/run_end.h"

namespace {

int role_of(const char* path, const char* name, const char* line,
            std::initializer_list<const char*> inputs)
{
    if (path == nullptr) {
        printf("Error in function: %s. The input parameter pimage is NULL..\n", name);
        return 0;
    }
    for (const char* in : inputs) {
        if (in != nullptr && std::strcmp(in, path) == 0) {
            printf(line, path, 1);
            return 1;
        }
    }
    return 0;
}

bool is_delta(const bcpkgcompdescs* d)
{
    return (d->comptype & BCPKG_COMPTYPE_CODE_MASK) >= COMPTYPE_FIRST_DELTA;
}

bool is_reverse(const bcpkgcompdescs* d)
{
    return (d->comptype & BCPKG_COMPTYPE_REVERSE) != 0;
}

int add_separate_image(Run& run, int index, const char* label, bool reverse)
{
    const bcpkgcompdescs* d = run.gcompdescpp[index];
    const char* const sep = run.separate[index];
    const char* name;
    const char* gentype;
    if (is_delta(d)) {
        if (!reverse)
            puts("come to diff partition.");
        const int diff = (d->comptype & BCPKG_COMPTYPE_CODE_MASK) - COMPTYPE_FIRST_DELTA;
        if (diff < 0 || diff >= DIFF_TABLE_SIZE) {
            puts("Error: invalid pIT Diff Table index. Exiting...");
            return 0;
        }
        gentype = "DIFF";
        name = pITDiffTable[diff];
    } else {
        gentype = "FULL";
        std::vector<bcImageHeader> headers(CWE_MAX_HEADERS);
        parsecwefile(sep, headers.data(), 0, 0, 0, nullptr);
        bcimagetype type;
        name = bccwe_image_type_validate(headers[0].imagetype, &type) == 1 ? imagestring[type] : "";
    }
    if (boot_modem_appl_component_count(run, &run.package.counts, sep, name, reverse ? 1 : 0) == 0)
        return 0;
    ToolArgs args;
    tool_args_add_all(&args, {"fota", sep, "-OH", gptmpFota_psb, "-IT", name, "-GT", gentype,
                              "-V", run.pVersion});
    if (reverse)
        tool_args_add_all(&args, {"-D", "RVS"});
    package_add_descriptor(run, &run.package, &args, label);
    package_append(sep);
    return 1;
}

// Cuts one package of the list and checks the limit of the pass; a pass
// stopped at its limit is marked in run.linkOverLimit.
bool cut_package(Run& run, const char* path, uint8_t* buf, unsigned n, unsigned less)
{
    if (get_fota_separate_images(run, path, buf) == 0) {
        puts("Get fota separate images fail");
        return false;
    }
    puts("##### get fota image success!");
    const uint32_t wanted = static_cast<uint32_t>(run.siFota_image_cnt) +
                            (n - static_cast<uint32_t>(run.iFotaIdx)) - less;
    if (wanted > 8) {
        puts("input images exceed max number!");
        run.linkOverLimit = true;
        return false;
    }
    return true;
}

// After the line of a pass that failed: nothing is written. A pass stopped
// at its limit ends the run with status 1; any other failure (a package
// that cannot be cut, a component refused) lets the run end as it does, but
// short of what was asked. Returns 0.
int pass_failed(const Run& run)
{
    if (run.linkOverLimit) {
        fflush(stdout);
        run_exit(1);
    }
    run_fell_short();
    return 0;
}

// Adds the valid descriptors of the cut package, up to the first invalid
// one, whose direction is `reverse`.
bool add_components(Run& run, const uint8_t* buf, const char* label, bool reverse)
{
    for (unsigned j = 0; j < BCPKG_HEADER_SLOTS; j++) {
        if (!bcpkgverifydescriptor(buf, j, nullptr, nullptr))
            break;
        if (is_reverse(run.gcompdescpp[j]) != reverse)
            continue;
        const int index = static_cast<int>(j);
        const int added = reverse ? make_fota_reverse_separate_images(run, index, label)
                                  : make_fota_forward_separate_images(run, index, label);
        if (added == 0)
            return false;
    }
    return true;
}

// The first or the second version text of the package.
void fota_version(Run& run, const char* host, const char* md5)
{
    char now[VERSION_TEXT_SIZE] = {0};
    get_system_timestamp(now);
    internal_version_text(run.pVersion, run.opt.spVersion, md5, host, now, true);
}

}  // namespace

int isnormalpacket(const Options& o, const char* path)
{
    return role_of(path, "isnormalpacket", "in isnormalpacket, %s ret %d\n",
                   {o.spLink_Yocto_cwe, o.spLink_Vortle_cwe, o.spLink_Modem_cwe, o.spLink_Boot_cwe,
                    o.spLink_Vortle_Yocto_cwe});
}

int isforwardpacket(const Options& o, const char* path)
{
    return role_of(path, "isforwardpacket", "##### in forwardpacket, %s ret %d\n",
                   {o.spLink_Yocto_cwe_forward, o.spLink_Vortle_cwe_forward, o.spLink_Modem_cwe_forward,
                    o.spLink_Boot_cwe_forward, o.spLink_Vortle_Yocto_cwe_forward, o.spLink_Fota_cwe});
}

int isreversepacket(const Options& o, const char* path)
{
    return role_of(path, "isreversepacket", "in isreversepacket, %s ret %d\n",
                   {o.spLink_Yocto_cwe_reverse, o.spLink_Vortle_cwe_reverse, o.spLink_Modem_cwe_reverse,
                    o.spLink_Boot_cwe_reverse, o.spLink_Vortle_Yocto_cwe_reverse,
                    o.spLink_Fota_cwe_reverse});
}

int make_fota_forward_separate_images(Run& run, int index, const char* label)
{
    return add_separate_image(run, index, label, false);
}

int make_fota_reverse_separate_images(Run& run, int index, const char* label)
{
    return add_separate_image(run, index, label, true);
}

int concatenate_normal_cwe(Run& run, tMakeCweAttr* list, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (!isnormalpacket(run.opt, list[i].file)) {
            // The --lk_cwe and --file inputs have no place in a FOTO package.
            if (std::strcmp(list[i].type, "FOTO") != 0)
                run_fell_short();
            continue;
        }
        if (std::strcmp(list[i].type, "FOTO") == 0)
            continue;
        if (boot_modem_appl_component_count(run, &run.package.counts, list[i].file,
                                            list[i].type, 0) == 0) {
            run_fell_short();
            continue;
        }
        ToolArgs args;
        tool_args_add_all(&args, {"fota", list[i].file, "-OH", gptmpFota_psb, "-IT", list[i].type,
                                  "-GT", "FULL", "-V", run.pVersion});
        package_add_descriptor(run, &run.package, &args, list[i].type);
        package_append(list[i].file);
    }
    return 1;
}

int concatenate_fota_forward_cwe(Run& run, tMakeCweAttr* list, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isforwardpacket(run.opt, list[i].file))
            continue;
        run.iFotaIdx++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(run, list[i].file, buf, n, 1) ||
            !add_components(run, buf, list[i].type, false))
            return 0;
    }
    return 1;
}

int concatenate_fota_reverse_cwe(Run& run, tMakeCweAttr* list, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isreversepacket(run.opt, list[i].file))
            continue;
        run.iFotaIdx++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(run, list[i].file, buf, n, 0) ||
            !add_components(run, buf, list[i].type, false))
            return 0;
    }
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || isforwardpacket(run.opt, list[i].file))
            continue;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(run, list[i].file, buf, n, 0) ||
            !add_components(run, buf, list[i].type, true))
            return 0;
    }
    return 1;
}

int make_fota_cwe(Run& run, tMakeCweAttr* list, unsigned n)
{
    char host[HOST_NAME_SIZE] = {0};
    host_name(host);
    fota_version(run, host, nullptr);

    file_remove_quiet(gptmpFota_psb);
    file_remove_quiet(gptmpFota_psb_ext);
    file_remove_quiet(gptmpmbn);
    run.package = PackageWriter();

    concatenate_normal_cwe(run, list, n);
    if (concatenate_fota_forward_cwe(run, list, n) == 0) {
        puts("concatenatation contains same forward fota partion, Please check.");
        return pass_failed(run);
    }
    if (concatenate_fota_reverse_cwe(run, list, n) == 0) {
        puts("concatenatation contains same reverse fota partion, Please check.");
        return pass_failed(run);
    }

    char md5[VERSION_TEXT_SIZE] = {0};
    generate_md5_str(gptmpmbn, md5);
    fota_version(run, host, md5);

    package_write_with_table(run, "FOTO");
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}
