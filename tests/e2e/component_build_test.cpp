// Component CWE builds (--LCWE, --YCWE, --ACWE, --BCWE, --MCWE): the inputs
// each mode collects and their order, the outer and inner CWEs read back byte
// by byte, generated and given versions, default output names, and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

// ---- The overview's first road ----

TEST(ComponentBuild, ModemRoadWithCompressionPrintsEachStepAndPacksEveryImage)
{
    Scratch s;
    const Bytes dsp1 = noise(3000, 1);
    const Bytes dsp2 = Bytes(2000, 0x5A);  // compresses well
    Bytes dsp3 = noise(1234, 3);
    dsp3.insert(dsp3.end(), 700, 0);
    write_file("dsp1.mbn", dsp1);
    write_file("d.mbn", dsp2);
    write_file("dsp3.mbn", dsp3);

    RunWindow w;
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-Z", "--dsp2", "d.mbn", "-o", "m.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    const Bytes out = read_file("m.cwe");
    const Cwe top = cwe_at(out, 0);
    const std::vector<Cwe> inner = cwes_in(top.payload);
    ASSERT_EQ(inner.size(), 3u);

    // Every line on standard output, in order.
    auto zip_report = [](size_t raw, size_t stream) {
        const size_t in = 400 + raw, out = 400 + stream;
        char buf[256];
        snprintf(buf, sizeof buf,
                 "\nCWE image compression tool, version 1.01\n"
                 "-------------------------------------\n"
                 "Compressing /tmp/temp.mbn.cwe...\nCompressed size: %zu (%zu%%)\n\n",
                 out, out * 100 / in);
        return std::string(buf);
    };
    const std::vector<std::pair<std::string, const Bytes*>> steps = {
        {"##### make cwe: ./dsp1.mbn to partition: DSP1 #####\n", &dsp1},
        {"##### make cwe: d.mbn to partition: DSP2 #####\n", &dsp2},
        {"##### make cwe: ./dsp3.mbn to partition: DSP3 #####\n", &dsp3},
    };
    std::string want;
    for (const auto& [line, raw] : steps) {
        want += line + hdr_report(raw->size(), register_crc(*raw)) +
                zip_report(raw->size(), zlib_compress(*raw).size());
    }
    want += hdr_report(top.payload.size(), register_crc(top.payload));
    EXPECT_EQ(r.out, want);

    // The outer header: MODM over the rest of the file, never compressed.
    EXPECT_EQ(out.size(), 400 + top.payload.size());
    expect_plain_cwe(top, "MODM", "9X40", slice(out, 400, out.size() - 400), w);
    expect_generated_version(top.version(), "INTERNAL", md5_16(top.payload), w);

    // DSP1, DSP2, DSP3, each compressed and inflating back to its input.
    const char* types[] = {"DSP1", "DSP2", "DSP3"};
    for (size_t i = 0; i < 3; i++) {
        expect_wrapped_image(inner[i], types[i], "9X40", *steps[i].second, true, w);
        expect_generated_version(inner[i].version(), "INTERNAL", "", w);
    }

    expect_no_temporaries();
    EXPECT_EQ(listing(), (std::set<std::string>{"dsp1.mbn", "d.mbn", "dsp3.mbn", "m.cwe"}));
}

// ---- Candidates of each mode, on each platform, in each kind of build ----

namespace {

struct ModeCase {
    std::string mode;
    std::string outer;
    bool o_platform;  // the lists of isOflag, else those of isAflag
    std::vector<Entry> normal;
    std::vector<Entry> reverse;
};

// Every default input of every mode, and the images that the options below
// name.
const std::vector<std::string> kAllFixtures = {
    "appsboot-yocto.mbn", "kernel", "rootfs", "rpm.mbn", "sbl2.mbn", "dsp1.mbn", "dsp2.mbn",
    "dsp3.mbn", "appsboot-yocto_rev.mbn", "kernel_rev", "rootfs_rev", "rpm_rev.mbn",
    "sbl2_rev.mbn", "dsp1_rev.mbn", "dsp2_rev.mbn", "dsp3_rev.mbn", "fw.img", "app.img",
    "fw_rev.img", "app_rev.img", "c0.img", "c1.img", "c2.img", "hash.img", "meta.img", "tz.img",
    "sbl1.img", "sbl1_rev.img", "part.img", "part_rev.img",
};

// Every image option, given in every run: a mode takes only its own.
const std::vector<std::string> kAllOptions = {
    "--framework", "fw.img",     "--application",     "app.img",      "--framework_rev",
    "fw_rev.img",  "--application_rev", "app_rev.img", "--cus0",      "c0.img",
    "--cus1",      "c1.img",     "--cus2",            "c2.img",       "--HASH",
    "hash.img",    "--META",     "meta.img",          "--tz",         "tz.img",
    "--sbl1",      "sbl1.img",   "--sbl1_rev",        "sbl1_rev.img", "--part",
    "part.img",    "--part_rev", "part_rev.img",
};

const Entry kHash{"hash.img", "HASH"}, kMeta{"meta.img", "META"};
const Entry kFw{"fw.img", "USER"}, kApp{"app.img", "UAPP"};
const Entry kFwRev{"fw_rev.img", "USER"}, kAppRev{"app_rev.img", "UAPP"};
const Entry kLk{"./appsboot-yocto.mbn", "APBL"}, kKernel{"./kernel", "APPS"},
    kFs{"./rootfs", "SYST"};
const Entry kLkRev{"./appsboot-yocto_rev.mbn", "APBL"}, kKernelRev{"./kernel_rev", "APPS"},
    kFsRev{"./rootfs_rev", "SYST"};

const std::vector<Entry> kBootNormal = {
    {"tz.img", "TZON"},      {"./rpm.mbn", "QRPM"}, {"sbl1.img", "SBL1"}, {"part.img", "QPAR"},
    {"./sbl2.mbn", "SBL2"},  kLk,                   kHash,                kMeta,
};
const std::vector<Entry> kBootReverse = {
    {"part_rev.img", "QPAR"},
    {"./rpm_rev.mbn", "QRPM"},
    {"sbl1_rev.img", "SBL1"},
    {"./sbl2_rev.mbn", "SBL2"},
};
const std::vector<Entry> kModemNormal = {
    {"./dsp1.mbn", "DSP1"}, {"./dsp2.mbn", "DSP2"}, {"./dsp3.mbn", "DSP3"}, kHash, kMeta,
};
const std::vector<Entry> kModemReverse = {
    {"./dsp1_rev.mbn", "DSP1"}, {"./dsp2_rev.mbn", "DSP2"}, {"./dsp3_rev.mbn", "DSP3"},
};

const std::vector<ModeCase> kModeCases = {
    {"--LCWE", "APPL", false, {kFw, kApp, kHash, kMeta}, {kFwRev, kAppRev}},
    {"--LCWE",
     "APPL",
     true,
     {kFw, kApp, {"c0.img", "CUS0"}, {"c1.img", "CUS1"}, {"c2.img", "CUS2"}, kHash, kMeta},
     {kFwRev, kAppRev}},
    {"--YCWE", "APPL", false, {kLk, kFs, kKernel, kHash, kMeta}, {kLkRev, kFsRev, kKernelRev}},
    {"--YCWE", "APPL", true, {kLk, kFs, kKernel, kHash, kMeta}, {}},
    // Kernel before rootfs in the normal list, rootfs before kernel in the
    // reverse list.
    {"--ACWE",
     "APPL",
     false,
     {kLk, kKernel, kFs, kFw, kApp, kHash, kMeta},
     {kLkRev, kFsRev, kKernelRev, kFwRev, kAppRev}},
    {"--ACWE", "APPL", true, {}, {}},
    {"--BCWE", "BOOT", false, kBootNormal, kBootReverse},
    {"--BCWE", "BOOT", true, kBootNormal, kBootReverse},
    {"--MCWE", "MODM", false, kModemNormal, kModemReverse},
    {"--MCWE", "MODM", true, kModemNormal, kModemReverse},
};

enum class Kind { Plain, Compressed, Forward, ReverseCompressed };

}  // namespace

