// FOTO link (--CONT with forward or reverse packages): normal CWEs taken
// whole, the components cut out of forward and reverse packages, full and
// delta, read back descriptor by descriptor, byte range by byte range and
// through the "-X" report; the duplicate check and the limits on the number
// of components.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

// The packages that the link reads name every component "ORIGINAL".
const fixtures::Fields kOriginal{"9X40", "", 0, "ORIGINAL"};

// The components of a package file, by its valid descriptors.
std::vector<Bytes> components_of(const std::string& path)
{
    const Bytes file = read_file(path);
    const Cwe pkg = cwe_at(file, 0);
    std::vector<Bytes> out;
    for (const Descriptor& d : valid_descriptors(Bytes(pkg.hdr.psb, pkg.hdr.psb + 256)))
        out.push_back(slice(file, d.offset, d.size));
    return out;
}

std::vector<std::string> cont(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--CONT", "--pid", "9X40"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

void build(const std::vector<std::string>& args)
{
    const auto r = pemtar(args);
    ASSERT_EQ(r.status, 0) << r.out;
}

std::string normal_line(const std::string& f)
{
    return "in isnormalpacket, " + f + " ret 1\n";
}
std::string forward_line(const std::string& f)
{
    return "##### in forwardpacket, " + f + " ret 1\n";
}
std::string reverse_line(const std::string& f)
{
    return "in isreversepacket, " + f + " ret 1\n";
}
const std::string kCut = "##### get fota image success!\n";
const std::string kDiff = "come to diff partition.\n";
const std::string kNote = "NOTE: prepend string \"INTERNAL\" to the version of SPKG header\n";
const std::string kForwardFail = "concatenatation contains same forward fota partion, Please check.\n";
const std::string kReverseFail = "concatenatation contains same reverse fota partion, Please check.\n";

// A component as the package must carry it.
struct Want {
    Bytes bytes;
    uint8_t comptype;
};

// Checks the FOTO package at `path`: its header, one descriptor per
// component (code, offset chained from 400, size, short version `compver`,
// nothing else set), each component's byte range, nothing after the last,
// and the "-X" report. Returns the package header.
Cwe expect_foto(const std::string& path, const std::vector<Want>& comps,
                const std::string& compver, const RunWindow& w)
{
    const Bytes file = read_file(path);
    const Cwe pkg = cwe_at(file, 0);
    EXPECT_EQ(pkg.type(), "FOTO");
    EXPECT_EQ(pkg.product(), "9X40");
    EXPECT_FALSE(pkg.compressed());
    EXPECT_EQ(pkg.hdr.imagesize, file.size() - 400);
    EXPECT_EQ(pkg.hdr.imagecrc, register_crc(slice(file, 400, file.size() - 400)));
    expect_generated_fields(pkg, w);

    const Bytes psb(pkg.hdr.psb, pkg.hdr.psb + CWE_PSB_SIZE);
    const std::vector<Descriptor> d = valid_descriptors(psb);
    EXPECT_EQ(d.size(), comps.size());
    uint32_t offset = 400;
    std::string dump;
    for (size_t i = 0; i < d.size() && i < comps.size(); i++) {
        SCOPED_TRACE("descriptor " + std::to_string(i));
        EXPECT_EQ(d[i].despver, 1);
        EXPECT_EQ(d[i].comptype, comps[i].comptype);
        EXPECT_EQ(d[i].compflag, 0);
        EXPECT_EQ(d[i].flagreserverd, 0);
        EXPECT_EQ(d[i].offset, offset);
        EXPECT_EQ(d[i].size, comps[i].bytes.size());
        EXPECT_EQ(d[i].ver, compver);
        EXPECT_EQ(slice(psb, i * 32 + 28, 4), Bytes(4, 0));
        EXPECT_TRUE(slice(file, d[i].offset, d[i].size) == comps[i].bytes) << "bytes differ";
        offset += d[i].size;
        dump += dump_line(static_cast<unsigned>(i), d[i]);
    }
    EXPECT_EQ(offset, file.size()) << "bytes after the last component";
    const auto x = pemtar({"-X", path});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.out, dump);
    return pkg;
}

std::string payload_report(const std::string& path)
{
    const Bytes file = read_file(path);
    const Bytes payload = slice(file, 400, file.size() - 400);
    return hdr_report(payload.size(), register_crc(payload));
}

}  // namespace

// ---- Forward, reverse and mixed links ----

