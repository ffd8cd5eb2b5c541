// The NAND partition table: the generator on descriptions of both products
// (byte-exact images), the size rules, the errors of the description and its
// limits, the description reader on its own, the output file, the small
// conversions, and the layout printer on crafted partition-table files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "nand/description/description_reader.h"
#include "nand/layout/layout_printer.h"
#include "nand/table/table_generator.h"
#include "nand/working_form.h"
#include "support/nand_fixtures.h"
#include "support/testutil.h"

using nandfix::Bytes;
using nandfix::Part;
using nandfix::Row;
using testutil::file_exists;
using testutil::read_file;
using testutil::ScratchDir;
using testutil::ToolRun;
using testutil::write_file;

namespace {

const char kXml[] = "p.xml";
const char kOut[] = "out.mbn";

struct Generated {
    int status = -1;
    std::string out;
    bool written = false;
    Bytes bytes;
};

// Writes `xml` as the description and runs the generator into "out.mbn".
Generated generate(const std::string& xml, const std::string& pid = "9X40")
{
    write_file(kXml, xml);
    const ToolRun r = testutil::run_tool(main_nand_mbn, {"nand", pid, kXml, kOut});
    Generated g;
    g.status = r.status;
    g.out = r.out;
    g.written = file_exists(kOut);
    if (g.written)
        g.bytes = read_file(kOut);
    unlink(kOut);
    return g;
}

// A description with the usual header and one partition written as given.
std::string with_partition_xml(const std::string& partition, const std::vector<Part>& others = {})
{
    std::string x = nandfix::description(others);
    const std::string close = "  </partitions>";
    x.insert(x.find(close), "    <partition>\n" + partition + "    </partition>\n");
    return x;
}

std::string attrs_xml()
{
    return "<attr>0xFF</attr><attr>0x01</attr><attr>0x00</attr><attr>0xFF</attr>\n";
}

// The aboot partition of the documented example with its children replaced.
std::string aboot_xml(const std::string& name, const std::string& sizes, const std::string& attrs)
{
    return with_partition_xml(name + sizes + attrs);
}

const char kAbootName[] = "<name length=\"16\" type=\"string\">0:aboot</name>\n";
const char kAbootSizes[] = "<size_kb length=\"4\">394240</size_kb><pad_kb length=\"4\">1024</pad_kb>\n";

Bytes usual_table(const std::vector<Row>& rows)
{
    return nandfix::table(nandfix::usual_header(), rows);
}

}  // namespace

// ---- Images ----

TEST(NandGenerator, DocumentedDescriptionGivesTheDocumentedImageOnBothProducts)
{
    ScratchDir dir;
    for (const char* pid : {"9X40", "9X28"}) {
        SCOPED_TRACE(pid);
        const Generated g = generate(nandfix::description({nandfix::kAboot}), pid);
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.out, "");
        ASSERT_TRUE(g.written);
        EXPECT_EQ(g.bytes.size(), 296u);
        EXPECT_EQ(g.bytes, usual_table({nandfix::aboot_row()}));
        // The first built-in row, as documented byte by byte.
        const Bytes sbl = {0x30, 0x3A, 0x53, 0x42, 0x4C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0x08, 0, 0, 0, 0x02, 0, 0, 0, 0xFF, 0x01, 0x00, 0xFE};
        EXPECT_EQ(Bytes(g.bytes.begin() + 16, g.bytes.begin() + 44), sbl);
    }
}

TEST(NandGenerator, HeaderValuesAreWrittenInDocumentOrder)
{
    ScratchDir dir;
    const std::string magic = nandfix::kMagicNumbers;
    const std::string version = nandfix::kVersion;
    const Bytes m1 = {0x9A, 0x1B, 0x7D, 0xAA};
    const Bytes m2 = {0xBC, 0x48, 0x7D, 0x1F};
    const Bytes v1 = {0x01, 0x00, 0x00, 0x00};
    struct Case {
        std::string sections;
        Bytes header;
        std::string out;
    };
    const auto cat = [](std::initializer_list<Bytes> parts) { return testutil::concat(parts); };
    const Case cases[] = {
        {magic + version, cat({m1, m2, v1}), ""},
        {version + magic, cat({v1, m1, m2}), ""},
        // Another child of magic_numbers: its digits, reversed.
        {"<magic_numbers><usr_part_magic1>0xAA7D1B9A</usr_part_magic1><extra>0x0102</extra>"
         "<usr_part_magic2>0x1F7D48BC</usr_part_magic2></magic_numbers>" + version,
         cat({m1, {0x02, 0x01}, m2, v1}), ""},
        {magic + "<partition_version length=\"2\">0x0203</partition_version>",
         cat({m1, m2, {0x03, 0x02}}), ""},
        {magic + "<partition_version length=\"4\" type=\"string\">v1</partition_version>",
         cat({m1, m2, {0x76, 0x31, 0x00, 0x00}}), ""},
        {magic + "<partition_version length=\"4\" endian=\"little\">2560</partition_version>",
         cat({m1, m2, {0x00, 0x0A, 0x00, 0x00}}), ""},
        {magic + "<partition_version>0x0A</partition_version>", cat({m1, m2, {0x0A}}), ""},
        // An unknown attribute: those before it still count, those after it
        // are lost.
        {magic + "<partition_version length=\"4\" extra=\"1\">7</partition_version>",
         cat({m1, m2, {0x07, 0x00, 0x00, 0x00}}), "Unknown attribute of  node. Please check.\n"},
        {magic + "<partition_version extra=\"1\" length=\"4\">7</partition_version>",
         cat({m1, m2, {0x07}}), "Unknown attribute of  node. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sections);
        const Generated g = generate(nandfix::description({nandfix::kAboot}, c.sections));
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.out, c.out);
        EXPECT_EQ(g.bytes, nandfix::table(c.header, {nandfix::aboot_row()}));
    }
}

