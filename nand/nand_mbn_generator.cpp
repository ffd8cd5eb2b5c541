// NAND partition table: the XML partition description, the table generator
// and the partition layout printer.
#include "nand/nand_mbn_generator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cwe/fileops.h"

int nand_mbn_write_failed = 0;
int nand_mbn_create_failed = 0;

namespace {

// ---- Limits of the working form ----

// Hexadecimal digits of the header values, of all rows, and of the whole
// image (header, row count, rows).
constexpr size_t kHeaderDigits = 255;
constexpr size_t kBlockDigits = 2047;
constexpr size_t kBinDigits = 2312;

// Digits of one row and of its fields.
constexpr size_t kNameDigits = 32;
constexpr size_t kSizeDigits = 8;
constexpr size_t kAttrDigits = 2;
constexpr size_t kRowDigits = kNameDigits + 2 * kSizeDigits + PARTITION_ATTRS * kAttrDigits;
static_assert(kRowDigits == 2 * 28, "a row is 28 bytes");
// Every row is checked to be 28 bytes, so a full table of rows always fits.
static_assert(PARTITION_ROWS * kRowDigits <= kBlockDigits, "30 rows fit the row text");
static_assert(kHeaderDigits + 8 + kBlockDigits <= kBinDigits, "the image text holds all parts");

// The widest field (in bytes) that any table could hold: a wider `length`
// is refused before anything is converted.
constexpr long kMaxFieldLength = static_cast<long>(kBlockDigits / 2);

// The description file: its size, and the number of "<" in it, which bounds
// how deeply TinyXML's recursive parser can nest.
constexpr size_t kMaxDescriptionBytes = 1 << 20;
constexpr size_t kMaxDescriptionTags = 4096;

// The device: 512 MB, in KB and in bytes.
constexpr uint64_t kDeviceKb = 0x80000;
constexpr uint64_t kDeviceBytes = 0x20000000;

// A partition of this size takes the rest of the device.
constexpr uint32_t kGrowingSize = 0xFFFFFFFFu;
const char kGrowingSizeText[] = "0xFFFFFFFF";

// The expected texts of the two magic numbers.
const char usr_part_magic1[] = "0xAA7D1B9A";
const char usr_part_magic2[] = "0x1F7D48BC";

const char kMagicMessage[] =
    "Please make sure you have input the right user partition magic number!";
const char kVersionMessage[] = "Please make sure you have input the partition version!";
const char kMaxPadMessage[] = "Error: max pad length reached. Exiting...";

// ---- The built-in partitions ----

struct BuiltinPartition {
    const char* name;
    const char* size;  // KB, or blocks of 256 KB for 0:SBL and 0:MIBIB
    const char* pad;
    const char* attr[PARTITION_ATTRS];
};

// Rows 0-8 of every image, the same for both products, as source texts.
const BuiltinPartition kBuiltinPartitions[BUILTIN_PARTITIONS] = {
    {"0:SBL", "0x8", "0x2", {"FF", "01", "00", "FE"}},
    {"0:MIBIB", "0x6", "0x4", {"FF", "01", "FF", "FE"}},
    {"0:BACKUP", "13312", "512", {"FF", "01", "FF", "FF"}},
    {"0:SSDATA", "1792", "256", {"FF", "01", "FF", "FF"}},
    {"0:EFS2", "19968", "512", {"FF", "01", "FF", "FF"}},
    {"0:TZ", "2816", "256", {"FF", "01", "00", "FF"}},
    {"0:RPM", "2304", "256", {"FF", "01", "00", "FF"}},
    {"0:modem", "39936", "1024", {"FF", "01", "00", "FF"}},
    {"0:modem2", "39936", "1024", {"FF", "01", "00", "FF"}},
};

// ---- Run state ----

// The rows of each product: working form (hexadecimal texts) and source form.
partition_row part_mdm9x40[PARTITION_ROWS];
partition_row part_mdm9x28[PARTITION_ROWS];
partition_row part_mdm9x40_org[PARTITION_ROWS];
partition_row part_mdm9x28_org[PARTITION_ROWS];

// The selected product's rows.
partition_table part_info = {part_mdm9x40, 0};
partition_row* size_parts = part_mdm9x40_org;

// The image as hexadecimal text: the header values in document order, the
// rows, and all of it with the row count.
std::string header;
std::string blockdata;
std::string bin_str;

// Which of the header values the description gave.
struct HeaderSeen {
    bool magic1;
    bool magic2;
    bool version;
};
HeaderSeen header_seen;

// ---- Numbers and texts ----

// How a number text is read: hexadecimal after a "0x" prefix (lowercase x)
// and decimal otherwise, or hexadecimal with an optional "0x" / "0X" prefix.
enum class NumberForm { decimal_or_0x, hex };

int digit_value(char c, int base)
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

// Reads `text` as an unsigned 32-bit number of `form`: the prefix, then one
// or more digits and nothing else. Returns 1; 0 after "%s is not a valid
// number. Please check.\n" or "%s is out of range. Please check.\n".
int read_number(const char* text, NumberForm form, uint32_t* value)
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
        const int d = digit_value(*p, base);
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

// `value` as uppercase hexadecimal digits, zero-padded to at least `width`.
std::string upper_hex(uint32_t value, size_t width)
{
    char digits[9];
    snprintf(digits, sizeof digits, "%X", value);
    std::string s(digits);
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s;
}

// The value of a working-form field of 8 digits: a little-endian u32.
uint32_t le32_of_text(const std::string& digits)
{
    uint32_t v = 0;
    for (size_t i = digits.size(); i >= 2; i -= 2)
        v = (v << 8) | static_cast<uint32_t>(digit_value(digits[i - 2], 16) << 4 |
                                             digit_value(digits[i - 1], 16));
    return v;
}

// The conversion without attributes: `text` read as hexadecimal (optional
// "0x" / "0X") and written as "%02X", most significant digit first. Returns
// 1; 0 after the number's message, or after "%s has an odd number of
// hexadecimal digits. Please check.\n" (the value is not whole bytes).
int convert_attr_text(const char* text, std::string* out)
{
    uint32_t v = 0;
    if (!read_number(text, NumberForm::hex, &v))
        return 0;
    const std::string digits = upper_hex(v, 2);
    if (digits.size() % 2 != 0) {
        printf("%s has an odd number of hexadecimal digits. Please check.\n", text);
        return 0;
    }
    *out = digits;
    return 1;
}

// Whether the strtol call just made stayed in range: 0 when it reported a
// range error with the largest or smallest long as its result.
int check_strtol(long result)
{
    return !(errno == ERANGE && (result == LONG_MAX || result == LONG_MIN));
}

// The `length` attribute: a decimal number of bytes, at least 1 and at most
// the widest field a table can hold. Returns 1; 0 after "Error: max pad
// length reached. Exiting..." (negative, out of range, or too wide) or
// "Invalid length %s. Please check.\n" (not a number, or 0).
int read_length(const char* text, long* length)
{
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0') {
        printf("Invalid length %s. Please check.\n", text);
        return 0;
    }
    if (!check_strtol(v) || v < 0 || v > INT32_MAX / 2 || v > kMaxFieldLength) {
        puts(kMaxPadMessage);
        return 0;
    }
    if (v == 0) {
        printf("Invalid length %s. Please check.\n", text);
        return 0;
    }
    *length = v;
    return 1;
}

