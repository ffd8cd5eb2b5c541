// The package header generator's typed entry: descriptors filled field by
// field against the equivalent command lines, a component measured by the
// caller, option texts checked into the descriptor's fields.
#include "fota/fotapkghdrcat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/testutil.h"

using testutil::be32;
using testutil::ScratchDir;
using testutil::ToolRun;

namespace {

void write_sized(const std::string& name, size_t size)
{
    testutil::write_file(name, std::vector<uint8_t>(size, 0x5A));
}

std::string compver_of(const std::vector<uint8_t>& b, size_t slot)
{
    const char* p = reinterpret_cast<const char*>(&b[slot * 32 + 12]);
    return std::string(p, strnlen(p, 20));
}

ToolRun fotapkg(const std::vector<std::string>& words)
{
    return testutil::run_tool(main_fotapkg, words);
}

ToolRun add_descriptor(const PackageDescriptor& d)
{
    ToolRun r;
    r.out = testutil::capture([&] { r.status = fotapkg_add(d); });
    return r;
}

PackageDescriptor descriptor(const std::string& component, const std::string& header,
                             const char* it, const char* gt, const std::string& version)
{
    PackageDescriptor d;
    d.component = component;
    d.header = header;
    if (it != nullptr)
        d.imagetype = it;
    if (gt != nullptr)
        d.gentype = gt;
    d.version = version;
    return d;
}

}  // namespace

// Descriptors filled field by field build the same header file and
// extension header as the equivalent command lines, slot after slot.
TEST(FotaPkgDescriptor, FilledRecordsMatchTheCommandLine)
{
    ScratchDir dir;
    struct Step {
        PackageDescriptor d;
        std::vector<std::string> options;
    };
    std::vector<Step> steps;
    for (int i = 0; i < 10; i++) {
        const std::string name = "c" + std::to_string(i) + ".bin";
        write_sized(name, 100 + static_cast<size_t>(i) * 7);
        const std::string version = "V" + std::to_string(i) + " BUILD";
        Step s{descriptor(name, "rec.psb", "MODM", "FULL", version),
               {"-IT", "modm", "-GT", "full", "-V", "v" + std::to_string(i) + " build"}};
        if (i == 1) {
            s.d = descriptor(name, "rec.psb", "DSP2", "DIFF", version);
            s.d.reverse = true;
            s.d.reset = true;
            s.options = {"-IT", "dsp2", "-GT", "diff", "-D", "rvs", "-R", "yes", "-V",
                         "v1 build"};
        } else if (i == 2) {
            // The hexadecimal form: the code is the -GT text after "0X".
            s.d = descriptor(name, "rec.psb", "0X", "0X0E", version);
            s.options = {"-IT", "0x", "-GT", "0x0e", "-V", "v2 build"};
        } else if (i == 3) {
            s.d = descriptor(name, "rec.psb", nullptr, nullptr, "KVQ0123456789ABCDEFGHIJ");
            s.options = {"-V", "kvq0123456789abcdefghij"};
        }
        steps.push_back(std::move(s));
    }
    for (const Step& s : steps) {
        SCOPED_TRACE(s.d.component);
        std::vector<std::string> argv = {"fota", s.d.component, "-OH", "arg.psb"};
        argv.insert(argv.end(), s.options.begin(), s.options.end());
        const ToolRun byArgs = fotapkg(argv);
        ASSERT_EQ(byArgs.status, 0) << byArgs.out;
        const ToolRun byRecord = add_descriptor(s.d);
        ASSERT_EQ(byRecord.status, 0) << byRecord.out;
        EXPECT_EQ(byRecord.out, "");
        EXPECT_EQ(testutil::read_file("rec.psb"), testutil::read_file("arg.psb"));
        EXPECT_EQ(testutil::file_exists("rec.psb.ext"), testutil::file_exists("arg.psb.ext"));
        if (testutil::file_exists("arg.psb.ext")) {
            EXPECT_EQ(testutil::read_file("rec.psb.ext"), testutil::read_file("arg.psb.ext"));
        }
    }
    // Ten descriptors fill the header file and go on in the extension header.
    EXPECT_TRUE(testutil::file_exists("arg.psb.ext"));
    // The second descriptor took the codes of its fields; the third its hex code.
    const auto b = testutil::read_file("rec.psb");
    EXPECT_EQ(b[32 + 1], 0x8A);
    EXPECT_EQ(b[32 + 2] & 0x02, 0x02);
    EXPECT_EQ(b[64 + 1], 0x0E);
    EXPECT_EQ(compver_of(b, 3), "479ACDFG");
}

// A measured component is a name only: neither tested nor looked at, its
// size the caller's.
TEST(FotaPkgDescriptor, MeasuredComponentIsNotLookedAt)
{
    ScratchDir dir;
    ASSERT_EQ(mkdir("compdir", 0755), 0);  // opening it would end the process
    write_sized("small.bin", 10);
    uint32_t offset = 400;
    for (const char* component : {"absent.bin", "compdir", "small.bin"}) {
        SCOPED_TRACE(component);
        PackageDescriptor d = descriptor(component, "m.psb", "MODM", "FULL", "1");
        d.measured_size = 5000;
        const ToolRun r = add_descriptor(d);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        const auto b = testutil::read_file("m.psb");
        const size_t slot = (offset - 400) / 5000;
        EXPECT_EQ(be32(b, slot * 32 + 4), offset);
        EXPECT_EQ(be32(b, slot * 32 + 8), 5000u);
        offset += 5000;
    }
    // Unmeasured, the component is tested as the command line tests it.
    const ToolRun r = add_descriptor(descriptor("absent.bin", "u.psb", nullptr, nullptr, "1"));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "\nERROR: Application file absent.bin does not exist\n");
    EXPECT_FALSE(testutil::file_exists("u.psb"));
}

// One option pair checked into its field, as a caller with a value from its
// own command line applies it.
TEST(FotaPkgDescriptor, OptionTextBecomesTheField)
{
    PackageDescriptor d;
    unsigned seen = 0;
    std::string out = testutil::capture([&] {
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-oh", "Mixed.Psb", &seen));
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-it", "dsp2", &seen));
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-d", "rvs", &seen));
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-v", "abc def", &seen));
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-r", "yes", &seen));
        EXPECT_TRUE(fotapkg_descriptor_option(&d, "-r", "no", &seen));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(d.header.value_or(""), "Mixed.Psb");
    EXPECT_EQ(d.imagetype.value_or(""), "DSP2");
    EXPECT_FALSE(d.gentype.has_value());
    EXPECT_TRUE(d.reverse);
    EXPECT_EQ(d.version, "ABC DEF");
    EXPECT_TRUE(d.reset);

    out = testutil::capture([&] {
        EXPECT_FALSE(fotapkg_descriptor_option(&d, "-GT", "hdata", &seen));
        EXPECT_FALSE(fotapkg_descriptor_option(&d, "-IT", "BOOT", &seen));
        EXPECT_EQ(fotapkg_refused(), -1);
    });
    EXPECT_EQ(out, "\nIncorrect Generator Type: HDATA\n\nImage Type already found\n"
                   "\nThere was an ERROR\n\n");
    EXPECT_EQ(d.imagetype.value_or(""), "DSP2");
    EXPECT_FALSE(d.gentype.has_value());
}