TEST(NandGenerator, PartitionFieldsInTheirOtherForms)
{
    ScratchDir dir;
    const Row aboot = nandfix::aboot_row();
    struct Case {
        const char* what;
        std::string xml;
        std::vector<Row> rows;
    };
    const Part small_aboot = {"0:aboot", "2048", "512"};
    const Case cases[] = {
        {"two flags for size and pad",
         aboot_xml(kAbootName, "<flags length=\"4\">394240</flags><flags length=\"4\">1024</flags>",
                   attrs_xml()),
         {aboot}},
        {"hexadecimal sizes", nandfix::description({{"0:aboot", "0x60400", "0x400"}}), {aboot}},
        {"a later pad replaces an earlier one",
         aboot_xml(kAbootName,
                   "<pad_kb length=\"4\">7</pad_kb><size_kb length=\"4\">394240</size_kb>"
                   "<pad_kb length=\"4\">1024</pad_kb>",
                   attrs_xml()),
         {aboot}},
        {"attr values by length and without prefix",
         aboot_xml(kAbootName, kAbootSizes,
                   "<attr length=\"1\">255</attr><attr>1</attr><attr length=\"1\">0x0</attr>"
                   "<attr>FE</attr>"),
         {{"0:aboot", 394240, 1024, {0xFF, 0x01, 0x00, 0xFE}}}},
        {"a name of 16 characters has no terminator",
         nandfix::description({small_aboot, {"0:abcdefghijklmn", "391680", "1024"}}),
         {{"0:aboot", 2048, 512, {0xFF, 0x01, 0x00, 0xFF}},
          {"0:abcdefghijklmn", 391680, 1024, {0xFF, 0x01, 0x00, 0xFF}}}},
        {"built-in names are matched exactly",
         nandfix::description({small_aboot, {"0:MODEM", "391680", "1024"}}),
         {{"0:aboot", 2048, 512, {0xFF, 0x01, 0x00, 0xFF}},
          {"0:MODEM", 391680, 1024, {0xFF, 0x01, 0x00, 0xFF}}}},
        {"a size of 0xFFFFFFFF is written as it is", nandfix::description(nandfix::growing_parts()),
         nandfix::growing_rows()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(c.xml);
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.out, "");
        EXPECT_EQ(g.bytes, usual_table(c.rows));
    }
}

TEST(NandGenerator, TwentyOnePartitionsFillTheTable)
{
    ScratchDir dir;
    std::vector<Part> parts = {{"0:aboot", "2048", "512"}};
    std::vector<Row> rows = {{"0:aboot", 2048, 512, {0xFF, 0x01, 0x00, 0xFF}}};
    for (int i = 0; i < 19; i++) {
        const std::string name = "0:p" + std::to_string(i);
        parts.push_back({name, "256", "0"});
        rows.push_back({name, 256, 0, {0xFF, 0x01, 0x00, 0xFF}});
    }
    parts.push_back({"0:rest", "0xFFFFFFFF", "0"});
    rows.push_back({"0:rest", 0xFFFFFFFF, 0, {0xFF, 0x01, 0x00, 0xFF}});
    const Generated g = generate(nandfix::description(parts));
    EXPECT_EQ(g.status, 1);
    EXPECT_EQ(g.out, "");
    EXPECT_EQ(g.bytes.size(), 16u + 30 * 28);
    EXPECT_EQ(g.bytes, usual_table(rows));

    // One more is refused.
    parts.insert(parts.begin() + 1, Part{"0:extra", "256", "0"});
    const Generated more = generate(nandfix::description(parts));
    EXPECT_EQ(more.status, 0);
    EXPECT_EQ(more.out, "Too many partitions. At most 21 partitions can be configured. Please check.\n");
    EXPECT_FALSE(more.written);
}

