// The 32-bit size and offset fields of the headers: what fits them, and the
// line that refuses a file that does not.
#pragma once

#include <cstdint>

// The largest payload, image or offset that a 32-bit size field holds.
constexpr uint64_t CWE_SIZE_FIELD_MAX = UINT32_MAX;

// True when `size` fits a 32-bit size or offset field.
bool fits_size_field(uint64_t size);

// Prints "Cannot pack '<path>': too large for a 32-bit size field (more than
// 4294967295 bytes)"; the caller then refuses the file.
void print_too_large(const char* path);
