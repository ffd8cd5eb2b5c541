// Fixtures of the NAND partition table: XML partition descriptions and the
// table images expected from them, written from the table layout and the
// built-in partitions as documented (not from the generator's own tables).
// Shared by the unit and end-to-end tests and by the fuzz seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace nandfix {

using Bytes = std::vector<uint8_t>;

// ---- Descriptions ----

// One partition of a description, as its elements are written.
struct Part {
    std::string name;
    std::string size;
    std::string pad;
    std::vector<std::string> attrs = {"0xFF", "0x01", "0x00", "0xFF"};
};

inline std::string part_xml(const Part& p)
{
    std::string x = "    <partition>\n";
    x += "      <name length=\"16\" type=\"string\">" + p.name + "</name>\n";
    x += "      <size_kb length=\"4\">" + p.size + "</size_kb>\n";
    x += "      <pad_kb length=\"4\">" + p.pad + "</pad_kb>\n";
    x += "      <which_flash>0</which_flash>\n";
    for (const std::string& a : p.attrs)
        x += "      <attr>" + a + "</attr>\n";
    x += "      <img_name type=\"string\">image.mbn</img_name>\n";
    x += "    </partition>\n";
    return x;
}

const char kMagicNumbers[] =
    "  <magic_numbers>\n"
    "    <usr_part_magic1>0xAA7D1B9A</usr_part_magic1>\n"
    "    <usr_part_magic2>0x1F7D48BC</usr_part_magic2>\n"
    "  </magic_numbers>\n";

const char kVersion[] = "  <partition_version length=\"4\">1</partition_version>\n";

// A whole description: the sections in the order given, the partitions
// section last.
inline std::string description(const std::vector<Part>& parts,
                               const std::string& sections = std::string(kMagicNumbers) + kVersion)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nandboot>\n";
    x += sections;
    x += "  <partitions>\n";
    for (const Part& p : parts)
        x += part_xml(p);
    x += "  </partitions>\n</nandboot>\n";
    return x;
}

// The partitions of the description must add up to 395,264 KB.
const Part kAboot = {"0:aboot", "394240", "1024"};

// aboot, a system partition of fixed size and a growing last one.
inline std::vector<Part> growing_parts()
{
    return {{"0:aboot", "2048", "512"},
            {"0:system", "0x00030000", "0x400"},
            {"0:userdata", "0xFFFFFFFF", "0"}};
}

// ---- Table images ----

inline void put_le32(Bytes& b, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

struct Row {
    std::string name;
    uint32_t size;
    uint32_t pad;
    uint8_t attr[4];
};

// The nine built-in rows of every image.
inline const std::vector<Row>& builtin_rows()
{
    static const std::vector<Row> rows = {
        {"0:SBL", 0x8, 0x2, {0xFF, 0x01, 0x00, 0xFE}},
        {"0:MIBIB", 0x6, 0x4, {0xFF, 0x01, 0xFF, 0xFE}},
        {"0:BACKUP", 13312, 512, {0xFF, 0x01, 0xFF, 0xFF}},
        {"0:SSDATA", 1792, 256, {0xFF, 0x01, 0xFF, 0xFF}},
        {"0:EFS2", 19968, 512, {0xFF, 0x01, 0xFF, 0xFF}},
        {"0:TZ", 2816, 256, {0xFF, 0x01, 0x00, 0xFF}},
        {"0:RPM", 2304, 256, {0xFF, 0x01, 0x00, 0xFF}},
        {"0:modem", 39936, 1024, {0xFF, 0x01, 0x00, 0xFF}},
        {"0:modem2", 39936, 1024, {0xFF, 0x01, 0x00, 0xFF}},
    };
    return rows;
}

inline Bytes row_bytes(const Row& r)
{
    Bytes b(r.name.begin(), r.name.end());
    b.resize(16, 0);
    put_le32(b, r.size);
    put_le32(b, r.pad);
    b.insert(b.end(), r.attr, r.attr + 4);
    return b;
}

// The header of the usual descriptions: both magic numbers, version 1.
inline Bytes usual_header()
{
    return {0x9A, 0x1B, 0x7D, 0xAA, 0xBC, 0x48, 0x7D, 0x1F, 0x01, 0x00, 0x00, 0x00};
}

// A table image: the header values, the row count, the built-in rows, then
// `rows`.
inline Bytes table(const Bytes& header, const std::vector<Row>& rows)
{
    Bytes b = header;
    put_le32(b, static_cast<uint32_t>(builtin_rows().size() + rows.size()));
    for (const Row& r : builtin_rows()) {
        const Bytes rb = row_bytes(r);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    for (const Row& r : rows) {
        const Bytes rb = row_bytes(r);
        b.insert(b.end(), rb.begin(), rb.end());
    }
    return b;
}

// The rows that kAboot and growing_parts() give.
inline Row aboot_row()
{
    return {"0:aboot", 394240, 1024, {0xFF, 0x01, 0x00, 0xFF}};
}

inline std::vector<Row> growing_rows()
{
    return {{"0:aboot", 2048, 512, {0xFF, 0x01, 0x00, 0xFF}},
            {"0:system", 0x30000, 0x400, {0xFF, 0x01, 0x00, 0xFF}},
            {"0:userdata", 0xFFFFFFFF, 0, {0xFF, 0x01, 0x00, 0xFF}}};
}

// The layout report of a table with the built-in rows, then those given as
// (name, end address) pairs; the built-in ones end where their sizes say.
inline std::string layout_report(const std::vector<std::pair<std::string, uint32_t>>& more)
{
    std::vector<std::pair<std::string, uint32_t>> lines = {
        {"sbl", 0x280000},      {"mibib", 0x500000},    {"backup", 0x1280000},
        {"ssdata", 0x1480000},  {"efs2", 0x2880000},    {"tz", 0x2B80000},
        {"rpm", 0x2E00000},     {"modem", 0x5600000},   {"modem2", 0x7E00000},
    };
    lines.insert(lines.end(), more.begin(), more.end());
    std::string out = " Name\t        Address\n";
    uint32_t start = 0;
    for (const auto& l : lines) {
        char buf[128];
        snprintf(buf, sizeof buf, "*%-15s0x%012x - 0x%012x\n", l.first.c_str(), start, l.second);
        out += buf;
        start = l.second;
    }
    return out;
}

}  // namespace nandfix
