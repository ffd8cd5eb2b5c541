// FOTO listing (-x): the FOTO header's table line, then each component in
// descriptor order, a full one by its header table and a delta one by its
// name and size; the files it refuses; and the cut components, which are
// gone after every listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The packages made by hand: descriptors chained from offset 400; a
// `despver` other than 1, or an empty version, makes a slot invalid.
const fixtures::Fields kHandMade{"9X40", "PKG_7 made by hand"};

const char kTitle[] = " Type\t Size(Exclude Header)\t Product\t Compress\t Version\n";

std::string row(char mark, const std::string& type, long size, const std::string& product,
                unsigned zip, const std::string& version)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%c%-8s%-24ld%-16s%-16x%-10s\n", mark, type.c_str(), size,
             product.c_str(), zip, version.c_str());
    return buf;
}

// The two lines of a delta component.
std::string delta(const std::string& name, size_t size)
{
    return "*DELTA\n" + row(' ', name, static_cast<long>(size), "", 0, "");
}

// The head of every listing: an empty line, the title, the FOTO header.
std::string head(const Bytes& pkg)
{
    const Cwe c = cwe_at(pkg, 0);
    return "\n" + std::string(kTitle) +
           row('*', "FOTO", c.hdr.imagesize, c.product(), c.compressed() ? 1 : 0, c.version());
}

// The table lines of a full component: those of the -P report of the same
// bytes (written in a directory of their own), without its title.
std::string table_of(const Bytes& comp)
{
    testutil::ScratchDir dir;
    write_file("component.cwe", comp);
    const auto p = pemtar({"-P", "component.cwe"});
    EXPECT_EQ(p.out.rfind(kTitle, 0), 0u) << p.out;
    return p.out.substr(std::string(kTitle).size());
}

}  // namespace

