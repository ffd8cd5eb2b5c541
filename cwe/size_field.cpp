// What fits a 32-bit size field (see size_field.h).
#include "cwe/size_field.h"

#include "cwe/file_errors.h"

bool fits_size_field(uint64_t size)
{
    return size <= CWE_SIZE_FIELD_MAX;
}

void print_too_large(const char* path)
{
    print_cannot_text("pack", path, "too large for a 32-bit size field (more than 4294967295 bytes)");
}
