// SPKG link (--CONT without FOTO packages): the exclusion of -a with -y/-l,
// the existence, kind and product checks of every link option with their
// messages, the order of the linked CWEs, the default output names of every
// link, the package version, and outputs that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/descriptors.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using fixtures::Comp;
using fixtures::package;
using testutil::file_exists;
using testutil::HeaderSpec;
using testutil::read_file;
using testutil::write_file;

namespace {

// A FILE CWE with the given version.
Bytes file_cwe(const std::string& version, const std::string& product = "9X40", uint8_t zip = 0)
{
    HeaderSpec h;
    h.type = "FILE";
    h.product = product;
    h.version = version;
    h.miscopts = zip;
    const Bytes payload = noise(333, 77);
    h.imagecrc = register_crc(payload);
    return testutil::make_image(h, payload);
}

// What the link prints for an input it prints and parses: the input's
// header table, as the -P report gives it, and the success line.
std::string parsed(const std::string& file)
{
    const auto p = pemtar({"-P", file});
    EXPECT_EQ(p.status, 0);
    return p.out + "\n parse " + file + " success.\n\n";
}

std::vector<std::string> cont(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--CONT", "--pid", "9X40"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

const std::string kNote = "NOTE: prepend string \"INTERNAL\" to the version of SPKG header\n";

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

// Component CWEs of every kind, and FOTO packages of every kind (product
// 9X40). Within each kind group the images differ between the normal,
// forward and reverse inputs, so that the links of the name table pass the
// duplicate check and write their package.
void write_link_fixtures()
{
    write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1)}));
    write_file("modem.cwe", container("MODM", {image("DSP1", 250, 2), image("DSP2", 260, 3)}));
    write_file("yocto.cwe", container("APPL", {image("APPS", 200, 4)}));
    write_file("vortle.cwe", container("APPL", {image("USER", 210, 5), image("UAPP", 90, 6)}));
    write_file("app.cwe", container("APPL", {image("APPS", 220, 7), image("USER", 230, 8)}));
    write_file("appz.cwe",
               container("APPL", {image("APPS", 120, 9, {"9X40", "", 1}), image("USER", 130, 10)}));
    write_file("lk.cwe", container("BOOT", {image("APBL", 180, 11)}));
    write_file("file.cwe", file_cwe(""));
    write_file("filez.cwe", file_cwe("", "9X40", 1));

    write_file("fb.cwe", package({{container("BOOT", {image("SBL2", 150, 20)}), 1}}));
    write_file("fm.cwe", package({{container("MODM", {image("DSP3", 150, 21)}), 2}}));
    write_file("fy.cwe", package({{container("APPL", {image("SYST", 150, 22)}), 2}}));
    write_file("fl.cwe", package({{container("APPL", {image("USER", 150, 23)}), 2}}));
    write_file("fa.cwe", package({{container("APPL", {image("UAPP", 150, 24)}), 2}}));
    write_file("rb.cwe", package({{container("BOOT", {image("QRPM", 140, 25)}), 1},
                                  {container("BOOT", {image("QRPM", 141, 26)}), 0x81}}));
    write_file("rm.cwe", package({{container("MODM", {image("DSP3", 140, 27)}), 2},
                                  {container("MODM", {image("DSP3", 141, 28)}), 0x82}}));
    write_file("ry.cwe", package({{container("APPL", {image("APBL", 140, 29)}), 2},
                                  {container("APPL", {image("APBL", 141, 30)}), 0x82}}));
    write_file("rl.cwe", package({{container("APPL", {image("USER", 140, 31)}), 2},
                                  {container("APPL", {image("USER", 141, 32)}), 0x82}}));
    write_file("ra.cwe", package({{container("APPL", {image("SYST", 140, 33)}), 2},
                                  {container("APPL", {image("SYST", 141, 34)}), 0x82}}));
    // Packages of no named kind carry delta components.
    write_file("fota.cwe", package({{noise(64, 35), 8}}));
    write_file("fotaz.cwe", package({{noise(64, 35), 8}}, {"9X40", "", 1}));
    write_file("fr.cwe", package({{noise(70, 36), 11}, {noise(71, 37), 0x8B}}));
}

}  // namespace

// ---- The SPKG link ----

