// The duplicate-component check: run-long counters of the component images
// and delta names packed so far, tested against one of each (two in the
// reverse part of a FOTO package).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/duplicate_check.h"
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

// Every counter of the check, in declaration order.
std::vector<int*> all_counters()
{
    return {&sbl1_cnt,      &sbl2_cnt,      &rpm_cnt,       &qpar_cnt,      &apbl_cnt,
            &apps_cnt,      &syst_cnt,      &user_cnt,      &uapp_cnt,      &dsp1_cnt,
            &dsp2_cnt,      &dsp3_cnt,      &dsp1_diff_cnt, &dsp2_diff_cnt, &dsp3_diff_cnt,
            &amss_diff_cnt, &hdat_diff_cnt, &swoc_diff_cnt, &apps_diff_cnt, &syst_diff_cnt,
            &user_diff_cnt};
}

std::vector<uint8_t**> all_pointers()
{
    return {&bufp_SBL1, &bufp_SBL2, &bufp_RPM,  &bufp_QPAR, &bufp_APBL, &bufp_APPS, &bufp_SYST,
            &bufp_USER, &bufp_UAPP, &bufp_DSP1, &bufp_DSP2, &bufp_DSP3, &bufp_TZON};
}

std::vector<int> counter_values()
{
    std::vector<int> v;
    for (int* c : all_counters())
        v.push_back(*c);
    return v;
}

bool pointers_clear()
{
    for (uint8_t** p : all_pointers()) {
        if (*p != nullptr)
            return false;
    }
    return true;
}

// The counters run over the whole process: each test starts from zero.
class DupCheck : public testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        for (int* c : all_counters())
            *c = 0;
        for (uint8_t** p : all_pointers())
            *p = nullptr;
    }

    struct Result {
        int pass;
        std::string out;
    };
    // Writes `bytes` to `name` and checks it as `type`.
    Result check(const std::string& name, const Bytes& bytes, const char* type, int reverse = 0)
    {
        testutil::write_file(name, bytes);
        Result r{-1, ""};
        r.out =
            capture([&] { r.pass = boot_modem_appl_component_count(kRun, name.c_str(), type, reverse); });
        EXPECT_TRUE(pointers_clear()) << "found-image pointers left set by " << name;
        return r;
    }

    ScratchDir dir;
};

TEST_F(DupCheck, SecondBootWithSbl1IsRefusedAndNotCounted)
{
    const Bytes boot_sbl1 = img("BOOT", concat({leaf("SBL1"), leaf("QPAR")}));
    Result r = check("a.cwe", boot_sbl1, "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sbl1_cnt, 1);
    EXPECT_EQ(qpar_cnt, 1);

    // Refused: neither its SBL1 nor its SBL2 stays counted.
    r = check("b.cwe", img("BOOT", concat({leaf("SBL1"), leaf("SBL2")})), "BOOT");
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, kBoot1);
    EXPECT_EQ(sbl1_cnt, 1);
    EXPECT_EQ(sbl2_cnt, 0);

    // So a later BOOT CWE without SBL1 still passes.
    r = check("c.cwe", img("BOOT", leaf("SBL2")), "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sbl2_cnt, 1);
}

TEST_F(DupCheck, OnlyTheFirstFirstLevelImageOfAKindCounts)
{
    Result r = check("two.cwe", img("BOOT", concat({leaf("SBL1"), leaf("SBL1")})), "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(sbl1_cnt, 1);
    // A BOOT CWE inside an SPKG is not looked into.
    r = check("pkg.cwe", img("SPKG", img("BOOT", leaf("SBL1"))), "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(sbl1_cnt, 1);
}

TEST_F(DupCheck, FullAndDeltaOfOnePartition)
{
    // Full DSP2, then a delta DSP2.
    EXPECT_EQ(check("m.cwe", img("MODM", leaf("DSP2")), "MODM").pass, 1);
    Result r = check("d.cwe", leaf("DSP2"), "DSP2");
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, kDelta1);
    EXPECT_EQ(dsp2_diff_cnt, 0);
    EXPECT_EQ(dsp2_cnt, 1);
}

TEST_F(DupCheck, DeltaThenFullOfOnePartition)
{
    EXPECT_EQ(check("d.cwe", leaf("DSP2"), "DSP2").pass, 1);
    EXPECT_EQ(dsp2_diff_cnt, 1);
    const Result r = check("m.cwe", img("MODM", concat({leaf("DSP1"), leaf("DSP2")})), "MODM");
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, kDelta1);
    EXPECT_EQ(dsp1_cnt, 0);
    EXPECT_EQ(dsp2_cnt, 0);
}

TEST_F(DupCheck, DeltasAloneAreNotLimited)
{
    EXPECT_EQ(check("d1.cwe", leaf("DSP2"), "DSP2").pass, 1);
    EXPECT_EQ(check("d2.cwe", leaf("DSP2"), "DSP2").pass, 1);
    EXPECT_EQ(check("d3.cwe", leaf("AMSS"), "AMSS").pass, 1);
    EXPECT_EQ(check("d4.cwe", leaf("AMSS"), "AMSS").pass, 1);
    EXPECT_EQ(dsp2_diff_cnt, 2);
    EXPECT_EQ(amss_diff_cnt, 2);
}

TEST_F(DupCheck, ReverseLimitIsTwo)
{
    const Bytes boot = img("BOOT", leaf("SBL1"));
    EXPECT_EQ(check("r1.cwe", boot, "BOOT", 1).pass, 1);
    EXPECT_EQ(check("r2.cwe", boot, "BOOT", 1).pass, 1);
    const Result r = check("r3.cwe", boot, "BOOT", 1);
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, kBoot2);
    EXPECT_EQ(sbl1_cnt, 2);
    // Normal and reverse checks share the counters.
    EXPECT_EQ(check("n.cwe", boot, "BOOT", 0).out, kBoot1);
}

