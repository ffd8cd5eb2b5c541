// The rules that the partitions of a table obey on the 512 MB device, read
// from the source texts of its rows (built-in and described alike).
#pragma once

#include "nand/working_form.h"

// Some of the `count` rows is named exactly "0:aboot". Returns 1; 0 after
// "Please remember to configure aboot partition.".
int check_aboot_exist(const NandPartition* rows, int count);

// The size rules over the `count` rows, from their source texts, in KB,
// summed in 64 bits: each partition (size + pad, times 256 for 0:SBL and
// 0:MIBIB) greater than 0 and a multiple of 256, 0:aboot at least 2048, and
// all of them exactly 512 MB, or less than 512 MB with a row of size
// "0xFFFFFFFF" (which adds nothing). Returns 1, or 0 after the message of
// the first rule broken (a size or pad that is not a number gives the
// number's message): "The total size of individual partition must be greater
// than 0.", "The total size of individual partition must be rounded to
// 256kb.", "The size of aboot must greater than 2048 kb. Please check!",
// "The total size of all partition must equal to 512M.", "The total size of
// all partition must be smaller than 512M if the last partition has not
// certain size.".
int check_partition_size(const NandPartition* rows, int count);
