// --splitlevel1 and --splitlevel2: a package taken apart into one file per
// top-level component, or per image inside its components.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/operations/cat/concat.h"
#include "builder/operations/split.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_errors.h"
#include "cwe/input_file.h"
#include "cwe/run_end.h"
#include "cwe/run_inputs.h"
#include "cwe/staged_output.h"

namespace {

struct Split {
    FILE* in;              // the headers are read through it
    const InputFile* pkg;  // the images are copied from it
    const char* path;
    uint64_t filesize;  // measured at the open; the split reads no further
    std::string dir;
    subcompdesc* descs;
    int* pcount;
};

// Ends the run when the package is no longer what the split opened (the
// run's record of it, taken at its first open): its size, modification or
// change time moved ("Cannot read '<path>': it changed while it was read",
// status 1). Called after each header read, so that bytes that were not
// there at the open are never taken for a header.
void check_unchanged(const Split& s)
{
    input_require_unchanged(s.path, fileno(s.in));
}

int fail_split(Split& s)
{
    fclose(s.in);
    return 0;
}

// Whether the name `out` is the package being split (same device and inode,
// a link followed as the write would once have followed it).
bool is_the_input(const Split& s, const std::string& out)
{
    struct stat in, at;
    return fstat(fileno(s.in), &in) == 0 && stat(out.c_str(), &at) == 0 &&
           in.st_dev == at.st_dev && in.st_ino == at.st_ino;
}

// Writes the image whose header starts at `offset` under `name` (a name
// inside the directory) and records it. The input position ends after it.
// The file is written under a temporary name and renamed over `name` once
// whole: a link or another user's file planted at the name is replaced, never
// written through. The package itself is never written over: "Cannot write
// '<name>': input file is output file", exit status 1, before anything is
// opened for writing.
bool write_image(Split& s, const bcImageHeader& hdr, uint64_t offset, const std::string& name,
                 const char* code)
{
    const uint64_t size = uint64_t{hdr.imagesize} + CWE_HEADER_SIZE;
    // A name made from header fields stays inside the directory.
    const bool safe = name.find('/') == std::string::npos && name != "." && name != "..";
    const std::string out = s.dir + "/" + name;
    if (safe && is_the_input(s, out))
        fileops_fail("write", out.c_str(), FILEOPS_SAME_FILE);
    struct stat st;
    StagedOutput staged;
    const bool writable = safe &&
                          (lstat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode) ||
                           S_ISLNK(st.st_mode)) &&
                          output_stage_core(out.c_str(), &staged) == 0;
    if (!writable) {
        printf("Unable to open output file for %s component. Exiting...\n", code);
        return false;
    }
    if (offset + size > s.filesize) {
        output_abandon(&staged);
        printf("The %s image at offset %llu runs past the end of the file. Exiting...\n", code,
               static_cast<unsigned long long>(offset));
        return false;
    }
    // Exactly the image's bytes, or nothing under its name: a package that
    // ends sooner than measured changed while it was read.
    const FileopsError e = output_append_input_core(&staged, *s.pkg, offset, size);
    if (e.err != 0) {
        output_abandon(&staged);
        fileops_check(e);
    }
    output_commit(&staged);
    if (*s.pcount >= 0 && *s.pcount < SUBCOMP_LIST_SIZE) {
        s.descs[*s.pcount].type = code;
        add_spkg_component(s.descs, s.path, s.pcount, static_cast<int>(offset),
                           static_cast<int>(size));
    } else {
        // The list is full: the image is written and reported all the same.
        printf("Found %s component\n", code);
        (*s.pcount)++;
    }
    return fseeko(s.in, static_cast<off_t>(offset + size), SEEK_SET) == 0;
}

std::string product_of(const bcImageHeader& hdr)
{
    char product[5];
    find_image_product(&hdr, product);
    return product;
}

// The split file name of `hdr`, or "" (after its message) when it has none.
std::string base_name(const bcImageHeader& hdr)
{
    char name[SPLIT_NAME_SIZE];
    if (generate_split_file_name(&hdr, name) != 0)
        return std::string();
    return name;
}

bool open_directory(const std::string& dir)
{
    if (DIR* d = opendir(dir.c_str())) {
        closedir(d);
        return true;
    }
    return mkdir(dir.c_str(), 0777) == 0;
}

}  // namespace

