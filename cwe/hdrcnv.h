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
// A whole file whose CRC was remembered (remember_file_crc) and that has not
// changed since is not read again.
uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader);

// Remembers the CRC register `reg` over all `count` bytes of the file open
// as `fd`, as the file is now (device, inode, size, modification and change
// times), for ComputeCRC32 of the whole file. One file is remembered.
void remember_file_crc(int fd, uint32_t reg, uint32_t count);

// The CRC register over all bytes of the open file `fd`, read with pread
// (the file offset is left alone): true with *reg and *count set, false
// when a read fails.
bool crc_of_descriptor(int fd, uint32_t* reg, uint32_t* count);

// The header generator: an argument vector whose word 0 names the tool.
// Returns 0 on success, -1 on failure.
int main_hdr(int argc, char** argv);

// A payload measured by the caller: its byte count and CRC register.
struct HdrPayload {
    uint32_t size;
    uint32_t crc;
};

// The header generator over a payload that the caller has measured (while
// writing it elsewhere): argv[1] only names the payload and is neither
// opened nor checked; the options, the -OH header file, the report and the
// return value are those of main_hdr. Not for -WB, which rewrites argv[1].
int main_hdr_measured(int argc, char** argv, const HdrPayload& payload);
