// CWE header generator tool ("hdr") and the CRC-32 of the system.
#pragma once

#include <cstdint>

// Reflected CRC-32 table of the polynomial 0xEDB88320.
extern const uint32_t crc32table[256];

// Runs `len` bytes through the CRC register `crc`; no seeding, no final
// inversion (callers start with 0xFFFFFFFF).
uint32_t Crc32(const uint8_t* buf, uint32_t len, uint32_t crc);

// CRC of a file's bytes (after a 400-byte header when `skipheader`); returns
// the number of bytes run through the CRC and leaves the register in *crc.
uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader);

// The header generator: an argument vector whose word 0 names the tool.
// Returns 0 on success, -1 on failure.
int main_hdr(int argc, char** argv);
