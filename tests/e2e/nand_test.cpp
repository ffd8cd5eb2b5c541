// --NAND and --NAND -P: the partition table wrapped as a QPAR image in a BOOT
// CWE on both products (byte for byte, versions given and generated,
// compressed), the failures of the generation and of the command line, and the
// layout report of generated and short files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/nand_fixtures.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

const char kDefaultOutput[] = "boot_partition_nand.cwe";

const char kWarning[] =
    "\n"
    " !WARNING: \n"
    " Please confirm the partition layout of non-HLOS part (from partition mibib to modem2) \n"
    " in THIS cwe file is identical with the one in the target device. If you find the layout \n"
    " doesn't match, you may need to try another version of pemtar. Please make sure the \n"
    " size of aboot partition in THIS file is not smaller than the one in the target device. \n"
    " Use 'pemtar --NAND -P boot_partition_nand.cwe' to parse the partition layout. \n"
    "\n";

const char kMakeLine[] =
    "##### make cwe: /tmp/boot_partition_mbn_temp.mbn to partition: QPAR #####\n";

const char kFailed[] = "Generate partition nand mbn failed!\nGenerate partition nand cwe failed!\n";

Bytes documented_table()
{
    return nandfix::table(nandfix::usual_header(), {nandfix::aboot_row()});
}

// What a plain build prints: the step line, the two header reports (the
// table, then the inner CWE as the outer payload), the warning.
std::string build_output(const Bytes& file)
{
    return kMakeLine + hdr_report(slice(file, 800, file.size() - 800)) +
           hdr_report(slice(file, 400, file.size() - 400)) + kWarning;
}

// The layout of a partition CWE: BOOT over QPAR over `table`.
void expect_partition_cwe(const Bytes& file, const std::string& pid, const Bytes& table,
                          const RunWindow& w)
{
    ASSERT_EQ(file.size(), 800 + table.size());
    EXPECT_EQ(std::string(file.begin() + 268, file.begin() + 272), "BOOT");
    EXPECT_EQ(std::string(file.begin() + 668, file.begin() + 672), "QPAR");
    EXPECT_EQ(slice(file, 800, table.size()), table);
    const Cwe top = cwe_at(file, 0);
    expect_plain_cwe(top, "BOOT", pid, slice(file, 400, file.size() - 400), w);
    const std::vector<Cwe> inner = cwes_in(top.payload);
    ASSERT_EQ(inner.size(), 1u);
    expect_plain_cwe(inner[0], "QPAR", pid, table, w);
}

}  // namespace

TEST(NandCwe, BothProductsGiveTheDocumentedLayoutWithTheGivenVersion)
{
    for (const char* pid : {"9X40", "9X28"}) {
        SCOPED_TRACE(pid);
        Scratch n;
        write_file("p.xml", nandfix::description({nandfix::kAboot}));
        RunWindow w;
        const auto r = pemtar({"--NAND", "--pid", pid, "-i", "p.xml", "-v", "PARTITION 1.0"});
        w.close();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(file_exists(kDefaultOutput)) << r.out;
        const Bytes file = read_file(kDefaultOutput);
        expect_partition_cwe(file, pid, documented_table(), w);
        EXPECT_EQ(cwe_at(file, 0).version(), "PARTITION 1.0");
        EXPECT_EQ(cwe_at(file, 400).version(), "PARTITION 1.0");
        EXPECT_EQ(r.out, build_output(file));
        EXPECT_FALSE(file_exists(kNandTableFile));
        expect_no_temporaries();
        EXPECT_EQ(listing(), (std::set<std::string>{"p.xml", kDefaultOutput}));

        // Its layout report.
        const auto p = pemtar({"--NAND", "-P", kDefaultOutput});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.out, nandfix::layout_report({{"aboot", 0x20000000}}));
        EXPECT_EQ(p.err, "");
    }
}

