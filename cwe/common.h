// Small routines shared by the tools and the package builder: the
// file-existence test (with "*" patterns), hexadecimal text and upper-casing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// Every file that `name` can stand for: the name itself, and for a pattern
// each matching "./NAME" of the working directory (and "." when it matches),
// in directory order. Prints nothing.
std::vector<std::string> FileExistMatches(const char* name);

// Opens the input of a reader for binary reading: when FileExist does not
// find it, prints `missing` (a format taking the path, such as "file %s is
// not exist\n"); when it does not open, "input file[%s] invalid!\n". Returns
// the stream, or nullptr after the line, with `*absent` (when not null) true
// for the first case. Ends the process (status 1) for a path that is not a
// regular file.
FILE* open_reader_input(const char* path, const char* missing, bool* absent = nullptr);

// Hexadecimal text to a number, modulo 2^32; any other character gives 0.
uint32_t StrToULongHex(const char* s);

// A copy of the text `s` (null: none) with each ASCII letter upper-cased
// (toupper in the C locale; other bytes are left alone). `s` is not changed.
std::string upper_case(const char* s);