// ---- Size rules ----

TEST(NandGenerator, SizeRulesRefuseWithTheirMessageAndWriteNothing)
{
    ScratchDir dir;
    struct Case {
        std::vector<Part> parts;
        std::string message;
    };
    const Case cases[] = {
        {{{"0:system", "394240", "1024"}}, "Please remember to configure aboot partition."},
        // The aboot rule comes before any size rule.
        {{{"0:system", "300", "0"}}, "Please remember to configure aboot partition."},
        {{nandfix::kAboot, {"0:odd", "200", "100"}},
         "The total size of individual partition must be rounded to 256kb."},
        {{nandfix::kAboot, {"0:empty", "0", "0"}},
         "The total size of individual partition must be greater than 0."},
        {{{"0:aboot", "1536", "256"}}, "The size of aboot must greater than 2048 kb. Please check!"},
        {{{"0:aboot", "393984", "1024"}}, "The total size of all partition must equal to 512M."},
        {{{"0:aboot", "394496", "1024"}}, "The total size of all partition must equal to 512M."},
        {{nandfix::kAboot, {"0:rest", "0xFFFFFFFF", "0"}},
         "The total size of all partition must be smaller than 512M if the last partition has not "
         "certain size."},
        // Totals that a 32-bit sum would take for 512 MB.
        {{{"0:aboot", "0xFFFFFF00", "0"}, {"0:data", "0x60900", "0"}},
         "The total size of all partition must equal to 512M."},
        {{{"0:aboot", "0xFFFFFF00", "0x100"}, {"0:data", "0x60800", "0"}},
         "The total size of all partition must equal to 512M."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Generated g = generate(nandfix::description(c.parts));
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, c.message + "\n");
        EXPECT_FALSE(g.written);
    }
}

// The aboot partition, its size and pad together, may be as small as
// 2048 KB and no smaller; sizes are multiples of 256 KB, so 1792 KB is the
// next one down.
TEST(NandGenerator, AnAbootOf2048KbIsTheSmallestTaken)
{
    ScratchDir dir;
    const Row rest = {"0:rest", 393216, 0, {0xFF, 0x01, 0x00, 0xFF}};
    const struct {
        Part aboot;
        uint32_t size;
        uint32_t pad;
    } taken[] = {
        {{"0:aboot", "2048", "0"}, 2048, 0},
        {{"0:aboot", "1792", "256"}, 1792, 256},
        {{"0:aboot", "0x800", "0"}, 2048, 0},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.aboot.size + " + " + c.aboot.pad);
        const Generated g = generate(nandfix::description({c.aboot, {"0:rest", "393216", "0"}}));
        EXPECT_EQ(g.status, 1);
        EXPECT_EQ(g.out, "");
        const Row aboot = {"0:aboot", c.size, c.pad, {0xFF, 0x01, 0x00, 0xFF}};
        EXPECT_EQ(g.bytes, usual_table({aboot, rest}));
    }
    const Generated small =
        generate(nandfix::description({{"0:aboot", "1792", "0"}, {"0:rest", "393472", "0"}}));
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.out, "The size of aboot must greater than 2048 kb. Please check!\n");
    EXPECT_FALSE(small.written);
}

TEST(NandGenerator, GrowingPartitionPassesBelow512M)
{
    ScratchDir dir;
    // 512 MB less 256 KB: refused without a growing partition, taken with one.
    const Generated fixed = generate(nandfix::description({{"0:aboot", "393984", "1024"}}));
    EXPECT_EQ(fixed.status, 0);
    const Generated growing = generate(nandfix::description(
        {{"0:aboot", "393984", "1024"}, {"0:rest", "0xFFFFFFFF", "0"}}));
    EXPECT_EQ(growing.status, 1);
    EXPECT_EQ(growing.out, "");
    ASSERT_EQ(growing.bytes.size(), 16u + 11 * 28);
    EXPECT_EQ(Bytes(growing.bytes.end() - 12, growing.bytes.end() - 8), Bytes(4, 0xFF));
}

// ---- Product and argument vector ----

TEST(NandGenerator, OnlyTheTwoProductsAreKnown)
{
    ScratchDir dir;
    for (const char* pid : {"9X15", "9x40", "K604", ""}) {
        SCOPED_TRACE(pid);
        const Generated g = generate(nandfix::description({nandfix::kAboot}), pid);
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, "Please input product type when generate partition nand mbn!\n");
        EXPECT_FALSE(g.written);
    }
}