int split_spkg(subcompdesc* descs, const char* path, int* pcount, int level, const char* outdir)
{
    puts("Image to split is SPKG, separating components...");
    FILE* in = open_reader_input(path, "file %s does not exist\n");
    if (in == nullptr)
        return 0;
    // The images are copied from one more open of the package, checked
    // against the run's record of it as the first was.
    const InputFile pkg = input_open(path);
    Split s{in, &pkg, path, static_cast<uint64_t>(pkg.state.length),
            outdir != nullptr ? std::string(outdir)
                              : std::string(path) + (level == 1 ? "-level-1-components"
                                                                : "-level-2-components"),
            descs, pcount};
    if (!open_directory(s.dir)) {
        puts("Generating specified output directory failed. Exiting...");
        return fail_split(s);
    }

    int headers = 0;
    std::string package_product;
    uint8_t raw[CWE_HEADER_SIZE];
    for (;;) {
        const off_t at = ftello(in);
        const bool got = at >= 0 && fread(raw, 1, sizeof raw, in) == sizeof raw;
        check_unchanged(s);
        if (!got) {
            fclose(in);
            return 1;
        }
        const uint64_t offset = static_cast<uint64_t>(at);
        bcImageHeader hdr;
        if (bccwe_header_load(raw, &hdr) == 1 && ++headers >= CWE_MAX_HEADERS) {
            // The split ends with success, this header and the rest unwritten.
            run_fell_short();
            fclose(in);
            return 1;
        }
        bcimagetype type;
        if (bccwe_image_type_validate(hdr.imagetype, &type) == 0) {
            printf("split spkg level %d failed - Invalid SPKG component %d\n", level,
                   static_cast<int>(CWE_TYPE_NONE));
            return fail_split(s);
        }
        const char* code = imagestring[type];
        if (type == CWE_SPKG) {
            package_product = product_of(hdr);
            continue;
        }
        const bool whole = level == 1 || type == CWE_FOTO || type == CWE_FILE ||
                           type == CWE_HASH || type == CWE_META;
        if (whole) {
            const std::string base = base_name(hdr);
            if (base.empty())
                return fail_split(s);
            std::string name;
            if (type == CWE_HASH || type == CWE_META) {
                name = "SPKG" + package_product + "-" + base;
                printf("output file name generated for %s component is SPKG%s-%s\n", code,
                       package_product.c_str(), base.c_str());
            } else {
                name = base;
                printf("output file name generated for %s component is %s\n", code, base.c_str());
            }
            if (!write_image(s, hdr, offset, name, code))
                return fail_split(s);
            continue;
        }

        // Level 2: the images inside this component.
        const std::string component_product = product_of(hdr);
        uint64_t consumed = 0;
        while (consumed < hdr.imagesize) {
            const off_t sub_at = ftello(in);
            const bool got = sub_at >= 0 && fread(raw, 1, sizeof raw, in) == sizeof raw;
            check_unchanged(s);
            if (!got) {
                puts("Reading image header failed. Exiting...");
                return fail_split(s);
            }
            bcImageHeader sub;
            if (bccwe_header_load(raw, &sub) == 1)
                headers++;
            bcimagetype subtype;
            if (bccwe_image_type_validate(sub.imagetype, &subtype) == 0) {
                puts("Level 2 splitting failed. Nothing generated for the output directory.");
                puts("Possible reason of failure: attempting to do level 2 splitting on a file "
                     "that only has a single image");
                return fail_split(s);
            }
            const std::string base = base_name(sub);
            if (base.empty())
                return fail_split(s);
            const char* subcode = imagestring[subtype];
            printf("output file name generated for %s component is %s%s-%s\n", subcode, code,
                   component_product.c_str(), base.c_str());
            if (!write_image(s, sub, static_cast<uint64_t>(sub_at),
                             code + component_product + "-" + base, subcode))
                return fail_split(s);
            consumed += uint64_t{sub.imagesize} + CWE_HEADER_SIZE;
        }
    }
}

int split_run(Run& run)
{
    const int level = run.opt.siToolFunctions == TOOL_SPLIT1 ? 1 : 2;
    return split_spkg(run.subs, run.opt.spSplit_File_cwe, &run.subcount, level,
                      run.opt.gpoutput) == 1
               ? 0
               : -22;
}
