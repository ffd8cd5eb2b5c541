// The working form of a partition table: numbers and texts as hexadecimal
// digit pairs in image order.
#include "nand/working_form.h"

#include <cstdio>
#include <cstring>

int nand_digit_value(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

int nand_read_number(const char* text, NumberForm form, uint32_t* value)
{
    const char* p = text;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || (form == NumberForm::hex && p[1] == 'X'))) {
        base = 16;
        p += 2;
    } else if (form == NumberForm::hex) {
        base = 16;
    }
    uint64_t v = 0;
    bool digits = false;
    bool too_big = false;
    for (; *p != '\0'; p++) {
        const int d = nand_digit_value(*p, base);
        if (d < 0) {
            digits = false;
            break;
        }
        digits = true;
        if (!too_big) {
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            too_big = v > UINT32_MAX;
        }
    }
    if (!digits) {
        printf("%s is not a valid number. Please check.\n", text);
        return 0;
    }
    if (too_big) {
        printf("%s is out of range. Please check.\n", text);
        return 0;
    }
    *value = static_cast<uint32_t>(v);
    return 1;
}

std::string nand_upper_hex(uint32_t value, size_t width)
{
    char digits[9];
    snprintf(digits, sizeof digits, "%X", value);
    std::string s(digits);
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s;
}

uint32_t nand_le32_of_digits(const std::string& digits)
{
    uint32_t v = 0;
    for (size_t i = digits.size(); i >= 2; i -= 2)
        v = (v << 8) | static_cast<uint32_t>(nand_digit_value(digits[i - 2], 16) << 4 |
                                             nand_digit_value(digits[i - 1], 16));
    return v;
}

std::string nand_digits_to_bytes(const std::string& digits)
{
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(nand_digit_value(digits[i], 16) << 4 |
                                   nand_digit_value(digits[i + 1], 16));
    return bytes;
}

int little_endian(const std::string& text, std::string* out)
{
    if (out == nullptr)
        return 0;
    if (text.size() % 2 != 0) {
        printf("%s is an invalid value to convert to little endian!", text.c_str());
        return 0;
    }
    std::string reversed;
    reversed.reserve(text.size());
    for (size_t k = text.size(); k >= 2; k -= 2)
        reversed.append(text, k - 2, 2);
    *out = reversed;
    return 1;
}

int convert_attr_text(const char* text, std::string* out)
{
    uint32_t v = 0;
    if (!nand_read_number(text, NumberForm::hex, &v))
        return 0;
    const std::string digits = nand_upper_hex(v, 2);
    if (digits.size() % 2 != 0) {
        printf("%s has an odd number of hexadecimal digits. Please check.\n", text);
        return 0;
    }
    *out = digits;
    return 1;
}

int nand_number_text(const char* text, long length, std::string* out)
{
    uint32_t v = 0;
    if (!nand_read_number(text, NumberForm::decimal_or_0x, &v))
        return 0;
    const size_t width = 2 * static_cast<size_t>(length);
    const std::string digits = nand_upper_hex(v, width);
    if (digits.size() > width) {
        printf("%s doesn't fit in %ld bytes. Please check.\n", text, length);
        return 0;
    }
    return little_endian(digits, out);
}

int nand_string_text(const char* text, long length, std::string* out)
{
    const size_t n = strlen(text);
    const size_t width = 2 * static_cast<size_t>(length);
    if (n > static_cast<size_t>(length)) {
        printf("%s is longer than %ld bytes. Please check.\n", text, length);
        return 0;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(width);
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        s += kDigits[c >> 4];
        s += kDigits[c & 0x0F];
    }
    s.append(width - s.size(), '0');
    *out = s;
    return 1;
}