TEST(ComponentBuild, EachModeTakesItsCandidatesInOrderOnEachPlatform)
{
    // "9x40" in lower case is not 9X40: it is an isAflag product, and the
    // header carries it in upper case.
    const std::vector<std::string> pids = {"9X40", "9X28", "K604", "9x40"};
    const Kind kinds[] = {Kind::Plain, Kind::Compressed, Kind::Forward, Kind::ReverseCompressed};
    for (const ModeCase& mc : kModeCases) {
        for (const std::string& pid : pids) {
            if (is_o_platform(pid) != mc.o_platform)
                continue;
            for (Kind kind : kinds) {
                SCOPED_TRACE(mc.mode + " " + pid + " kind " + std::to_string(int(kind)));
                Scratch s;
                for (const std::string& f : kAllFixtures)
                    make_fixture(f);
                std::vector<std::string> args = {mc.mode, "--pid", pid, "-o", "out.cwe"};
                args.insert(args.end(), kAllOptions.begin(), kAllOptions.end());
                const bool z = kind == Kind::Compressed || kind == Kind::ReverseCompressed;
                if (z)
                    args.push_back("-Z");
                if (kind == Kind::Forward)
                    args.push_back("-F");
                if (kind == Kind::ReverseCompressed)
                    args.push_back("-R");
                const bool isA = !mc.o_platform;
                auto plain_rule = [isA](const std::string& t) {
                    return isA && (t == "SBL2" || t == "DSP2");
                };
                auto forward_rule = [](const std::string& t) {
                    return t == "SBL2" || t == "DSP2";
                };

                RunWindow w;
                const auto r = pemtar(args);
                w.close();

                // The "make cwe" lines name each entry taken, in list order.
                std::vector<std::string> want_lines;
                for (const Entry& e : mc.normal)
                    want_lines.push_back(make_cwe_line(e));
                if (kind == Kind::ReverseCompressed && !mc.normal.empty()) {
                    for (const Entry& e : mc.reverse)
                        want_lines.push_back(make_cwe_line(e));
                }
                EXPECT_EQ(build_lines(r.out), want_lines);

                const bool empty = mc.normal.empty() ||
                                   (kind == Kind::ReverseCompressed && mc.reverse.empty());
                if (empty) {
                    // A component build without an entry has no data for
                    // its outer header.
                    EXPECT_EQ(r.status, 1) << r.out;
                    EXPECT_EQ(last_line(r.out), "Unable to create header for '" + mc.outer + "'");
                    EXPECT_FALSE(file_exists("out.cwe"));
                    continue;
                }
                // A reverse image named for a build without -R is left out,
                // and said so.
                std::string left_out;
                if (kind != Kind::ReverseCompressed) {
                    for (const Entry& e : mc.reverse) {
                        const auto named = std::find(kAllOptions.begin(), kAllOptions.end(), e.file);
                        if (named != kAllOptions.end())
                            left_out += "pemtar: '" + e.file + "' given to " + *(named - 1) +
                                        " is used only with -R: it is left out\n";
                    }
                }
                ASSERT_EQ(r.status, left_out.empty() ? 0 : 234) << r.out;
                EXPECT_EQ(r.err, left_out);
                const Bytes out = read_file("out.cwe");
                if (kind == Kind::Plain || kind == Kind::Compressed) {
                    expect_component(out, mc.outer, pid, mc.normal, z, true, "", w, plain_rule);
                } else {
                    const Cwe pkg = cwe_at(out, 0);
                    EXPECT_EQ(pkg.type(), "FOTO");
                    const std::vector<Descriptor> d =
                        valid_descriptors(Bytes(pkg.hdr.psb, pkg.hdr.psb + 256));
                    const size_t n = kind == Kind::Forward ? 1 : 2;
                    ASSERT_EQ(d.size(), n);
                    const Bytes first = slice(out, d[0].offset, d[0].size);
                    if (kind == Kind::Forward) {
                        expect_component(first, mc.outer, pid, mc.normal, z, false, "", w,
                                         forward_rule);
                    } else {
                        expect_component(first, mc.outer, pid, mc.normal, z, false, "", w,
                                         plain_rule);
                        const Bytes second = slice(out, d[1].offset, d[1].size);
                        expect_component(second, mc.outer, pid, mc.reverse, z, false, "", w,
                                         plain_rule);
                    }
                }
                expect_no_temporaries();
                std::set<std::string> want(kAllFixtures.begin(), kAllFixtures.end());
                want.insert("out.cwe");
                want.insert("meta.cwe");  // --META beside a mode leaves its wrap
                EXPECT_EQ(listing(), want);
            }
        }
    }
}