TEST(Link, SpkgCarriesTheInputsWholeInOptionTableOrder)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;   // given in an order of their own
        std::vector<std::string> order;  // the order of the table of link options
        std::string output;              // written by -o, or the default name
    };
    const Case cases[] = {
        {"every option but -a",
         {"--file", "file.cwe", "--lk_cwe", "lk.cwe", "-l", "vortle.cwe", "-y", "yocto.cwe", "-m",
          "modem.cwe", "-b", "boot.cwe", "-o", "out.cwe"},
         {"boot.cwe", "modem.cwe", "yocto.cwe", "vortle.cwe", "lk.cwe", "file.cwe"},
         "out.cwe"},
        // With -a the package is an SPKG all the same, under a "-reverse" name.
        {"-a", {"--file", "file.cwe", "-a", "app.cwe", "-m", "modem.cwe", "-b", "boot.cwe"},
         {"boot.cwe", "modem.cwe", "app.cwe", "file.cwe"},
         "spkg-boot-modem-yocto-vortle-file-reverse.cwe"},
        // One file under two options is checked and linked twice.
        {"one file twice", {"--lk_cwe", "lk.cwe", "-b", "lk.cwe", "-o", "out.cwe"},
         {"lk.cwe", "lk.cwe"}, "out.cwe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // Only the outer headers carry the product that must agree: the
        // images inside and FILE images may carry others.
        write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1, {"K604"}),
                                                  image("QRPM", 100, 2)}));
        write_file("modem.cwe", container("MODM", {image("DSP1", 250, 3), image("DSP2", 60, 4)}));
        write_file("yocto.cwe", container("APPL", {image("APBL", 90, 5), image("APPS", 200, 6),
                                                   image("SYST", 70, 7)}));
        write_file("vortle.cwe", container("APPL", {image("USER", 210, 8)}));
        write_file("app.cwe", container("APPL", {image("APPS", 220, 9), image("USER", 230, 10)}));
        write_file("lk.cwe", container("BOOT", {image("APBL", 180, 11)}));
        write_file("file.cwe", file_cwe("", "K604"));
        // An output that exists is replaced, never appended to; a payload
        // left by an earlier run is not taken in.
        write_file(c.output, noise(20000, 12));
        write_file("/tmp/temp.mbn", noise(3000, 13));
        std::set<std::string> before = listing();

        RunWindow w;
        const auto r = pemtar(cont(c.args));
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;

        Bytes payload;
        std::string want = c.output == "out.cwe" ? "" : "outputfile: " + c.output + "\n";
        for (const std::string& f : c.order) {
            const Bytes b = read_file(f);
            payload.insert(payload.end(), b.begin(), b.end());
            want += parsed(f);
        }
        for (const std::string& f : c.order)
            want += "\nlink file " + f + "\n";
        want += hdr_report(payload.size(), register_crc(payload));
        EXPECT_EQ(r.out, want);

        const Bytes out = read_file(c.output);
        EXPECT_EQ(out.size(), 400 + payload.size());
        const Cwe top = cwe_at(out, 0);
        expect_plain_cwe(top, "SPKG", "9X40", payload, w);
        expect_generated_version(top.version(), "INTERNAL", md5_16(payload), w);
        expect_no_temporaries();
        EXPECT_EQ(listing(), before);
    }
}

