// The image-kind checks (which image types a CWE file must and may hold) and
// the product check over a set of inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/package/kind_checks.h"
#include "support/testutil.h"

namespace
{

using testutil::capture;
using testutil::concat;
using testutil::HeaderSpec;
using testutil::make_header;
using testutil::make_image;
using testutil::ScratchDir;
using Bytes = std::vector<uint8_t>;

// An image of `type` holding `payload` (imagesize = its size).
Bytes img(const std::string& type, const Bytes& payload = {}, const std::string& product = "9X40")
{
    HeaderSpec s;
    s.type = type;
    s.product = product;
    return make_image(s, payload);
}

// A leaf image with a few payload bytes that the walk must pass over.
Bytes leaf(const std::string& type)
{
    return img(type, Bytes(24, 0x5A));
}

using Check = int (*)(const char*);

struct CheckRun {
    int result;
    std::string out;
};

// Writes `bytes` to "in.cwe" in the working directory and runs `check`.
CheckRun run_check(Check check, const Bytes& bytes)
{
    testutil::write_file("in.cwe", bytes);
    CheckRun r{-1, ""};
    r.out = capture([&] { r.result = check("in.cwe"); });
    return r;
}

struct KindCase {
    const char* what;
    Check check;
    Bytes file;
    std::string out; // "" for a file that passes
};

TEST(KindChecks, TableOfKinds)
{
    ScratchDir dir;
    const Bytes boot_full =
        img("BOOT", concat({leaf("SBL1"), leaf("SBL2"), leaf("QRPM"), leaf("QPAR")}));
    const KindCase cases[] = {
        {"yocto", check_yocto_image_type,
         img("APPL", concat({leaf("SYST"), leaf("APPS"), leaf("ACDB")})), ""},
        {"yocto without USER", check_yocto_image_type,
         img("APPL", concat({leaf("SYST"), leaf("USER")})), "redundant partition: USER\n"},
        {"vortle", check_vortle_image_type,
         img("APPL", concat({leaf("USER"), leaf("UAPP"), leaf("CUS2")})), ""},
        {"vortle needs USER", check_vortle_image_type, img("APPL", leaf("UAPP")),
         "cannot find partition: USER\n"},
        {"modem", check_modem_image_type,
         img("MODM",
             concat({leaf("DSP1"), leaf("DSP2"), leaf("DSP3"), leaf("DSPT"), leaf("QMBA")})),
         ""},
        {"modem with APPS", check_modem_image_type,
         img("MODM", concat({leaf("DSP1"), leaf("APPS")})), "redundant partition: APPS\n"},
        {"boot", check_boot_image_type, boot_full, ""},
        {"boot with XBLC and TZON", check_boot_image_type,
         img("BOOT", concat({leaf("XBLC"), leaf("TZON")})), ""},
        {"boot with DSP1", check_boot_image_type, img("BOOT", leaf("DSP1")),
         "redundant partition: DSP1\n"},
        {"vortle and yocto", check_vortleyocto_image_type,
         img("APPL", concat({leaf("SYST"), leaf("USER"), leaf("UAPP"), leaf("APBL")})), ""},
        {"vortle and yocto with CUS0", check_vortleyocto_image_type,
         img("APPL", concat({leaf("USER"), leaf("CUS0")})), "redundant partition: CUS0\n"},
        {"LK", check_LK_image_type, img("BOOT", concat({leaf("APBL"), leaf("HASH")})), ""},
        {"LK from a boot CWE without APBL", check_LK_image_type, boot_full,
         "cannot find partition: APBL\n"},
        {"LK from a boot CWE with APBL", check_LK_image_type,
         img("BOOT", concat({leaf("SBL1"), leaf("SBL2"), leaf("APBL")})),
         "redundant partition: SBL1\n"},
        {"SPKG whatever it holds", check_spkg_image_type,
         img("SPKG", concat({boot_full, leaf("DSP1")})), ""},
        {"SPKG then HASH and META", check_spkg_image_type,
         concat({img("SPKG", boot_full), leaf("HASH"), leaf("META")}), ""},
        {"SPKG from a boot CWE", check_spkg_image_type, boot_full, "cannot find partition: SPKG\n"},
        {"FOTA package", check_fota_image_type, img("FOTO", img("MODM", leaf("DSP1"))), ""},
        {"FOTA package then APPS", check_fota_image_type,
         concat({img("FOTO", leaf("APPS")), leaf("APPS")}), "redundant partition: APPS\n"},
        {"FILE", check_FILE_image_type, concat({img("FILE", boot_full), leaf("META")}), ""},
        {"FILE then BOOT", check_FILE_image_type, concat({img("FILE"), img("BOOT")}),
         "redundant partition: BOOT\n"},
        {"META", check_META_image_type, leaf("META"), ""},
        {"META then HASH", check_META_image_type, concat({leaf("META"), leaf("HASH")}),
         "redundant partition: HASH\n"},
        {"HASH", check_HASH_image_type, concat({leaf("HASH"), leaf("HASH")}), ""},
        {"HASH from META", check_HASH_image_type, leaf("META"), "cannot find partition: HASH\n"},
        {"CUSG", check_CUSG_image_type, leaf("CUSG"), ""},
        {"CUSG then META", check_CUSG_image_type, concat({leaf("CUSG"), leaf("META")}),
         "redundant partition: META\n"},
        {"TAOP", check_taop_image_type,
         img("TAOP",
             concat({leaf("TZON"), leaf("AOPM"), leaf("HYPM"), leaf("UEFI"), leaf("SECE")})),
         ""},
        {"TAOP with SBL1", check_taop_image_type, img("TAOP", concat({leaf("MULT"), leaf("SBL1")})),
         "redundant partition: SBL1\n"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckRun r = run_check(c.check, c.file);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.result, c.out.empty() ? 1 : 0);
    }
}

// A file that holds no whole header collects nothing: the first required
// type of the kind is missing.
TEST(KindChecks, EmptyAndShortFilesLackTheFirstRequiredType)
{
    ScratchDir dir;
    const struct {
        Check check;
        const char* first;
    } cases[] = {
        {check_yocto_image_type, "APPL"},       {check_vortle_image_type, "APPL"},
        {check_modem_image_type, "MODM"},       {check_boot_image_type, "BOOT"},
        {check_vortleyocto_image_type, "APPL"}, {check_LK_image_type, "BOOT"},
        {check_spkg_image_type, "SPKG"},        {check_fota_image_type, "FOTO"},
        {check_FILE_image_type, "FILE"},        {check_META_image_type, "META"},
        {check_HASH_image_type, "HASH"},        {check_CUSG_image_type, "CUSG"},
        {check_taop_image_type, "TAOP"},
    };
    const Bytes boot_header = make_header(HeaderSpec{});
    const Bytes short_file(boot_header.begin(), boot_header.end() - 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        for (const Bytes& file : {Bytes{}, short_file}) {
            const CheckRun r = run_check(c.check, file);
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.out, std::string("cannot find partition: ") + c.first + "\n");
        }
    }
}

