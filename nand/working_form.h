// The working form of a partition table, which the description reader fills
// and the table generator turns into bytes: each value is held as a text of
// hexadecimal digit pairs in the order in which the image carries its bytes,
// beside the source text it came from; and the conversions of numbers and
// texts into that form. Every routine here prints only the messages its
// contract names and none ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nand/table_format.h"

// Digits of the header values (127 bytes and a spare digit), and of the
// fields of one row.
constexpr size_t NAND_HEADER_DIGITS = 255;
constexpr size_t NAND_NAME_DIGITS = 2 * NAND_NAME_BYTES;
constexpr size_t NAND_SIZE_DIGITS = 8;
constexpr size_t NAND_ATTR_DIGITS = 2;
static_assert(NAND_NAME_DIGITS + 2 * NAND_SIZE_DIGITS + PARTITION_ATTRS * NAND_ATTR_DIGITS ==
                  2 * NAND_ROW_BYTES,
              "the fields' digits make one row");

// One partition: seven texts. In the working form each is the field's bytes
// as hexadecimal digit pairs in image order ("303a53424c00..." for the name
// "0:SBL", "08000000" for a size of 8); in the source form each is the text
// that the built-in table or the description gives ("0:SBL", "0x8", "FF"). An
// empty text is a value that was not given.
struct partition_row {
    std::string name;
    std::string size_kb;
    std::string pad_kb;
    std::string attr[PARTITION_ATTRS];
};

// One partition in both forms: `digits` is what the image will carry,
// `source` what the size rules and the messages read.
struct NandPartition {
    partition_row digits;
    partition_row source;
};

// How a number text is read: hexadecimal after a "0x" prefix (lowercase x)
// and decimal otherwise, or hexadecimal with an optional "0x" / "0X" prefix.
enum class NumberForm { decimal_or_0x, hex };

// The value of the character `c` as a digit of `base` (10 or 16; a-f and A-F
// for 16), or -1 when it is none.
int nand_digit_value(char c, int base);

// Reads `text` as an unsigned 32-bit number of `form`: the prefix, then one
// or more digits and nothing else. Returns 1 with `*value` set; 0 after
// "%s is not a valid number. Please check.\n" or "%s is out of range. Please
// check.\n" with the text, `*value` untouched.
int nand_read_number(const char* text, NumberForm form, uint32_t* value);

// `value` as uppercase hexadecimal digits, zero-padded to at least `width`.
std::string nand_upper_hex(uint32_t value, size_t width);

// The value of a working-form field of 8 digits: a little-endian u32.
// `digits` holds hexadecimal digits only.
uint32_t nand_le32_of_digits(const std::string& digits);

// The bytes that a working-form text stands for, one for each digit pair in
// order. `digits` holds hexadecimal digits only; a last unpaired digit is
// dropped.
std::string nand_digits_to_bytes(const std::string& digits);

// Writes the digit pairs of the hexadecimal text `text` in reverse order into
// `out` ("AA7D1B9A" gives "9A1B7DAA"). Returns 1; 0 for a null `out`, or for
// an odd-length text after printing "%s is an invalid value to convert to
// little endian!" (no line end) with the text, `out` untouched.
int little_endian(const std::string& text, std::string* out);

// The conversion without attributes: `text` read as hexadecimal (optional
// "0x" / "0X") and written as "%02X", most significant digit first, into
// `*out`. Returns 1; 0 after the number's message, or after "%s has an odd
// number of hexadecimal digits. Please check.\n" (the value is not whole
// bytes), `*out` untouched.
int convert_attr_text(const char* text, std::string* out);

// A number of `length` bytes (at least 1), little-endian, into `*out`:
// `text` read as hexadecimal after "0x" and as decimal otherwise. Returns 1;
// 0 after the number's message or "%s doesn't fit in %ld bytes. Please
// check.\n", `*out` untouched.
int nand_number_text(const char* text, long length, std::string* out);

// A string of `length` bytes into `*out`: each byte of `text` as two
// lowercase digits, then "0" digits up to 2 * `length`. Returns 1; 0 after
// "%s is longer than %ld bytes. Please check.\n", `*out` untouched.
int nand_string_text(const char* text, long length, std::string* out);