// A number of `length` bytes, little-endian: `text` read as hexadecimal after
// "0x" and as decimal otherwise. Returns 1; 0 after the number's message or
// "%s doesn't fit in %ld bytes. Please check.\n".
int number_text(const char* text, long length, std::string* out)
{
    uint32_t v = 0;
    if (!read_number(text, NumberForm::decimal_or_0x, &v))
        return 0;
    const size_t width = 2 * static_cast<size_t>(length);
    const std::string digits = upper_hex(v, width);
    if (digits.size() > width) {
        printf("%s doesn't fit in %ld bytes. Please check.\n", text, length);
        return 0;
    }
    return little_endian(digits, out);
}

// A string of `length` bytes: each byte of `text` as two lowercase digits,
// then "0" digits up to 2 * `length`. Returns 1; 0 after "%s is longer than
// %ld bytes. Please check.\n".
int string_text(const char* text, long length, std::string* out)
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

// ---- XML description ----

// Reads the attributes of `e` into `attr` (cleared first) in document order.
// Returns 1; 0 at an attribute other than length, type and endian, after
// "Unknown attribute of  node. Please check.": the attributes after it are
// not read.
int get_node_Attribute(const TiXmlElement* e, Attribute* attr)
{
    *attr = Attribute{nullptr, nullptr, nullptr};
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
        if (std::strcmp(a->Name(), "length") == 0) {
            attr->length = a->Value();
        } else if (std::strcmp(a->Name(), "type") == 0) {
            attr->type = a->Value();
        } else if (std::strcmp(a->Name(), "endian") == 0) {
            attr->endian = a->Value();
        } else {
            puts("Unknown attribute of  node. Please check.");
            return 0;
        }
    }
    return 1;
}