TEST(Link, ProductIdIsWrittenInCapitals)
{
    Scratch s;
    write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1)}));
    const auto r = pemtar({"--CONT", "--pid", "k604", "-b", "boot.cwe", "-o", "out.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(cwe_at(read_file("out.cwe"), 0).product(), "K604");
}

TEST(Link, PackageVersionFromFileImageGivenTextOrGenerated)
{
    struct Case {
        std::string name;
        bool with_file;
        std::string file_version, file_product;
        std::vector<std::string> v;  // the -v option, or none
        std::string exact;           // the whole version, or
        std::string word;            // the first word of a generated one
        bool note;
    };
    const std::string long_v(90, 'v');
    const std::string long_internal = "INTERNAL" + std::string(90, 'w');
    const std::string kind1_84 = "9999999_XY34_" + std::string(71, 'Q');
    const Case cases[] = {
        {"generated", false, "", "", {}, "", "INTERNAL", false},
        {"-v 1.0", false, "", "", {"-v", "1.0"}, "", "INTERNAL_1.0", true},
        {"-v INTERNAL-1.0", false, "", "", {"-v", "INTERNAL-1.0"}, "INTERNAL-1.0", "", false},
        {"-v INTERNALX", false, "", "", {"-v", "INTERNALX"}, "INTERNALX", "", false},
        {"-v internal", false, "", "", {"-v", "internal"}, "", "INTERNAL_internal", true},
        {"long -v", false, "", "", {"-v", long_v}, "", "INTERNAL_" + long_v, true},
        {"long INTERNAL -v", false, "", "", {"-v", long_internal}, long_internal.substr(0, 83), "",
         false},
        // A FILE version of kind 1 or 2 wins over -v, whole and unchanged.
        {"kind 1 FILE", true, "9999999_XY34_Q", "K604", {"-v", "1.0"}, "9999999_XY34_Q", "", false},
        {"kind 2 FILE", true, "ABC12_DEF_GHI", "K604", {}, "ABC12_DEF_GHI", "", false},
        {"kind 1 FILE of 84", true, kind1_84, "9X40", {}, kind1_84.substr(0, 83), "", false},
        // One of kind 0 leaves the choice to -v.
        {"kind 0 FILE", true, "9999999_9999999_?_?_?_?_?", "9X40", {"-v", "2.0"}, "", "INTERNAL_2.0",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1)}));
        std::vector<std::string> args = {"-b", "boot.cwe", "-o", "out.cwe"};
        if (c.with_file) {
            write_file("f.cwe", file_cwe(c.file_version, c.file_product));
            args.insert(args.end(), {"--file", "f.cwe"});
        }
        args.insert(args.end(), c.v.begin(), c.v.end());
        RunWindow w;
        const auto r = pemtar(cont(args));
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, kNote), c.note ? 1u : 0u);
        if (c.note) {
            // Told after the link lines, before the header is made.
            EXPECT_NE(r.out.find(kNote + "\nCWE Header Generator"), std::string::npos) << r.out;
        }
        const Cwe top = cwe_at(read_file("out.cwe"), 0);
        if (c.exact.empty())
            expect_generated_version(top.version(), c.word, md5_16(top.payload), w);
        else
            EXPECT_EQ(top.version(), c.exact);
    }
}

// ---- Default output names ----

