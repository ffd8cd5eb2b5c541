// First-level sub-image index of a CWE file (see image_index.h).
#include "builder/package/image_index.h"

#include <sys/stat.h>

#include <cstdio>

#include "builder/package/tools.h"
#include "cwe/fileops.h"
#include "cwe/fixed_names.h"
#include "cwe/run_end.h"

bool index_image_file(const Run& run, const char* path, const char* stat_message,
                      FirstLevelImages* out)
{
    struct stat st;
    if (fileops_stat(path, &st) != 0) {
        printf("%s%s\n", stat_message, path);
        fflush(stdout);
        return false;
    }
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr) {
        printf("input file[%s] invalid!\n", path);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Every CWE indexed here is one that the run packs, whose size goes into
    // a 32-bit field: refused as a build refuses an image, never left out.
    if (!fits_size_field(size)) {
        fclose(f);
        delete_all_tmp_files(run, TMP_ALL);
        print_too_large(path);
        run_exit(1);
    }
    const bool ok = index_first_level_images(f, size, out) == 1;
    fclose(f);
    if (!ok)
        printf("read file error!\n");
    return ok;
}

bool index_image_range(const Run& run, const char* name, const char* src, uint64_t offset,
                       uint64_t length, FirstLevelImages* out)
{
    FILE* f = fileops_fopen_read(src);
    if (f == nullptr) {
        printf("input file[%s] invalid!\n", name);
        return false;
    }
    if (!fits_size_field(length)) {
        fclose(f);
        delete_all_tmp_files(run, TMP_ALL);
        print_too_large(name);
        run_exit(1);
    }
    const bool ok = index_first_level_images_at(f, offset, length, out) == 1;
    fclose(f);
    if (!ok)
        printf("read file error!\n");
    return ok;
}