TEST(ComponentBuild, DefaultInputsArePickedUpFromTheWorkingDirectory)
{
    struct Case {
        std::string mode;
        std::vector<std::string> files;
        std::vector<Entry> entries;
        std::string outer;
    };
    const Case cases[] = {
        // No option names them: rpm.mbn and appsboot-yocto.mbn are taken all
        // the same.
        {"--BCWE", {"rpm.mbn", "appsboot-yocto.mbn"}, {{"./rpm.mbn", "QRPM"}, kLk}, "BOOT"},
        {"--MCWE", {"dsp3.mbn"}, {{"./dsp3.mbn", "DSP3"}}, "MODM"},
        {"--YCWE", {"kernel", "rpm.mbn"}, {kKernel}, "APPL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Scratch s;
        for (const std::string& f : c.files)
            make_fixture(f);
        RunWindow w;
        const auto r = pemtar({c.mode, "--pid", "9X40", "-o", "o.cwe"});
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        expect_component(read_file("o.cwe"), c.outer, "9X40", c.entries, false, true, "", w,
                         [](const std::string&) { return false; });
    }
}

TEST(ComponentBuild, PatternEmptyAndLargeImages)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Bytes>> files;
        std::vector<std::string> args;
        std::vector<Entry> printed;              // as the "make cwe" lines name them
        std::vector<std::string> packed;         // the files whose bytes are packed
    };
    const Bytes large = noise((1u << 20) + 17, 8);  // crosses the copy blocks
    const Case cases[] = {
        // A pattern is kept as given and packs the file it matches.
        {"pattern", {{"dx1.bin", noise(900, 1)}}, {"--dsp1", "d*1.bin"}, {{"d*1.bin", "DSP1"}},
         {"dx1.bin"}},
        {"empty image", {{"dsp1.mbn", {}}, {"dsp3.mbn", noise(10, 2)}}, {},
         {{"./dsp1.mbn", "DSP1"}, {"./dsp3.mbn", "DSP3"}}, {"dsp1.mbn", "dsp3.mbn"}},
        {"large image", {{"big.bin", large}}, {"--dsp3", "big.bin"}, {{"big.bin", "DSP3"}},
         {"big.bin"}},
    };
    for (const Case& c : cases) {
        for (bool z : {false, true}) {
            SCOPED_TRACE(c.name + (z ? " -Z" : ""));
            Scratch s;
            for (const auto& [name, bytes] : c.files)
                write_file(name, bytes);
            std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-o", "o.cwe"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (z)
                args.push_back("-Z");
            RunWindow w;
            const auto r = pemtar(args);
            w.close();
            ASSERT_EQ(r.status, 0) << r.out;
            std::vector<std::string> lines;
            std::vector<Entry> packed;
            for (size_t i = 0; i < c.printed.size(); i++) {
                lines.push_back(make_cwe_line(c.printed[i]));
                packed.push_back({c.packed[i], c.printed[i].type});
            }
            EXPECT_EQ(build_lines(r.out), lines);
            expect_component(read_file("o.cwe"), "MODM", "9X40", packed, z, true, "", w,
                             [](const std::string&) { return false; });
            expect_no_temporaries();
        }
    }
}

