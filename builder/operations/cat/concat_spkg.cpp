// --cat over containers: the components found inside SPKG inputs and the
// CWE inputs, each with a descriptor, behind one SPKG header.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "builder/operations/cat/concat.h"
#include "builder/package/cwe_output.h"
#include "builder/package/duplicate_check.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/input_file.h"
#include "cwe/run_end.h"

namespace {

void add_descriptor(const Run& run, PackageWriter* pw, const char* file, const char* type,
                    const uint64_t* measured = nullptr)
{
    const bool generic = std::strcmp(type, "APPL") == 0 || std::strcmp(type, "FILE") == 0;
    PackageDescriptor d = package_descriptor(file, generic ? "GNRC" : type, "FULL", "FULL");
    if (measured != nullptr)
        d.measured_size = *measured;
    package_add_descriptor(run, pw, d, type);
}

// The components found inside SPKG inputs: each gets a descriptor, counted
// against the eight slots only when the package has a descriptor table, and
// goes into the output read where it lies in its SPKG. The package header
// generator knows it as "/tmp/temp_spkg_sub_comp.cwe", the file it was once
// cut into. Each lies inside its SPKG as find_spkg_subcomponents measured
// it; an SPKG that is no longer that file is refused as changed when it is
// opened again (the run's record of its inputs).
void cat_spkg_subcomponent_with_psb(const Run& run, PackageWriter* pw, CweOutput* out,
                                    subcompdesc* subs, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        const InputFile in = input_open(subs[i].file);
        const uint64_t offset = static_cast<uint64_t>(subs[i].offset);
        const uint64_t length = static_cast<uint64_t>(subs[i].size);
        add_descriptor(run, pw, temp_spkg_comp, subs[i].type, &length);
        cwe_output_add_input(out, in, offset, length);
    }
}

void cat_files_with_psb(const Run& run, PackageWriter* pw, CweOutput* out, tMakeCweAttr* list,
                        unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        if (boot_modem_appl_component_count(run, &pw->counts, list[i].file, list[i].type, 0) ==
            0) {
            run_fell_short();
            continue;
        }
        if (run.addPSBinfo)
            add_descriptor(run, pw, list[i].file, list[i].type);
        cwe_output_add_file(out, list[i].file);
    }
}

bool component_type(bcimagetype t)
{
    return t == CWE_APPL || t == CWE_MODM || t == CWE_BOOT || t == CWE_FILE || t == CWE_TAOP;
}

}  // namespace

int greatest_common_divisor(int a, int b)
{
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void add_spkg_component(subcompdesc* descs, const char* path, int* pcount, int offset, int size)
{
    if (*pcount < 0 || *pcount >= SUBCOMP_LIST_SIZE) {
        (*pcount)++;
        return;
    }
    subcompdesc& d = descs[*pcount];
    d.file = path;
    d.offset = offset;
    d.size = size;
    d.blocksize = greatest_common_divisor(offset, size);
    d.count = d.blocksize != 0 ? size / d.blocksize : 0;
    d.skip = d.blocksize != 0 ? offset / d.blocksize : 0;
    printf("Found %s component\n", d.type);
    (*pcount)++;
}

int find_spkg_subcomponents(subcompdesc* descs, const char* path, int* pcount)
{
    puts("Parsed image is SPKG, finding components");
    FILE* f = open_reader_input(path, "file %s does not exist\n");
    if (f == nullptr)
        return 0;
    struct stat st;
    const uint64_t filesize = fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    uint64_t offset = 0;
    int taken = 0;
    uint8_t raw[CWE_HEADER_SIZE];
    for (;;) {
        if (fread(raw, 1, sizeof raw, f) != sizeof raw) {
            fclose(f);
            return 1;
        }
        bcImageHeader hdr;
        if (bccwe_header_load(raw, &hdr) == 1 && ++taken == CWE_MAX_HEADERS) {
            fclose(f);
            return 1;
        }
        bcimagetype type;
        bccwe_image_type_validate(hdr.imagetype, &type);
        if (type == CWE_SPKG) {
            offset += CWE_HEADER_SIZE;
            continue;
        }
        if (!component_type(type) && type != CWE_HASH) {
            printf("Invalid SPKG component %d\n", static_cast<int>(type));
            fclose(f);
            return 0;
        }
        const uint64_t size = uint64_t{hdr.imagesize} + CWE_HEADER_SIZE;
        // A component must lie inside the file, at an offset and of a size
        // that the list's fields hold.
        if (offset + size > filesize || offset + size > static_cast<uint64_t>(INT_MAX)) {
            printf("SPKG %s: %s component at offset %llu runs past the end of the file\n", path,
                   imagestring[type], static_cast<unsigned long long>(offset));
            fclose(f);
            return 0;
        }
        if (type != CWE_HASH) {
            if (*pcount >= 0 && *pcount < SUBCOMP_LIST_SIZE)
                descs[*pcount].type = imagestring[type];
            add_spkg_component(descs, path, pcount, static_cast<int>(offset),
                               static_cast<int>(size));
        }
        offset += size;
        if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
            fclose(f);
            return 1;
        }
        if (*pcount >= SUBCOMP_LIST_SIZE) {
            printf("SKPG has over %d subcomponents\n", SUBCOMP_LIST_SIZE);
            fclose(f);
            return 0;
        }
    }
}

int cat_all_spkg(Run& run, tMakeCweAttr* list, unsigned n, subcompdesc* subs, unsigned subn)
{
    const Options& o = run.opt;
    CweOutput package;
    cwe_output_begin(&package, o.gpoutput, gptmpmbn, false);
    if (o.spVersion != nullptr)
        format_version_text(run.pVersion, "%s", o.spVersion);
    else if (const char* fileVersion = file_version(run.walk))
        format_version_text(run.pVersion, "%s", fileVersion);
    else
        format_version_text(run.pVersion, "%s", "9999999_9999999_?_?_?_?_?");

    PackageWriter pw;
    package_begin(&pw);
    pw.limited = run.addPSBinfo != 0;
    puts("Concatenating images");
    cat_spkg_subcomponent_with_psb(run, &pw, &package, subs, subn);
    cat_files_with_psb(run, &pw, &package, list, n);

    CweHeader h;
    h.type = "SPKG";
    h.product = o.spPid != nullptr ? o.spPid
                : run.walk.catPidProduct[0] != '\0' ? run.walk.catPidProduct
                                                    : run.walk.catPidPlatform;
    h.version = run.pVersion;
    h.compat = o.backwards_comp_ptr != nullptr ? o.backwards_comp_ptr : "00000001";
    h.releaseDate = o.release_date_ptr;
    h.psb = run.addPSBinfo != 0;
    cwe_output_finish(&package, h, h.psb ? "FOTO" : "SPKG");
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}
