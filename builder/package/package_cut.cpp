// The components of a package by its descriptors (see package_cut.h).
#include "builder/package/package_cut.h"

#include <sys/stat.h>

#include <cstdio>

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"

const char* const pITDiffTable[DIFF_TABLE_SIZE] = {"AMSS", "DSP1", "DSP2", "HDAT", "SWOC",
                                                   "APPS", "SYST", "USER", "DSP3"};

int check_package_ranges(const char* path, const uint8_t* pkghdr, uint64_t filesize)
{
    uint64_t end_of_previous = CWE_HEADER_SIZE;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        const bcpkgcompdescs* d = nullptr;
        if (!bcpkgverifydescriptor(pkghdr, i, nullptr, &d))
            continue;
        const uint64_t offset = bcpkggetcompoffset(d);
        const uint64_t end = offset + bcpkggetcompsize(d);
        if (offset < end_of_previous || end > filesize) {
            printf("Package %s: component %u (offset %u, size %u) lies outside the file or "
                   "overlaps another. Please check!\n",
                   path, i, bcpkggetcompoffset(d), bcpkggetcompsize(d));
            return 0;
        }
        end_of_previous = end;
    }
    return 1;
}

int read_package_descriptors(Run& run, const char* path, uint8_t* buf)
{
    for (const char* name : run.separate)
        file_remove_quiet(name);
    FILE* f = open_reader_input(path, "file %s is not exist\n");
    if (f == nullptr)
        return 0;
    if (buf == nullptr) {
        printf("Error in function: get_fota_separate_images. The input parameter buffer is "
               "NULL..\n");
        fclose(f);
        return 0;
    }
    struct stat st;
    const bool sized = fstat(fileno(f), &st) == 0;
    const size_t got = fread(buf, 1, BCPKG_HEADER_SIZE, f);
    fclose(f);
    if (got < BCPKG_HEADER_SIZE) {
        printf("read file error!\n");
        return 0;
    }
    // Every component must lie inside the file before any is read.
    if (!sized || !check_package_ranges(path, buf, static_cast<uint64_t>(st.st_size)))
        return 0;
    run.siFota_image_cnt = 0;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        if (bcpkgverifydescriptor(buf, i, nullptr, &run.gcompdescpp[i]))
            run.siFota_image_cnt++;
    }
    return 1;
}