TEST(ComponentBuild, VortleOn9X40TakesCustomerHashAndMetaImagesOnceEach)
{
    Scratch s;
    for (const char* f : {"c1.img", "h.img", "m.img"})
        make_fixture(f);
    RunWindow w;
    const auto r = pemtar({"--LCWE", "--pid", "9X40", "--cus1", "c1.img", "--HASH", "h.img",
                           "--META", "m.img", "-o", "v.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Entry> entries = {{"c1.img", "CUS1"}, {"h.img", "HASH"}, {"m.img", "META"}};
    std::vector<std::string> lines;
    for (const Entry& e : entries)
        lines.push_back(make_cwe_line(e));
    EXPECT_EQ(build_lines(r.out), lines);
    expect_component(read_file("v.cwe"), "APPL", "9X40", entries, false, true, "", w,
                     [](const std::string&) { return false; });
}

// ---- Finished SBL2 and DSP2 images ----

TEST(ComponentBuild, FinishedSbl2AndDsp2AreCopiedForOtherProductsAndWrappedFor9X40And9X28)
{
    struct Case {
        std::string mode, option, type, pid;
        bool copied;
    };
    const Case cases[] = {
        {"--MCWE", "--dsp2", "DSP2", "K604", true},  {"--MCWE", "--dsp2", "DSP2", "9X15", true},
        {"--MCWE", "--dsp2", "DSP2", "9X40", false}, {"--MCWE", "--dsp2", "DSP2", "9X28", false},
        {"--BCWE", "--sbl2", "SBL2", "K604", true},  {"--BCWE", "--sbl2", "SBL2", "9X40", false},
        {"--BCWE", "--sbl2", "SBL2", "9X28", false},
    };
    for (const Case& c : cases) {
        for (bool z : {false, true}) {
            SCOPED_TRACE(c.type + " " + c.pid + (z ? " -Z" : ""));
            Scratch s;
            const Bytes image = finished_cwe(c.type, 5);
            write_file("img.cwe", image);
            std::vector<std::string> args = {c.mode, "--pid", c.pid, c.option, "img.cwe", "-o",
                                             "o.cwe"};
            if (z)
                args.push_back("-Z");
            RunWindow w;
            const auto r = pemtar(args);
            w.close();
            ASSERT_EQ(r.status, 0) << r.out;
            const Bytes out = read_file("o.cwe");
            const Cwe top = cwe_at(out, 0);
            const std::vector<Cwe> inner = cwes_in(top.payload);
            ASSERT_EQ(inner.size(), 1u);
            if (c.copied) {
                expect_finished_image(inner[0], image, z);
                EXPECT_EQ(inner[0].version(), c.type + " SIGNED 7");
                // Only the wrapped images get a header report.
                EXPECT_EQ(r.out.find("Image size 0x" ), r.out.rfind("Image size 0x"));
            } else {
                // The whole finished CWE becomes the payload of a new header.
                expect_wrapped_image(inner[0], c.type, c.pid, image, z, w);
            }
        }
    }
}

// ---- Versions ----

TEST(ComponentBuild, GivenVersionIsWrittenUnchangedIntoInnerAndOuterHeaders)
{
    const std::string v84(84, 'V');
    const std::string cases[] = {"My Ver 1.0", "x", v84, v84 + "WXYZ", "INTERNAL_12"};
    for (const std::string& v : cases) {
        SCOPED_TRACE(v);
        Scratch s;
        make_fixture("dsp1.mbn");
        make_fixture("dsp3.mbn");
        RunWindow w;
        const auto r = pemtar({"--MCWE", "--pid", "9X40", "-v", v, "-o", "m.cwe"});
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        // A text of 84 characters or more fills the field without a NUL.
        const Bytes out = read_file("m.cwe");
        EXPECT_EQ(std::string(out.begin() + 284, out.begin() + 284 + std::min<size_t>(v.size(), 84)),
                  v.substr(0, 84));
        expect_component(out, "MODM", "9X40", {{"./dsp1.mbn", "DSP1"}, {"./dsp3.mbn", "DSP3"}},
                         false, true, v, w, [](const std::string&) { return false; });
    }
}

TEST(ComponentBuild, GeneratedVersionsHaveHostTimeAndTheDigestOfTheData)
{
    Scratch s;
    make_fixture("dsp1.mbn");
    RunWindow w;
    const auto r = pemtar({"--MCWE", "--pid", "K604", "-o", "m.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = read_file("m.cwe");
    const Cwe top = cwe_at(out, 0);
    const std::vector<Cwe> inner = cwes_in(top.payload);
    ASSERT_EQ(inner.size(), 1u);
    // Inner: "INTERNAL <host> YYYY/MM/DD HH:MM:SS"; outer: the first half of
    // the MD5 digest of the payload after "INTERNAL".
    expect_generated_version(inner[0].version(), "INTERNAL", "", w);
    expect_generated_version(top.version(), "INTERNAL", md5_16(top.payload), w);
    const std::string md5 = top.version().substr(9, 16);
    for (char c : md5)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << md5;
}

// ---- The output file ----

TEST(ComponentBuild, AnExistingOutputIsReplacedNotAppendedTo)
{
    Scratch s;
    const Bytes dsp1 = make_fixture("dsp1.mbn");
    write_file("m.cwe", noise(50000, 9));
    RunWindow w;
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-o", "m.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes out = read_file("m.cwe");
    EXPECT_EQ(out.size(), 400u + 400u + dsp1.size());
    expect_component(out, "MODM", "9X40", {{"./dsp1.mbn", "DSP1"}}, false, true, "", w,
                     [](const std::string&) { return false; });
}

TEST(ComponentBuild, ProductIdThatIsNotFourCharactersEndsTheRunAtTheFirstHeader)
{
    struct Case {
        std::vector<std::string> args;
        std::string refused;  // the value as the header generator names it
        std::string label;
    };
    const Case cases[] = {
        {{"--MCWE", "--pid", "9x4"}, "9X4", "DSP1"},
        {{"--MCWE", "--pid", "K6040"}, "K6040", "DSP1"},
        {{"--BCWE", "--pid", "ABCDEFG", "--tz", "t.img"}, "ABCDEFG", "TZON"},
        {{"--LCWE", "--pid", "", "--framework", "t.img"}, "", "USER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        Scratch s;
        make_fixture("dsp1.mbn");
        make_fixture("t.img");
        const auto before = listing();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "o.cwe"});
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string tail = "\nIncorrect Product Type: " + c.refused +
                                 "\n\nThere was an ERROR\n\nUnable to create header for '" +
                                 c.label + "'\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(listing(), before);
    }
}

// ---- Default output names ----

namespace {

struct NamingCase {
    std::string mode;
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string out;     // all of stdout for a refusal, its beginning for a name
    std::string output;  // the output file made, empty for a refusal
    std::string pid = "K604";
};

const char kNoFamilyName[] = "failed to generate output file name \n";
const char kNotSpecified[] = "Output file not specified, nothing happened!\n";

std::string named(const std::string& name)
{
    return "outputfile: " + name + "\n";
}

const std::vector<NamingCase> kNamingCases = {
    // Boot.
    {"--BCWE", {}, {}, "missing qpar, sbl1, sbl2, rpm. Please check!\nmissing boot component.\n", ""},
    {"--BCWE", {"sbl2.mbn"}, {}, "missing rpm, sbl2. Please check!\nmissing boot component.\n", ""},
    {"--BCWE", {"s1.img"}, {"--sbl1", "s1.img"}, named("sbl1.cwe"), "sbl1.cwe"},
    {"--BCWE", {"s1.img"}, {"--sbl1", "s1.img", "-Z"}, named("sbl1z.cwe"), "sbl1z.cwe"},
    {"--BCWE", {"rpm.mbn", "sbl2.mbn"}, {}, named("boot.cwe"), "boot.cwe"},
    {"--BCWE", {"rpm.mbn", "sbl2.mbn"}, {"-Z"}, named("bootz.cwe"), "bootz.cwe"},
    {"--BCWE", {"p.img"}, {"--part", "p.img", "-F"}, named("full-boot.cwe"), "full-boot.cwe"},
    {"--BCWE", {"p.img"}, {"--part", "p.img", "-F", "-Z"}, named("full-bootz.cwe"),
     "full-bootz.cwe"},
    {"--BCWE",
     {"rpm.mbn"},
     {"-R"},
     "missing all pairs of QPAR/QPAR_rev, SBL1/SBL1_rev, SBL2/SBL2_rev or its pairs, "
     "RPM/RPM_rev, Please check!\nmissing boot component.\n",
     ""},
    {"--BCWE", {"rpm.mbn", "rpm_rev.mbn"}, {"-R"}, named("full-boot-reverse.cwe"),
     "full-boot-reverse.cwe"},
    {"--BCWE", {"rpm.mbn", "rpm_rev.mbn"}, {"-R", "-Z"}, named("full-bootz-reverse.cwe"),
     "full-bootz-reverse.cwe"},
    {"--BCWE", {"rpm.mbn", "rpm_rev.mbn"}, {"-F", "-R"},
     "failed to name output file\nmissing boot component.\n", ""},
    {"--BCWE", {"rpm.mbn", "sbl2.mbn"}, {}, kNotSpecified, "", "9X40"},
    {"--BCWE", {"rpm.mbn", "sbl2.mbn"}, {"-Z"}, kNotSpecified, "", "9X28"},
    // Yocto and Vortle.
    {"--ACWE", {}, {},
     "missing lk, sbl1, kernel, fs, udata, uapp. Please check!\nmissing yocto-vortle component.\n",
     ""},
    {"--ACWE", {"appsboot-yocto.mbn", "kernel", "rootfs", "fw.img"}, {"--framework", "fw.img"},
     named("yocto-vortle.cwe"), "yocto-vortle.cwe"},
    {"--ACWE", {"appsboot-yocto.mbn", "kernel", "rootfs", "fw.img"},
     {"--framework", "fw.img", "-Z"}, named("yocto-vortle-z.cwe"), "yocto-vortle-z.cwe"},
    {"--ACWE", {"kernel"}, {},
     "missing lk, kernel, fs, udata.Please check.\nmissing yocto-vortle component.\n", ""},
    {"--ACWE", {"appsboot-yocto.mbn", "kernel", "rootfs"}, {"-F"},
     std::string(kNoFamilyName) + "missing yocto-vortle component.\n", ""},
    {"--ACWE", {"kernel", "a.img"}, {"--application", "a.img", "-F"},
     named("full-yocto-vortle.cwe"), "full-yocto-vortle.cwe"},
    {"--ACWE", {"kernel", "a.img"}, {"--application", "a.img", "-F", "-Z"},
     named("full-yocto-vortle-z.cwe"), "full-yocto-vortle-z.cwe"},
    // Every Yocto input paired, the framework without its twin: no name, not
    // the pairs message.
    {"--ACWE", {"kernel", "kernel_rev", "fw.img"}, {"--framework", "fw.img", "-R"},
     std::string(kNoFamilyName) + "missing yocto-vortle component.\n", ""},
    {"--ACWE", {"kernel", "fw.img", "fw_rev.img"}, {"--framework", "fw.img", "-d", "fw_rev.img", "-R"},
     "missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev and UDATA/UDATA_rev, "
     "UAPP/UAPP_rev, Please check!\nmissing yocto-vortle component.\n",
     ""},
    {"--ACWE", {"kernel", "kernel_rev", "fw.img", "fw_rev.img"},
     {"--framework", "fw.img", "-d", "fw_rev.img", "-R"}, named("full-yocto-vortle-reverse.cwe"),
     "full-yocto-vortle-reverse.cwe"},
    {"--ACWE", {"kernel", "kernel_rev", "fw.img", "fw_rev.img"},
     {"--framework", "fw.img", "-d", "fw_rev.img", "-R", "-Z"},
     named("full-yocto-vortle-reverse-z.cwe"), "full-yocto-vortle-reverse-z.cwe"},
    {"--ACWE", {"kernel", "fw.img"}, {"--framework", "fw.img", "-F", "-R"},
     std::string(kNoFamilyName) + "missing yocto-vortle component.\n", ""},
    {"--ACWE", {"kernel"}, {}, kNotSpecified, "", "9X40"},
    // Yocto.
    {"--YCWE", {}, {}, "missing lk, kernel, sbl2, fs. Please check!\nmissing yocto component.\n", ""},
    {"--YCWE", {"kernel"}, {}, "missing lk, kernel, fs. Please check.\nmissing yocto component.\n",
     ""},
    {"--YCWE", {"appsboot-yocto.mbn", "kernel", "rootfs"}, {}, named("yocto.cwe"), "yocto.cwe"},
    {"--YCWE", {"appsboot-yocto.mbn", "kernel", "rootfs"}, {"-Z"}, named("yoctoz.cwe"),
     "yoctoz.cwe"},
    {"--YCWE", {"kernel"}, {"-F"}, named("full-yocto.cwe"), "full-yocto.cwe"},
    {"--YCWE", {"kernel"}, {"-F", "-Z"}, named("full-yoctoz.cwe"), "full-yoctoz.cwe"},
    {"--YCWE", {"kernel"}, {"-R"},
     "missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev, Please check!\n"
     "missing yocto component.\n",
     ""},
    {"--YCWE", {"kernel", "kernel_rev"}, {"-R"}, named("full-yocto-reverse.cwe"),
     "full-yocto-reverse.cwe"},
    {"--YCWE", {"kernel", "kernel_rev"}, {"-R", "-Z"}, named("full-yoctoz-reverse.cwe"),
     "full-yoctoz-reverse.cwe"},
    {"--YCWE", {"kernel"}, {"-F", "-R"}, std::string(kNoFamilyName) + "missing yocto component.\n",
     ""},
    // 9X28 and 9X40 Yocto builds are always "yocto.cwe", without a line.
    {"--YCWE", {"kernel"}, {}, "##### make cwe: ./kernel", "yocto.cwe", "9X28"},
    {"--YCWE", {"kernel"}, {"-Z"}, "##### make cwe: ./kernel", "yocto.cwe", "9X28"},
    {"--YCWE", {"kernel"}, {"-F"}, "##### make cwe: ./kernel", "yocto.cwe", "9X28"},
    {"--YCWE", {"kernel"}, {}, "##### make cwe: ./kernel", "yocto.cwe", "9X40"},
    // Vortle.
    {"--LCWE", {}, {}, "missing of udata,uapp, Please check!\nmissing vortle component.\n", ""},
    {"--LCWE", {"a.img"}, {"--application", "a.img"},
     "missing of udata, Please check!\nmissing vortle component.\n", ""},
    {"--LCWE", {"fw.img"}, {"--framework", "fw.img"}, named("vortle.cwe"), "vortle.cwe"},
    {"--LCWE", {"fw.img"}, {"--framework", "fw.img", "-Z"}, named("vortlez.cwe"), "vortlez.cwe"},
    {"--LCWE", {"a.img"}, {"--application", "a.img", "-F"}, named("full-vortle.cwe"),
     "full-vortle.cwe"},
    {"--LCWE", {"a.img"}, {"--application", "a.img", "-F", "-Z"}, named("full-vortlez.cwe"),
     "full-vortlez.cwe"},
    {"--LCWE", {"fw.img"}, {"--framework", "fw.img", "-R"},
     "missing all pairs of  UDATA/UDATA_rev, UAPP/UAPP_rev, Please check!\n"
     "missing vortle component.\n",
     ""},
    {"--LCWE", {"fw.img", "fw_rev.img"}, {"--framework", "fw.img", "-d", "fw_rev.img", "-R"},
     named("full-vortle-reverse.cwe"), "full-vortle-reverse.cwe"},
    {"--LCWE", {"fw.img", "fw_rev.img"}, {"--framework", "fw.img", "-d", "fw_rev.img", "-R", "-Z"},
     named("full-vortlez-reverse.cwe"), "full-vortlez-reverse.cwe"},
    {"--LCWE", {"fw.img"}, {"--framework", "fw.img", "-F", "-R"},
     std::string(kNoFamilyName) + "missing vortle component.\n", ""},
    {"--LCWE", {"fw.img"}, {"--framework", "fw.img"}, kNotSpecified, "", "9X40"},
    // Modem.
    {"--MCWE", {}, {}, "missing of one of dsp1, dsp2, dsp3, Please check!\nmissing modem component.\n",
     ""},
    {"--MCWE", {"dsp1.mbn"}, {},
     "missing of dsp1, dsp2, dsp3, Please check!\nmissing modem component.\n", ""},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn"}, {}, named("modem.cwe"), "modem.cwe"},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn"}, {"-Z"}, named("modemz.cwe"), "modemz.cwe"},
    {"--MCWE", {"dsp3.mbn"}, {"-F"}, named("fota-modem.cwe"), "fota-modem.cwe"},
    {"--MCWE", {"dsp3.mbn"}, {"-F", "-Z"}, named("fota-modemz.cwe"), "fota-modemz.cwe"},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn"}, {"-R"},
     "missing all pairs of DSP1/DSP1_rev, DSP2/DSP2_rev, DSP3/DSP3_rev, Please check!\n"
     "missing modem component.\n",
     ""},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn", "dsp1_rev.mbn", "dsp2_rev.mbn", "dsp3_rev.mbn"},
     {"-R"}, named("fota-modem-reverse.cwe"), "fota-modem-reverse.cwe"},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn", "dsp1_rev.mbn", "dsp2_rev.mbn", "dsp3_rev.mbn"},
     {"-Z", "-R"}, named("fota-modemz-reverse.cwe"), "fota-modemz-reverse.cwe"},
    {"--MCWE", {"dsp1.mbn"}, {"-F", "-R"}, std::string(kNoFamilyName) + "missing modem component.\n",
     ""},
    {"--MCWE", {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn"}, {}, kNotSpecified, "", "9X40"},
    // A pattern is resolved, and reported, at every check: when the list is
    // collected, by the any-present test and by the all-present test.
    {"--MCWE", {"dx1.bin", "dsp2.mbn", "dsp3.mbn"}, {"--dsp1", "d*1.bin"},
     "Get match file: ./dx1.bin from d*1.bin\nGet match file: ./dx1.bin from d*1.bin\n"
     "Get match file: ./dx1.bin from d*1.bin\noutputfile: modem.cwe\n"
     "##### make cwe: d*1.bin to partition: DSP1 #####\n",
     "modem.cwe"},
};

}  // namespace

