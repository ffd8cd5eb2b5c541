// The FOTO link of --CONT: normal component CWEs taken whole and the
// components cut out of forward and reverse packages, each announced by a
// descriptor, behind one FOTO header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/package/cwe_output.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "builder/operations/build/component_build.h"
#include "builder/package/duplicate_check.h"
#include "builder/operations/link/fota_link.h"
#include "builder/package/package_cut.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/run_end.h"

namespace {

// The FOTO package being built: its data goes straight into the output
// (begun before any input is read) while threads beside the copy take its
// MD5 and CRC; the components of the package last read stay where they lie
// in it.
struct FotoStream {
    CweOutput out;
    // The package last read and its valid components, by descriptor: a link
    // that stops short leaves them cut out under their separate names.
    std::string pkg;
    bool valid[BCPKG_HEADER_SLOTS] = {};
    uint32_t offset[BCPKG_HEADER_SLOTS] = {};
    uint32_t size[BCPKG_HEADER_SLOTS] = {};
    // Packages taken by the forward pass and the first loop of the reverse
    // pass, and whether a pass stopped at its limit of components (the run
    // then ends with status 1).
    int packagesTaken = 0;
    bool overLimit = false;
};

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

// Adds component `index` of the package last read to the FOTO package being
// built ("temp.fota.psb" gets its descriptor; its bytes, read where they lie
// in the package, go into the package's data, which stands for
// "/tmp/temp.mbn"): a delta by its pITDiffTable name with "-GT DIFF", a full
// component by the type of its first header with "-GT FULL"; a `reverse`
// one adds "-D RVS" and checks duplicates with the reverse limit. The tools
// see the component under its separate image's name, run.separate[index],
// which is written only when the link stops short (status 234). Returns 1,
// or 0 when the duplicate check refuses it. Ends the process (status 1)
// when the package would get a ninth descriptor, when the component's
// headers run past its end ("Cannot read '<separate image>': unexpected end
// of file"), or through a failed tool or file operation.
int add_separate_image(Run& run, FotoStream& s, int index, const char* label, bool reverse)
{
    const bcpkgcompdescs* d = run.gcompdescpp[index];
    const char* const sep = run.separate[index];
    const uint64_t offset = bcpkggetcompoffset(d);
    const uint64_t length = bcpkggetcompsize(d);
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
        // The walk of the separate image, over its bytes in the package.
        bool runs_past = false;
        const int walked =
            parsecwefile_range_core(s.pkg.c_str(), offset, length, headers.data(), &runs_past);
        if (walked != 0 && runs_past)
            fileops_fail("read", sep, FILEOPS_SHORT);
        bcimagetype type;
        name = bccwe_image_type_validate(headers[0].imagetype, &type) == 1 ? imagestring[type] : "";
    }
    if (boot_modem_appl_component_count_range(&run.package.counts, sep, s.pkg.c_str(), offset,
                                              length, name, reverse ? 1 : 0) == 0)
        return 0;
    PackageDescriptor desc = package_descriptor(sep, name, gentype, run.pVersion);
    desc.reverse = reverse;
    desc.measured_size = length;
    package_add_descriptor(run, &run.package, desc, label);
    cwe_output_add_file(&s.out, s.pkg.c_str(), offset, length);
    return 1;
}

// Reads the descriptors of one package of the list and checks the limit
// of the pass; a pass stopped at its limit is marked in s.overLimit. The
// components stay where they lie in the package.
bool read_link_package(Run& run, FotoStream& s, const char* path, uint8_t* buf, unsigned n,
                       unsigned less)
{
    for (bool& v : s.valid)
        v = false;
    if (read_package_descriptors(run, path, buf) == 0) {
        puts("Get fota separate images fail");
        return false;
    }
    s.pkg = path;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        s.valid[i] = bcpkgverifydescriptor(buf, i, nullptr, nullptr) != 0;
        if (s.valid[i]) {
            s.offset[i] = bcpkggetcompoffset(run.gcompdescpp[i]);
            s.size[i] = bcpkggetcompsize(run.gcompdescpp[i]);
        }
    }
    puts("##### get fota image success!");
    const uint32_t wanted = static_cast<uint32_t>(run.siFota_image_cnt) +
                            (n - static_cast<uint32_t>(s.packagesTaken)) - less;
    if (wanted > 8) {
        puts("input images exceed max number!");
        s.overLimit = true;
        return false;
    }
    return true;
}

