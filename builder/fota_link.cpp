// The FOTO link of --CONT: normal component CWEs taken whole and the
// components cut out of forward and reverse packages, each announced by a
// descriptor, behind one FOTO header.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/component_build.h"
#include "builder/duplicate_check.h"
#include "builder/operations.h"
#include "builder/package_cut.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"
#include "cwe/run_end.h"

int iFotaIdx = 0;

namespace {

// Descriptors given to the package being built: a package header has eight
// slots, and a ninth descriptor would leave every offset pointing at the
// wrong bytes.
unsigned gDescriptorsAdded = 0;

void count_descriptor()
{
    count_package_descriptor(&gDescriptorsAdded);
}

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

int add_separate_image(int index, const char* label, bool reverse, DuplicateCounts* packed)
{
    const bcpkgcompdescs* d = gcompdescpp[index];
    const char* const sep = gptempFota_separate[index];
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
        static bcImageHeader headers[CWE_MAX_HEADERS];
        std::memset(headers, 0, sizeof headers);
        parsecwefile(sep, headers, 0, 0, 0);
        bcimagetype type;
        name = bccwe_image_type_validate(headers[0].imagetype, &type) == 1 ? imagestring[type] : "";
    }
    if (boot_modem_appl_component_count(packed, sep, name, reverse ? 1 : 0) == 0)
        return 0;
    count_descriptor();
    ToolArgs args;
    tool_args_add_all(&args, {"fota", sep, "-OH", gptmpFota_psb, "-IT", name, "-GT", gentype,
                              "-V", pVersion});
    if (reverse)
        tool_args_add_all(&args, {"-D", "RVS"});
    create_fota_psb(args.argc, args.argv, label);
    file_append(sep, gptmpmbn);
    return 1;
}

// Whether a pass stopped at its limit of components: the link then ends
// with status 1 once the pass's failure is reported.
bool gOverLimit = false;

// Cuts one package of the list and checks the limit of the pass.
bool cut_package(const char* path, uint8_t* buf, unsigned n, unsigned less)
{
    if (get_fota_separate_images(path, buf) == 0) {
        puts("Get fota separate images fail");
        return false;
    }
    puts("##### get fota image success!");
    const uint32_t wanted = static_cast<uint32_t>(siFota_image_cnt) +
                            (n - static_cast<uint32_t>(iFotaIdx)) - less;
    if (wanted > 8) {
        puts("input images exceed max number!");
        gOverLimit = true;
        return false;
    }
    return true;
}

// After the line of a pass that failed: nothing is written. A pass stopped
// at its limit ends the run with status 1; any other failure (a package
// that cannot be cut, a component refused) lets the run end as it does, but
// short of what was asked. Returns 0.
int pass_failed()
{
    if (gOverLimit) {
        fflush(stdout);
        run_exit(1);
    }
    run_fell_short();
    return 0;
}

// Adds the valid descriptors of the cut package, up to the first invalid
// one, whose direction is `reverse`.
bool add_components(const uint8_t* buf, const char* label, bool reverse, DuplicateCounts* packed)
{
    for (unsigned j = 0; j < BCPKG_HEADER_SLOTS; j++) {
        if (!bcpkgverifydescriptor(buf, j, nullptr, nullptr))
            break;
        if (is_reverse(gcompdescpp[j]) != reverse)
            continue;
        const int added =
            reverse ? make_fota_reverse_separate_images(static_cast<int>(j), label, packed)
                    : make_fota_forward_separate_images(static_cast<int>(j), label, packed);
        if (added == 0)
            return false;
    }
    return true;
}

// The first or the second version text of the package.
void fota_version(const char* host, const char* md5)
{
    char now[VERSION_TEXT_SIZE] = {0};
    get_system_timestamp(now);
    internal_version_text(pVersion, md5, host, now, true);
}

}  // namespace

int isnormalpacket(const char* path)
{
    return role_of(path, "isnormalpacket", "in isnormalpacket, %s ret %d\n",
                   {spLink_Yocto_cwe, spLink_Vortle_cwe, spLink_Modem_cwe, spLink_Boot_cwe,
                    spLink_Vortle_Yocto_cwe});
}

