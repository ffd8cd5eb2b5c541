// The XML partition description: the file that gives the header values and
// the partitions of a table beyond the built-in ones, read with TinyXML and
// converted into the working form of the table.
//
// The vocabulary (element and attribute names matched exactly):
//   the root (any name) holds, in any order and number, `magic_numbers`
//   (its children are header values; `usr_part_magic1` and `usr_part_magic2`
//   must read "0xAA7D1B9A" and "0x1F7D48BC"), `partition_version` (a header
//   value) and `partitions` (its children must be `partition`). A
//   `partition` holds `name`, `size_kb` (or a first `flags`), `pad_kb` (or a
//   second `flags`), four `attr`, and `which_flash` and `img_name`, which are
//   passed over. A value element may carry `length` (its width in bytes),
//   `type` ("string") and `endian` (accepted, not used): without attributes
//   its text is a hexadecimal byte; with `length` L a number of L bytes,
//   little-endian; with `length` L and type "string" a string of L bytes.
#pragma once

#include <string>

#include "nand/working_form.h"

// A description as read.
struct NandDescription {
    // The digits of the header values in document order, at most
    // NAND_HEADER_DIGITS: both magic numbers and the partition version among
    // them.
    std::string header;
    // The partitions in document order, complete and of the row layout
    // (a name of 16 bytes, size and pad of 4, four attribute bytes).
    NandPartition parts[DESCRIBED_PARTITIONS];
    int count = 0;
};

// Reads the description at `path` into `*d` (its header and count reset first).
// The file must be a regular file (or block device) of at most 1 MiB and 4096
// "<". Returns 1 when the whole description was read, with both magic numbers
// and a partition version given; 0 after the message of the first failure, `*d`
// then holding what was read before it. The messages: "Can not parse %s!\n"
// (the file cannot be opened, read or parsed), "Can not parse %s: more than %zu
// bytes!\n", "Can not parse %s: more than %zu tags!\n", "Unknow node %s. Please
// check!\n", "Unknown partition node. Please check.", "Unknown node. Please
// check.", a built-in name's refusal (check_prepartition_name), "Too many
// partitions. At most %d partitions can be configured. Please check.\n", the
// conversions' messages, "Please make sure you have input the right user
// partition magic number!", "Please make sure you have input the partition
// version!", "The header of the partition table is longer than %zu bytes.
// Please check.\n" and those of an incomplete partition ("A partition has no
// name. Please check.", ...). A document without a root element, and a `name`
// without text, give 0 without a message. Besides them it can print "Unknown
// attribute of  node. Please check." and go on. Does not apply the size rules.
// Can end the process (exit status 1) for a path that is not a regular file or
// a block device, or a fixed name that the run cannot own.
int nand_read_description(const char* path, NandDescription* d);

// 0 for a null name, or after "%s partition isn't permitted to configure.
// Please check.\n" for one of the nine built-in names ("0:SBL", "0:MIBIB",
// "0:BACKUP", "0:SSDATA", "0:EFS2", "0:TZ", "0:RPM", "0:modem", "0:modem2",
// matched exactly); 1 for any other name.
int check_prepartition_name(const char* name);