TEST(FotaLink, NormalCwesWholeThenTheComponentsOfForwardPackages)
{
    Scratch s;
    for (const char* f : {"s1.img", "d1.img", "d3.img", "k.img", "rf.img", "fw.img"})
        write_file(f, noise(700 + f[0], f[1]));
    build({"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "-o", "boot.cwe"});
    build({"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "-o", "modem.cwe"});
    build({"--YCWE", "--pid", "9X40", "--kernel", "k.img", "-o", "yocto.cwe"});
    build({"--LCWE", "--pid", "9X40", "--framework", "fw.img", "-o", "vortle.cwe"});
    build({"--MCWE", "--pid", "9X40", "-F", "--dsp3", "d3.img", "-o", "fm.cwe"});
    build({"--YCWE", "--pid", "9X40", "-F", "--rootfs", "rf.img", "-o", "fy.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    const Bytes amss = noise(333, 1), dsp2 = noise(444, 2);
    write_file("fd.cwe", package({{amss, 8}, {dsp2, 10}}, kOriginal));
    const std::vector<Bytes> fm = components_of("fm.cwe"), fy = components_of("fy.cwe");
    ASSERT_EQ(fm.size(), 1u);
    ASSERT_EQ(fy.size(), 1u);

    // Eight components: the normal CWEs in option-table order, each with the
    // code of its list type (BOOT 1, MODM and APPL 2), then the packages'.
    const std::vector<Want> want = {
        {read_file("boot.cwe"), 1}, {read_file("modem.cwe"), 2}, {read_file("yocto.cwe"), 2},
        {read_file("vortle.cwe"), 2}, {fm[0], 2}, {fy[0], 2}, {amss, 8}, {dsp2, 10},
    };
    const std::string name = "foto-boot-modem-yocto-vortle-fota-modem-yocto.cwe";
    const std::string body = normal_line("boot.cwe") + normal_line("modem.cwe") +
                             normal_line("yocto.cwe") + normal_line("vortle.cwe") +
                             forward_line("fm.cwe") + kCut + forward_line("fy.cwe") + kCut +
                             forward_line("fd.cwe") + kCut + kDiff + kDiff +
                             // The second loop of the reverse pass asks again.
                             forward_line("fm.cwe") + forward_line("fy.cwe") +
                             forward_line("fd.cwe");

    struct Case {
        std::vector<std::string> v;
        std::string compver;
        std::string exact;  // the package version, or
        std::string word;   // the first word of a generated one
        bool note;
    };
    const std::string long_internal = "INTERNAL" + std::string(100, 'x');
    const Case cases[] = {
        {{}, "INTERNAL", "", "INTERNAL", false},
        {{"-v", "1.2.3"}, "INTERNAL_1.2.3", "", "INTERNAL_1.2.3", true},
        {{"-v", "rel 5.1"}, "INTERNAL_REL", "", "INTERNAL_rel 5.1", true},
        {{"-v", "INTERNAL_rc1"}, "INTERNAL_RC1", "INTERNAL_rc1", "", false},
        {{"-v", long_internal}, "INTERNALXXXXXXXX", long_internal.substr(0, 83), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compver);
        const auto before = listing();
        std::vector<std::string> args = {"--yf", "fy.cwe", "-f",         "fd.cwe", "-l",
                                         "vortle.cwe", "-y", "yocto.cwe", "--mf",   "fm.cwe",
                                         "-m", "modem.cwe", "-b",         "boot.cwe"};
        args.insert(args.end(), c.v.begin(), c.v.end());
        RunWindow w;
        const auto r = pemtar(cont(args));
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(file_exists(name)) << r.out;
        const std::string note = c.note ? kNote : "";
        EXPECT_EQ(r.out, "outputfile: " + name + "\n" + note + body + note + payload_report(name));

        const Cwe pkg = expect_foto(name, want, c.compver, w);
        if (c.exact.empty())
            expect_generated_version(pkg.version(), c.word, md5_16(pkg.payload), w);
        else
            EXPECT_EQ(pkg.version(), c.exact);

        expect_no_temporaries();
        expect_no_separate_images();
        unlink(name.c_str());
        EXPECT_EQ(listing(), before);
    }
}

TEST(FotaLink, ReversePackagesGiveAllForwardComponentsBeforeTheReverseOnes)
{
    Scratch s;
    for (const char* f : {"r.img", "r2.img", "d2.img", "d2r.img"})
        write_file(f, noise(650 + f[1], f[0]));
    build({"--BCWE", "--pid", "9X40", "-R", "--rpm", "r.img", "--rpm_rev", "r2.img", "-o",
           "rb.cwe"});
    build({"--MCWE", "--pid", "9X40", "-R", "--dsp2", "d2.img", "--dsp2_rev", "d2r.img", "-o",
           "rm.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Bytes> rb = components_of("rb.cwe"), rm = components_of("rm.cwe");
    ASSERT_EQ(rb.size(), 2u);
    ASSERT_EQ(rm.size(), 2u);
    const auto before = listing();

    RunWindow w;
    const auto r = pemtar(cont({"--mr", "rm.cwe", "--br", "rb.cwe"}));
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string name = "foto-boot-modem-reverse.cwe";
    ASSERT_TRUE(file_exists(name)) << r.out;
    // Each package is cut twice: once for its forward components, once
    // for its reverse ones.
    EXPECT_EQ(r.out, "outputfile: " + name + "\n" + reverse_line("rb.cwe") + kCut +
                         reverse_line("rm.cwe") + kCut + kCut + kCut + payload_report(name));
    const Cwe pkg =
        expect_foto(name, {{rb[0], 1}, {rm[0], 2}, {rb[1], 0x81}, {rm[1], 0x82}}, "INTERNAL", w);
    expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
    expect_no_temporaries();
    expect_no_separate_images();
    auto after = listing();
    after.erase(name);
    EXPECT_EQ(after, before);
}

TEST(FotaLink, MixedLinkLeavesTheLkAndFileInputsOut)
{
    Scratch s;
    for (const char* f : {"s1.img", "r.img", "d2.img", "d2r.img"})
        write_file(f, noise(640 + f[1], f[0]));
    build({"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "-o", "boot.cwe"});
    build({"--BCWE", "--pid", "9X40", "-F", "--rpm", "r.img", "-o", "fb.cwe"});
    build({"--MCWE", "--pid", "9X40", "-R", "--dsp2", "d2.img", "--dsp2_rev", "d2r.img", "-o",
           "rm.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    write_file("lk.cwe", container("BOOT", {image("APBL", 300, 3)}));
    HeaderSpec f;
    f.type = "FILE";
    f.product = "9X40";
    f.version = "ABC12_XY34";
    write_file("file.cwe", testutil::make_image(f, noise(100, 4)));
    const std::vector<Bytes> fb = components_of("fb.cwe"), rm = components_of("rm.cwe");
    ASSERT_EQ(fb.size(), 1u);
    ASSERT_EQ(rm.size(), 2u);

    RunWindow w;
    const auto r = pemtar(cont({"--file", "file.cwe", "--mr", "rm.cwe", "--lk_cwe", "lk.cwe",
                                "--bf", "fb.cwe", "-b", "boot.cwe"}));
    w.close();
    ASSERT_EQ(r.status, 234) << r.out;
    const std::string name = "foto-boot-boot.cwe";
    ASSERT_TRUE(file_exists(name)) << r.out;
    EXPECT_EQ(r.out, "outputfile: " + name + "\n" + normal_line("boot.cwe") +
                         forward_line("fb.cwe") + kCut + reverse_line("rm.cwe") + kCut +
                         forward_line("fb.cwe") + kCut + payload_report(name));
    // The FILE version plays no part in a FOTO package.
    const Cwe pkg = expect_foto(
        name, {{read_file("boot.cwe"), 1}, {fb[0], 1}, {rm[0], 2}, {rm[1], 0x82}}, "INTERNAL", w);
    expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
    expect_no_temporaries();
    expect_no_separate_images();
}

// ---- Delta components ----

TEST(FotaLink, DeltaAndFullComponentsByDirection)
{
    const Bytes delta_fwd = noise(300, 1), delta_rev = noise(200, 2);
    const Bytes boot = container("BOOT", {image("SBL2", 120, 3)});
    const Bytes modem = container("MODM", {image("DSP1", 130, 4)});
    // Forward DSP2 delta, full boot CWE, reverse DSP2 delta, reverse modem.
    const Bytes mixed =
        package({{delta_fwd, 10}, {boot, 1}, {delta_rev, 0x8A}, {modem, 0x82}}, kOriginal);
    const Bytes amss = noise(100, 5), swoc = noise(150, 6), user = noise(70, 7);
    // Descriptor 2 is invalid; descriptor 3 still chains after it.
    const Bytes gap =
        package({{amss, 8}, {swoc, 12}, {noise(50, 8), 14, 2}, {user, 15}}, kOriginal);
    const Bytes d2a = noise(80, 9), d2b = noise(90, 10);

    struct Case {
        std::string name;
        Bytes pkg;
        std::string option;
        std::string output;
        std::string out_body;  // between the name line and the header report
        std::vector<Want> want;
    };
    const Case cases[] = {
        // Only the forward components of a forward package; a forward delta
        // is announced, and keeps its code 10.
        {"forward",
         mixed,
         "-f",
         "foto-fota-forward.cwe",
         forward_line("p.cwe") + kCut + kDiff + forward_line("p.cwe"),
         {{delta_fwd, 10}, {boot, 1}}},
        // A reverse package: its forward components, then its reverse ones
        // (0x8A, 0x82), the reverse delta without the announcement.
        {"reverse",
         mixed,
         "--fr",
         "foto-fota-reverse.cwe",
         reverse_line("p.cwe") + kCut + kDiff + kCut,
         {{delta_fwd, 10}, {boot, 1}, {delta_rev, 0x8A}, {modem, 0x82}}},
        // The walk of the descriptors stops at the first invalid one.
        {"gap",
         gap,
         "-f",
         "foto-fota-forward.cwe",
         forward_line("p.cwe") + kCut + kDiff + kDiff + forward_line("p.cwe"),
         {{amss, 8}, {swoc, 12}}},
        // Deltas of one kind without a full image of it pass.
        {"two DSP2 deltas",
         package({{d2a, 10}, {d2b, 10}}, kOriginal),
         "-f",
         "foto-fota-forward.cwe",
         forward_line("p.cwe") + kCut + kDiff + kDiff + forward_line("p.cwe"),
         {{d2a, 10}, {d2b, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("p.cwe", c.pkg);
        RunWindow w;
        const auto r = pemtar(cont({c.option, "p.cwe"}));
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(file_exists(c.output)) << r.out;
        EXPECT_EQ(r.out, "outputfile: " + c.output + "\n" + c.out_body + payload_report(c.output));
        const Cwe pkg = expect_foto(c.output, c.want, "INTERNAL", w);
        expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
        expect_no_temporaries();
        expect_no_separate_images();
        EXPECT_EQ(listing(), (std::set<std::string>{"p.cwe", c.output}));
    }
}

TEST(FotaLink, LeftoversOfAnEarlierRunNeverEnterThePackage)
{
    Scratch s;
    const Bytes d1 = noise(210, 1), d2 = noise(220, 2);
    write_file("p.cwe", package({{d1, 9}, {d2, 10}}, kOriginal));
    // A package header with three descriptors and its extension, a
    // payload, cut components and an output of an earlier run.
    Bytes old_psb(256, 0);
    for (unsigned i = 0; i < 3; i++) {
        testutil::Desc d;
        d.offset = 400 + 500 * i;
        d.size = 500;
        d.ver = "OLD";
        testutil::put(old_psb, i, d);
    }
    write_file("temp.fota.psb", old_psb);
    write_file("temp.fota.psb.ext", Bytes(96, 0x11));
    write_file("/tmp/temp.mbn", noise(700, 4));
    for (unsigned i : {0u, 2u, 7u})
        write_file(separate_name(i), noise(100, i));
    write_file("out.cwe", noise(5000, 5));

    RunWindow w;
    const auto r = pemtar(cont({"-f", "p.cwe", "-o", "out.cwe"}));
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, forward_line("p.cwe") + kCut + kDiff + kDiff + forward_line("p.cwe") +
                         payload_report("out.cwe"));
    expect_foto("out.cwe", {{d1, 9}, {d2, 10}}, "INTERNAL", w);
    expect_no_temporaries();
    expect_no_separate_images();
    EXPECT_EQ(listing(), (std::set<std::string>{"p.cwe", "out.cwe"}));
}

// ---- Refused links ----

TEST(FotaLink, ADuplicateComponentStopsTheLinkWithoutOutput)
{
    const Bytes sbl1 = image("SBL1", 100, 1), dsp1 = image("DSP1", 100, 2),
                dsp2 = image("DSP2", 100, 3), dsp3 = image("DSP3", 100, 4),
                apps = image("APPS", 100, 5), syst = image("SYST", 100, 6);
    const Bytes boot_sbl1 = container("BOOT", {sbl1});
    const Bytes modem_dsp1 = container("MODM", {dsp1}), modem_dsp2 = container("MODM", {dsp2}),
                modem_dsp3 = container("MODM", {dsp3});
    const Bytes appl_syst = container("APPL", {syst});
    const Bytes delta = noise(60, 7);

    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {"boot, forward",
         {{"boot.cwe", boot_sbl1}, {"fb.cwe", package({{boot_sbl1, 1}}, kOriginal)}},
         {"-b", "boot.cwe", "--bf", "fb.cwe"},
         normal_line("boot.cwe") + forward_line("fb.cwe") + kCut +
             "There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!\n" + kForwardFail},
        {"boot, third in reverse",
         {{"rb.cwe", package({{boot_sbl1, 1}, {boot_sbl1, 0x81}, {boot_sbl1, 0x81}}, kOriginal)}},
         {"--br", "rb.cwe"},
         reverse_line("rb.cwe") + kCut + kCut +
             "There are more than two sbl1/sbl2/rpm/qpar(boot) in reverse cwe. Please check!\n" +
             kReverseFail},
        {"application, forward",
         {{"app.cwe", container("APPL", {apps, image("USER", 90, 8)})},
          {"fa.cwe", package({{container("APPL", {apps}), 2}}, kOriginal)}},
         {"-a", "app.cwe", "--af", "fa.cwe"},
         normal_line("app.cwe") + forward_line("fa.cwe") + kCut +
             "There are more than one apbl/apps/syst/user(vortle/yocto). Please check!\n" +
             kForwardFail},
        {"application, third in reverse",
         {{"ra.cwe", package({{appl_syst, 2}, {appl_syst, 0x82}, {appl_syst, 0x82}}, kOriginal)}},
         {"--ar", "ra.cwe"},
         reverse_line("ra.cwe") + kCut + kCut +
             "There are more than two apbl/apps/syst/user(vortle/yocto) in reverse cwe. Please "
             "check!\n" +
             kReverseFail},
        // The forward components of a reverse package count against the
        // normal limit.
        {"modem, forward part of a reverse package",
         {{"modem.cwe", modem_dsp1},
          {"rm.cwe", package({{modem_dsp1, 2}, {modem_dsp1, 0x82}}, kOriginal)}},
         {"-m", "modem.cwe", "--mr", "rm.cwe"},
         normal_line("modem.cwe") + reverse_line("rm.cwe") + kCut +
             "There are more than one dsp1/dsp2/dsp3. Please check!\n" + kReverseFail},
        {"modem, third in reverse",
         {{"rm.cwe",
           package({{modem_dsp3, 2}, {modem_dsp3, 0x82}, {modem_dsp3, 0x82}}, kOriginal)}},
         {"--mr", "rm.cwe"},
         reverse_line("rm.cwe") + kCut + kCut +
             "There are more than two dsp1/dsp2/dsp3. Please check!\n" + kReverseFail},
        // A full DSP2 before a DSP2 delta, and a DSP2 delta before a full
        // DSP2.
        {"full then delta",
         {{"modem.cwe", modem_dsp2}, {"fd.cwe", package({{delta, 10}}, kOriginal)}},
         {"-m", "modem.cwe", "-f", "fd.cwe"},
         normal_line("modem.cwe") + forward_line("fd.cwe") + kCut + kDiff +
             "There are more than one dsp1/dsp2/dsp3(including diff dsp1/dsp2/dsp3). Please "
             "check!\n" +
             kForwardFail},
        {"delta then full",
         {{"fd.cwe", package({{delta, 10}, {modem_dsp2, 2}}, kOriginal)}},
         {"-f", "fd.cwe"},
         forward_line("fd.cwe") + kCut + kDiff +
             "There are more than one dsp1/dsp2/dsp3(including diff dsp1/dsp2/dsp3). Please "
             "check!\n" +
             kForwardFail},
        {"full and delta, twice in reverse",
         {{"rd.cwe", package({{delta, 0x8A}, {delta, 0x8A}, {modem_dsp2, 0x82}, {modem_dsp2, 0x82}},
                             kOriginal)}},
         {"--fr", "rd.cwe"},
         reverse_line("rd.cwe") + kCut + kCut +
             "There are more than two dsp1/dsp2/dsp3(including diff dsp1/dsp2/dsp3) in reverse "
             "cwe. Please check!\n" +
             kReverseFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const auto& [name, bytes] : c.files)
            write_file(name, bytes);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.cwe"});
        const auto r = pemtar(cont(args));
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(file_exists("out.cwe"));
    }
}

TEST(FotaLink, ComponentLimits)
{
    // Eight components of eight kinds; five; four.
    std::vector<Comp> eight, five, four;
    for (uint8_t code = 8; code < 16; code++)
        eight.push_back({noise(40 + code, code), code});
    for (uint8_t code : {8, 9, 10, 11, 12})
        five.push_back({noise(50 + code, code), code});
    for (uint8_t code : {13, 14, 15, 16})
        four.push_back({noise(60 + code, code), code});
    Comp any{container("MODM", {image("DSP1", 30, 1)}), 2};
    const Bytes none = [&] {
        Bytes p = package({any}, kOriginal);
        std::fill(p.begin(), p.begin() + 256, 0);  // no descriptor at all
        return p;
    }();

    auto write_all = [&] {
        write_file("p8.cwe", package(eight, kOriginal));
        write_file("p5.cwe", package(five, kOriginal));
        write_file("p4.cwe", package(four, kOriginal));
        write_file("none.cwe", none);
        write_file("lk.cwe", container("BOOT", {image("APBL", 30, 2)}));
        write_file("file.cwe", image("FILE", 30, 3));
        write_file("boot.cwe", container("BOOT", {image("SBL1", 30, 4)}));
        write_file("modem.cwe", container("MODM", {image("DSP3", 30, 5)}));
        write_file("yocto.cwe", container("APPL", {image("APPS", 30, 6)}));
        write_file("vortle.cwe", container("APPL", {image("USER", 30, 7)}));
    };

    // The limit of the passes counts the components of the package being
    // cut and the list entries not yet taken, whether they become
    // components or not.
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string out;
    } counted[] = {
        // No descriptor and no other entry: the count goes below zero.
        {"empty package", {"-f", "none.cwe"},
         forward_line("none.cwe") + kCut + "input images exceed max number!\n" + kForwardFail},
        {"eight and two entries of no component",
         {"-f", "p8.cwe", "--lk_cwe", "lk.cwe", "--file", "file.cwe"},
         forward_line("p8.cwe") + kCut + "input images exceed max number!\n" + kForwardFail},
        {"eight and one more entry, reverse",
         {"--fr", "p8.cwe", "--lk_cwe", "lk.cwe"},
         reverse_line("p8.cwe") + kCut + "input images exceed max number!\n" + kReverseFail},
    };
    for (const auto& c : counted) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_all();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.cwe"});
        const auto r = pemtar(cont(args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(file_exists("out.cwe"));
    }

    // Links that pass those limits but would give a package a ninth
    // component are refused before the output is written.
    const std::vector<std::string> ninth[] = {
        {"-f", "p5.cwe", "--fr", "p4.cwe"},
        {"-b", "boot.cwe", "-m", "modem.cwe", "-y", "yocto.cwe", "-l", "vortle.cwe", "-f",
         "p5.cwe"},
    };
    for (const auto& args : ninth) {
        SCOPED_TRACE(args[args.size() - 1]);
        Scratch s;
        write_all();
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", "out.cwe"});
        const auto r = pemtar(cont(all));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_FALSE(file_exists("out.cwe"));
        EXPECT_FALSE(file_exists("temp.fota.psb.ext"));
    }

    // Eight components alone fit.
    Scratch s;
    write_all();
    RunWindow w;
    const auto r = pemtar(cont({"-f", "p8.cwe", "-o", "out.cwe"}));
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<Want> want;
    for (const Comp& c : eight)
        want.push_back({c.bytes, c.comptype});
    expect_foto("out.cwe", want, "INTERNAL", w);
    EXPECT_FALSE(file_exists("temp.fota.psb.ext"));
    expect_no_separate_images();
}

// A pass that counts exactly eight takes the package whole: the forward
// pass counts the components of the package it cuts and the list entries
// after it, less one; the reverse pass counts the same without the one.
// The package has its eight descriptors and lists as one FOTO package.
TEST(FotaLink, EightCountedIsWithinTheLimitOfEachPass)
{
    std::vector<Comp> eight;
    std::vector<Want> want;
    for (uint8_t code = 8; code < 16; code++) {
        eight.push_back({noise(40 + code, code), code});
        want.push_back({eight.back().bytes, code});
    }
    const struct {
        std::string name;
        std::vector<std::string> args;
        int status;  // 234: the LK input has no place in the package
    } cases[] = {
        {"forward, one entry after the package", {"-f", "p8.cwe", "--lk_cwe", "lk.cwe"}, 234},
        {"reverse, the package alone", {"--fr", "p8.cwe"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("p8.cwe", package(eight, kOriginal));
        write_file("lk.cwe", container("BOOT", {image("APBL", 30, 2)}));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.cwe"});
        RunWindow w;
        const auto r = pemtar(cont(args));
        w.close();
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.out.find("input images exceed max number!"), std::string::npos) << r.out;
        ASSERT_TRUE(file_exists("out.cwe"));
        const Cwe pkg = expect_foto("out.cwe", want, "INTERNAL", w);

        const auto p = pemtar({"-P", "out.cwe"});
        EXPECT_EQ(p.status, 0);
        char row[256];
        snprintf(row, sizeof row, "%c%-8s%-24d%-16s%-16x%-10s\n", '*', "FOTO",
                 static_cast<int>(pkg.hdr.imagesize), "9X40", 0u, pkg.version().c_str());
        EXPECT_EQ(p.out,
                  std::string(" Type\t Size(Exclude Header)\t Product\t Compress\t Version\n") + row);
        expect_no_separate_images();
    }
}

TEST(FotaLink, NoComponentAtAllEndsWithStatus1)
{
    Scratch s;
    Bytes p = package({{noise(50, 1), 8}}, kOriginal);
    std::fill(p.begin(), p.begin() + 256, 0);
    write_file("none.cwe", p);
    const auto r = pemtar(cont({"--fr", "none.cwe", "-o", "out.cwe"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, reverse_line("none.cwe") + kCut + kCut +
                         "/tmp/temp.mbn doesn't exist. Please check.\n"
                         "\nERROR: Application file /tmp/temp.mbn does not exist\n"
                         "Unable to create header for 'FOTO'\n");
    EXPECT_FALSE(file_exists("out.cwe"));
}

TEST(FotaLink, APackageWhoseDescriptorsLeaveTheFileIsNotCut)
{
    const Bytes comp = container("MODM", {image("DSP1", 200, 1)});
    // Descriptor 0 runs past the end of the file.
    Bytes past = package({{comp, 2}}, kOriginal);
    testutil::put_be32(past, 8, static_cast<uint32_t>(comp.size() + 5000));
    // Descriptor 0 wraps around 2^32; descriptor 1 chains after the wrap.
    Bytes wrap = package({{comp, 2}, {noise(100, 2), 8}}, kOriginal);
    testutil::put_be32(wrap, 8, 0xFFFFFF00u);
    testutil::put_be32(wrap, 32 + 4, 400u + 0xFFFFFF00u);
    for (const auto& [name, bytes] : {std::make_pair("past", past), std::make_pair("wrap", wrap)}) {
        SCOPED_TRACE(name);
        Scratch s;
        write_file("p.cwe", bytes);
        const auto r = pemtar(cont({"-f", "p.cwe", "-o", "out.cwe"}));
        EXPECT_EQ(r.status, 234) << r.out;
        // The cut's own reason, then the lines of the failed pass.
        const std::string head = forward_line("p.cwe");
        const std::string tail = "Get fota separate images fail\n" + kForwardFail;
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_TRUE(testutil::ends_with(r.out, tail)) << r.out;
        EXPECT_GT(r.out.size(), head.size() + tail.size()) << "no reason given";
        EXPECT_FALSE(file_exists("out.cwe"));
        expect_no_separate_images();
    }
}

// A link that stops after components went into the package leaves the
// earlier output as it was and no temporary of the output beside it. One
// that goes on to its end short of what was asked (status 234) leaves,
// under their fixed names, what it had joined and cut: "/tmp/temp.mbn" with
// the components added so far, the package's components in the separate
// images of the package last cut and their descriptors in
// "temp.fota.psb"; one cut short (status 1) leaves neither the joined
// components nor the separate images.
TEST(FotaLink, ALinkThatStopsLeavesWhatItHadJoinedAndCut)
{
    const Bytes boot = container("BOOT", {image("SBL1", 300, 1)});
    const Bytes modem = container("MODM", {image("DSP1", 200, 2)});
    const Bytes delta = noise(90, 3);
    std::vector<Comp> eight;
    for (uint8_t code = 8; code < 16; code++)
        eight.push_back({noise(40 + code, code), code});
    std::vector<Bytes> eight_bytes;
    for (const Comp& c : eight)
        eight_bytes.push_back(c.bytes);
    // A full component whose image runs 30 bytes past its end.
    const Bytes cut_short = slice(modem, 0, modem.size() - 30);

    const struct {
        std::string name;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> args;
        int status;
        std::string tail;
        std::vector<Bytes> joined;     // "/tmp/temp.mbn", in order
        std::vector<Bytes> separate;   // the separate images 0, 1, ...
    } cases[] = {
        {"a refused component",
         {{"boot.cwe", boot},
          {"fm.cwe", package({{modem, 2}}, kOriginal)},
          {"rm.cwe", package({{modem, 2}, {modem, 0x82}}, kOriginal)}},
         {"-b", "boot.cwe", "--mf", "fm.cwe", "--mr", "rm.cwe"},
         234,
         "There are more than one dsp1/dsp2/dsp3. Please check!\n" + kReverseFail,
         {boot, modem},
         {modem, modem}},
        {"a pass over its limit",
         {{"modem.cwe", modem}, {"p8.cwe", package(eight, kOriginal)}},
         {"-m", "modem.cwe", "--fr", "p8.cwe"},
         1,
         "input images exceed max number!\n" + kReverseFail,
         {modem},
         eight_bytes},
        {"a component cut short",
         {{"boot.cwe", boot}, {"p.cwe", package({{delta, 9}, {cut_short, 2}}, kOriginal)}},
         {"-b", "boot.cwe", "-f", "p.cwe"},
         1,
         "Cannot read '/tmp/temp.fota.separate.1': unexpected end of file\n",
         {boot, delta},
         {delta, cut_short}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (const auto& [name, bytes] : c.files)
            write_file(name, bytes);
        const Bytes old_output = noise(3000, 9);
        write_file("out.cwe", old_output);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.cwe"});
        const auto r = pemtar(cont(args));
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(testutil::ends_with(r.out, c.tail)) << r.out;
        EXPECT_TRUE(read_file("out.cwe") == old_output) << "the earlier output was touched";
        EXPECT_EQ(testutil::leftover_temporaries(), std::vector<std::string>()) << "left behind";

        if (c.status == 1) {
            EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
            expect_no_separate_images();
            continue;
        }
        ASSERT_TRUE(file_exists("/tmp/temp.mbn"));
        Bytes joined;
        for (const Bytes& b : c.joined)
            joined.insert(joined.end(), b.begin(), b.end());
        EXPECT_TRUE(read_file("/tmp/temp.mbn") == joined)
            << "/tmp/temp.mbn does not hold the components added";
        for (unsigned i = 0; i < 8; i++) {
            SCOPED_TRACE(separate_name(i));
            if (i < c.separate.size()) {
                ASSERT_TRUE(file_exists(separate_name(i)));
                EXPECT_TRUE(read_file(separate_name(i)) == c.separate[i]);
            } else {
                EXPECT_FALSE(file_exists(separate_name(i)));
            }
        }
        // One descriptor per component added, chained from 400.
        const std::vector<Descriptor> d = valid_descriptors(read_file("temp.fota.psb"));
        ASSERT_EQ(d.size(), c.joined.size());
        uint32_t offset = 400;
        for (size_t i = 0; i < d.size(); i++) {
            EXPECT_EQ(d[i].offset, offset);
            EXPECT_EQ(d[i].size, c.joined[i].size());
            offset += d[i].size;
        }
    }
}

// When the output's directory does not exist, the link ends at once, before
// it reads any input: nothing is joined, cut or described.
TEST(FotaLink, AnOutputThatCannotBeWrittenEndsTheRunBeforeAnyInputIsRead)
{
    Scratch s;
    const Bytes modem = container("MODM", {image("DSP1", 200, 2)});
    write_file("fm.cwe", package({{modem, 2}}, kOriginal));
    const auto r = pemtar(cont({"--mf", "fm.cwe", "-o", "nodir/out.cwe"}));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "Cannot write 'nodir/out.cwe': No such file or directory\n");
    EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
    expect_no_separate_images();
    EXPECT_EQ(listing(), (std::set<std::string>{"fm.cwe"}));
}