TEST(FotaListing, PackagesOfTheFullFotaBuildsListEachComponentsTable)
{
    struct Case {
        std::vector<std::string> build;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // A forward modem component and its reverse twin.
        {{"--MCWE", "--pid", "9X40", "-R", "--dsp1", "d1.img", "--dsp3", "d3.img", "--dsp1_rev",
          "d1r.img", "--dsp3_rev", "d3r.img", "-o", "p.cwe"},
         {"d1.img", "d3.img", "d1r.img", "d3r.img"}},
        // A compressed boot component holding a finished SBL2 CWE.
        {{"--BCWE", "--pid", "K604", "-F", "-Z", "--rpm", "r.img", "-o", "p.cwe"},
         {"r.img", "sbl2.mbn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build[0]);
        Scratch s;
        for (const std::string& f : c.files)
            make_fixture(f);
        const auto b = pemtar(c.build);
        ASSERT_EQ(b.status, 0) << b.out;
        const Bytes pkg = read_file("p.cwe");
        const Cwe top = cwe_at(pkg, 0);
        std::string want = head(pkg);
        for (const Descriptor& d : valid_descriptors(Bytes(top.hdr.psb, top.hdr.psb + 256)))
            want += table_of(slice(pkg, d.offset, d.size));
        const auto before = listing();

        const auto r = pemtar({"-x", "p.cwe"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(listing(), before);
        expect_no_separate_images();
        expect_no_temporaries();
    }
}

TEST(FotaListing, FullAndDeltaComponentsInDescriptorOrder)
{
    Scratch s;
    const Bytes boot = container("BOOT", {image("SBL1", 300, 1, {"9X40", "SBL1_R1"}),
                                          image("QRPM", 200, 2, {"9X40", "QRPM_R1", 1})});
    const Bytes modem = container("MODM", {image("DSP1", 150, 3, {"9X40", "DSP1_R1"}),
                                           image("DSP2", 160, 4, {"9X40", "DSP2_R1"})});
    const Bytes d2 = noise(321, 5), d2r = noise(123, 6);
    const Bytes pkg = package({{boot, 1}, {d2, 10}, {d2r, 0x8A}, {modem, 0x82}}, kHandMade);
    write_file("p.cwe", pkg);
    const auto before = listing();

    // -x acts when met: the options after it are not looked at.
    const auto r = pemtar({"-x", "p.cwe", "--MCWE", "-v", "-bad"});
    EXPECT_EQ(r.status, 0);
    // The reverse components are listed like the forward ones.
    EXPECT_EQ(r.out, head(pkg) + row('*', "BOOT", 1300, "9X40", 0, "BOOT 2") +
                         row(' ', "SBL1", 300, "9X40", 0, "SBL1_R1") +
                         row(' ', "QRPM", 200, "9X40", 1, "QRPM_R1") + delta("DSP2", 321) +
                         delta("DSP2", 123) + table_of(modem));
    EXPECT_EQ(listing(), before);
    expect_no_separate_images();
}

TEST(FotaListing, CutComponentsAndTemporaryFilesOfEarlierRunsAreGoneAfterwards)
{
    Scratch s;
    const Bytes boot = container("BOOT", {image("SBL1", 300, 1, {"9X40", "SBL1_R1"})});
    const Bytes pkg = package({{boot, 1}, {noise(99, 2), 9}}, kHandMade);
    write_file("p.cwe", pkg);
    // Cut components of an earlier run, one of them a link to a file that
    // must stay as it is, and its package header and payload.
    write_file(separate_name(6), std::string("stale"));
    write_file("victim", std::string("victim"));
    ASSERT_EQ(symlink((s.dir.path() + "/victim").c_str(), separate_name(0).c_str()), 0);
    write_file("temp.fota.psb", Bytes(256, 0));
    write_file("/tmp/temp.mbn", std::string("stale payload"));

    const auto r = pemtar({"-x", "p.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, head(pkg) + table_of(boot) + delta("DSP1", 99));
    EXPECT_EQ(read_file("victim"), Bytes({'v', 'i', 'c', 't', 'i', 'm'}));
    expect_no_separate_images();
    expect_no_temporaries();
    EXPECT_EQ(listing(), (std::set<std::string>{"p.cwe", "victim"}));
}

TEST(FotaListing, EveryDeltaName)
{
    const char* names[] = {"AMSS", "DSP1", "DSP2", "HDAT", "SWOC", "APPS", "SYST", "USER", "DSP3"};
    // Codes 8 to 15 forward, then 16 forward and 8 and 16 reverse.
    std::vector<Comp> first, second;
    std::string want_first, want_second;
    for (uint8_t code = 8; code < 16; code++) {
        first.push_back({noise(10u * code, code), code});
        want_first += delta(names[code - 8], 10u * code);
    }
    for (uint8_t code : {16, 0x88, 0x90}) {
        second.push_back({noise(7u + code, code), code});
        want_second += delta(names[(code & 0x7F) - 8], 7u + code);
    }
    for (const auto& [comps, want] : {std::make_pair(first, want_first),
                                      std::make_pair(second, want_second)}) {
        Scratch s;
        const Bytes pkg = package(comps, kHandMade);
        write_file("p.cwe", pkg);
        const auto r = pemtar({"-x", "p.cwe"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, head(pkg) + want);
        expect_no_separate_images();
    }
}

TEST(FotaListing, TheWalkOfTheDescriptorsEndsAtTheFirstInvalidOne)
{
    const Bytes boot = container("BOOT", {image("SBL1", 100, 1, {"9X40", "SBL1_R1"})});
    const Bytes modem = container("MODM", {image("DSP3", 110, 2, {"9X40", "DSP3_R1"})});
    const Bytes odd = container("WXYZ", {image("SBL1", 60, 3, {"9X40", "SBL1_R1"})});
    const Bytes d = noise(90, 4);
    HeaderSpec foto;
    foto.type = "FOTO";
    foto.product = "9X40";
    struct Case {
        std::string name;
        Bytes pkg;
        std::string components;
    };
    const Case cases[] = {
        {"descriptor 0 invalid", package({{boot, 1, 0}, {d, 10}}, kHandMade), ""},
        {"no descriptor", testutil::make_image(foto, noise(300, 5)), ""},
        // Slot 3 chains after the invalid slot 2 and is cut, but not listed.
        {"0, 1 and 3 valid", package({{boot, 1}, {d, 9}, {modem, 2, 2}, {d, 10}}, kHandMade),
         table_of(boot) + delta("DSP1", 90)},
        {"empty version", package({{boot, 1}, {modem, 2, 1, ""}, {d, 10}}, kHandMade),
         table_of(boot)},
        {"code 17", package({{d, 8}, {d, 17}, {modem, 2}}, kHandMade), delta("AMSS", 90)},
        // A full component of a type of no name prints no line of its own;
        // the listing goes on.
        {"unnamed type", package({{odd, 2}, {d, 16}}, kHandMade), delta("DSP3", 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("p.cwe", c.pkg);
        const auto r = pemtar({"-x", "p.cwe"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, head(c.pkg) + c.components);
        expect_no_separate_images();
        EXPECT_EQ(listing(), std::set<std::string>{"p.cwe"});
    }
}

TEST(FotaListing, RefusedFilesPrintTheirReasonAndEndWithStatus234)
{
    HeaderSpec foto;
    foto.type = "FOTO";
    foto.product = "9X40";
    const Bytes spkg = [] {
        HeaderSpec h;
        h.type = "SPKG";
        h.product = "9X40";
        return testutil::make_image(h,
                                    container("BOOT", {image("SBL1", 50, 1, {"9X40", "SBL1_R1"})}));
    }();
    HeaderSpec lower = foto;
    lower.type = "foto";
    const std::string not_foto = "cwe package type unique to FOTO, Please check.";
    struct Case {
        std::string name;
        bool exists;
        Bytes bytes;
        std::string out;
    };
    const Case cases[] = {
        {"missing", false, {}, "file p.cwe is not exist\n"},
        {"empty", true, {}, ""},
        {"shorter than a header", true, Bytes(399, 0x46), ""},
        {"SPKG", true, spkg, not_foto},
        {"BOOT", true, container("BOOT", {image("SBL1", 500, 2, {"9X40", "SBL1_R1"})}), not_foto},
        {"lower-case foto", true, testutil::make_image(lower, noise(600, 3)), not_foto},
        {"FOTO header alone", true, testutil::make_header(foto), "read file error!\n"},
        {"255 bytes after the header", true, testutil::make_image(foto, noise(255, 4)),
         "read file error!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        if (c.exists)
            write_file("p.cwe", c.bytes);
        const auto before = listing();
        const auto r = pemtar({"-x", "p.cwe"});
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(listing(), before);
        expect_no_separate_images();
    }

    // Neither a directory nor a FIFO is opened.
    Scratch s;
    ASSERT_EQ(mkdir("adir", 0755), 0);
    ASSERT_EQ(mkfifo("afifo", 0644), 0);
    for (const std::string name : {"adir", "afifo"}) {
        const auto r = pemtar({"-x", name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot read '" + name + "': not a regular file\n");
    }
}

TEST(FotaListing, DescriptorsThatLeaveTheFileOrOverlapAreNotCut)
{
    const Bytes comp = container("MODM", {image("DSP1", 200, 1, {"9X40", "DSP1_R1"})});
    const Bytes d = noise(100, 2);
    Bytes past = package({{comp, 2}, {d, 8}}, kHandMade);
    testutil::put_be32(past, 32 + 8, 5000);  // descriptor 1 runs past the end
    // Descriptor 0 wraps around 2^32; descriptor 1 chains after the wrap.
    Bytes wrap = package({{comp, 2}, {d, 8}}, kHandMade);
    testutil::put_be32(wrap, 8, 0xFFFFFF00u);
    testutil::put_be32(wrap, 32 + 4, 400u + 0xFFFFFF00u);
    // Descriptor 2 chains after the invalid slot 1 and lies inside
    // component 0.
    Bytes overlap = package({{comp, 2}, {d, 8, 0}, {d, 8}}, kHandMade);
    testutil::put_be32(overlap, 32 + 4, 500);
    testutil::put_be32(overlap, 32 + 8, 0);
    testutil::put_be32(overlap, 64 + 4, 500);
    const std::pair<std::string, Bytes> cases[] = {{"past", past}, {"wrap", wrap},
                                                   {"overlap", overlap}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Scratch s;
        write_file("p.cwe", bytes);
        const auto r = pemtar({"-x", "p.cwe"});
        EXPECT_EQ(r.status, 234);
        // The cut's own reason, then the listing's line; no table.
        const std::string tail = "Get fota separate images fail\n";
        EXPECT_TRUE(testutil::ends_with(r.out, tail)) << r.out;
        EXPECT_GT(r.out.size(), tail.size()) << "no reason given";
        EXPECT_EQ(r.out.find(kTitle), std::string::npos) << r.out;
        EXPECT_EQ(listing(), std::set<std::string>{"p.cwe"});
        expect_no_separate_images();
    }
}
