// The XML partition description, read with TinyXML.
//
// This is the only NAND source that includes tinyxml.h, which forces
// TIXML_USE_STL and with it <iostream>: the object's one writable data symbol
// is the standard streams' initialiser (std::__ioinit), process-wide by
// nature. Messages go through stdio.
#include "nand/description/description_reader.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cwe/file_open.h"
#include "nand/table/builtin_partitions.h"

namespace {

// The row text of a whole table holds 2047 digits, so no field of a row can
// be wider than 1023 bytes: a wider `length` is refused before anything is
// converted.
constexpr size_t kBlockDigits = 2047;
constexpr long kMaxFieldLength = static_cast<long>(kBlockDigits / 2);
// Every row is checked to be 28 bytes, so a full table of rows always fits.
static_assert(PARTITION_ROWS * 2 * NAND_ROW_BYTES <= kBlockDigits, "30 rows fit the row text");

// The description file: its size, and the number of "<" in it, which bounds
// how deeply TinyXML's recursive parser can nest.
constexpr size_t kMaxDescriptionBytes = 1 << 20;
constexpr size_t kMaxDescriptionTags = 4096;

// The expected texts of the two magic numbers.
const char usr_part_magic1[] = "0xAA7D1B9A";
const char usr_part_magic2[] = "0x1F7D48BC";

const char kMagicMessage[] =
    "Please make sure you have input the right user partition magic number!";
const char kVersionMessage[] = "Please make sure you have input the partition version!";
const char kMaxPadMessage[] = "Error: max pad length reached. Exiting...";

// The attributes of one XML element; each member is null when the attribute
// is absent. `length` is the field width in bytes (decimal), `type` the kind
// of text ("string" is the only one known), `endian` is accepted and unused.
struct Attribute {
    const char* length;
    const char* type;
    const char* endian;
};

// One reading of a description: the record being filled, and which of the
// header values the description gave so far.
struct Reading {
    NandDescription* d;
    bool magic1;
    bool magic2;
    bool version;
};

// ---- Values ----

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
        return nand_string_text(text, length, out) ? 1 : -1;
    return nand_number_text(text, length, out) ? 1 : -1;
}

// ---- The header ----

// Whether `digits` more digits fit the header text; prints "The header of the
// partition table is longer than %zu bytes. Please check.\n" when not.
bool header_has_room(const std::string& header, size_t digits)
{
    if (digits <= NAND_HEADER_DIGITS - header.size())
        return true;
    printf("The header of the partition table is longer than %zu bytes. Please check.\n",
           NAND_HEADER_DIGITS / 2);
    return false;
}

// Appends one value to the header text. Returns 1; 0 after the header's
// limit message.
int append_header(std::string* header, const std::string& digits)
{
    if (!header_has_room(*header, digits.size()))
        return 0;
    *header += digits;
    return 1;
}

// One child of `magic_numbers`: an element without text is passed over.
// "usr_part_magic1" and "usr_part_magic2" must have their expected texts; any
// value is read as hexadecimal, zero-padded to the text's length less two
// digits, reversed and appended to the header. Returns 1; 0 after "Please make
// sure you have input the right user partition magic number!" (a magic number
// other than expected), the number's message, the odd-length message of
// little_endian or the header's limit.
int convert_magic_numbers(Reading* r, const TiXmlElement* e)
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
    if (!nand_read_number(text, NumberForm::hex, &v))
        return 0;
    const size_t n = strlen(text);
    const size_t width = n > 2 ? n - 2 : 0;
    if (!header_has_room(r->d->header, width))
        return 0;
    std::string reversed;
    if (!little_endian(nand_upper_hex(v, width), &reversed))
        return 0;
    if (!append_header(&r->d->header, reversed))
        return 0;
    r->magic1 = r->magic1 || magic1;
    r->magic2 = r->magic2 || magic2;
    return 1;
}

// ---- Partitions ----

// The description holds at most 21 partitions (rows 9 to 29 of the table).
bool row_table_full(const NandDescription& d)
{
    if (d.count < DESCRIBED_PARTITIONS)
        return false;
    printf("Too many partitions. At most %d partitions can be configured. Please check.\n",
           PARTITION_ROWS - BUILTIN_PARTITIONS);
    return true;
}

