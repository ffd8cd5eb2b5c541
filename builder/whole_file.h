// A CWE file read whole into memory, for the sub-image searches of the
// duplicate check and the replacements.
#pragma once

#include <cstdint>
#include <memory>

struct WholeFile {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// Reads `path` whole into `*out`. Returns true, or false after one line:
// `stat_message` followed by the path and a newline (through the standard
// output stream) when its size cannot be taken, "input file[%s] invalid!\n"
// when it does not open, "read file error!\n" when fewer bytes arrive or it is
// larger than a 32-bit size field (no CWE the system makes is) or memory.
// Ends the process (status 1) only for a path that is not a regular file.
bool read_whole_file(const char* path, const char* stat_message, WholeFile* out);
