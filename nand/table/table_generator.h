// The partition table generator, an embedded tool ("nand"): from a product
// id, an XML partition description and an output path, the table image of
// nand/table_format.h: the header values of the description, the row count,
// the nine built-in partitions and those of the description, all of them
// checked against the 512 MB device by the size rules.
#pragma once

#include <string>

// What a generation came to.
enum class NandTableResult {
    // The table image was written whole to the output path.
    written,
    // The product, the words, the description or a size rule refused it,
    // after its message; nothing was written.
    refused,
    // The output could not be created (something other than a file or a
    // symbolic link lies at its name, or the name cannot be opened for
    // writing): "\nERROR: Cannot create output file %s\n" was printed.
    not_created,
    // The output was created but not written whole: "Cannot write '<path>':
    // <reason>" was printed and the partial file removed.
    not_written,
};

// Generates the table of product `pid` ("9X40" or "9X28") from the
// description at `xml` into `out`. Prints "Please input product type when
// generate partition nand mbn!" for another or a null `pid`, then "Please
// input the partition xml file and the output file when generate partition
// nand mbn!" for a null `xml` or `out`; then reads the description
// (nand_read_description), applies the aboot rule and the size rules
// (check_aboot_exist, check_partition_size) and writes the image to `out`,
// replacing a regular file or symbolic link of that name. Prints only
// messages about problems, those of the step that failed. Each call starts
// from the built-in rows and an empty header. Can end the process (exit
// status 1) through the file operations: a description or output that is not
// a regular file, or a fixed name that the run cannot own.
NandTableResult nand_table_generate(const char* pid, const char* xml, const char* out);

// The generator as an embedded tool: `argv` holds "nand", the product id,
// the path of the XML description and the output path (words past `argc` are
// taken as absent). Returns 1 when nand_table_generate wrote the table, 0
// otherwise; prints and can end the process as it does.
int main_nand_mbn(int argc, char** argv);

// The row count as the table carries it: 8 hexadecimal digits of a
// little-endian u32 (10 gives "0A000000"). Returns 1.
int convert_metadata(int count, std::string* out);
