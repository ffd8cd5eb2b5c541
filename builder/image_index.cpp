// First-level sub-image index of a CWE file (see image_index.h).
#include "builder/image_index.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "cwe/fileops.h"

bool index_image_file(const char* path, const char* stat_message, FirstLevelImages* out)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        std::cout << stat_message << path << std::endl;
        return false;
    }
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr) {
        printf("input file[%s] invalid!\n", path);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const bool ok = fits_size_field(size) && index_first_level_images(f, size, out) == 1;
    fclose(f);
    if (!ok)
        printf("read file error!\n");
    return ok;
}