TEST(ComponentBuild, DefaultOutputNamesAndTheirRefusals)
{
    for (const NamingCase& c : kNamingCases) {
        std::string trace = c.mode + " " + c.pid;
        for (const auto& a : c.args)
            trace += " " + a;
        for (const auto& f : c.files)
            trace += " [" + f + "]";
        SCOPED_TRACE(trace);
        Scratch s;
        for (const std::string& f : c.files)
            make_fixture(f);
        // A refusal touches no temporary file.
        write_file("/tmp/temp.mbn.data", std::string("sentinel"));
        const auto before = listing();
        std::vector<std::string> args = {c.mode, "--pid", c.pid};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = pemtar(args);
        if (c.output.empty()) {
            EXPECT_EQ(r.status, 234);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(listing(), before);
            EXPECT_EQ(read_file("/tmp/temp.mbn.data"), Bytes({'s', 'e', 'n', 't', 'i', 'n', 'e', 'l'}));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        ASSERT_TRUE(file_exists(c.output));
        const bool package = std::find(c.args.begin(), c.args.end(), "-F") != c.args.end() ||
                             std::find(c.args.begin(), c.args.end(), "-R") != c.args.end();
        const std::map<std::string, std::string> outer = {
            {"--BCWE", "BOOT"}, {"--MCWE", "MODM"}, {"--LCWE", "APPL"}, {"--YCWE", "APPL"},
            {"--ACWE", "APPL"}};
        const Cwe top = cwe_at(read_file(c.output), 0);
        EXPECT_EQ(top.type(), package ? "FOTO" : outer.at(c.mode));
        auto after = listing();
        after.erase(c.output);
        EXPECT_EQ(after, before);
        expect_no_temporaries();
    }
}

// ---- Bad input ----

TEST(ComponentBuild, NamesWithShellCharactersArePackedLiterallyAndRunNothing)
{
    const std::vector<std::string> names = {
        "a b.img", "it's \"q\".img", "x;touch pwned1;.img", "$(touch pwned2).img",
        "`touch pwned3`.img",
    };
    for (bool z : {false, true}) {
        SCOPED_TRACE(z ? "-Z" : "plain");
        Scratch s;
        for (const std::string& n : names)
            make_fixture(n);
        const std::string output = "out put;touch pwned4 $(touch pwned5).cwe";
        std::vector<std::string> args = {"--LCWE", "--pid", "9X28",       "--framework", names[0],
                                         "--application", names[1], "--cus0", names[2],
                                         "--cus1", names[3], "--cus2", names[4], "-o", output};
        if (z)
            args.push_back("-Z");
        RunWindow w;
        const auto r = pemtar(args);
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        const std::vector<Entry> entries = {{names[0], "USER"},
                                            {names[1], "UAPP"},
                                            {names[2], "CUS0"},
                                            {names[3], "CUS1"},
                                            {names[4], "CUS2"}};
        expect_component(read_file(output), "APPL", "9X28", entries, z, true, "", w,
                         [](const std::string&) { return false; });
        std::set<std::string> want(names.begin(), names.end());
        want.insert(output);
        EXPECT_EQ(listing(), want);
        for (const char* p : {"/tmp/pwned1", "/tmp/pwned2", "/tmp/pwned3", "/tmp/pwned4",
                              "/tmp/pwned5", "pwned1", "pwned2", "pwned3", "pwned4", "pwned5"})
            EXPECT_FALSE(file_exists(p)) << p;
        expect_no_temporaries();
    }
}

TEST(ComponentBuild, ReadAndWriteFailuresEndWithAMessageAndStatus1AndNoOutput)
{
    struct Case {
        std::string name;
        std::vector<std::string> extra;  // after "--MCWE --pid 9X40"
        size_t dsp1_size;                // 0: no ./dsp1.mbn
        long long fsize_limit;           // -1: none
        std::vector<std::string> tail;   // the last lines of stdout
        std::string output;              // must not exist afterwards
    };
    const Bytes dsp1 = noise(8000, 77);
    const size_t zipped = 400 + zlib_compress(dsp1).size();
    ASSERT_GT(zipped, 8401u);
    const Case cases[] = {
        {"output in a missing directory", {"-o", "nodir/m.cwe"}, 3000, -1,
         {"Cannot write 'nodir/m.cwe': No such file or directory"}, "nodir"},
        {"a directory as input", {"--dsp1", "adir", "-o", "m.cwe"}, 0, -1,
         {"Cannot read 'adir': not a regular file"}, "m.cwe"},
        {"a dangling link as the only input", {"--dsp1", "dangling", "-o", "m.cwe"}, 0, -1,
         {"/tmp/temp.mbn.data doesn't exist. Please check.", "",
          "ERROR: Application file /tmp/temp.mbn.data does not exist",
          "Unable to create header for 'MODM'"},
         "m.cwe"},
        // Without -Z the images go straight into the output's temporary:
        // the limit is met there.
        {"no room for the image", {"-o", "m.cwe"}, 8000, 7000,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        // The room of the inner header and the image go into the output
        // before the header is made: the limit is met there first.
        {"no room for the room of the header", {"-o", "m.cwe"}, 100, 300,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        {"no room for the inner CWE", {"-o", "m.cwe"}, 8000, 8200,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        // With -Z the room of the inner header and the stream compressed
        // from the image go into the output as the image is read.
        {"no room for the compressed stream", {"-Z", "-o", "m.cwe"}, 8000, 7000,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        {"no room for the room of the compressed header", {"-Z", "-o", "m.cwe"}, 100, 300,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        {"no room for the end of the compressed stream", {"-Z", "-o", "m.cwe"}, 8000, 8401,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        {"no room for the output", {"-o", "m.cwe"}, 8000, 8600,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
        {"no room for the package", {"-F", "-o", "m.cwe"}, 8000, 9000,
         {"Cannot write 'm.cwe': File too large"}, "m.cwe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        if (c.dsp1_size == 8000)
            write_file("dsp1.mbn", dsp1);
        else if (c.dsp1_size != 0)
            write_file("dsp1.mbn", noise(c.dsp1_size, 5));
        mkdir("adir", 0755);
        mkdir("outdir", 0755);
        ASSERT_EQ(symlink("no-such-target", "dangling"), 0);
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = testutil::run_program(PEMTAR_BIN, args, ".", {}, c.fsize_limit);
        EXPECT_EQ(r.status, 1) << r.out;
        std::string tail;
        for (const std::string& l : c.tail)
            tail += l + "\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_FALSE(file_exists(c.output));
        if (c.dsp1_size == 8000) {
            EXPECT_EQ(read_file("dsp1.mbn"), dsp1);
        }
    }
}

TEST(ComponentBuild, AnOutputThatIsAnInputOrAWorkingFileIsRefused)
{
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"-o", "dsp1.mbn"}, "Output file 'dsp1.mbn' is also an input file, nothing happened!"},
        {{"--dsp3", "x.img", "-o", "./x.img"},
         "Output file './x.img' is also an input file, nothing happened!"},
        {{"-o", "./full-fota.cwe", "-F"},
         "Output file './full-fota.cwe' is the name of a temporary file, nothing happened!"},
        {{"-o", "full-fota-reverse.cwe", "-R"},
         "Output file 'full-fota-reverse.cwe' is the name of a temporary file, nothing happened!"},
        {{"-o", "temp.mbn.cwe.z", "-Z"},
         "Output file 'temp.mbn.cwe.z' is the name of a temporary file, nothing happened!"},
        {{"-o", "temp.fota.psb"},
         "Output file 'temp.fota.psb' is the name of a temporary file, nothing happened!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Scratch s;
        make_fixture("dsp1.mbn");
        make_fixture("x.img");
        const auto before = listing();
        const Bytes dsp1 = read_file("dsp1.mbn");
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(read_file("dsp1.mbn"), dsp1);
    }
}

TEST(ComponentBuild, LinksPlantedAtTheIntermediateNamesAreNeverFollowed)
{
    struct Case {
        std::string link;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        // The images go straight into the output, with -Z as without, and
        // the package of a full-FOTA build too: nothing is written at the
        // names of the intermediates they stand for.
        {"/tmp/temp.mbn", {"-Z"}},
        {"/tmp/temp.mbn.cwe", {"-Z"}},
        {"/tmp/temp.mbn.data", {"-Z"}},
        {"/tmp/temp.mbn", {}},
        {"/tmp/temp.mbn.cwe", {}},
        {"/tmp/temp.mbn.data", {}},
        {"/tmp/temp.fota.cwe", {"-F"}},
        // The header generator replaces its output file; a stale full-FOTA
        // component is removed by the run.
        {"/tmp/temp.mbn.hdr", {}},
        {"full-fota.cwe", {"-F"}},
        {"full-fota-reverse.cwe", {"-R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Scratch s;
        make_fixture("dsp1.mbn");
        make_fixture("dsp1_rev.mbn");
        const std::string victim = s.dir.path() + "/victim";
        ASSERT_EQ(symlink(victim.c_str(), c.link.c_str()), 0);
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-o", "m.cwe"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = pemtar(args);
        EXPECT_FALSE(file_exists(victim)) << "the link was followed";
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(file_exists("m.cwe"));
        unlink(c.link.c_str());
    }

    // A link to an existing file: the file is never written through it.
    Scratch s;
    make_fixture("dsp1.mbn");
    const Bytes kept = noise(100, 1);
    write_file("victim", kept);
    const std::string victim = s.dir.path() + "/victim";
    ASSERT_EQ(symlink(victim.c_str(), "/tmp/temp.mbn"), 0);
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-o", "m.cwe"});
    EXPECT_EQ(read_file("victim"), kept);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(file_exists("m.cwe"));
    unlink("/tmp/temp.mbn");
}

// The compressed inner CWEs go straight into the output: a dangling link
// planted at "temp.mbn.cwe.z" in the working directory, the name of the
// compressed working file, never makes the run create the link's target.
TEST(ComponentBuild, LinkPlantedAtTheCompressedWorkingFileIsNeverFollowed)
{
    Scratch s;
    make_fixture("dsp1.mbn");
    const std::string victim = s.dir.path() + "/victim";
    ASSERT_EQ(symlink(victim.c_str(), "temp.mbn.cwe.z"), 0);
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-Z", "-o", "m.cwe"});
    EXPECT_FALSE(file_exists(victim)) << "the link was followed";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(file_exists("m.cwe"));
}

// An output that cannot be created where it is to lie ends the run at once,
// before any image or description is read and before any header is made:
// the one line naming it, status 1, and nothing written anywhere (the
// description of the NAND case does not even exist).
TEST(ComponentBuild, AnOutputThatCannotBeCreatedEndsTheRunBeforeAnyInputIsRead)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--MCWE", "--pid", "9X40", "-o", "nodir/m.cwe"},
        {"--MCWE", "--pid", "9X40", "-Z", "-o", "nodir/m.cwe"},
        {"--MCWE", "--pid", "9X40", "-F", "-o", "nodir/m.cwe"},
        {"--MCWE", "--pid", "9X40", "-R", "-Z", "-o", "nodir/m.cwe"},
        {"--LCWE", "--pid", "9X40", "-o", "nodir/m.cwe"},
        {"--META", "meta.bin", "--pid", "9X40", "-o", "nodir/m.cwe"},
        {"--NAND", "--pid", "9X40", "-i", "nothere.xml", "-o", "nodir/m.cwe"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        Scratch s;
        make_fixture("dsp1.mbn");
        make_fixture("dsp1_rev.mbn");
        write_file("meta.bin", noise(700, 4));
        const auto before = listing();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cannot write 'nodir/m.cwe': No such file or directory\n");
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(testutil::leftover_temporaries(), std::vector<std::string>());
    }
}

// With -Z a finished CWE shorter than its header fails as the compressor
// fails on such a file, with the lines it prints for the inner CWE it
// stands for; nothing is written.
TEST(ComponentBuild, ACompressedFinishedCweShorterThanAHeaderFailsAsTheCompressorFails)
{
    Scratch s;
    write_file("short.cwe", noise(100, 6));
    const auto before = listing();
    const auto r = pemtar({"--MCWE", "--pid", "K604", "-Z", "--dsp2", "short.cwe", "-o", "m.cwe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "##### make cwe: short.cwe to partition: DSP2 #####\n"
              "\nCWE image compression tool, version 1.01\n"
              "-------------------------------------\n"
              "Compressing /tmp/temp.mbn.cwe...\n"
              "\n**** INVALID FILE - NO HEADER ****\n"
              "Unable to zip 'DSP2'\n");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(testutil::leftover_temporaries(), std::vector<std::string>());
}