TEST(NandGenerator, ShortArgumentVectorsAreRefused)
{
    ScratchDir dir;
    write_file(kXml, nandfix::description({nandfix::kAboot}));
    const ToolRun none = testutil::run_tool(main_nand_mbn, {"nand"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "Please input product type when generate partition nand mbn!\n");
    const ToolRun no_out = testutil::run_tool(main_nand_mbn, {"nand", "9X40", kXml});
    EXPECT_EQ(no_out.status, 0);
    EXPECT_EQ(no_out.out,
              "Please input the partition xml file and the output file when generate partition "
              "nand mbn!\n");
    EXPECT_EQ(testutil::listing(), (std::set<std::string>{kXml}));
}

// ---- Description errors ----

TEST(NandGenerator, DescriptionThatDoesNotLoadIsRefused)
{
    ScratchDir dir;
    const ToolRun missing = testutil::run_tool(main_nand_mbn, {"nand", "9X40", "absent.xml", kOut});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "Can not parse absent.xml!\n");
    const std::string texts[] = {"", "   \n", "<nandboot><magic_numbers>", "<a></b>",
                                 std::string("\x89PNG\r\n\x1a\n\0\0", 10)};
    for (const std::string& t : texts) {
        const Generated g = generate(t);
        EXPECT_EQ(g.status, 0) << t;
        EXPECT_EQ(g.out, "Can not parse p.xml!\n") << t;
        EXPECT_FALSE(g.written);
    }
    // A document without a root element fails without a message.
    const Generated rootless = generate("<?xml version=\"1.0\"?>\n<!-- nothing -->\n");
    EXPECT_EQ(rootless.status, 0);
    EXPECT_EQ(rootless.out, "");
    EXPECT_FALSE(rootless.written);
}

TEST(NandGenerator, DescriptionErrorsAreRefusedWithTheirMessage)
{
    ScratchDir dir;
    const std::string magic = nandfix::kMagicNumbers;
    const std::string version = nandfix::kVersion;
    const std::string aboot = nandfix::part_xml(nandfix::kAboot);
    const auto doc = [&](const std::string& sections, const std::string& partitions) {
        return "<nandboot>" + sections + "<partitions>" + partitions + "</partitions></nandboot>";
    };
    const std::string kMagicMsg =
        "Please make sure you have input the right user partition magic number!\n";
    const std::string kVersionMsg = "Please make sure you have input the partition version!\n";
    struct Case {
        const char* what;
        std::string xml;
        std::string out;
    };
    const Case cases[] = {
        {"unknown section", doc(magic + version + "<foo/>", aboot), "Unknow node foo. Please check!\n"},
        {"unknown child of partitions", doc(magic + version, aboot + "<part/>"),
         "Unknown partition node. Please check.\n"},
        {"unknown child of a partition",
         with_partition_xml(std::string(kAbootName) + kAbootSizes + attrs_xml() + "<size>1</size>"),
         "Unknown node. Please check.\n"},
        {"a third flags",
         aboot_xml(kAbootName,
                   "<flags length=\"4\">394240</flags><flags length=\"4\">1024</flags>"
                   "<flags length=\"4\">0</flags>",
                   attrs_xml()),
         "Unknown node. Please check.\n"},
        {"a name without text", aboot_xml("<name length=\"16\" type=\"string\"></name>", kAbootSizes,
                                          attrs_xml()),
         ""},
        {"wrong first magic number",
         doc("<magic_numbers><usr_part_magic1>0xAA7D1B9B</usr_part_magic1><usr_part_magic2>"
             "0x1F7D48BC</usr_part_magic2></magic_numbers>" + version, aboot),
         kMagicMsg},
        {"wrong second magic number in lower case",
         doc("<magic_numbers><usr_part_magic1>0xAA7D1B9A</usr_part_magic1><usr_part_magic2>"
             "0x1f7d48bc</usr_part_magic2></magic_numbers>" + version, aboot),
         kMagicMsg},
        {"a missing magic number",
         doc("<magic_numbers><usr_part_magic1>0xAA7D1B9A</usr_part_magic1></magic_numbers>" + version,
             aboot),
         kMagicMsg},
        {"no magic numbers", doc(version, aboot), kMagicMsg},
        {"no version", doc(magic, aboot), kVersionMsg},
        {"a version without text", doc(magic + "<partition_version length=\"4\"/>", aboot),
         kVersionMsg},
        {"a version with a type but no length",
         doc(magic + "<partition_version type=\"string\">1</partition_version>", aboot), kVersionMsg},
        {"a version of an unknown type",
         doc(magic + "<partition_version length=\"4\" type=\"int\">1</partition_version>", aboot),
         "Unknown string type. Please check!\n"},
        {"a negative length", doc(magic + "<partition_version length=\"-1\">1</partition_version>", aboot),
         "Error: max pad length reached. Exiting...\n"},
        {"a header value of an odd number of digits",
         doc("<magic_numbers><usr_part_magic1>0xAA7D1B9A</usr_part_magic1><x>0x123</x>"
             "<usr_part_magic2>0x1F7D48BC</usr_part_magic2></magic_numbers>" + version, aboot),
         "123 is an invalid value to convert to little endian!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(c.xml);
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, c.out);
        EXPECT_FALSE(g.written);
    }
}