TEST(KindChecks, MissingRequiredTypeIsReportedBeforeRedundantOne)
{
    ScratchDir dir;
    // DSP1 is redundant for the LK kind, but its missing APBL comes first;
    // among missing types the list order decides (BOOT before APBL).
    CheckRun r = run_check(check_LK_image_type, img("BOOT", leaf("DSP1")));
    EXPECT_EQ(r.out, "cannot find partition: APBL\n");
    r = run_check(check_LK_image_type, img("MODM", leaf("DSP1")));
    EXPECT_EQ(r.out, "cannot find partition: BOOT\n");
    // The first redundant type in file order is the one reported.
    r = run_check(check_boot_image_type,
                  img("BOOT", concat({leaf("SBL1"), leaf("USER"), leaf("DSP1")})));
    EXPECT_EQ(r.out, "redundant partition: USER\n");
}

TEST(KindChecks, UnknownTypeIsRedundantWithAnEmptyName)
{
    ScratchDir dir;
    CheckRun r =
        run_check(check_boot_image_type, img("BOOT", concat({leaf("SBL1"), leaf("ZZZZ")})));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "redundant partition: \n");
    // The payload of an unknown image is passed over by its size.
    r = run_check(check_modem_image_type, img("MODM", img("ZZZZ", img("BOOT"))));
    EXPECT_EQ(r.out, "redundant partition: \n");
    // A missing required type still comes first.
    r = run_check(check_boot_image_type, leaf("ZZZZ"));
    EXPECT_EQ(r.out, "cannot find partition: BOOT\n");
}