// Converts the text of `e` by its attributes into `*out`: without attributes
// as "%02X", with `length` L as an L-byte little-endian number, with `length`
// and type "string" as an L-byte string. Returns 1 with the text; 0 when the
// element gives none without a message (no element, no text, `type` without
// `length`, only `endian`); -1 when it is refused after a message ("Unknown
// string type. Please check!", a bad length, a value that does not fit).
int get_attribute_and_text(const TiXmlElement* e, std::string* out)
{
    if (e == nullptr || e->GetText() == nullptr)
        return 0;
    const char* text = e->GetText();
    Attribute attr;
    get_node_Attribute(e, &attr);
    if (attr.length == nullptr && attr.type == nullptr && attr.endian == nullptr)
        return convert_attr_text(text, out) ? 1 : -1;
    if (attr.length == nullptr)
        return 0;
    if (attr.type != nullptr && std::strcmp(attr.type, "string") != 0) {
        puts("Unknown string type. Please check!");
        return -1;
    }
    long length = 0;
    if (!read_length(attr.length, &length))
        return -1;
    if (attr.type != nullptr)
        return string_text(text, length, out) ? 1 : -1;
    return number_text(text, length, out) ? 1 : -1;
}

// Whether `digits` more digits fit the header text; prints "The header of the
// partition table is longer than %zu bytes. Please check.\n" when not.
bool header_has_room(size_t digits)
{
    if (digits <= kHeaderDigits - header.size())
        return true;
    printf("The header of the partition table is longer than %zu bytes. Please check.\n",
           kHeaderDigits / 2);
    return false;
}

// Appends one value to the header text. Returns 1; 0 after the header's
// limit message.
int append_header(const std::string& digits)
{
    if (!header_has_room(digits.size()))
        return 0;
    header += digits;
    return 1;
}

// One child of `magic_numbers`: an element without text is passed over.
// "usr_part_magic1" and "usr_part_magic2" must have their expected texts; any
// value is read as hexadecimal, zero-padded to the text's length less two
// digits, reversed and appended to the header. Returns 1; 0 after "Please make
// sure you have input the right user partition magic number!" (a magic number
// other than expected), the number's message, the odd-length message of
// little_endian or the header's limit.
int convert_magic_numbers(const TiXmlElement* e)
{
    const char* text = e->GetText();
    if (text == nullptr)
        return 1;
    const bool magic1 = std::strcmp(e->Value(), "usr_part_magic1") == 0;
    const bool magic2 = std::strcmp(e->Value(), "usr_part_magic2") == 0;
    if ((magic1 && std::strcmp(text, usr_part_magic1) != 0) ||
        (magic2 && std::strcmp(text, usr_part_magic2) != 0)) {
        puts(kMagicMessage);
        return 0;
    }
    uint32_t v = 0;
    if (!read_number(text, NumberForm::hex, &v))
        return 0;
    const size_t n = strlen(text);
    const size_t width = n > 2 ? n - 2 : 0;
    if (!header_has_room(width))
        return 0;
    std::string reversed;
    if (!little_endian(upper_hex(v, width), &reversed))
        return 0;
    if (!append_header(reversed))
        return 0;
    header_seen.magic1 = header_seen.magic1 || magic1;
    header_seen.magic2 = header_seen.magic2 || magic2;
    return 1;
}

// The rows of the description go from row 9 to row 29.
bool row_table_full()
{
    if (part_info.count < PARTITION_ROWS)
        return false;
    printf("Too many partitions. At most %d partitions can be configured. Please check.\n",
           PARTITION_ROWS - BUILTIN_PARTITIONS);
    return true;
}