TEST(NandGenerator, BuiltInPartitionsCannotBeConfigured)
{
    ScratchDir dir;
    for (const Row& r : nandfix::builtin_rows()) {
        SCOPED_TRACE(r.name);
        const Generated g = generate(nandfix::description({nandfix::kAboot, {r.name, "256", "0"}}));
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, r.name + " partition isn't permitted to configure. Please check.\n");
        EXPECT_FALSE(g.written);
    }
}

// ---- Limits of the description ----

TEST(NandGenerator, ValuesBeyondTheirFieldsAreRefused)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string xml;
        std::string out;
    };
    const auto sizes = [](const std::string& size, const std::string& pad) {
        return nandfix::description({{"0:aboot", size, pad}});
    };
    const auto with_sizes = [](const std::string& sizes_xml) {
        return aboot_xml(kAbootName, sizes_xml, attrs_xml());
    };
    const auto with_attrs = [](const std::string& attrs) {
        return aboot_xml(kAbootName, kAbootSizes, attrs);
    };
    const Case cases[] = {
        {"a decimal number past 32 bits", sizes("99999999999", "1024"),
         "99999999999 is out of range. Please check.\n"},
        {"a hexadecimal number past 32 bits", sizes("0x100000000", "1024"),
         "0x100000000 is out of range. Please check.\n"},
        {"trailing characters", sizes("394240abc", "1024"),
         "394240abc is not a valid number. Please check.\n"},
        {"an upper-case prefix where only 0x is known", sizes("0X60400", "1024"),
         "0X60400 is not a valid number. Please check.\n"},
        {"a negative number", sizes("394240", "-1"), "-1 is not a valid number. Please check.\n"},
        {"an attr value too large for its byte", with_attrs("<attr length=\"1\">256</attr>"),
         "256 doesn't fit in 1 bytes. Please check.\n"},
        {"an attr value of an odd number of digits", with_attrs("<attr>0x123</attr>"),
         "0x123 has an odd number of hexadecimal digits. Please check.\n"},
        {"a length wider than any table",
         with_sizes("<size_kb length=\"1024\">1</size_kb><pad_kb length=\"4\">1</pad_kb>"),
         "Error: max pad length reached. Exiting...\n"},
        {"a length past the range of long",
         with_sizes("<size_kb length=\"99999999999999999999999\">1</size_kb>"),
         "Error: max pad length reached. Exiting...\n"},
        {"a length of 0", with_sizes("<size_kb length=\"0\">1</size_kb>"),
         "Invalid length 0. Please check.\n"},
        {"a length that is not a number", with_sizes("<size_kb length=\"four\">1</size_kb>"),
         "Invalid length four. Please check.\n"},
        {"a name longer than its length",
         aboot_xml("<name length=\"16\" type=\"string\">0:abcdefghijklmno</name>", kAbootSizes,
                   attrs_xml()),
         "0:abcdefghijklmno is longer than 16 bytes. Please check.\n"},
        {"a name of another length",
         aboot_xml("<name length=\"8\" type=\"string\">0:aboot</name>", kAbootSizes, attrs_xml()),
         "The name of partition 0:aboot must be a string of length 16. Please check.\n"},
        {"a name without attributes", aboot_xml("<name>0:aboot</name>", kAbootSizes, attrs_xml()),
         "0:aboot is not a valid number. Please check.\n"},
        {"a size of another length",
         with_sizes("<size_kb length=\"8\">394240</size_kb><pad_kb length=\"4\">1024</pad_kb>"),
         "The size of partition 0:aboot must be a number of length 4. Please check.\n"},
        {"a size without attributes",
         with_sizes("<size_kb>0x10000000</size_kb><pad_kb length=\"4\">1024</pad_kb>"),
         "The size of partition 0:aboot must be a number of length 4. Please check.\n"},
        {"a pad size of another length",
         with_sizes("<size_kb length=\"4\">394240</size_kb><pad_kb length=\"2\">1024</pad_kb>"),
         "The pad size of partition 0:aboot must be a number of length 4. Please check.\n"},
        {"two-byte attr values",
         with_attrs("<attr length=\"2\">1</attr><attr>1</attr><attr>1</attr><attr>1</attr>"),
         "The attr values of partition 0:aboot must be 1 byte each. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(c.xml);
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, c.out);
        EXPECT_FALSE(g.written);
    }
}

