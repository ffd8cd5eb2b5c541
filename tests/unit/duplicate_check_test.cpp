// The duplicate-component check, through its interface: a sequence of CWEs
// checked against one package's counts, each accepted or refused with the
// line it prints. One of each partition per package, two in the reverse part
// of a FOTO package.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "builder/package/duplicate_check.h"
#include "support/testutil.h"

// A run with no options: its clean-up removes the fixed names.
static const Run kRun;

namespace
{

using testutil::capture;
using testutil::concat;
using testutil::HeaderSpec;
using testutil::make_header;
using testutil::make_image;
using testutil::ScratchDir;
using Bytes = std::vector<uint8_t>;

const char kBoot1[] = "There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!\n";
const char kBoot2[] =
    "There are more than two sbl1/sbl2/rpm/qpar(boot) in reverse cwe. Please check!\n";
const char kAppl1[] = "There are more than one apbl/apps/syst/user(vortle/yocto). Please check!\n";
const char kAppl2[] =
    "There are more than two apbl/apps/syst/user(vortle/yocto) in reverse cwe. Please check!\n";
const char kModem1[] = "There are more than one dsp1/dsp2/dsp3. Please check!\n";
const char kModem2[] = "There are more than two dsp1/dsp2/dsp3. Please check!\n";
const char kDelta1[] =
    "There are more than one dsp1/dsp2/dsp3(including diff dsp1/dsp2/dsp3). Please check!\n";
const char kDelta2[] = "There are more than two dsp1/dsp2/dsp3(including diff dsp1/dsp2/dsp3) in "
                       "reverse cwe. Please check!\n";

Bytes img(const std::string& type, const Bytes& payload = {})
{
    HeaderSpec s;
    s.type = type;
    return make_image(s, payload);
}

Bytes leaf(const std::string& type)
{
    return img(type, Bytes(16, 0x33));
}

// The record holds ints only, so two records with the same counts have the
// same bytes.
static_assert(std::has_unique_object_representations_v<DuplicateCounts>,
              "records compare by their bytes");
bool same(const DuplicateCounts& a, const DuplicateCounts& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Result {
    int pass;
    std::string out;
};

Result check_file(DuplicateCounts* counts, const char* path, const char* type, int reverse = 0)
{
    Result r{-1, ""};
    r.out = capture([&] { r.pass = boot_modem_appl_component_count(kRun, counts, path, type, reverse); });
    return r;
}

// Writes `bytes` to `name`, checks it and expects that a refused CWE leaves
// the counts as they were.
Result check(DuplicateCounts* counts, const std::string& name, const Bytes& bytes,
             const char* type, int reverse = 0)
{
    testutil::write_file(name, bytes);
    const DuplicateCounts before = *counts;
    const Result r = check_file(counts, name.c_str(), type, reverse);
    if (r.pass == 0) {
        EXPECT_TRUE(same(*counts, before)) << name << " refused but counted";
    }
    return r;
}

// One CWE of a sequence, and the line it gets ("" when it is accepted).
struct Step {
    Bytes cwe;
    const char* type;
    int reverse;
    const char* out;
};

struct Sequence {
    const char* what;
    std::vector<Step> steps;
};

TEST(DuplicateCheck, SequencesOfOnePackage)
{
    const Bytes boot_sbl1 = img("BOOT", leaf("SBL1"));
    const Bytes boot_qrpm = img("BOOT", leaf("QRPM"));
    const Bytes modem_dsp2 = img("MODM", leaf("DSP2"));
    const Bytes modem_dsp3 = img("MODM", leaf("DSP3"));
    const Bytes appl_syst = img("APPL", leaf("SYST"));
    const Sequence sequences[] = {
        {"a refused CWE takes nothing: a later one with only its other image passes",
         {{img("BOOT", concat({leaf("SBL1"), leaf("QPAR")})), "BOOT", 0, ""},
          {img("BOOT", concat({leaf("SBL1"), leaf("SBL2")})), "BOOT", 0, kBoot1},
          {img("BOOT", leaf("SBL2")), "BOOT", 0, ""},
          {img("BOOT", leaf("QPAR")), "BOOT", 0, kBoot1}}},
        {"only the first first-level image of a kind counts",
         {{img("BOOT", concat({leaf("SBL1"), leaf("SBL1")})), "BOOT", 1, ""},
          {boot_sbl1, "BOOT", 1, ""},
          {boot_sbl1, "BOOT", 1, kBoot2}}},
        {"a BOOT CWE inside an SPKG is not looked into",
         {{img("SPKG", boot_sbl1), "BOOT", 0, ""}, {boot_sbl1, "BOOT", 0, ""}}},
        {"boot, normal", {{boot_qrpm, "BOOT", 0, ""}, {boot_qrpm, "BOOT", 0, kBoot1}}},
        {"the reverse limit is two, and normal checks share the counts",
         {{boot_sbl1, "BOOT", 1, ""},
          {boot_sbl1, "BOOT", 1, ""},
          {boot_sbl1, "BOOT", 1, kBoot2},
          {boot_sbl1, "BOOT", 0, kBoot1}}},
        {"boot tests only its group",
         {{img("APPL", leaf("UAPP")), "APPL", 1, ""},
          {img("APPL", leaf("UAPP")), "APPL", 1, ""},
          {modem_dsp3, "MODM", 1, ""},
          {modem_dsp3, "MODM", 1, ""},
          {boot_qrpm, "BOOT", 0, ""}}},
        {"application, normal",
         {{img("APPL", concat({leaf("SYST"), leaf("UAPP")})), "APPL", 0, ""},
          {img("APPL", leaf("UAPP")), "APPL", 0, kAppl1}}},
        {"application, reverse",
         {{appl_syst, "APPL", 1, ""},
          {appl_syst, "APPL", 1, ""},
          {img("APPL", concat({leaf("USER"), leaf("SYST")})), "APPL", 1, kAppl2},
          {img("APPL", leaf("USER")), "APPL", 1, ""}}},
        {"an application group past the limit refuses even an empty APPL CWE",
         {{img("APPL", leaf("APBL")), "APPL", 1, ""},
          {img("APPL", leaf("APBL")), "APPL", 1, ""},
          {img("APPL"), "APPL", 0, kAppl1}}},
        {"modem, normal", {{modem_dsp3, "MODM", 0, ""}, {modem_dsp3, "MODM", 0, kModem1}}},
        {"modem, reverse",
         {{modem_dsp3, "MODM", 1, ""},
          {modem_dsp3, "MODM", 1, ""},
          {modem_dsp3, "MODM", 1, kModem2}}},
        {"a full image, then a delta of it; the refused delta is not counted",
         {{modem_dsp2, "MODM", 0, ""},
          {leaf("DSP2"), "DSP2", 0, kDelta1},
          {img("FILE"), "FILE", 0, ""}}},
        {"a delta, then a full image of it; the refused CWE's other image is not counted",
         {{leaf("DSP2"), "DSP2", 0, ""},
          {img("MODM", concat({leaf("DSP1"), leaf("DSP2")})), "MODM", 0, kDelta1},
          {img("MODM", leaf("DSP1")), "MODM", 0, ""}}},
        {"deltas alone are not limited, and full and delta must be exactly at the limit",
         {{leaf("DSP2"), "DSP2", 0, ""},
          {leaf("DSP2"), "DSP2", 0, ""},
          {leaf("AMSS"), "AMSS", 0, ""},
          {leaf("AMSS"), "AMSS", 0, ""},
          {modem_dsp2, "MODM", 0, ""}}},
        {"full and delta, reverse",
         {{modem_dsp3, "MODM", 1, ""},
          {leaf("DSP3"), "DSP3", 1, ""},
          {leaf("DSP3"), "DSP3", 1, ""},
          {modem_dsp3, "MODM", 1, kDelta2}}},
        {"a full component's own code counts as a delta",
         {{img("MODM", leaf("DSP1")), "MODM", 0, ""}, {leaf("DSP1"), "DSP1", 0, kDelta1}}},
        {"FILE is tested against the modem group but not looked into",
         {{img("FILE", leaf("DSP2")), "FILE", 0, ""},
          {img("FILE", leaf("DSP2")), "FILE", 0, ""},
          {modem_dsp2, "MODM", 1, ""},
          {modem_dsp2, "MODM", 1, ""},
          {img("FILE"), "FILE", 0, kModem1}}},
        {"FILE passes past the limit of another group",
         {{boot_sbl1, "BOOT", 1, ""}, {boot_sbl1, "BOOT", 1, ""}, {img("FILE"), "FILE", 0, ""}}},
        {"TAOP is not looked into",
         {{img("MODM", leaf("DSP1")), "MODM", 0, ""},
          {img("TAOP", leaf("DSP1")), "TAOP", 0, ""}}},
        {"UNKNOWN passes", {{leaf("ZZZZ"), "UNKNOWN", 0, ""}}},
        {"the type is compared exactly",
         {{boot_sbl1, "BOOT", 0, ""}, {boot_sbl1, "boot", 0, ""}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.what);
        ScratchDir dir;
        DuplicateCounts counts{};
        for (size_t i = 0; i < seq.steps.size(); i++) {
            const Step& s = seq.steps[i];
            SCOPED_TRACE("CWE " + std::to_string(i + 1));
            const Result r = check(&counts, std::to_string(i) + ".cwe", s.cwe, s.type, s.reverse);
            EXPECT_EQ(r.out, s.out);
            EXPECT_EQ(r.pass, s.out[0] == '\0' ? 1 : 0);
        }
    }
}

TEST(DuplicateCheck, EachPackageHasItsOwnCounts)
{
    ScratchDir dir;
    const Bytes boot = img("BOOT", leaf("SBL1"));
    DuplicateCounts first{};
    DuplicateCounts second{};
    EXPECT_EQ(check(&first, "a.cwe", boot, "BOOT").pass, 1);
    EXPECT_EQ(check(&second, "a.cwe", boot, "BOOT").pass, 1);
    EXPECT_TRUE(same(first, second));
    EXPECT_EQ(check(&first, "a.cwe", boot, "BOOT").out, kBoot1);
}

TEST(DuplicateCheck, EmptyFileAddsOnlyItsDeltaName)
{
    ScratchDir dir;
    DuplicateCounts counts{};
    Result r = check(&counts, "empty.cwe", {}, "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(same(counts, DuplicateCounts{}));
    // It fails exactly when its group already fails.
    EXPECT_EQ(check(&counts, "b.cwe", img("BOOT", leaf("SBL2")), "BOOT", 1).pass, 1);
    EXPECT_EQ(check(&counts, "b.cwe", img("BOOT", leaf("SBL2")), "BOOT", 1).pass, 1);
    EXPECT_EQ(check(&counts, "empty.cwe", {}, "BOOT").out, kBoot1);
    // A delta name counts without content.
    EXPECT_EQ(check(&counts, "m.cwe", img("MODM", leaf("DSP1")), "MODM").pass, 1);
    EXPECT_EQ(check(&counts, "empty.cwe", {}, "DSP1").out, kDelta1);
}

TEST(DuplicateCheck, DamagedCweCountsNothing)
{
    // A first-level header that claims more bytes than the file holds, and a
    // file shorter than a header: nothing is found.
    ScratchDir dir;
    DuplicateCounts counts{};
    HeaderSpec big;
    big.type = "SBL1";
    big.imagesize = 0xFFFFFFF0u;
    EXPECT_EQ(check(&counts, "big.cwe", img("BOOT", make_header(big)), "BOOT").pass, 1);
    EXPECT_EQ(check(&counts, "short.cwe", Bytes(300, 0x11), "BOOT").pass, 1);
    EXPECT_TRUE(same(counts, DuplicateCounts{}));
}

TEST(DuplicateCheck, UnreadableInputs)
{
    ScratchDir dir;
    DuplicateCounts counts{};
    Result r = check_file(&counts, "absent.cwe", "BOOT");
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, "file absent.cwe is not exist\n");

    r = check(&counts, "t.cwe", img("BOOT", leaf("SBL1")), nullptr);
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out,
              "Error in function: boot_modem_appl_component_count. The input parameter filetype "
              "is NULL..\n");
    EXPECT_TRUE(same(counts, DuplicateCounts{}));

    ASSERT_EQ(mkdir("adir", 0755), 0);
    const std::string out = testutil::output_of_exit(
        [&] { boot_modem_appl_component_count(kRun, &counts, "adir", "BOOT", 0); }, 1);
    EXPECT_NE(out.find("Cannot read 'adir': not a regular file"), std::string::npos) << out;
}

// A CWE larger than a 32-bit size field holds cannot go into a package: the
// run ends as a build ends on an image of that size, never leaving the CWE
// out of a package that is written all the same. A CWE of exactly the
// largest size passes the measure.
TEST(DuplicateCheck, FileLargerThanASizeFieldEndsTheRun)
{
    ScratchDir dir;
    DuplicateCounts counts{};
    if (!testutil::make_sparse("huge.cwe", UINT64_C(0x100000000)))
        GTEST_SKIP() << "this file system cannot hold a sparse file past 4 GiB";
    const std::string out = testutil::output_of_exit(
        [&] { boot_modem_appl_component_count(kRun, &counts, "huge.cwe", "BOOT", 0); }, 1);
    EXPECT_EQ(out, "Cannot pack 'huge.cwe': too large for a 32-bit size field (more than "
                   "4294967295 bytes)\n");

    ASSERT_EQ(truncate("huge.cwe", static_cast<off_t>(UINT32_MAX)), 0);
    const Result r = check_file(&counts, "huge.cwe", "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
}

} // namespace