// Checks a filled row of the description: every value given, and each field
// of the width that a 28-byte row holds, the size and pad size written as the
// numbers that the size rules read. Returns 1, or 0 after its message.
int check_partition_row(int index, int attrs)
{
    const partition_row& hex = part_info.rows[index];
    const partition_row& src = size_parts[index];
    if (src.name.empty()) {
        puts("A partition has no name. Please check.");
        return 0;
    }
    const char* name = src.name.c_str();
    if (src.size_kb.empty()) {
        printf("Partition %s has no size. Please check.\n", name);
        return 0;
    }
    if (src.pad_kb.empty()) {
        printf("Partition %s has no pad size. Please check.\n", name);
        return 0;
    }
    if (attrs != PARTITION_ATTRS) {
        printf("Partition %s must have %d attr values. Please check.\n", name, PARTITION_ATTRS);
        return 0;
    }
    for (int i = 0; i < PARTITION_ATTRS; i++) {
        if (src.attr[i].empty()) {
            printf("Partition %s has no attr value %d. Please check.\n", name, i + 1);
            return 0;
        }
    }
    if (hex.name.size() != kNameDigits) {
        printf("The name of partition %s must be a string of length 16. Please check.\n", name);
        return 0;
    }
    const struct {
        const char* what;
        const std::string& source;
        const std::string& digits;
    } sizes[] = {{"size", src.size_kb, hex.size_kb}, {"pad size", src.pad_kb, hex.pad_kb}};
    for (const auto& s : sizes) {
        uint32_t value = 0;
        if (!read_number(s.source.c_str(), NumberForm::decimal_or_0x, &value))
            return 0;
        if (s.digits.size() != kSizeDigits || le32_of_text(s.digits) != value) {
            printf("The %s of partition %s must be a number of length 4. Please check.\n", s.what,
                   name);
            return 0;
        }
    }
    for (int i = 0; i < PARTITION_ATTRS; i++) {
        if (hex.attr[i].size() != kAttrDigits) {
            printf("The attr values of partition %s must be 1 byte each. Please check.\n", name);
            return 0;
        }
    }
    return 1;
}

// Stores one converted value of a partition: the source text and the
// working-form text (empty when the element gives none). Returns 0 when the
// conversion was refused after a message.
int take_value(const TiXmlElement* e, std::string* source, std::string* digits)
{
    const char* text = e->GetText();
    *source = text != nullptr ? text : "";
    digits->clear();
    return get_attribute_and_text(e, digits) >= 0;
}

// Fills the row whose index is the row count from the children of one
// `partition`, starting at `first` (null for an empty one). Returns 1 when the
// row is complete and of the table's layout; 0 after a message, or without
// one for a `name` without text.
int get_and_convert_partition_text(const TiXmlElement* first)
{
    const int index = part_info.count;
    partition_row& hex = part_info.rows[index];
    partition_row& src = size_parts[index];
    hex = partition_row{};
    src = partition_row{};
    int a = 0;  // attr values seen
    int s = 0;  // size and pad fields seen
    for (const TiXmlElement* e = first; e != nullptr; e = e->NextSiblingElement()) {
        const char* v = e->Value();
        if (std::strcmp(v, "which_flash") == 0 || std::strcmp(v, "img_name") == 0)
            continue;
        if (std::strcmp(v, "name") == 0) {
            if (!check_prepartition_name(e->GetText()))
                return 0;
            if (!take_value(e, &src.name, &hex.name))
                return 0;
        } else if (std::strcmp(v, "size_kb") == 0 || (std::strcmp(v, "flags") == 0 && s == 0)) {
            if (!take_value(e, &src.size_kb, &hex.size_kb))
                return 0;
            s++;
        } else if (std::strcmp(v, "pad_kb") == 0 || (std::strcmp(v, "flags") == 0 && s == 1)) {
            if (!take_value(e, &src.pad_kb, &hex.pad_kb))
                return 0;
            // Counted too, so that a third `flags` is refused.
            s++;
        } else if (std::strcmp(v, "attr") == 0) {
            // Only four are kept; the count tells the check of the row.
            if (a < PARTITION_ATTRS && !take_value(e, &src.attr[a], &hex.attr[a]))
                return 0;
            if (a <= PARTITION_ATTRS)
                a++;
        } else {
            puts("Unknown node. Please check.");
            return 0;
        }
    }
    return check_partition_row(index, a);
}