TEST(NandGenerator, IncompletePartitionsAreRefused)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string partition;
        std::string out;
    };
    const std::string attrs = attrs_xml();
    const Case cases[] = {
        {"no name", std::string(kAbootSizes) + attrs, "A partition has no name. Please check.\n"},
        {"no children", "", "A partition has no name. Please check.\n"},
        {"no size", std::string(kAbootName) + "<pad_kb length=\"4\">1024</pad_kb>" + attrs,
         "Partition 0:aboot has no size. Please check.\n"},
        {"a size without text",
         std::string(kAbootName) + "<size_kb length=\"4\"/><pad_kb length=\"4\">1024</pad_kb>" + attrs,
         "Partition 0:aboot has no size. Please check.\n"},
        {"no pad size", std::string(kAbootName) + "<size_kb length=\"4\">394240</size_kb>" + attrs,
         "Partition 0:aboot has no pad size. Please check.\n"},
        {"three attr values",
         std::string(kAbootName) + kAbootSizes + "<attr>0xFF</attr><attr>0x01</attr><attr>0</attr>",
         "Partition 0:aboot must have 4 attr values. Please check.\n"},
        {"five attr values", std::string(kAbootName) + kAbootSizes + attrs + "<attr>0x01</attr>",
         "Partition 0:aboot must have 4 attr values. Please check.\n"},
        {"an attr value without text",
         std::string(kAbootName) + kAbootSizes + "<attr>0xFF</attr><attr/><attr>0</attr><attr>0</attr>",
         "Partition 0:aboot has no attr value 2. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(with_partition_xml(c.partition));
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, c.out);
        EXPECT_FALSE(g.written);
    }
}

TEST(NandGenerator, HostileDocumentsAreRefusedWithAMessage)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string xml;
        std::string out;
    };
    std::string deep;
    for (int i = 0; i < 5000; i++)
        deep += "<a>";
    std::string nested = "<nandboot>";
    for (int i = 0; i < 1000; i++)
        nested += "<a>";
    for (int i = 0; i < 1000; i++)
        nested += "</a>";
    nested += "</nandboot>";
    std::string many_values = "<magic_numbers><usr_part_magic1>0xAA7D1B9A</usr_part_magic1>"
                              "<usr_part_magic2>0x1F7D48BC</usr_part_magic2>";
    for (int i = 0; i < 30; i++)
        many_values += "<v>0x12345678</v>";
    many_values += "</magic_numbers>";
    const std::string wide_value = "<magic_numbers><v>0x" + std::string(300, '0') + "1</v></magic_numbers>";
    std::string big = nandfix::description({nandfix::kAboot});
    big.insert(big.find("<nandboot>") + 10, std::string((1 << 20) + 1 - big.size(), ' '));
    const Case cases[] = {
        {"nesting deeper than the tag limit", deep + "</a>", "Can not parse p.xml: more than 4096 tags!\n"},
        {"nesting within the limit", nested, "Unknow node a. Please check!\n"},
        {"a file larger than 1 MiB", big, "Can not parse p.xml: more than 1048576 bytes!\n"},
        {"a header of more than 127 bytes", nandfix::description({nandfix::kAboot}, many_values),
         "The header of the partition table is longer than 127 bytes. Please check.\n"},
        {"a header value of 300 digits", nandfix::description({nandfix::kAboot}, wide_value),
         "The header of the partition table is longer than 127 bytes. Please check.\n"},
        {"a string far longer than its field",
         aboot_xml("<name length=\"16\" type=\"string\">" + std::string(100000, 'x') + "</name>",
                   kAbootSizes, attrs_xml()),
         std::string(100000, 'x') + " is longer than 16 bytes. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Generated g = generate(c.xml);
        EXPECT_EQ(g.status, 0);
        EXPECT_EQ(g.out, c.out);
        EXPECT_FALSE(g.written);
    }
}

// ---- The description on its own ----