// One CWE checked against counters set beforehand.
struct LimitCase {
    const char* what;
    std::function<void()> before;
    Bytes cwe;
    const char* type;
    int reverse;
    const char* out; // "" when it passes
};

TEST_F(DupCheck, TableOfGroupsAndLimits)
{
    const Bytes boot = img("BOOT", leaf("QRPM"));
    const Bytes appl = img("APPL", concat({leaf("SYST"), leaf("UAPP")}));
    const Bytes modem = img("MODM", leaf("DSP3"));
    const LimitCase cases[] = {
        {"boot, normal", [] { rpm_cnt = 1; }, boot, "BOOT", 0, kBoot1},
        {"boot, reverse", [] { rpm_cnt = 2; }, boot, "BOOT", 1, kBoot2},
        {"boot, reverse within", [] { rpm_cnt = 1; }, boot, "BOOT", 1, ""},
        {"boot tests only its group",
         [] {
             dsp3_cnt = 5;
             uapp_cnt = 5;
         },
         boot, "BOOT", 0, ""},
        {"application, normal", [] { uapp_cnt = 1; }, appl, "APPL", 0, kAppl1},
        {"application, reverse", [] { syst_cnt = 2; }, appl, "APPL", 1, kAppl2},
        {"application past the limit before", [] { apbl_cnt = 2; }, img("APPL"), "APPL", 0, kAppl1},
        {"modem, normal", [] { dsp3_cnt = 1; }, modem, "MODM", 0, kModem1},
        {"modem, reverse", [] { dsp3_cnt = 2; }, modem, "MODM", 1, kModem2},
        {"full and delta, normal", [] { dsp3_diff_cnt = 1; }, modem, "MODM", 0, kDelta1},
        {"full and delta, reverse",
         [] {
             dsp3_cnt = 1;
             dsp3_diff_cnt = 2;
         },
         modem, "MODM", 1, kDelta2},
        {"full and delta is exact", [] { dsp3_diff_cnt = 2; }, modem, "MODM", 0, ""},
        {"a full component's own code counts as a delta", [] { dsp1_cnt = 1; }, leaf("DSP1"),
         "DSP1", 0, kDelta1},
        {"FILE against the modem group", [] { dsp2_cnt = 2; }, img("FILE", leaf("DSP2")), "FILE", 0,
         kModem1},
        {"FILE passes", [] { sbl1_cnt = 3; }, img("FILE"), "FILE", 0, ""},
        {"TAOP is not looked into", [] { dsp1_cnt = 1; }, img("TAOP", leaf("DSP1")), "TAOP", 0, ""},
        {"UNKNOWN passes", [] {}, leaf("ZZZZ"), "UNKNOWN", 0, ""},
        {"type compared exactly", [] { sbl1_cnt = 1; }, img("BOOT", leaf("SBL1")), "boot", 0, ""},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        c.before();
        const std::vector<int> before = counter_values();
        const Result r = check("x.cwe", c.cwe, c.type, c.reverse);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.pass, std::string(c.out).empty() ? 1 : 0);
        if (r.pass == 0) {
            EXPECT_EQ(counter_values(), before);
        }
    }
}

TEST_F(DupCheck, EmptyFileAddsNothing)
{
    Result r = check("empty.cwe", {}, "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(counter_values(), std::vector<int>(all_counters().size(), 0));
    // It fails exactly when its group already fails.
    sbl2_cnt = 2;
    r = check("empty.cwe", {}, "BOOT");
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, kBoot1);
    EXPECT_EQ(sbl2_cnt, 2);
    // A delta name is counted even without content.
    EXPECT_EQ(check("empty.cwe", {}, "DSP1").pass, 1);
    EXPECT_EQ(dsp1_diff_cnt, 1);
}

