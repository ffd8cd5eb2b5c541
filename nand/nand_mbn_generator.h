// The NAND partition table: the generator of the user-partition table image
// ("nand" tool) from an XML partition description and the built-in
// partitions of the platform, and the printer of the partition layout held in
// a partition-table CWE ("--NAND -P").
//
// The table image (all numbers little-endian, no alignment, no footer):
//   the header values in the order in which the description gives them (the
//   two magic numbers 0xAA7D1B9A and 0x1F7D48BC, the partition version of
//   `length` bytes), the number of rows (u32), then one 28-byte row per
//   partition: name (16 bytes, NUL-padded), size (u32, KB; blocks of 256 KB
//   for "0:SBL" and "0:MIBIB"; 0xFFFFFFFF for a partition that takes the rest
//   of the device), pad size (u32, same unit), four attribute bytes. The nine
//   built-in partitions come first, those of the description after them.
#pragma once

#include <cstdint>
#include <string>

// The attributes of one XML element; each member is null when the attribute
// is absent. `length` is the field width in bytes (decimal), `type` the kind
// of text ("string" is the only one known), `endian` is accepted and unused.
struct Attribute {
    const char* length;
    const char* type;
    const char* endian;
};

// Rows of a product's table: the nine built-in partitions, then at most 21
// from the description.
constexpr int PARTITION_ROWS = 30;
constexpr int BUILTIN_PARTITIONS = 9;
constexpr int PARTITION_ATTRS = 4;

// One partition: seven texts. In the working form of the image each is the
// field's bytes as hexadecimal digit pairs in image order ("303a53424c00..."
// for the name "0:SBL", "08000000" for a size of 8); in the source form each
// is the text that the built-in table or the description gives ("0:SBL",
// "0x8", "FF"). An empty text is a value that was not given.
struct partition_row {
    std::string name;
    std::string size_kb;
    std::string pad_kb;
    std::string attr[PARTITION_ATTRS];
};

// The working-form rows of the selected product and the number in use: 9 once
// a product is selected, one more for each partition of the description.
struct partition_table {
    partition_row* rows;
    int count;
};

// The generator, an embedded tool: `argv` holds "nand", the product id
// ("9X40" or "9X28"), the path of the XML description and the output path
// (words past `argc` are taken as absent). Reads the description (a regular
// file of at most 1 MiB and 4096 tags), checks it and the sizes of all
// partitions against the 512 MB device, and writes the table image to the
// output path, replacing a regular file or symbolic link of that name.
// Returns 1 when the image was written, 0 on any failure, after the message of
// the step that failed; nothing is written then. Prints only messages about
// problems. Each call starts from the built-in rows and an empty header.
// Sets nand_mbn_write_failed and nand_mbn_create_failed. Can end the process
// (exit status 1) through the file operations: a description or output that
// is not a regular file, or a fixed name that the run cannot own.
int main_nand_mbn(int argc, char** argv);

// 1 when the last main_nand_mbn created its output but could not write it
// whole: it printed "Cannot write '<path>': <reason>" and removed the partial
// file. 0 otherwise.
extern int nand_mbn_write_failed;

// 1 when the last main_nand_mbn could not create its output (something other
// than a file lies at the name, or the name cannot be opened for writing): it
// printed "\nERROR: Cannot create output file %s\n". 0 otherwise.
extern int nand_mbn_create_failed;

// Writes the digit pairs of the hexadecimal text `text` in reverse order into
// `out` ("AA7D1B9A" gives "9A1B7DAA"). Returns 1; 0 for a null `out`, or for
// an odd-length text after printing "%s is an invalid value to convert to
// little endian!" (no line end) with the text, `out` untouched.
int little_endian(const std::string& text, std::string* out);

// The row count as the table carries it: 8 hexadecimal digits of a
// little-endian u32 (10 gives "0A000000"). Returns 1.
int convert_metadata(int count, std::string* out);

// 0 for a null name, or after "%s partition isn't permitted to configure.
// Please check.\n" for one of the nine built-in names ("0:SBL", "0:MIBIB",
// "0:BACKUP", "0:SSDATA", "0:EFS2", "0:TZ", "0:RPM", "0:modem", "0:modem2",
// matched exactly); 1 for any other name.
int check_prepartition_name(const char* name);

// The partition layout report of a partition-table CWE: a 400-byte BOOT
// header, a 400-byte QPAR header, the 16-byte table header, then 28-byte rows
// to the end of the file. Prints the title line " Name\t        Address" and
// for each row "*NAME 0xSTART - 0xEND" (name without its "0:" and lower-cased,
// device byte addresses as 12 hexadecimal digits): "sbl" and "mibib" count
// blocks of 256 KB, the others KB; "customer2" and a row of size 0xFFFFFFFF
// end at the end of the 512 MB device. Returns 1 when every row was printed;
// 0 after "Could not stat image file <path>", "input file[%s] invalid!\n",
// "read file error!" or "Parse failed. Please check." (a file shorter than the
// headers, a length that is not the headers and whole rows, an address past
// 4 GiB). Reads the file once, row by row, and writes nothing. Can end the
// process (exit status 1) for a path that is not a regular file or a block
// device.
int parsepartitioncwefile(const char* path);

// Lower-cases `s` in place and returns it.
char* LowerCase(char* s);