// The reader gives the header values and the partitions in both forms, in
// document order; the aboot and size rules are the table's, not its own.
TEST(NandDescription, ReaderGivesHeaderAndPartitionsWithoutTheSizeRules)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string xml;
        std::string header;
        std::vector<std::string> names;
    };
    const std::string magic_then_version = "9A1B7DAA" "BC487D1F" "01000000";
    const Case cases[] = {
        {"the documented description", nandfix::description({nandfix::kAboot}),
         magic_then_version, {"0:aboot"}},
        {"the version first",
         nandfix::description({nandfix::kAboot},
                              std::string(nandfix::kVersion) + nandfix::kMagicNumbers),
         "01000000" "9A1B7DAA" "BC487D1F", {"0:aboot"}},
        {"no aboot and sizes past the device",
         nandfix::description({{"0:system", "300", "0"}, {"0:data", "0xFFFFFF00", "0xFF"}}),
         magic_then_version, {"0:system", "0:data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(kXml, c.xml);
        NandDescription d;
        int status = -1;
        EXPECT_EQ(testutil::capture([&] { status = nand_read_description(kXml, &d); }), "");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(d.header, c.header);
        ASSERT_EQ(d.count, static_cast<int>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); i++)
            EXPECT_EQ(d.parts[i].source.name, c.names[i]);
    }
    // Both forms of the documented partition.
    write_file(kXml, nandfix::description({nandfix::kAboot}));
    NandDescription d;
    ASSERT_EQ(nand_read_description(kXml, &d), 1);
    const partition_row& src = d.parts[0].source;
    const partition_row& hex = d.parts[0].digits;
    EXPECT_EQ(src.size_kb, "394240");
    EXPECT_EQ(src.pad_kb, "1024");
    EXPECT_EQ(src.attr[0], "0xFF");
    EXPECT_EQ(hex.name, "303a61626f6f74" + std::string(18, '0'));
    EXPECT_EQ(hex.size_kb, "00040600");
    EXPECT_EQ(hex.pad_kb, "00040000");
    EXPECT_EQ(hex.attr[0] + hex.attr[1] + hex.attr[2] + hex.attr[3], "FF0100FF");
}

// ---- Output ----

TEST(NandGenerator, ExistingOutputIsReplacedAndEveryCallStartsAfresh)
{
    ScratchDir dir;
    const Bytes want = usual_table({nandfix::aboot_row()});
    // A failed call with many rows, then a good one: the rows do not carry over.
    std::vector<Part> parts(21, Part{"0:x", "256", "0"});
    EXPECT_EQ(generate(nandfix::description(parts)).status, 0);
    write_file(kXml, nandfix::description({nandfix::kAboot}));
    write_file(kOut, Bytes(5000, 0x5A));
    const ToolRun r = testutil::run_tool(main_nand_mbn, {"nand", "9X28", kXml, kOut});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(kOut), want);
    // A symbolic link at the output is replaced, its target left alone.
    write_file("target", Bytes(10, 1));
    unlink(kOut);
    ASSERT_EQ(symlink("target", kOut), 0);
    const ToolRun again = testutil::run_tool(main_nand_mbn, {"nand", "9X40", kXml, kOut});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(read_file("target"), Bytes(10, 1));
    struct stat st;
    ASSERT_EQ(lstat(kOut, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(kOut), want);
}