TEST(Link, DefaultNamesOfEveryRule)
{
    Scratch s;
    write_link_fixtures();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Compressed inputs as the component builds write them with -Z.
    write_file("s1.img", noise(500, 40));
    write_file("d1.img", noise(500, 41));
    write_file("k.img", noise(500, 42));
    write_file("f.img", noise(500, 43));
    const std::vector<std::vector<std::string>> builds = {
        {"--BCWE", "--pid", "9X40", "-Z", "--sbl1", "s1.img", "-o", "bootz.cwe"},
        {"--MCWE", "--pid", "9X40", "-Z", "--dsp1", "d1.img", "-o", "modemz.cwe"},
        {"--YCWE", "--pid", "9X40", "-Z", "--kernel", "k.img", "-o", "yoctoz.cwe"},
        {"--LCWE", "--pid", "9X40", "-Z", "--framework", "f.img", "-o", "vortlez.cwe"},
        // A forward package of a compressed modem CWE: its FOTO header is
        // not compressed, and the walk does not enter it.
        {"--MCWE", "--pid", "9X40", "-F", "-Z", "--dsp1", "d1.img", "-o", "fmz.cwe"},
    };
    for (const auto& b : builds) {
        const auto r = pemtar(b);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    write_file("filemeta.cwe", testutil::concat({file_cwe(""), image("META", 50, 44),
                                                 image("HASH", 40, 45)}));

    struct Case {
        std::vector<std::string> args;
        std::string name;  // empty: the sequence error
        int status = 0;
    };
    const Case cases[] = {
        // 1: SPKG
        {{"-b", "boot.cwe", "-m", "modem.cwe"}, "spkg-boot-modem.cwe"},
        {{"-b", "boot.cwe", "-m", "modemz.cwe"}, "spkg-boot-modemz.cwe"},
        {{"-b", "bootz.cwe", "-m", "modemz.cwe", "-y", "yoctoz.cwe", "-l", "vortlez.cwe", "--file",
          "filez.cwe"},
         "spkg-bootz-modemz-yoctoz-vortlez-filez.cwe"},
        {{"-l", "vortle.cwe", "-y", "yocto.cwe", "--file", "file.cwe"},
         "spkg-yocto-vortle-file.cwe"},
        {{"--lk_cwe", "lk.cwe"}, "spkg.cwe"},
        {{"--file", "file.cwe"}, "spkg-file.cwe"},
        {{"--file", "filemeta.cwe"}, "spkg-file.cwe"},
        {{"-b", "boot.cwe", "-m", "modem.cwe", "-Z"}, "spkg-boot-modem.cwe"},
        // A FOTO package holding a modem CWE is a modem input for -m.
        {{"-m", "fm.cwe"}, "spkg-modem.cwe"},
        // 1 with -a
        {{"-a", "app.cwe", "-b", "boot.cwe"}, "spkg-boot-yocto-vortle-reverse.cwe"},
        {{"-a", "appz.cwe", "-m", "modemz.cwe", "--file", "filez.cwe", "--lk_cwe", "lk.cwe"},
         "spkg-modemz-yoctoz-vortlez-filez-reverse.cwe"},
        // 2: forward FOTO
        {{"--bf", "fb.cwe"}, "foto-boot-forward.cwe"},
        {{"-f", "fota.cwe", "--lf", "fl.cwe", "--yf", "fy.cwe", "--mf", "fm.cwe", "--bf", "fb.cwe"},
         "foto-boot-modem-yocto-vortle-fota-forward.cwe"},
        {{"--mf", "fmz.cwe"}, "foto-modem-forward.cwe"},
        {{"-f", "fotaz.cwe"}, "foto-fotaz-forward.cwe"},
        // 3: forward FOTO with --af, which leaves --yf and --lf unnamed
        {{"--af", "fa.cwe", "-f", "fota.cwe"}, "foto-yocto-vortle-fota-forward.cwe"},
        {{"--yf", "fy.cwe", "--af", "fa.cwe"}, "foto-yocto-vortle-forward.cwe"},
        {{"--bf", "fb.cwe", "--af", "fa.cwe"}, "foto-boot-yocto-vortle-forward.cwe"},
        // 4: reverse FOTO
        {{"--br", "rb.cwe", "--fr", "fr.cwe"}, "foto-boot-fota-reverse.cwe"},
        {{"--mr", "rm.cwe", "--yr", "ry.cwe", "--lr", "rl.cwe"},
         "foto-modem-yocto-vortle-reverse.cwe"},
        // 5: reverse FOTO with --ar, which leaves --yr and --lr unnamed
        {{"--ar", "ra.cwe", "--br", "rb.cwe"}, "foto-boot-yocto-vortle-reverse.cwe"},
        {{"--yr", "ry.cwe", "--ar", "ra.cwe"}, "foto-yocto-vortle-reverse.cwe"},
        // 6: forward (or -f) and reverse inputs without a normal one
        {{"--bf", "fb.cwe", "--br", "rb.cwe"}, ""},
        {{"-f", "fota.cwe", "--fr", "fr.cwe"}, ""},
        {{"--mf", "fm.cwe", "--mr", "rm.cwe"}, ""},
        // 7: normal and reverse inputs without a forward one
        {{"-b", "boot.cwe", "--br", "rb.cwe"}, ""},
        {{"-m", "modem.cwe", "--fr", "fr.cwe"}, ""},
        // 8: mixed; reverse inputs, --lk_cwe and --file are never named
        {{"-b", "boot.cwe", "--bf", "fb.cwe", "--mr", "rm.cwe"}, "foto-boot-boot.cwe"},
        {{"-b", "boot.cwe", "-a", "app.cwe", "--af", "fa.cwe", "-f", "fota.cwe"},
         "foto-boot-yocto-vortle-fota-yocto-vortle.cwe"},
        {{"-m", "modem.cwe", "-y", "yoctoz.cwe", "-l", "vortle.cwe", "--yf", "fy.cwe", "--mf",
          "fm.cwe", "--br", "rb.cwe"},
         "foto-modem-yoctoz-vortle-modem-yocto.cwe"},
        {{"-b", "boot.cwe", "-f", "fota.cwe"}, "foto-boot-fota.cwe"},
        // -a excludes -y and -l, not their forward twins.
        {{"-a", "app.cwe", "--yf", "fy.cwe"}, "foto-yocto-vortle-yocto.cwe"},
        // A FOTO package leaves --lk_cwe and --file out.
        {{"-b", "bootz.cwe", "-f", "fotaz.cwe", "--lk_cwe", "lk.cwe", "--file", "file.cwe"},
         "foto-bootz-fotaz.cwe", 234},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const auto before = listing();
        const auto r = pemtar(cont(c.args));
        if (c.name.empty()) {
            EXPECT_EQ(r.status, 234);
            EXPECT_EQ(r.out, "ERROR: Package normal/forward/reverse sequence error.\n");
            EXPECT_EQ(listing(), before);
            continue;
        }
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "outputfile: " + c.name + "\n");
        ASSERT_TRUE(file_exists(c.name)) << r.out;
        EXPECT_EQ(cwe_at(read_file(c.name), 0).type(), c.name.substr(0, 4) == "spkg" ? "SPKG" : "FOTO");
        unlink(c.name.c_str());
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
    }
}

