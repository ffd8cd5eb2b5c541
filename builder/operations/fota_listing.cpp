// The -x report: the components of a FOTO package, read in place.
#include <sys/stat.h>

#include <cstdio>

#include "builder/package/temp_files.h"
#include "builder/operations/fota_listing.h"
#include "builder/package/package_cut.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"

int parsefotacwefile(const Run& run, const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS],
                     int print)
{
    bool absent = false;
    FILE* f = open_reader_input(path, "file %s is not exist\n", &absent);
    if (f == nullptr)
        return absent ? -1 : 0;
    uint8_t raw[CWE_HEADER_SIZE];
    if (fread(raw, 1, sizeof raw, f) != sizeof raw) {
        fclose(f);
        return 0;
    }
    bccwe_header_load(raw, &hdrs[0]);
    bcimagetype type;
    bccwe_image_type_validate(hdrs[0].imagetype, &type);
    if (type != CWE_FOTO) {
        printf("cwe package type unique to FOTO, Please check.");
        fclose(f);
        return 0;
    }
    uint8_t more[BCPKG_HEADER_SIZE];
    if (fread(more, 1, sizeof more, f) != sizeof more) {
        fclose(f);
        puts("read file error!");
        return 0;
    }
    // The components are walked where they lie instead of being cut out;
    // a descriptor that points outside the file fails as the cut would.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 ||
        !check_package_ranges(path, raw, static_cast<uint64_t>(st.st_size))) {
        fclose(f);
        puts("Get fota separate images fail");
        return 0;
    }
    if (print == 1) {
        printf("\n");
        printf(" Type\t Size(Exclude Header)\t Product\t Compress\t Version\n");
        printheader(&hdrs[0]);
    }
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        const bcpkgcompdescs* d = nullptr;
        if (!bcpkgverifydescriptor(raw, i, nullptr, &d))
            break;
        const int code = d->comptype & BCPKG_COMPTYPE_CODE_MASK;
        if (code >= COMPTYPE_FIRST_DELTA) {
            printf("*DELTA\n");
            printf(" %-8s%-24d%-16s%-16x%-10s\n", pITDiffTable[code - COMPTYPE_FIRST_DELTA],
                   static_cast<int>(bcpkggetcompsize(d)), "", 0u, "");
        } else {
            parsecwerange(f, bcpkggetcompoffset(d), bcpkggetcompsize(d), hdrs, 1);
        }
    }
    // The listing ends as a cut would: with every temporary file removed,
    // under the lock of the run that owns them.
    lock_temporary_files();
    delete_all_tmp_files(run, TMP_ALL);
    fclose(f);
    return 1;
}