// One child of the root: `partition_version`, `magic_numbers` or
// `partitions`. Returns 1, or 0 after a message.
int get_node_attribute_and_text(const TiXmlElement* node)
{
    const char* name = node->Value();
    if (std::strcmp(name, "partition_version") == 0) {
        std::string digits;
        const int r = get_attribute_and_text(node, &digits);
        if (r == 0)
            puts(kVersionMessage);
        if (r != 1 || !append_header(digits))
            return 0;
        header_seen.version = true;
        return 1;
    }
    if (std::strcmp(name, "magic_numbers") == 0) {
        for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            if (!convert_magic_numbers(e))
                return 0;
        }
        return 1;
    }
    for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (std::strcmp(e->Value(), "partition") != 0) {
            puts("Unknown partition node. Please check.");
            return 0;
        }
        if (row_table_full() || !get_and_convert_partition_text(e->FirstChildElement()))
            return 0;
        part_info.count++;
    }
    return 1;
}

// Reads the description file whole into `text`. Returns 1; 0 after "Can not
// parse %s!\n" (it cannot be opened or read) or its limits' messages. Can end
// the process (exit status 1) for a path that is not a regular file or a
// block device.
int read_description(const char* path, std::string* text)
{
    const int fd = fileops_open_read(path);
    if (fd < 0) {
        printf("Can not parse %s!\n", path);
        return 0;
    }
    std::unique_ptr<char[]> block(new char[1 << 16]);
    text->clear();
    bool failed = false;
    for (;;) {
        const ssize_t n = read(fd, block.get(), 1 << 16);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        text->append(block.get(), static_cast<size_t>(n));
        if (text->size() > kMaxDescriptionBytes)
            break;
    }
    close(fd);
    if (failed) {
        printf("Can not parse %s!\n", path);
        return 0;
    }
    if (text->size() > kMaxDescriptionBytes) {
        printf("Can not parse %s: more than %zu bytes!\n", path, kMaxDescriptionBytes);
        return 0;
    }
    size_t tags = 0;
    for (char c : *text)
        tags += c == '<';
    if (tags > kMaxDescriptionTags) {
        printf("Can not parse %s: more than %zu tags!\n", path, kMaxDescriptionTags);
        return 0;
    }
    return 1;
}

// Loads `text` into `doc` through TinyXML's LoadFile, on a stream over the
// bytes that were checked. Returns whether it parsed.
bool load_document(std::string* text, TiXmlDocument* doc)
{
    if (text->empty())
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> f(fmemopen(&(*text)[0], text->size(), "rb"), fclose);
    return f != nullptr && doc->LoadFile(f.get());
}

// ---- The size rules ----

// Some row is named exactly "0:aboot"; else "Please remember to configure
// aboot partition.". Returns 1 or 0.
int check_aboot_exist()
{
    for (int i = 0; i < part_info.count; i++) {
        if (size_parts[i].name == "0:aboot")
            return 1;
    }
    puts("Please remember to configure aboot partition.");
    return 0;
}

// The size rules over all rows in use, from their source texts, in KB,
// summed in 64 bits: each partition (size + pad, times 256 for 0:SBL and
// 0:MIBIB) greater than 0 and a multiple of 256, 0:aboot at least 2048, and
// all of them exactly 512 MB, or less than 512 MB with a row of size
// "0xFFFFFFFF" (which adds nothing). Returns 1, or 0 after the message of the
// first rule broken.
int check_partition_size()
{
    uint64_t total = 0;
    bool growing = false;
    for (int i = 0; i < part_info.count; i++) {
        const partition_row& row = size_parts[i];
        if (row.size_kb == kGrowingSizeText) {
            growing = true;
            continue;
        }
        uint32_t size = 0;
        uint32_t pad = 0;
        if (!read_number(row.size_kb.c_str(), NumberForm::decimal_or_0x, &size) ||
            !read_number(row.pad_kb.c_str(), NumberForm::decimal_or_0x, &pad))
            return 0;
        uint64_t length = static_cast<uint64_t>(size) + pad;
        if (row.name == "0:SBL" || row.name == "0:MIBIB")
            length *= 256;
        total += length;
        if (length < 1) {
            puts("The total size of individual partition must be greater than 0.");
            return 0;
        }
        if ((length & 0xFF) != 0) {
            puts("The total size of individual partition must be rounded to 256kb.");
            return 0;
        }
        if (row.name == "0:aboot" && length <= 2047) {
            puts("The size of aboot must greater than 2048 kb. Please check!");
            return 0;
        }
    }
    if (!growing && total != kDeviceKb) {
        puts("The total size of all partition must equal to 512M.");
        return 0;
    }
    if (growing && total >= kDeviceKb) {
        puts("The total size of all partition must be smaller than 512M if the last partition "
             "has not certain size.");
        return 0;
    }
    return 1;
}

