// --cat over containers: the components found inside SPKG inputs and the
// CWE inputs, each with a descriptor, behind one SPKG header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "builder/operations/build/component_build.h"
#include "builder/operations/cat/concat.h"
#include "builder/package/cwe_output.h"
#include "builder/package/duplicate_check.h"
#include "builder/package/tools.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/run_end.h"
#include "cwe/size_field.h"
#include "fota/bcpkg.h"

namespace {

void add_descriptor(const Run& run, PackageWriter* pw, const char* file, const char* type,
                    const std::function<void()>& before_failing)
{
    const bool generic = std::strcmp(type, "APPL") == 0 || std::strcmp(type, "FILE") == 0;
    ToolArgs args;
    tool_args_add_all(&args, {"fota", file, "-OH", gptmpFota_psb, "-IT", generic ? "GNRC" : type,
                              "-GT", "FULL", "-V", "FULL"});
    package_add_descriptor(run, pw, &args, type, before_failing);
}

// Stands "/tmp/temp_spkg_sub_comp.cwe" in for the component `sub` while the
// package header generator describes it: the generator takes only the
// file's size, so the file gets the component's size without its bytes.
// The source is opened and the file created as the copy of the component
// opens and creates them (with the same failures); the file is as long as
// that copy would make it. Returns that length.
uint64_t stand_in_for_component(const subcompdesc& sub)
{
    const uint64_t offset = static_cast<uint64_t>(sub.offset);
    const uint64_t size = static_cast<uint64_t>(sub.size);
    uint64_t none = 0;
    fileops_check(fileops_copy_range_core(sub.file, temp_spkg_comp, offset, 0, &none));
    struct stat st;
    uint64_t length = 0;
    if (fileops_stat(sub.file, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > offset)
        length = std::min<uint64_t>(size, static_cast<uint64_t>(st.st_size) - offset);
    const int fd = fileops_open(temp_spkg_comp, O_WRONLY);
    if (fd < 0)
        fileops_fail("write", temp_spkg_comp, errno);
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        const int err = errno;
        close(fd);
        fileops_fail("write", temp_spkg_comp, err);
    }
    close(fd);
    return length;
}

// The components found inside SPKG inputs: each gets a descriptor, counted
// against the eight slots only when the package has a descriptor table.
// Each becomes a piece of the payload.
void cat_spkg_subcomponent_with_psb(const Run& run, PackageWriter* pw, subcompdesc* subs,
                                    unsigned n, std::vector<CatPiece>* pieces)
{
    for (unsigned i = 0; i < n; i++) {
        file_remove_quiet(temp_spkg_comp);
        CatPiece piece;
        piece.file = subs[i].file;
        piece.offset = static_cast<uint64_t>(subs[i].offset);
        piece.length = stand_in_for_component(subs[i]);
        piece.cut = true;
        // A failed descriptor leaves what the step-by-step join leaves: the
        // components before it joined, this one copied out.
        const auto copied_out = [&] {
            file_copy_range(piece.file, temp_spkg_comp, piece.offset, piece.length);
        };
        add_descriptor(run, pw, temp_spkg_comp, subs[i].type, [&] {
            cat_leave_joined(*pieces);
            copied_out();
        });
        {
            const RunExitHook leave(copied_out);
            cat_take_piece(piece, pieces);
        }
        file_remove_quiet(temp_spkg_comp);
    }
}

void cat_files_with_psb(const Run& run, PackageWriter* pw, tMakeCweAttr* list, unsigned n,
                        std::vector<CatPiece>* pieces)
{
    for (unsigned i = 0; i < n; i++) {
        if (boot_modem_appl_component_count(run, &pw->counts, list[i].file, list[i].type, 0) ==
            0) {
            run_fell_short();
            continue;
        }
        if (run.addPSBinfo)
            add_descriptor(run, pw, list[i].file, list[i].type,
                           [&] { cat_leave_joined(*pieces); });
        CatPiece piece;
        piece.file = list[i].file;
        cat_take_piece(piece, pieces);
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
    if (o.spVersion != nullptr)
        format_version_text(run.pVersion, "%s", o.spVersion);
    else if (const char* fileVersion = file_version(run.walk))
        format_version_text(run.pVersion, "%s", fileVersion);
    else
        format_version_text(run.pVersion, "%s", "9999999_9999999_?_?_?_?_?");

    file_remove_quiet(gptmpFota_psb);
    file_remove_quiet(gptmpFota_psb_ext);
    file_remove_quiet(gptmpmbn);
    PackageWriter pw;
    pw.limited = run.addPSBinfo != 0;
    puts("Concatenating images");
    // The descriptors first (with every line and failure of theirs), then
    // the payload, written once, straight into the output.
    std::vector<CatPiece> pieces;
    cat_spkg_subcomponent_with_psb(run, &pw, subs, subn, &pieces);
    cat_files_with_psb(run, &pw, list, n, &pieces);

    CweHeader h;
    h.type = "SPKG";
    h.product = o.spPid != nullptr ? o.spPid
                : run.walk.catPidProduct[0] != '\0' ? run.walk.catPidProduct
                                                    : run.walk.catPidPlatform;
    h.version = run.pVersion;
    h.compat = o.backwards_comp_ptr != nullptr ? o.backwards_comp_ptr : "00000001";
    h.releaseDate = o.release_date_ptr;
    h.psb = run.addPSBinfo != 0;
    cat_write_package(o.gpoutput, h, h.psb ? "FOTO" : "SPKG", pieces);
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}

void cat_take_piece(const CatPiece& piece, std::vector<CatPiece>* pieces)
{
    file_open_append(gptmpmbn);
    pieces->push_back(piece);
}

void cat_leave_joined(const std::vector<CatPiece>& pieces)
{
    for (const CatPiece& p : pieces) {
        if (!p.cut) {
            package_append(p.file);
            continue;
        }
        file_remove_quiet(temp_spkg_comp);
        file_copy_range(p.file, temp_spkg_comp, p.offset, p.length);
        package_append(temp_spkg_comp);
        file_remove_quiet(temp_spkg_comp);
    }
}

void cat_write_package(const char* out, const CweHeader& h, const char* label,
                       const std::vector<CatPiece>& pieces)
{
    CweOutput package;
    if (!pieces.empty() && cwe_output_try_begin(&package, out, gptmpmbn, false)) {
        {
            // A piece that cannot be read ends the run as a failed append
            // does, which removes the file it was appending to.
            const RunExitHook gone([] { file_remove_quiet(gptmpmbn); });
            for (const CatPiece& p : pieces)
                cwe_output_add_file(&package, p.file, p.offset, p.length);
        }
        if (fits_size_field(package.size)) {
            cwe_output_finish(&package, h, label, [&] { cat_leave_joined(pieces); });
            return;
        }
        // The header generator refuses such a payload, naming the file it
        // measures: it gets that file.
        cwe_output_abandon(&package);
    }
    cat_leave_joined(pieces);
    package_write(out, h, label);
}