int isforwardpacket(const char* path)
{
    return role_of(path, "isforwardpacket", "##### in forwardpacket, %s ret %d\n",
                   {spLink_Yocto_cwe_forward, spLink_Vortle_cwe_forward, spLink_Modem_cwe_forward,
                    spLink_Boot_cwe_forward, spLink_Vortle_Yocto_cwe_forward, spLink_Fota_cwe});
}

int isreversepacket(const char* path)
{
    return role_of(path, "isreversepacket", "in isreversepacket, %s ret %d\n",
                   {spLink_Yocto_cwe_reverse, spLink_Vortle_cwe_reverse, spLink_Modem_cwe_reverse,
                    spLink_Boot_cwe_reverse, spLink_Vortle_Yocto_cwe_reverse,
                    spLink_Fota_cwe_reverse});
}

int make_fota_forward_separate_images(int index, const char* label, DuplicateCounts* packed)
{
    return add_separate_image(index, label, false, packed);
}

int make_fota_reverse_separate_images(int index, const char* label, DuplicateCounts* packed)
{
    return add_separate_image(index, label, true, packed);
}

int concatenate_normal_cwe(tMakeCweAttr* list, unsigned n, DuplicateCounts* packed)
{
    for (unsigned i = 0; i < n; i++) {
        if (!isnormalpacket(list[i].file)) {
            // The --lk_cwe and --file inputs have no place in a FOTO package.
            if (std::strcmp(list[i].type, "FOTO") != 0)
                run_fell_short();
            continue;
        }
        if (std::strcmp(list[i].type, "FOTO") == 0)
            continue;
        if (boot_modem_appl_component_count(packed, list[i].file, list[i].type, 0) == 0) {
            run_fell_short();
            continue;
        }
        count_descriptor();
        ToolArgs args;
        tool_args_add_all(&args, {"fota", list[i].file, "-OH", gptmpFota_psb, "-IT", list[i].type,
                                  "-GT", "FULL", "-V", pVersion});
        create_fota_psb(args.argc, args.argv, list[i].type);
        file_append(list[i].file, gptmpmbn);
    }
    return 1;
}

int concatenate_fota_forward_cwe(tMakeCweAttr* list, unsigned n, DuplicateCounts* packed)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isforwardpacket(list[i].file))
            continue;
        iFotaIdx++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(list[i].file, buf, n, 1) ||
            !add_components(buf, list[i].type, false, packed))
            return 0;
    }
    return 1;
}

int concatenate_fota_reverse_cwe(tMakeCweAttr* list, unsigned n, DuplicateCounts* packed)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isreversepacket(list[i].file))
            continue;
        iFotaIdx++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(list[i].file, buf, n, 0) ||
            !add_components(buf, list[i].type, false, packed))
            return 0;
    }
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || isforwardpacket(list[i].file))
            continue;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!cut_package(list[i].file, buf, n, 0) ||
            !add_components(buf, list[i].type, true, packed))
            return 0;
    }
    return 1;
}

int make_fota_cwe(tMakeCweAttr* list, unsigned n)
{
    char host[HOST_NAME_SIZE] = {0};
    host_name(host);
    fota_version(host, nullptr);

    file_remove_quiet(gptmpFota_psb);
    file_remove_quiet(gptmpFota_psb_ext);
    file_remove_quiet(gptmpmbn);
    gDescriptorsAdded = 0;
    DuplicateCounts packed{};

    concatenate_normal_cwe(list, n, &packed);
    if (concatenate_fota_forward_cwe(list, n, &packed) == 0) {
        puts("concatenatation contains same forward fota partion, Please check.");
        return pass_failed();
    }
    if (concatenate_fota_reverse_cwe(list, n, &packed) == 0) {
        puts("concatenatation contains same reverse fota partion, Please check.");
        return pass_failed();
    }

    char md5[VERSION_TEXT_SIZE] = {0};
    generate_md5_str(gptmpmbn, md5);
    fota_version(host, md5);

    write_package(gpoutput, "FOTO", pVersion, true, "FOTO");
    delete_all_tmp_files(TMP_ALL);
    return 0;
}