// After the line of a pass that failed: the output is given up. A pass
// stopped at its limit ends the run with status 1. Any other failure (a
// package that cannot be read, a component refused) lets the run end as it
// does, but short of what was asked, leaving what the link leaves then: the
// components of the package last read cut out under their separate names,
// and "/tmp/temp.mbn" with the components added so far (none when none
// was). Returns 0.
int pass_failed(Run& run, FotoStream& s)
{
    if (s.overLimit) {
        cwe_output_abandon(&s.out);
        fflush(stdout);
        run_exit(1);
    }
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        if (s.valid[i])
            file_copy_range(s.pkg.c_str(), run.separate[i], s.offset[i], s.size[i]);
    }
    cwe_output_abandon_leaving_data(&s.out);
    run_fell_short();
    return 0;
}

// Adds the valid descriptors of the package read last, up to the first invalid
// one, whose direction is `reverse`.
bool add_components(Run& run, FotoStream& s, const uint8_t* buf, const char* label, bool reverse)
{
    for (unsigned j = 0; j < BCPKG_HEADER_SLOTS; j++) {
        if (!bcpkgverifydescriptor(buf, j, nullptr, nullptr))
            break;
        if (is_reverse(run.gcompdescpp[j]) != reverse)
            continue;
        if (add_separate_image(run, s, static_cast<int>(j), label, reverse) == 0)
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

namespace {

// The passes of the FOTO link over the --CONT list: the normal CWEs whole,
// the forward components of forward packages, then the forward and the
// reverse components of reverse packages. The normal pass returns 1; an entry
// that it leaves out (--lk_cwe and --file, which have no place in a FOTO
// package, or a CWE that the duplicate check refuses) makes the run fall
// short (run_fell_short). The others return 0 after "Get fota separate images
// fail", "input images exceed max number!" or a refused component, else 1.
int concatenate_normal_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n)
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
        package_add_descriptor(run, &run.package,
                               package_descriptor(list[i].file, list[i].type, "FULL", run.pVersion),
                               list[i].type);
        cwe_output_add_file(&s.out, list[i].file);
    }
    return 1;
}

int concatenate_fota_forward_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isforwardpacket(run.opt, list[i].file))
            continue;
        s.packagesTaken++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!read_link_package(run, s, list[i].file, buf, n, 1) ||
            !add_components(run, s, buf, list[i].type, false))
            return 0;
    }
    return 1;
}

int concatenate_fota_reverse_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || !isreversepacket(run.opt, list[i].file))
            continue;
        s.packagesTaken++;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!read_link_package(run, s, list[i].file, buf, n, 0) ||
            !add_components(run, s, buf, list[i].type, false))
            return 0;
    }
    for (unsigned i = 0; i < n; i++) {
        if (std::strcmp(list[i].type, "FOTO") != 0 || isforwardpacket(run.opt, list[i].file))
            continue;
        uint8_t buf[BCPKG_HEADER_SIZE];
        if (!read_link_package(run, s, list[i].file, buf, n, 0) ||
            !add_components(run, s, buf, list[i].type, true))
            return 0;
    }
    return 1;
}

}  // namespace

int make_fota_cwe(Run& run, tMakeCweAttr* list, unsigned n)
{
    // The output's temporary, where the components go.
    FotoStream s;
    cwe_output_begin(&s.out, run.opt.gpoutput, gptmpmbn, true);

    char host[HOST_NAME_SIZE] = {0};
    host_name(host);
    fota_version(run, host, nullptr);

    package_begin(&run.package);

    concatenate_normal_cwe(run, s, list, n);
    if (concatenate_fota_forward_cwe(run, s, list, n) == 0) {
        puts("concatenatation contains same forward fota partion, Please check.");
        return pass_failed(run, s);
    }
    if (concatenate_fota_reverse_cwe(run, s, list, n) == 0) {
        puts("concatenatation contains same reverse fota partion, Please check.");
        return pass_failed(run, s);
    }

    // No component: the digest and the header generator report the data
    // missing, and the run ends with status 1.
    char md5[VERSION_TEXT_SIZE] = {0};
    cwe_output_end_data(&s.out, md5);
    fota_version(run, host, md5);
    cwe_output_finish(&s.out, package_header(run, "FOTO"), "FOTO");
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}