// ---- Refusals ----

TEST(Link, RefusedLinksWriteNothingAndEndWith234)
{
    Scratch s;
    write_link_fixtures();
    write_file("empty.cwe", Bytes{});
    // A FOTO package followed by a boot CWE, a FILE followed by an SBL1, an
    // LK CWE with an SBL1, Yocto images with a type of no name.
    write_file("fotaboot.cwe",
               testutil::concat({read_file("fota.cwe"), read_file("boot.cwe")}));
    write_file("fileplus.cwe", testutil::concat({file_cwe(""), image("SBL1", 30, 50)}));
    write_file("lksbl.cwe", container("BOOT", {image("APBL", 80, 51), image("SBL1", 30, 52)}));
    write_file("odd.cwe", container("APPL", {image("APPS", 80, 53), image("WXYZ", 30, 54)}));
    write_file("appdsp.cwe", container("APPL", {image("APPS", 80, 55), image("DSP1", 30, 56)}));
    write_file("spkgboot.cwe", container("SPKG", {read_file("boot.cwe")}));
    // Products: 9X28; none at all.
    write_file("modem28.cwe", container("MODM", {image("DSP1", 90, 57)}, {"9X28"}));
    write_file("fm28.cwe",
               package({{container("MODM", {image("DSP3", 90, 58)}, {"9X28"}), 2}}, {"9X28"}));
    write_file("boot0.cwe", container("BOOT", {image("SBL1", 90, 59)}, {""}));
    write_file("modem0.cwe", container("MODM", {image("DSP1", 90, 60)}, {""}));

    const auto kind = [](const std::string& reason, const std::string& file) {
        return reason + "\ncheck file " + file + " failed!\n";
    };
    const std::string dismatch = "Nothing happened! Cwe files product IDs dismatch!\n";
    const std::string exclusion = "parameter -a & -l/-y cannot be used synchronously.\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        // -a with -y or -l, before anything is looked at
        {{"-a", "nothing.cwe", "-y", "nothing.cwe"}, exclusion},
        {{"-l", "vortle.cwe", "-a", "app.cwe"}, exclusion},
        {{"-a", "app.cwe", "-y", "yocto.cwe", "-l", "vortle.cwe"}, exclusion},
        // Inputs that do not exist
        {{"-b", "nothing.cwe"}, "missing nothing.cwe\n"},
        {{"-b", "boot.cwe", "--file", "nothing.cwe"}, "missing nothing.cwe\n"},
        // Inputs are taken in the order of the option table, not the
        // command line.
        {{"-m", "nothing.cwe", "-b", "modem.cwe"}, kind("cannot find partition: BOOT", "modem.cwe")},
        // The kind check of each option
        {{"-b", "modem.cwe"}, kind("cannot find partition: BOOT", "modem.cwe")},
        {{"-b", "empty.cwe"}, kind("cannot find partition: BOOT", "empty.cwe")},
        {{"-b", "spkgboot.cwe"}, kind("redundant partition: SPKG", "spkgboot.cwe")},
        {{"--bf", "fm.cwe"}, kind("cannot find partition: BOOT", "fm.cwe")},
        {{"--br", "rm.cwe"}, kind("cannot find partition: BOOT", "rm.cwe")},
        {{"-m", "boot.cwe"}, kind("cannot find partition: MODM", "boot.cwe")},
        {{"--mf", "fb.cwe"}, kind("cannot find partition: MODM", "fb.cwe")},
        {{"--mr", "rb.cwe"}, kind("cannot find partition: MODM", "rb.cwe")},
        {{"-y", "vortle.cwe"}, kind("redundant partition: USER", "vortle.cwe")},
        {{"-y", "odd.cwe"}, kind("redundant partition: ", "odd.cwe")},
        {{"--yf", "fl.cwe"}, kind("redundant partition: USER", "fl.cwe")},
        {{"--yr", "rl.cwe"}, kind("redundant partition: USER", "rl.cwe")},
        {{"-l", "yocto.cwe"}, kind("cannot find partition: USER", "yocto.cwe")},
        {{"--lf", "fy.cwe"}, kind("cannot find partition: USER", "fy.cwe")},
        {{"--lr", "ry.cwe"}, kind("cannot find partition: USER", "ry.cwe")},
        {{"-a", "boot.cwe"}, kind("cannot find partition: APPL", "boot.cwe")},
        {{"--af", "fm.cwe"}, kind("cannot find partition: APPL", "fm.cwe")},
        {{"--ar", "appdsp.cwe"}, kind("redundant partition: DSP1", "appdsp.cwe")},
        {{"-f", "boot.cwe"}, kind("cannot find partition: FOTO", "boot.cwe")},
        {{"-f", "fotaboot.cwe"}, kind("redundant partition: BOOT", "fotaboot.cwe")},
        {{"--fr", "modem.cwe"}, kind("cannot find partition: FOTO", "modem.cwe")},
        {{"--lk_cwe", "boot.cwe"}, kind("cannot find partition: APBL", "boot.cwe")},
        {{"--lk_cwe", "lksbl.cwe"}, kind("redundant partition: SBL1", "lksbl.cwe")},
        {{"--file", "boot.cwe"}, kind("cannot find partition: FILE", "boot.cwe")},
        {{"--file", "fileplus.cwe"}, kind("redundant partition: SBL1", "fileplus.cwe")},
        // A pattern passes the existence test through its match, but the
        // kind check opens the name as it is.
        {{"-b", "bo*t.cwe"},
         "Get match file: ./boot.cwe from bo*t.cwe\nGet match file: ./boot.cwe from bo*t.cwe\n"
         "input file[bo*t.cwe] invalid!\ncheck file bo*t.cwe failed!\n"},
        // Products of the SPKG, BOOT, APPL, MODM and FOTO headers
        {{"-b", "boot.cwe", "-m", "modem28.cwe"}, dismatch},
        {{"-b", "boot.cwe", "--mf", "fm28.cwe"}, dismatch},
        {{"-b", "boot.cwe", "-m", "modem0.cwe"}, dismatch},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const auto before = listing();
        // Without -o: no default name is made for a refused link.
        const auto r = pemtar(cont(c.args));
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
    }

    // A product word of zeros before any other does not set the product
    // that the others must carry.
    const auto r = pemtar(cont({"-b", "boot0.cwe", "-m", "modem.cwe", "-o", "out.cwe"}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(file_exists("out.cwe"));
}

TEST(Link, AnOutputThatIsAnInputOrAFixedNameIsRefused)
{
    Scratch s;
    write_link_fixtures();
    ASSERT_EQ(link("boot.cwe", "same.cwe"), 0);
    // The default name of this link is the name of its input.
    write_file("spkg-boot.cwe", read_file("boot.cwe"));
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"-b", "boot.cwe", "-m", "modem.cwe", "-o", "modem.cwe"}, "modem.cwe"},
        {{"-b", "boot.cwe", "-o", "./boot.cwe"}, "./boot.cwe"},
        {{"-b", "boot.cwe", "-o", "same.cwe"}, "same.cwe"},
        {{"--mf", "fm.cwe", "-o", "fm.cwe"}, "fm.cwe"},
        {{"-b", "spkg-boot.cwe"}, "spkg-boot.cwe"},
        {{"-b", "boot.cwe", "-o", "temp.fota.psb"}, "temp.fota.psb"},
        {{"-b", "boot.cwe", "-o", "full-fota.cwe"}, "full-fota.cwe"},
        {{"-b", "boot.cwe", "-o", "full-fota-reverse.cwe"}, "full-fota-reverse.cwe"},
        {{"-b", "boot.cwe", "-o", "temp.mbn.cwe.z"}, "temp.mbn.cwe.z"},
        {{"-b", "boot.cwe", "-o", "/tmp/temp.mbn"}, "/tmp/temp.mbn"},
        {{"--bf", "fb.cwe", "-o", "/tmp/temp.mbn.hdr"}, "/tmp/temp.mbn.hdr"},
    };
    std::map<std::string, Bytes> inputs;
    for (const std::string& f : listing())
        inputs[f] = read_file(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto r = pemtar(cont(c.args));
        EXPECT_EQ(r.status, 234) << r.out;
        EXPECT_NE((r.out + r.err).find(c.named), std::string::npos) << r.out << r.err;
        std::set<std::string> names;
        for (const auto& [f, b] : inputs) {
            names.insert(f);
            EXPECT_TRUE(read_file(f) == b) << f << " changed";
        }
        EXPECT_EQ(listing(), names);
        expect_no_temporaries();
    }
}