// Checks a filled partition of the description: every value given, and each
// field of the width that a 28-byte row holds, the size and pad size written
// as the numbers that the size rules read. `attrs` is the number of `attr`
// elements seen (at most 5). Returns 1, or 0 after its message.
int check_partition_row(const NandPartition& p, int attrs)
{
    const partition_row& hex = p.digits;
    const partition_row& src = p.source;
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
    if (hex.name.size() != NAND_NAME_DIGITS) {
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
        if (!nand_read_number(s.source.c_str(), NumberForm::decimal_or_0x, &value))
            return 0;
        if (s.digits.size() != NAND_SIZE_DIGITS || nand_le32_of_digits(s.digits) != value) {
            printf("The %s of partition %s must be a number of length 4. Please check.\n", s.what,
                   name);
            return 0;
        }
    }
    for (int i = 0; i < PARTITION_ATTRS; i++) {
        if (hex.attr[i].size() != NAND_ATTR_DIGITS) {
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

// Fills `*p` (cleared first) from the children of one `partition`, starting
// at `first` (null for an empty one). Returns 1 when the partition is
// complete and of the table's layout; 0 after a message, or without one for
// a `name` without text.
int get_and_convert_partition_text(const TiXmlElement* first, NandPartition* p)
{
    partition_row& hex = p->digits;
    partition_row& src = p->source;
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
    return check_partition_row(*p, a);
}

// ---- The document ----

// One child of the root: `partition_version`, `magic_numbers` or
// `partitions`. Returns 1, or 0 after a message.
int get_node_attribute_and_text(Reading* r, const TiXmlElement* node)
{
    NandDescription* d = r->d;
    const char* name = node->Value();
    if (std::strcmp(name, "partition_version") == 0) {
        std::string digits;
        const int result = get_attribute_and_text(node, &digits);
        if (result == 0)
            puts(kVersionMessage);
        if (result != 1 || !append_header(&d->header, digits))
            return 0;
        r->version = true;
        return 1;
    }
    if (std::strcmp(name, "magic_numbers") == 0) {
        for (const TiXmlElement* e = node->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            if (!convert_magic_numbers(r, e))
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
        if (row_table_full(*d) || !get_and_convert_partition_text(e->FirstChildElement(),
                                                                  &d->parts[d->count]))
            return 0;
        d->count++;
    }
    return 1;
}

// Reads the description file whole into `text`. Returns 1; 0 after "Can not
// parse %s!\n" (it cannot be opened or read) or its limits' messages. Can end
// the process (exit status 1) for a path that is not a regular file or a
// block device.
int read_description_text(const char* path, std::string* text)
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

// NUL bytes put behind the description. TinyXML steps over a character by
// the length its lead byte announces (up to 4 bytes in UTF-8) without looking
// for the end of the text in between, so a lead byte at the very end would
// take it past the end of its buffer; behind these it lands on a NUL.
constexpr size_t kEndPadding = 8;

// Loads `text` into `doc` through TinyXML's LoadFile, on a stream over the
// bytes that were checked and the padding. Returns whether it parsed.
bool load_document(std::string* text, TiXmlDocument* doc)
{
    if (text->empty())
        return false;
    std::string padded = *text;
    padded.append(kEndPadding, '\0');
    std::unique_ptr<FILE, int (*)(FILE*)> f(fmemopen(&padded[0], padded.size(), "rb"), fclose);
    return f != nullptr && doc->LoadFile(f.get());
}

}  // namespace

int nand_read_description(const char* path, NandDescription* d)
{
    d->header.clear();
    d->count = 0;
    std::string text;
    if (!read_description_text(path, &text))
        return 0;
    TiXmlDocument doc;
    if (!load_document(&text, &doc)) {
        printf("Can not parse %s!\n", path);
        return 0;
    }
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr)
        return 0;
    Reading r = {d, false, false, false};
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* name = e->Value();
        if (std::strcmp(name, "magic_numbers") != 0 && std::strcmp(name, "partition_version") != 0 &&
            std::strcmp(name, "partitions") != 0) {
            printf("Unknow node %s. Please check!\n", name);
            return 0;
        }
        if (!get_node_attribute_and_text(&r, e))
            return 0;
    }
    // A header without one of its values would shift the table.
    if (!r.magic1 || !r.magic2) {
        puts(kMagicMessage);
        return 0;
    }
    if (!r.version) {
        puts(kVersionMessage);
        return 0;
    }
    return 1;
}

int check_prepartition_name(const char* name)
{
    if (name == nullptr)
        return 0;
    if (is_builtin_partition_name(name)) {
        printf("%s partition isn't permitted to configure. Please check.\n", name);
        return 0;
    }
    return 1;
}