TEST(NandCwe, GeneratedVersionsCoreInsideInternalOutside)
{
    struct Case {
        std::vector<std::string> extra;
        bool md5;
    };
    const Case cases[] = {{{}, true}, {{"-F"}, false}, {{"-R"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "plain" : c.extra[0]);
        Scratch n;
        write_file("p.xml", nandfix::description(nandfix::growing_parts()));
        std::vector<std::string> args = {"--NAND", "--pid", "9X28", "-i", "p.xml"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunWindow w;
        const auto r = pemtar(args);
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes file = read_file(kDefaultOutput);
        expect_partition_cwe(file, "9X28",
                             nandfix::table(nandfix::usual_header(), nandfix::growing_rows()), w);
        const Cwe top = cwe_at(file, 0);
        expect_generated_version(top.version(), "INTERNAL", c.md5 ? md5_16(top.payload) : "", w);
        expect_generated_version(cwe_at(file, 400).version(), "CORE", "", w);
        EXPECT_EQ(r.out, build_output(file));
        expect_no_temporaries();
    }
}

TEST(NandCwe, NamedOutputIsReplacedAndTheWarningKeepsTheDefaultName)
{
    Scratch n;
    write_file("p.xml", nandfix::description({nandfix::kAboot}));
    write_file("partition.cwe", noise(5000, 7));
    RunWindow w;
    const auto r = pemtar({"--NAND", "--pid", "9X40", "-i", "p.xml", "-o", "partition.cwe"});
    w.close();
    EXPECT_EQ(r.status, 0);
    const Bytes file = read_file("partition.cwe");
    expect_partition_cwe(file, "9X40", documented_table(), w);
    EXPECT_EQ(r.out, build_output(file));
    EXPECT_NE(r.out.find("Use 'pemtar --NAND -P boot_partition_nand.cwe' to parse"),
              std::string::npos);
    EXPECT_EQ(listing(), (std::set<std::string>{"p.xml", "partition.cwe"}));
}

TEST(NandCwe, CompressedTableIsNotALayoutTheReportReads)
{
    Scratch n;
    write_file("p.xml", nandfix::description({nandfix::kAboot}));
    RunWindow w;
    const auto r = pemtar({"--NAND", "--pid", "9X40", "-i", "p.xml", "-Z", "-v", "Z1"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes file = read_file(kDefaultOutput);
    const Cwe top = cwe_at(file, 0);
    expect_plain_cwe(top, "BOOT", "9X40", slice(file, 400, file.size() - 400), w);
    const std::vector<Cwe> inner = cwes_in(top.payload);
    ASSERT_EQ(inner.size(), 1u);
    expect_wrapped_image(inner[0], "QPAR", "9X40", documented_table(), true, w);
    expect_no_temporaries();

    const auto p = pemtar({"--NAND", "-P", kDefaultOutput});
    EXPECT_EQ(p.status, 234);
    EXPECT_EQ(p.out, " Name\t        Address\nParse failed. Please check.\n");
}

TEST(NandCwe, FailedGenerationWritesNothingAndEndsWithStatus234)
{
    struct Case {
        const char* what;
        std::string pid;
        std::string xml_path;
        std::string xml;
        std::string out;
    };
    const std::string good = nandfix::description({nandfix::kAboot});
    const Case cases[] = {
        {"unknown product", "K604", "p.xml", good,
         "Please input product type when generate partition nand mbn!\n"},
        {"product in lower case", "9x40", "p.xml", good,
         "Please input product type when generate partition nand mbn!\n"},
        {"no aboot", "9X40", "p.xml", nandfix::description({{"0:system", "394240", "1024"}}),
         "Please remember to configure aboot partition.\n"},
        {"a built-in name", "9X40", "p.xml",
         nandfix::description({nandfix::kAboot, {"0:modem", "256", "0"}}),
         "0:modem partition isn't permitted to configure. Please check.\n"},
        {"no description file", "9X40", "absent.xml", good, "Can not parse absent.xml!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch n;
        write_file("p.xml", c.xml);
        // An existing output is neither written nor removed.
        write_file(kDefaultOutput, Bytes(10, 0x33));
        const auto r = pemtar({"--NAND", "--pid", c.pid, "-i", c.xml_path});
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out + kFailed);
        EXPECT_EQ(read_file(kDefaultOutput), Bytes(10, 0x33));
        EXPECT_FALSE(file_exists(kNandTableFile));
        expect_no_temporaries();
    }
}

TEST(NandCwe, CommandLinesWithoutTheirInputsAreRefused)
{
    Scratch n;
    const std::string xml = nandfix::description({nandfix::kAboot});
    write_file("p.xml", xml);
    const auto no_xml = pemtar({"--NAND", "--pid", "9X40"});
    EXPECT_EQ(no_xml.status, 234);
    EXPECT_EQ(no_xml.out, "Please input partition xml file by using -i.\n");
    const auto no_pid = pemtar({"--NAND", "-i", "p.xml"});
    EXPECT_EQ(no_pid.status, 234);
    EXPECT_EQ(no_pid.out, "Please input project type by using --pid.\n");
    const auto same = pemtar({"--NAND", "--pid", "9X40", "-i", "p.xml", "-o", "p.xml"});
    EXPECT_EQ(same.status, 234);
    EXPECT_EQ(listing(), (std::set<std::string>{"p.xml"}));
    EXPECT_EQ(read_file("p.xml"), Bytes(xml.begin(), xml.end()));
    EXPECT_FALSE(file_exists(kNandTableFile));
}

TEST(NandCwe, TableThatCannotBeWrittenWholeEndsWithStatus1)
{
    Scratch n;
    write_file("p.xml", nandfix::description({nandfix::kAboot}));
    // The table is 296 bytes; every file of the run is capped below that.
    const auto r = testutil::run_program(PEMTAR_BIN, {"--NAND", "--pid", "9X40", "-i", "p.xml"}, ".",
                                         {}, 200);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot write '/tmp/boot_partition_mbn_temp.mbn': File too large\n"
                     "Generate partition nand mbn failed!\n");
    EXPECT_FALSE(file_exists(kNandTableFile));
    EXPECT_EQ(listing(), (std::set<std::string>{"p.xml"}));
}

TEST(NandLayoutReport, GrowingLastPartitionEndsAtTheEndOfTheDevice)
{
    Scratch n;
    write_file("p.xml", nandfix::description(nandfix::growing_parts()));
    ASSERT_EQ(pemtar({"--NAND", "--pid", "9X40", "-i", "p.xml", "-o", "g.cwe"}).status, 0);
    const auto p = pemtar({"--NAND", "-P", "g.cwe"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, nandfix::layout_report(
                         {{"aboot", 0x8080000}, {"system", 0x14180000}, {"userdata", 0x20000000}}));
}

TEST(NandLayoutReport, FilesWithoutAWholeTable)
{
    Scratch n;
    for (size_t size : {0, 400, 815, 817, 850}) {
        SCOPED_TRACE(size);
        write_file("short.cwe", noise(size, 3));
        const auto p = pemtar({"--NAND", "-P", "short.cwe"});
        EXPECT_EQ(p.status, 234);
        EXPECT_EQ(p.out, " Name\t        Address\nParse failed. Please check.\n");
    }
    const auto missing = pemtar({"--NAND", "-P", "absent.cwe"});
    EXPECT_EQ(missing.status, 234);
    EXPECT_EQ(missing.out, "Could not stat image file absent.cwe\n");
    ASSERT_EQ(mkdir("adir", 0755), 0);
    const auto dir = pemtar({"--NAND", "-P", "adir"});
    EXPECT_EQ(dir.status, 1);
    EXPECT_EQ(dir.out, "Cannot read 'adir': not a regular file\n");
}
