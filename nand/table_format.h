// The NAND user-partition table image as a file holds it, and the device
// that it divides.
//
// The image (all numbers little-endian, no alignment, no footer):
//   the header values in the order in which the description gives them (the
//   two magic numbers 0xAA7D1B9A and 0x1F7D48BC, the partition version of
//   `length` bytes), the number of rows (u32), then one 28-byte row per
//   partition: name (16 bytes, NUL-padded), size (u32, KB; blocks of 256 KB
//   for "0:SBL" and "0:MIBIB"; 0xFFFFFFFF for a partition that takes the rest
//   of the device), pad size (u32, same unit), four attribute bytes. The nine
//   built-in partitions come first, those of the description after them.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows of a product's table: the nine built-in partitions, then at most 21
// from the description.
constexpr int PARTITION_ROWS = 30;
constexpr int BUILTIN_PARTITIONS = 9;
constexpr int DESCRIBED_PARTITIONS = PARTITION_ROWS - BUILTIN_PARTITIONS;
constexpr int PARTITION_ATTRS = 4;

// One row and the offsets of its fields.
constexpr size_t NAND_ROW_BYTES = 28;
constexpr size_t NAND_NAME_BYTES = 16;
constexpr size_t NAND_SIZE_OFFSET = 16;
constexpr size_t NAND_PAD_OFFSET = 20;
constexpr size_t NAND_ATTR_OFFSET = 24;
static_assert(NAND_ATTR_OFFSET + PARTITION_ATTRS == NAND_ROW_BYTES, "a row is 28 bytes");

// The device: 512 MB, in KB and in bytes.
constexpr uint64_t NAND_DEVICE_KB = 0x80000;
constexpr uint64_t NAND_DEVICE_BYTES = 0x20000000;

// A partition of this size takes the rest of the device.
constexpr uint32_t NAND_GROWING_SIZE = 0xFFFFFFFFu;
