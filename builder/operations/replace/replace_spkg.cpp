// --REPL: the block of the front end, and the replacement of components of
// an SPKG by given CWEs of the same kind.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/operations/build/component_build.h"
#include "builder/package/cwe_output.h"
#include "builder/package/kind_checks.h"
#include "builder/package/operation_inputs.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "builder/package/package_cut.h"
#include "builder/operations/replace/replace.h"
#include "builder/package/image_index.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/run_end.h"

namespace {

// One --REPL input: its variable, kind check and list type.
struct ReplInput {
    OptionField var;
    int (*check)(const char*);
    const char* type;
};

const ReplInput kReplInputs[] = {
    {&Options::spImageName_SPKG, check_spkg_image_type, "SPKG"},
    {&Options::spLink_Boot_cwe, check_boot_image_type, "BOOT"},
    {&Options::spLink_Vortle_cwe, check_vortle_image_type, "APPL"},
    {&Options::spLink_Yocto_cwe, check_yocto_image_type, "APPL"},
    {&Options::spLink_Modem_cwe, check_modem_image_type, "MODM"},
    {&Options::spLink_LK_cwe, check_boot_image_type, "BOOT"},
    {&Options::spLink_Part_cwe, check_boot_image_type, "BOOT"},
};

// A kind group of the matching: the kinds a component must hold and the
// link input that then takes its place.
struct Group {
    std::initializer_list<bcimagetype> kinds;
    OptionField link;
};

// Products other than 9X40 and 9X28.
const Group kGroups[] = {
    {{CWE_SBL1, CWE_SBL2, CWE_QRPM, CWE_QPAR}, &Options::spLink_Boot_cwe},
    {{CWE_APBL, CWE_APPS, CWE_SYST}, &Options::spLink_Yocto_cwe},
    {{CWE_USER, CWE_UAPP}, &Options::spLink_Vortle_cwe},
    {{CWE_DSP1, CWE_DSP2, CWE_DSP3}, &Options::spLink_Modem_cwe},
};

// 9X40 and 9X28.
const Group kGroupsLk[] = {
    {{CWE_SBL1, CWE_TZON, CWE_QRPM, CWE_APBL}, &Options::spLink_Boot_cwe},
    {{CWE_SYST, CWE_APPS}, &Options::spLink_Yocto_cwe},
    {{CWE_USER, CWE_UAPP}, &Options::spLink_Vortle_cwe},
    {{CWE_DSP2}, &Options::spLink_Modem_cwe},
};

bool holds_any(const FirstLevelImages& f, const Group& g)
{
    for (bcimagetype t : g.kinds) {
        if (f.found[t])
            return true;
    }
    return false;
}

// The package whose components are replaced, read in place: component i
// lies at `offset[i]`, `size[i]` bytes, of the file `path`, under the name of
// its separate file `saved[i]` (what the tools and messages call it). A
// component that keeps its bytes keeps that name in run.separate.
struct PackageInPlace {
    const char* path = nullptr;
    unsigned cnt = 0;
    const char* saved[BCPKG_HEADER_SLOTS] = {};
    uint64_t offset[BCPKG_HEADER_SLOTS] = {};
    uint64_t size[BCPKG_HEADER_SLOTS] = {};

    bool in_place(const Run& run, unsigned i) const
    {
        return path != nullptr && run.separate[i] == saved[i];
    }
};

template <size_t N>
uint32_t replace_by_groups(Run& run, const Group (&groups)[N], const char* newfile, unsigned cnt,
                           const PackageInPlace& pkg)
{
    FirstLevelImages replacement;
    if (!index_existing_image(run, newfile, "Could not stat image file.\n ", &replacement))
        return 0;
    for (unsigned i = 0; i < cnt && i < BCPKG_HEADER_SLOTS; i++) {
        FirstLevelImages component;
        const bool indexed =
            pkg.in_place(run, i)
                ? index_image_range(pkg.path, pkg.saved[i], pkg.offset[i], pkg.size[i],
                                    "Could not stat image file.\n ", &component)
                : index_image_file(run, run.separate[i], "Could not stat image file.\n ",
                                   &component);
        if (!indexed)
            return 0;
        for (const Group& g : groups) {
            if (!holds_any(component, g) || !holds_any(replacement, g))
                continue;
            // A group whose link input was not given leaves the component
            // as it is.
            if (run.opt.*g.link != nullptr)
                run.separate[i] = run.opt.*g.link;
            return 1;
        }
    }
    return 1;
}

// Whether the package now holds at least one replacement and every CWE of
// the list (but the SPKG) took a component's place: a CWE that matched no
// component, could not be read or skipped, or whose match went to another
// option's CWE, is in none of the first `cnt` entries of the table.
bool replaced_all(const Run& run, const tMakeCweAttr* list, unsigned n, unsigned cnt)
{
    bool any = false;
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "SPKG") == 0)
            continue;
        bool placed = false;
        for (unsigned k = 0; k < cnt && k < BCPKG_HEADER_SLOTS; k++)
            placed = placed || std::strcmp(run.separate[k], list[i].file) == 0;
        if (!placed)
            return false;
        any = true;
    }
    return any;
}