// Reads the description at `path` into the rows after the built-in ones and
// the header, then runs the table checks. Returns 1 when all passed, 0 after
// the message of the first failure (none for a document without a root
// element).
int parse_partition_xml(const char* path)
{
    std::string text;
    if (!read_description(path, &text))
        return 0;
    TiXmlDocument doc;
    if (!load_document(&text, &doc)) {
        printf("Can not parse %s!\n", path);
        return 0;
    }
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr)
        return 0;
    header_seen = HeaderSeen{false, false, false};
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* name = e->Value();
        if (std::strcmp(name, "magic_numbers") != 0 && std::strcmp(name, "partition_version") != 0 &&
            std::strcmp(name, "partitions") != 0) {
            printf("Unknow node %s. Please check!\n", name);
            return 0;
        }
        if (!get_node_attribute_and_text(e))
            return 0;
    }
    // A header without one of its values would shift the table.
    if (!header_seen.magic1 || !header_seen.magic2) {
        puts(kMagicMessage);
        return 0;
    }
    if (!header_seen.version) {
        puts(kVersionMessage);
        return 0;
    }
    return check_aboot_exist() && check_partition_size();
}

// ---- The image ----

// Points the run at a product's rows, the built-in ones filled anew and the
// others cleared, with the count 9.
void partition_info_init(partition_row* hex, partition_row* org)
{
    for (int i = 0; i < PARTITION_ROWS; i++) {
        hex[i] = partition_row{};
        org[i] = partition_row{};
    }
    for (int i = 0; i < BUILTIN_PARTITIONS; i++) {
        const BuiltinPartition& b = kBuiltinPartitions[i];
        partition_row& src = org[i];
        src.name = b.name;
        src.size_kb = b.size;
        src.pad_kb = b.pad;
        for (int k = 0; k < PARTITION_ATTRS; k++)
            src.attr[k] = b.attr[k];
        partition_row& dst = hex[i];
        string_text(b.name, 16, &dst.name);
        number_text(b.size, 4, &dst.size_kb);
        number_text(b.pad, 4, &dst.pad_kb);
        for (int k = 0; k < PARTITION_ATTRS; k++)
            convert_attr_text(b.attr[k], &dst.attr[k]);
    }
    part_info = partition_table{hex, BUILTIN_PARTITIONS};
    size_parts = org;
}

void partition_info_init_mdm9x40()
{
    partition_info_init(part_mdm9x40, part_mdm9x40_org);
}

void partition_info_init_mdm9x28()
{
    partition_info_init(part_mdm9x28, part_mdm9x28_org);
}

// Writes the text of all rows into `blockdata` (each row's seven texts one
// after the other) and returns the footer text, which is empty.
std::string generate_footer()
{
    blockdata.clear();
    for (int i = 0; i < part_info.count; i++) {
        const partition_row& row = part_info.rows[i];
        blockdata += row.name;
        blockdata += row.size_kb;
        blockdata += row.pad_kb;
        for (const std::string& a : row.attr)
            blockdata += a;
    }
    return std::string();
}

// Writes `bin_str` as bytes to `path`, replacing a regular file or symbolic
// link of that name. Returns 1; 0 after "\nERROR: Cannot create output file
// %s\n" (it cannot be created, or something else than a file lies there;
// nand_mbn_create_failed set), or
// after "Cannot write '<path>': <reason>" when the file was created but not
// written whole (the partial file is removed and nand_mbn_write_failed set).
int write_bin_file(const char* path)
{
    struct stat st;
    if (fileops_lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        printf("\nERROR: Cannot create output file %s\n", path);
        nand_mbn_create_failed = 1;
        return 0;
    }
    // A file or link that cannot be removed is left to the open, which does
    // not follow a link.
    fileops_remove_core(path);
    const int fd = fileops_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) {
        printf("\nERROR: Cannot create output file %s\n", path);
        nand_mbn_create_failed = 1;
        return 0;
    }
    std::string bytes;
    bytes.reserve(bin_str.size() / 2);
    for (size_t i = 0; i + 1 < bin_str.size(); i += 2)
        bytes += static_cast<char>(digit_value(bin_str[i], 16) << 4 | digit_value(bin_str[i + 1], 16));
    const int err = fileops_write_and_close(fd, bytes.data(), bytes.size());
    if (err != 0) {
        print_cannot("write", path, err);
        fileops_remove_core(path);
        nand_mbn_write_failed = 1;
        return 0;
    }
    return 1;
}