TEST(KindChecks, ToplevelDecidesWhetherPackagesAreEntered)
{
    ScratchDir dir;
    const Bytes boot = img("BOOT", leaf("SBL1"));
    // Walked without toplevel, an SPKG is collected before the BOOT it holds.
    CheckRun r = run_check(check_boot_image_type, img("SPKG", boot));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "redundant partition: SPKG\n");
    // A FOTA package of a modem CWE: FOTO is allowed beside a modem, and the
    // FOTA kind stops at its own header.
    const Bytes fota = img("FOTO", img("MODM", concat({leaf("DSP1"), leaf("DSP2")})));
    EXPECT_EQ(run_check(check_modem_image_type, fota).result, 1);
    EXPECT_EQ(run_check(check_fota_image_type, fota).result, 1);
    // A FILE image is entered only without toplevel.
    const Bytes file = img("FILE", boot);
    EXPECT_EQ(run_check(check_FILE_image_type, file).result, 1);
    r = run_check(check_boot_image_type, file);
    EXPECT_EQ(r.out, "redundant partition: FILE\n");
}

TEST(KindChecks, RepeatedTypesAndUnsignedApplicationImagesPass)
{
    ScratchDir dir;
    EXPECT_EQ(run_check(check_boot_image_type,
                        concat({img("BOOT", leaf("SBL1")), img("BOOT", leaf("SBL1"))}))
                  .result,
              1);
    // The loader rejects an APPL header without signature 1; the walk still
    // counts it as APPL.
    HeaderSpec unsigned_appl;
    unsigned_appl.type = "APPL";
    unsigned_appl.signature = 0;
    const CheckRun r = run_check(check_yocto_image_type, make_image(unsigned_appl, leaf("SYST")));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.result, 1);
}

TEST(KindChecks, SizesFromTheFileCannotHangOrOverrun)
{
    ScratchDir dir;
    // A payload size past the end of the file ends the walk at the next read.
    HeaderSpec huge;
    huge.type = "HASH";
    huge.imagesize = 0xFFFFFFFFu;
    CheckRun r = run_check(check_boot_image_type,
                           img("BOOT", concat({leaf("SBL1"), make_header(huge), leaf("DSP1")})));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.result, 1);
    // A short tail after the last header is ignored.
    r = run_check(check_boot_image_type, concat({img("BOOT", leaf("SBL1")), Bytes(399, 0x42)}));
    EXPECT_EQ(r.result, 1);
}

TEST(KindChecks, AtMostTwentyImagesAreCollected)
{
    ScratchDir dir;
    Bytes nineteen;
    for (int i = 0; i < 19; i++)
        nineteen = concat({nineteen, leaf("SBL1")});
    // Twenty headers: the BOOT and nineteen sub-images.
    CheckRun r = run_check(check_boot_image_type, img("BOOT", nineteen));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.result, 1);
    // A twenty-first header fails the check, whatever the lists say.
    r = run_check(check_boot_image_type, img("BOOT", concat({nineteen, leaf("SBL2")})));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "too many images in in.cwe: at most 20\n");
    // Passed over as a whole by the SPKG kind, the same images do not count.
    r = run_check(check_spkg_image_type,
                  img("SPKG", img("BOOT", concat({nineteen, leaf("SBL2")}))));
    EXPECT_EQ(r.result, 1);
}

TEST(KindChecks, MissingFileAndNonRegularPath)
{
    ScratchDir dir;
    std::string out = capture([] { EXPECT_EQ(check_boot_image_type("absent.cwe"), 0); });
    EXPECT_EQ(out, "file absent.cwe is not exist\n");
    ASSERT_EQ(mkdir("adir", 0755), 0);
    out = testutil::output_of_exit([] { check_boot_image_type("adir"); }, 1);
    EXPECT_NE(out.find("Cannot read 'adir': not a regular file"), std::string::npos) << out;
}