TEST(Link, InputsThatAreNotRegularFilesAreRefusedUnread)
{
    Scratch s;
    write_link_fixtures();
    ASSERT_EQ(mkdir("adir", 0755), 0);
    ASSERT_EQ(mkfifo("afifo", 0644), 0);
    const auto before = listing();
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"-b", "boot.cwe", "-m", "adir"}, "adir"},
        {{"-f", "afifo", "-o", "out.cwe"}, "afifo"},
        {{"--file", "afifo"}, "afifo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto r = pemtar(cont(c.args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot read '" + c.named + "': not a regular file\n");
        EXPECT_EQ(listing(), before);
    }
}

// ---- Inputs that cannot be printed, and no input at all ----

TEST(Link, AnInputWhosePrintingWalkFailsIsLeftOut)
{
    Scratch s;
    write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1)}));
    // The kind check enters the FOTO image and finds DSP1 and DSP3; the
    // printing walk passes over the FOTO payload by its size of 100 and
    // lands inside the DSP1 header, on a type of no name.
    HeaderSpec foto;
    foto.type = "FOTO";
    foto.product = "9X40";
    foto.imagesize = 100;
    HeaderSpec dsp1 = foto, dsp3 = foto;
    dsp1.type = "DSP1";
    dsp1.imagesize = 0;
    dsp3.type = "DSP3";
    dsp3.imagesize = 0;
    const Bytes body = testutil::concat(
        {testutil::make_header(foto), testutil::make_header(dsp1), testutil::make_header(dsp3)});
    write_file("bad.cwe", container("MODM", {body}));

    RunWindow w;
    const auto r = pemtar(cont({"-m", "bad.cwe", "-b", "boot.cwe", "-o", "out.cwe"}));
    w.close();
    ASSERT_EQ(r.status, 234) << r.out;
    const Bytes boot = read_file("boot.cwe");
    const auto p = pemtar({"-P", "bad.cwe"});
    EXPECT_EQ(r.out, parsed("boot.cwe") + p.out +
                         "Error processing file bad.cwe, not a valid image, skipping file \n"
                         "\nlink file boot.cwe\n" +
                         hdr_report(boot.size(), register_crc(boot)));
    const Cwe top = cwe_at(read_file("out.cwe"), 0);
    expect_plain_cwe(top, "SPKG", "9X40", boot, w);
    expect_no_temporaries();
}

TEST(Link, NoInputAtAllNamesSpkgAndEndsWithStatus1)
{
    Scratch s;
    write_file("spkg.cwe", std::string("old package"));
    const auto r = pemtar({"--CONT", "--pid", "9X40"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "outputfile: spkg.cwe\n"
              "/tmp/temp.mbn doesn't exist. Please check.\n"
              "\nERROR: Application file /tmp/temp.mbn does not exist\n"
              "Unable to create header for 'SPKG'\n");
    // The old output was removed before the header was asked for.
    EXPECT_FALSE(file_exists("spkg.cwe"));
    EXPECT_FALSE(file_exists("/tmp/temp.mbn.hdr"));
}