TEST(NandGenerator, OutputThatCannotBeCreatedIsReported)
{
    ScratchDir dir;
    write_file(kXml, nandfix::description({nandfix::kAboot}));
    ASSERT_EQ(mkdir("adir", 0755), 0);
    for (const char* out : {"nodir/out.mbn", "adir"}) {
        SCOPED_TRACE(out);
        const ToolRun r = testutil::run_tool(main_nand_mbn, {"nand", "9X40", kXml, out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("\nERROR: Cannot create output file ") + out + "\n");
        // Told apart from a table that was created but not written whole.
        NandTableResult result = NandTableResult::written;
        const std::string again =
            testutil::capture([&] { result = nand_table_generate("9X40", kXml, out); });
        EXPECT_EQ(result, NandTableResult::not_created);
        EXPECT_EQ(again, r.out);
    }
    struct stat st;
    EXPECT_EQ(stat("adir", &st), 0) << "the directory was removed";
}

// ---- Conversions ----

TEST(NandConversions, LittleEndianReversesDigitPairs)
{
    std::string out = "unchanged";
    EXPECT_EQ(little_endian("AA7D1B9A", &out), 1);
    EXPECT_EQ(out, "9A1B7DAA");
    EXPECT_EQ(little_endian("", &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(little_endian("0102", nullptr), 0);
    out = "unchanged";
    const std::string printed = testutil::capture([&] { EXPECT_EQ(little_endian("ABC", &out), 0); });
    EXPECT_EQ(printed, "ABC is an invalid value to convert to little endian!");
    EXPECT_EQ(out, "unchanged");
}

TEST(NandConversions, RowCountIsALittleEndianWord)
{
    std::string out;
    EXPECT_EQ(convert_metadata(10, &out), 1);
    EXPECT_EQ(out, "0A000000");
    EXPECT_EQ(convert_metadata(30, &out), 1);
    EXPECT_EQ(out, "1E000000");
}

TEST(NandConversions, BuiltInNamesAreRefusedExactly)
{
    std::string printed = testutil::capture([] { EXPECT_EQ(check_prepartition_name(nullptr), 0); });
    EXPECT_EQ(printed, "");
    printed = testutil::capture([] { EXPECT_EQ(check_prepartition_name("0:EFS2"), 0); });
    EXPECT_EQ(printed, "0:EFS2 partition isn't permitted to configure. Please check.\n");
    printed = testutil::capture([] {
        EXPECT_EQ(check_prepartition_name("0:efs2"), 1);
        EXPECT_EQ(check_prepartition_name("0:aboot"), 1);
    });
    EXPECT_EQ(printed, "");
}

TEST(NandConversions, LowerCaseInPlace)
{
    char s[] = "CUSTOMER2-\xC3\x89x";
    EXPECT_EQ(LowerCase(s), s);
    EXPECT_STREQ(s, "customer2-\xC3\x89x");
}

// ---- Layout printer ----

namespace {

struct Layout {
    int status = -1;
    std::string out;
};

Layout layout_of(const Bytes& file)
{
    write_file("p.cwe", file);
    Layout l;
    l.out = testutil::capture([&] { l.status = parsepartitioncwefile("p.cwe"); });
    return l;
}

// A partition-table CWE as the printer reads it: 800 header bytes (not
// looked at), then the table.
Bytes table_file(const std::vector<Row>& rows)
{
    Bytes b(800, 0xEE);
    const Bytes t = usual_table(rows);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

const char kTitle[] = " Name\t        Address\n";
const char kParseFailed[] = "Parse failed. Please check.\n";

}  // namespace

TEST(NandLayout, RowsArePrintedWithTheirDeviceAddresses)
{
    ScratchDir dir;
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::vector<std::pair<std::string, uint32_t>> lines;
    };
    const uint8_t a[4] = {0xFF, 0x01, 0x00, 0xFF};
    const Case cases[] = {
        {"the documented table", {nandfix::aboot_row()}, {{"aboot", 0x20000000}}},
        {"a growing last partition", nandfix::growing_rows(),
         {{"aboot", 0x8080000}, {"system", 0x14180000}, {"userdata", 0x20000000}}},
        {"customer2 takes the rest whatever its size",
         {{"0:CUSTOMER2", 5, 0, {a[0], a[1], a[2], a[3]}}, {"0:after", 1, 1, {a[0], a[1], a[2], a[3]}}},
         {{"customer2", 0x20000000}, {"after", 0x20000800}}},
        {"names keep 14 characters after 0:",
         {{"0:ABCDEFGHIJKLMN", 256, 0, {a[0], a[1], a[2], a[3]}}},
         {{"abcdefghijklmn", 0x7E00000 + 0x40000}}},
        {"an empty name", {{"", 256, 0, {a[0], a[1], a[2], a[3]}}}, {{"", 0x7E00000 + 0x40000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout l = layout_of(table_file(c.rows));
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.out, nandfix::layout_report(c.lines));
    }
}

TEST(NandLayout, FilesThatHoldNoWholeTableFail)
{
    ScratchDir dir;
    // Exactly the headers: the title line alone.
    const Layout empty = layout_of(Bytes(816, 0));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, kTitle);
    for (size_t size : {0, 1, 400, 815, 817, 843, 845}) {
        SCOPED_TRACE(size);
        const Layout l = layout_of(Bytes(size, 0));
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.out, std::string(kTitle) + kParseFailed);
    }
    const Layout missing = [] {
        Layout l;
        l.out = testutil::capture([&] { l.status = parsepartitioncwefile("absent.cwe"); });
        return l;
    }();
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "Could not stat image file absent.cwe\n");
}

TEST(NandLayout, AddressesPast4GiBFail)
{
    ScratchDir dir;
    const Row huge = {"0:huge", 0x400000, 0, {0xFF, 0x01, 0x00, 0xFF}};
    const Layout l = layout_of(table_file({huge, nandfix::aboot_row()}));
    EXPECT_EQ(l.status, 0);
    std::string want = nandfix::layout_report({});
    want += kParseFailed;
    EXPECT_EQ(l.out, want);
    // A block-count row whose size and pad add up past 32 bits.
    const Row blocks = {"0:sbl", 0xFFFFFFFE, 0xFFFFFFFE, {0xFF, 0x01, 0x00, 0xFE}};
    const Layout b = layout_of(table_file({blocks}));
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.out, nandfix::layout_report({}) + kParseFailed);
}