TEST(KindChecks, GeneralCheckTakesShortAndFullLists)
{
    ScratchDir dir;
    testutil::write_file("in.cwe", img("BOOT", concat({leaf("SBL1"), leaf("DSP3")})));
    // Twelve slots without an end value: the scan stops after the last.
    const int full[KIND_LIST_SLOTS] = {CWE_QPAR, CWE_SBL2, CWE_QRPM, CWE_APBL, CWE_HASH, CWE_META,
                                       CWE_TZON, CWE_XBLC, CWE_DSP1, CWE_DSP2, CWE_FOTO, CWE_DSP3};
    const int boot[KIND_LIST_SLOTS] = {CWE_BOOT,      CWE_SBL1,      KIND_LIST_END, CWE_DSP3,
                                       KIND_LIST_END, KIND_LIST_END, KIND_LIST_END, KIND_LIST_END,
                                       KIND_LIST_END, KIND_LIST_END, KIND_LIST_END, KIND_LIST_END};
    int result = -1;
    std::string out = capture([&] { result = check_image_type("in.cwe", boot, full, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "");
    // DSP3 after the end value of the required list does not count.
    const int none[KIND_LIST_SLOTS] = {KIND_LIST_END, KIND_LIST_END, KIND_LIST_END, KIND_LIST_END,
                                       KIND_LIST_END, KIND_LIST_END, KIND_LIST_END, KIND_LIST_END,
                                       KIND_LIST_END, KIND_LIST_END, KIND_LIST_END, KIND_LIST_END};
    out = capture([&] { result = check_image_type("in.cwe", boot, none, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "redundant partition: DSP3\n");
}

// ---- Product check ----

struct ProductCase {
    const char* what;
    std::vector<Bytes> files;
    int result;
};

TEST(KindProduct, TableOfInputSets)
{
    ScratchDir dir;
    const ProductCase cases[] = {
        {"no inputs", {}, 1},
        {"none of the compared kinds", {concat({leaf("FILE"), leaf("META")}), leaf("HASH")}, 1},
        {"one product throughout",
         {img("BOOT", img("SBL1", {}, "9X28"), "9X40"), img("MODM", leaf("DSP2"), "9X40"),
          img("APPL", leaf("SYST"), "9X40")},
         1},
        {"9X28 APPL beside 9X40 BOOT and MODM",
         {img("BOOT", {}, "9X40"), img("MODM", {}, "9X40"), img("APPL", {}, "9X28")},
         0},
        {"case counts", {img("BOOT", {}, "9X40"), img("MODM", {}, "9x40")}, 0},
        {"inside a package",
         {img("SPKG", concat({img("BOOT", {}, "9X40"), img("APPL", {}, "9X15")}), "9X40")},
         0},
        {"FOTO compared", {img("FOTO", {}, "AR75"), img("MODM", {}, "AR75")}, 1},
        {"FOTO differs", {img("MODM", {}, "AR75"), img("FOTO", {}, "AR76")}, 0},
        {"zero word before the reference", {img("BOOT", {}, ""), img("MODM", {}, "9X40")}, 1},
        {"zero word after the reference", {img("BOOT", {}, "9X40"), img("MODM", {}, "")}, 0},
        {"unknown type code", {img("BOOT", img("ZZZZ", {}, "9X40"), "9X40")}, 0},
        {"no whole header", {Bytes(100, 0)}, 1},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (size_t i = 0; i < c.files.size(); i++) {
            names.push_back("p" + std::to_string(i) + ".cwe");
            testutil::write_file(names.back(), c.files[i]);
        }
        std::vector<tMakeCweAttr> list;
        for (const std::string& n : names)
            list.push_back({n.c_str(), "BOOT"});
        int result = -1;
        const std::string out = capture(
            [&] { result = check_cwes_product_type(list.data(), static_cast<int>(list.size())); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, "");
    }
}

TEST(KindProduct, MissingInputLeavesNothingToCompare)
{
    ScratchDir dir;
    testutil::write_file("b.cwe", img("BOOT", {}, "9X40"));
    const tMakeCweAttr list[] = {{"absent.cwe", "MODM"}, {"b.cwe", "BOOT"}};
    int result = -1;
    capture([&] { result = check_cwes_product_type(list, 2); });
    EXPECT_EQ(result, 1);
}

} // namespace