// ---- Layout printer ----

constexpr uint64_t kOuterHeaders = 800;  // the BOOT and QPAR headers
constexpr uint64_t kTableHeader = 16;
constexpr uint64_t kFirstRow = kOuterHeaders + kTableHeader;
constexpr uint64_t kRowBytes = 28;
constexpr size_t kNameOffset = 2;  // "0:" is skipped
constexpr size_t kNameBytes = 14;

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int main_nand_mbn(int argc, char** argv)
{
    nand_mbn_write_failed = 0;
    nand_mbn_create_failed = 0;
    const char* pid = argc > 1 ? argv[1] : nullptr;
    const char* xml = argc > 2 ? argv[2] : nullptr;
    const char* out = argc > 3 ? argv[3] : nullptr;
    if (pid != nullptr && std::strcmp(pid, "9X40") == 0) {
        partition_info_init_mdm9x40();
    } else if (pid != nullptr && std::strcmp(pid, "9X28") == 0) {
        partition_info_init_mdm9x28();
    } else {
        puts("Please input product type when generate partition nand mbn!");
        return 0;
    }
    if (xml == nullptr || out == nullptr) {
        puts("Please input the partition xml file and the output file when generate partition "
             "nand mbn!");
        return 0;
    }
    header.clear();
    blockdata.clear();
    bin_str.clear();
    if (!parse_partition_xml(xml))
        return 0;
    std::string count;
    convert_metadata(part_info.count, &count);
    const std::string footer = generate_footer();
    bin_str = header + count + blockdata + footer;
    return write_bin_file(out);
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

int convert_metadata(int count, std::string* out)
{
    char digits[9];
    snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(count));
    return little_endian(digits, out);
}

int check_prepartition_name(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const BuiltinPartition& b : kBuiltinPartitions) {
        if (std::strcmp(name, b.name) == 0) {
            printf("%s partition isn't permitted to configure. Please check.\n", name);
            return 0;
        }
    }
    return 1;
}

char* LowerCase(char* s)
{
    for (char* p = s; *p != '\0'; p++)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return s;
}

int parsepartitioncwefile(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        printf("Could not stat image file %s\n", path);
        return 0;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> f(fileops_fopen_read(path), fclose);
    if (f == nullptr) {
        printf("input file[%s] invalid!\n", path);
        return 0;
    }
    printf(" Name\t        Address\n");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < kFirstRow || (size - kFirstRow) % kRowBytes != 0 ||
        fseeko(f.get(), static_cast<off_t>(kFirstRow), SEEK_SET) != 0) {
        puts("Parse failed. Please check.");
        return 0;
    }
    const uint64_t rows = (size - kFirstRow) / kRowBytes;
    uint64_t end = 0;
    char start[13] = "000000000000";
    for (uint64_t i = 0; i < rows; i++) {
        unsigned char row[kRowBytes];
        if (fread(row, 1, sizeof row, f.get()) != sizeof row) {
            puts("read file error!");
            return 0;
        }
        char name[kNameBytes + 1] = {0};
        std::memcpy(name, row + kNameOffset, kNameBytes);
        LowerCase(name);
        const uint64_t size_field = le32(row + 16);
        const uint64_t pad_field = le32(row + 20);
        if (std::strcmp(name, "customer2") == 0 || size_field == kGrowingSize)
            end = kDeviceBytes;  // the rest of the device
        else if (std::strcmp(name, "sbl") == 0 || std::strcmp(name, "mibib") == 0)
            end += (size_field + pad_field) << 18;
        else
            end += (size_field + pad_field) << 10;
        if (end > UINT32_MAX) {
            puts("Parse failed. Please check.");
            return 0;
        }
        char end_text[13];
        snprintf(end_text, sizeof end_text, "%012x", static_cast<unsigned>(end));
        printf("*%-15s0x%-13s%-2c0x%-12s\n", name, start, '-', end_text);
        std::memcpy(start, end_text, sizeof start);
    }
    return 1;
}
