// Whole-file reads (see whole_file.h).
#include "builder/whole_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <new>

#include "cwe/fileops.h"

bool read_whole_file(const char* path, const char* stat_message, WholeFile* out)
{
    out->bytes.reset();
    out->size = 0;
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
    bool ok = fits_size_field(size);
    if (ok) {
        // One byte at least, so that an empty file still has an address.
        out->bytes.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
        ok = out->bytes != nullptr &&
             fread(out->bytes.get(), 1, static_cast<size_t>(size), f) == size;
    }
    fclose(f);
    if (!ok) {
        printf("read file error!\n");
        out->bytes.reset();
        return false;
    }
    out->size = static_cast<uint32_t>(size);
    return true;
}
