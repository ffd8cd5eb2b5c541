// Small routines shared by the tools and the package builder: the
// file-existence test (with "*" patterns), hexadecimal text and upper-casing.
#pragma once

#include <cstdint>
#include <string>

// True when the named file can be opened for reading. A name holding "*" is
// first matched against the entries of the working directory; the last match
// in directory order is tested instead, after a "Get match file" line. The
// caller's name is left unchanged. A name that exists but is not a regular
// file or a block device (a FIFO, a device, a directory) ends the process
// with "Cannot read '<name>': not a regular file" and exit status 1; nothing
// blocks.
bool FileExist(const char* const* name);

// The file that FileExist tests for `name`: the name itself, or for a
// pattern the last matching "./NAME" of the working directory (the name
// itself when nothing matches). Prints nothing.
std::string FileExistMatch(const char* name);

// Hexadecimal text to a number, modulo 2^32; any other character gives 0.
uint32_t StrToULongHex(const char* s);

// Upper-cases `s` in place and returns it.
char* UpperCase(char* s);
