// First-level sub-image index of a CWE file (see image_index.h).
#include "builder/package/image_index.h"

#include <sys/stat.h>

#include <cstdio>

#include "builder/package/temp_files.h"
#include "cwe/common.h"
#include "cwe/file_open.h"
#include "cwe/fixed_names.h"
#include "cwe/run_end.h"
#include "cwe/size_field.h"

namespace {

// `path` opened for indexing, its size in *size; nullptr after the line of a
// file that cannot be stat'ed or opened, named `name`.
FILE* open_for_index(const char* path, const char* name, const char* stat_message, uint64_t* size)
{
    struct stat st;
    if (fileops_stat(path, &st) != 0) {
        printf("%s%s\n", stat_message, name);
        fflush(stdout);
        return nullptr;
    }
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr)
        printf("input file[%s] invalid!\n", name);
    *size = static_cast<uint64_t>(st.st_size);
    return f;
}

// Indexes `size` bytes of `f` from `offset` and closes it; "read file
// error!" when that fails.
bool index_and_close(FILE* f, uint64_t offset, uint64_t size, FirstLevelImages* out)
{
    const bool ok = index_first_level_images_at(f, offset, size, out) == 1;
    fclose(f);
    if (!ok)
        printf("read file error!\n");
    return ok;
}

}  // namespace

bool index_image_file(const Run& run, const char* path, const char* stat_message,
                      FirstLevelImages* out)
{
    uint64_t size = 0;
    FILE* f = open_for_index(path, path, stat_message, &size);
    if (f == nullptr)
        return false;
    // Every CWE indexed here is one that the run packs, whose size goes into
    // a 32-bit field: refused as a build refuses an image, never left out.
    if (!fits_size_field(size)) {
        fclose(f);
        delete_all_tmp_files(run, TMP_ALL);
        print_too_large(path);
        run_exit(1);
    }
    return index_and_close(f, 0, size, out);
}

bool index_image_range(const char* path, const char* name, uint64_t offset, uint64_t size,
                       const char* stat_message, FirstLevelImages* out)
{
    uint64_t fileSize = 0;
    FILE* f = open_for_index(path, name, stat_message, &fileSize);
    if (f == nullptr)
        return false;
    return index_and_close(f, offset, size, out);
}

bool index_existing_image(const Run& run, const char* file, const char* stat_message,
                          FirstLevelImages* out)
{
    if (!FileExist(&file)) {
        printf("file %s is not exist\n", file);
        return false;
    }
    return index_image_file(run, file, stat_message, out);
}