TEST_F(DupCheck, DamagedCweCountsNothing)
{
    // A first-level header that claims more bytes than the file holds, and a
    // file shorter than a header: nothing is found.
    HeaderSpec big;
    big.type = "SBL1";
    big.imagesize = 0xFFFFFFF0u;
    Result r = check("big.cwe", img("BOOT", make_header(big)), "BOOT");
    EXPECT_EQ(r.pass, 1);
    r = check("short.cwe", Bytes(300, 0x11), "BOOT");
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(counter_values(), std::vector<int>(all_counters().size(), 0));
}

TEST_F(DupCheck, UnreadableInputs)
{
    Result r{-1, ""};
    r.out = capture([&] { r.pass = boot_modem_appl_component_count(kRun, "absent.cwe", "BOOT", 0); });
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out, "file absent.cwe is not exist\n");

    r = check("t.cwe", img("BOOT", leaf("SBL1")), nullptr);
    EXPECT_EQ(r.pass, 0);
    EXPECT_EQ(r.out,
              "Error in function: boot_modem_appl_component_count. The input parameter filetype "
              "is NULL..\n");
    EXPECT_EQ(sbl1_cnt, 0);

    ASSERT_EQ(mkdir("adir", 0755), 0);
    const std::string out =
        testutil::output_of_exit([] { boot_modem_appl_component_count(kRun, "adir", "BOOT", 0); }, 1);
    EXPECT_NE(out.find("Cannot read 'adir': not a regular file"), std::string::npos) << out;
}

// A CWE larger than a 32-bit size field holds cannot go into a package: the
// run ends as a build ends on an image of that size, never leaving the CWE
// out of a package that is written all the same. A CWE of exactly the
// largest size passes the measure.
TEST_F(DupCheck, FileLargerThanASizeFieldEndsTheRun)
{
    const int fd = open("huge.cwe", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sparse = ftruncate(fd, static_cast<off_t>(UINT64_C(0x100000000))) == 0;
    close(fd);
    if (!sparse)
        GTEST_SKIP() << "this file system cannot hold a sparse file past 4 GiB";
    const std::string out = testutil::output_of_exit(
        [] { boot_modem_appl_component_count(kRun, "huge.cwe", "BOOT", 0); }, 1);
    EXPECT_EQ(out, "Cannot pack 'huge.cwe': too large for a 32-bit size field (more than "
                   "4294967295 bytes)\n");

    ASSERT_EQ(truncate("huge.cwe", static_cast<off_t>(UINT32_MAX)), 0);
    Result r{-1, ""};
    r.out = capture([&] { r.pass = boot_modem_appl_component_count(kRun, "huge.cwe", "BOOT", 0); });
    EXPECT_EQ(r.pass, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(pointers_clear());
}

TEST_F(DupCheck, CountingByMask)
{
    uint8_t some[1] = {0};
    bufp_SBL1 = some;
    bufp_APPS = some;
    bufp_DSP3 = some;
    // Only the boot group and no delta.
    EXPECT_EQ(count_boot_modem_vortle_yocto(1, "DSP3"), 0);
    EXPECT_EQ(sbl1_cnt, 1);
    EXPECT_EQ(bufp_SBL1, nullptr);
    EXPECT_EQ(apps_cnt, 0);
    EXPECT_EQ(bufp_APPS, some);
    EXPECT_EQ(dsp3_diff_cnt, 0);
    // The rest, and the delta name.
    EXPECT_EQ(count_boot_modem_vortle_yocto(-1, "DSP3"), 0);
    EXPECT_EQ(apps_cnt, 1);
    EXPECT_EQ(dsp3_cnt, 1);
    EXPECT_EQ(dsp3_diff_cnt, 1);
    EXPECT_TRUE(pointers_clear());
    // A NULL type: the pointers are counted, then the message.
    bufp_UAPP = some;
    int result = -1;
    const std::string out = capture([&] { result = count_boot_modem_vortle_yocto(-1, nullptr); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out,
              "Error in function: count_boot_modem_vortle_yocto. The input parameter filetype is "
              "NULL..\n");
    EXPECT_EQ(uapp_cnt, 1);
    EXPECT_TRUE(pointers_clear());
}

TEST_F(DupCheck, SearchAndCountInMemory)
{
    Bytes appl = img("APPL", concat({leaf("APBL"), leaf("USER"), leaf("DSP1")}));
    EXPECT_EQ(search_and_count_cweimage(appl.data(), static_cast<uint32_t>(appl.size()), "APPL"),
              0);
    EXPECT_EQ(apbl_cnt, 1);
    EXPECT_EQ(user_cnt, 1);
    EXPECT_EQ(dsp1_cnt, 0);
    EXPECT_EQ(apps_cnt, 0);
    EXPECT_TRUE(pointers_clear());
    int result = -1;
    const std::string out =
        capture([&] { result = search_and_count_cweimage(appl.data(), 0, nullptr); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "Error in function: search_and_count_cweimage. The input parameter filetype is "
                   "NULL..\n");
    EXPECT_EQ(apbl_cnt, 1);
}

} // namespace