[[noreturn]] void stop(const char* format, const char* path)
{
    fflush(stdout);
    printf(format, path);
    fflush(stdout);
    run_exit(1);
}

// The descriptor version (no digest) or the package version.
void replace_version(Run& run, const char* host, const char* md5)
{
    char now[VERSION_TEXT_SIZE] = {0};
    get_system_timestamp(now);
    if (md5 != nullptr && file_version(run.walk) != nullptr)
        format_version_text(run.pVersion, "%s", file_version(run.walk));
    else
        internal_version_text(run.pVersion, run.opt.spVersion, md5, host, now, true);
}

// The walk of component i (parsecwefile of its file, silent) into `headers`,
// and its package version (get_sku_verstr_from_file). A component of the
// package read in place is walked where it lies, as the file of its separate
// name: one cut short ends the process ("Cannot read '<separate name>':
// unexpected end of file", status 1) as parsecwefile ends it for that file.
void walk_component(Run& run, const PackageInPlace& pkg, unsigned i, bool inPlace,
                    std::vector<bcImageHeader>* headers)
{
    const char* const c = run.separate[i];
    if (!inPlace) {
        parsecwefile(c, headers->data(), 0, 0, 0, nullptr);
        get_sku_verstr_from_file(c, &run.walk);
        return;
    }
    FILE* f = fileops_fopen_read(pkg.path);
    if (f == nullptr)
        fileops_fail("read", pkg.path, errno);
    bool runsPast = false;
    parsecwerange(f, pkg.offset[i], pkg.size[i], headers->data(), 0, &runsPast);
    if (runsPast) {
        fclose(f);
        fileops_fail("read", c, FILEOPS_SHORT);
    }
    get_sku_verstr_from_range(f, pkg.offset[i], pkg.size[i], &run.walk);
    fclose(f);
}

// Re-adds component i (the package's own, or the CWE that replaces it) with
// the type and need-reset flag of old descriptor `d`: its descriptor through
// the package header generator, and its bytes into `out` (read in place from
// the package, or from the CWE).
void readd_component(Run& run, const PackageInPlace& pkg, unsigned i, const bcpkgcompdescs* d,
                     CweOutput* out)
{
    const char* const c = run.separate[i];
    const bool inPlace = pkg.in_place(run, i);
    std::vector<bcImageHeader> headers(CWE_MAX_HEADERS);
    walk_component(run, pkg, i, inPlace, &headers);
    bcimagetype type;
    const char* label = bccwe_image_type_validate(headers[0].imagetype, &type) == 1
                            ? imagestring[type]
                            : "";
    char it[5];
    char gt[5];
    // The codes as the package header generator holds them: upper case.
    snprintf(it, sizeof it, "0X%02X", headers[0].imagetype);
    snprintf(gt, sizeof gt, "0X%02X", d->comptype);
    PackageDescriptor desc = package_descriptor(c, it, gt, run.pVersion);
    desc.reset = d->compflag == BCPKG_COMPFLAG_RESET;
    if (inPlace)
        desc.measured_size = pkg.size[i];
    package_add_descriptor(run, &run.package, desc, label);
    if (inPlace)
        cwe_output_add_file(out, pkg.path, pkg.offset[i], pkg.size[i]);
    else
        cwe_output_add_file(out, c);
}

}  // namespace

int repl_block(Run& run)
{
    for (const ReplInput& in : kReplInputs) {
        if (run.opt.*in.var != nullptr &&
            take_checked_input(run, run.opt.*in.var, in.check, in.type) != BLOCK_CONTINUE)
            return -22;
    }
    const Options& o = run.opt;
    if (o.spLink_Boot_cwe != nullptr && (o.spLink_LK_cwe != nullptr || o.spLink_Part_cwe != nullptr) &&
        o.spImageName_SPKG == nullptr)
        run.isReplacelkFlag = 1;
    if (run.opt.gpoutput == nullptr)
        run.opt.gpoutput = run.isReplacelkFlag ? "boot-replace.cwe" : "spkg-replace.cwe";
    return BLOCK_CONTINUE;
}

