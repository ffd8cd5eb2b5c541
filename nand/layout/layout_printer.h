// The partition layout printer ("--NAND -P"): the address range that each
// partition of a partition-table CWE takes on the device.
#pragma once

// The partition layout report of a partition-table CWE: a 400-byte BOOT
// header, a 400-byte QPAR header, the 16-byte table header, then 28-byte rows
// to the end of the file (none of the headers is looked at). Prints the
// title line " Name\t        Address" and for each row "*NAME 0xSTART - 0xEND"
// (name without its "0:" and lower-cased, device byte addresses as 12
// hexadecimal digits): "sbl" and "mibib" count blocks of 256 KB, the others
// KB; "customer2" and a row of size 0xFFFFFFFF end at the end of the 512 MB
// device. Returns 1 when every row was printed; 0 after "Could not stat image
// file <path>", "input file[%s] invalid!\n", "read file error!" or "Parse
// failed. Please check." (a file shorter than the headers, a length that is
// not the headers and whole rows, an address past 4 GiB). Reads the file
// once, row by row, and writes nothing. Can end the process (exit status 1)
// for a path that is not a regular file or a block device.
int parsepartitioncwefile(const char* path);

// Lower-cases `s` in place and returns it.
char* LowerCase(char* s);