int repl_tail(Run& run)
{
    if (run.isReplacelkFlag)
        replace_lk_part_cwes(run, run.list, static_cast<unsigned>(run.count));
    else
        replace_spkg_cwes(run, run.list, static_cast<unsigned>(run.count));
    return 0;
}

uint32_t replace_spkg_cwes(Run& run, tMakeCweAttr* list, unsigned n)
{
    // The components go straight into the output behind the room for its
    // header, their CRC (and, when the package version is generated, their
    // MD5) taken beside the copies.
    CweOutput out;
    cwe_output_begin(&out, run.opt.gpoutput, gptmpmbn, true);
    bcImageHeader* const headers = run.headers;
    bool skipped[NORMAL_LIST_SIZE] = {};
    bool lkPlatform = false;
    bool otherPlatform = false;
    for (unsigned i = 0; i < n; i++) {
        if (!parse_input(run, list[i].file, 0)) {
            skipped[i] = true;
            if (std::strcmp(list[i].type, "SPKG") == 0)
                stop("The product of %s cannot be read. Nothing happened!\n", list[i].file);
            continue;
        }
        if (std::strcmp(list[i].type, "SPKG") == 0) {
            find_image_product(&headers[0], run.spPid_buf);
            run.opt.spPid = run.spPid_buf;
            lkPlatform = std::strcmp(run.spPid_buf, "9X40") == 0 ||
                         std::strcmp(run.spPid_buf, "9X28") == 0;
            otherPlatform = !lkPlatform;
        }
        printf("\n parse %s success.\n\n", list[i].file);
    }

    char host[HOST_NAME_SIZE] = {0};
    host_name(host);
    replace_version(run, host, nullptr);

    uint8_t pkghdr[BCPKG_HEADER_SIZE] = {};
    PackageInPlace pkg;
    for (unsigned i = 0; i < n; i++) {
        if (skipped[i] || std::strcmp(list[i].type, "SPKG") != 0)
            continue;
        // The components are read where they lie in the package.
        if (read_package_descriptors(run, list[i].file, pkghdr) == 0) {
            puts("Get fota separate images fail");
            cwe_output_abandon(&out);
            run_fell_short();
            return 0;
        }
        puts("##### get fota image success!");
        // Component i is re-added from file i: a package whose valid
        // descriptors leave a gap would lose a component.
        for (int k = 0; k < run.siFota_image_cnt; k++) {
            if (bcpkgverifydescriptor(pkghdr, static_cast<unsigned>(k), nullptr, nullptr))
                continue;
            delete_all_tmp_files(run, TMP_ALL);
            stop("The descriptors of %s leave a gap. Nothing happened!\n", list[i].file);
        }
        pkg.path = list[i].file;
        break;
    }
    const unsigned cnt = static_cast<unsigned>(run.siFota_image_cnt);
    pkg.cnt = pkg.path != nullptr ? std::min<unsigned>(cnt, BCPKG_HEADER_SLOTS) : 0;
    for (unsigned i = 0; i < cnt && i < BCPKG_HEADER_SLOTS; i++) {
        pkg.saved[i] = run.separate[i];
        if (pkg.path != nullptr) {
            pkg.offset[i] = bcpkggetcompoffset(run.gcompdescpp[i]);
            pkg.size[i] = bcpkggetcompsize(run.gcompdescpp[i]);
        }
    }

    for (unsigned i = 0; i < n; i++) {
        if (skipped[i] || std::strcmp(list[i].type, "SPKG") == 0)
            continue;
        if (otherPlatform)
            replace_by_groups(run, kGroups, list[i].file, cnt, pkg);
        else if (lkPlatform)
            replace_by_groups(run, kGroupsLk, list[i].file, cnt, pkg);
    }
    if (!replaced_all(run, list, n, cnt))
        run_fell_short();

    package_begin(&run.package);

    // The MD5 only where the package version is generated.
    cwe_output_want_md5(&out, file_version(run.walk) == nullptr);
    for (unsigned i = 0; i < cnt && i < BCPKG_HEADER_SLOTS; i++)
        readd_component(run, pkg, i, bcpkgdescriptor(pkghdr, i), &out);

    // No component: the digest and the header generator report the data
    // missing, and the run ends with status 1.
    char md5[VERSION_TEXT_SIZE] = {0};
    cwe_output_end_data(&out, md5);
    replace_version(run, host, md5);
    cwe_output_finish(&out, package_header(run, "SPKG"), "SPKG");
    package_header_remove();
    delete_all_tmp_files(run, TMP_ALL_BUT_PACKAGE);
    return 0;
}
