// Full-FOTA builds (-F, -R): FOTO packages that carry the component CWE of a
// build, and with -R its reverse twin, read back descriptor by descriptor and
// through the "-X" report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

// One component of a package as the test expects it.
struct Component {
    std::string outer;
    std::vector<Entry> entries;
    std::vector<std::string> finished;  // types taken as finished CWEs
    bool reverse;
};

// Checks a FOTO package: its header, one descriptor per component (FULL,
// chained from offset 400, the short version `compver`), each component
// CWE, the package version, and the "-X" report. Returns the components'
// bytes.
std::vector<Bytes> expect_package(const std::string& path, const std::string& pid,
                                  const std::vector<Component>& comps, bool compressed,
                                  const std::string& version, const std::string& compver,
                                  const std::string& pkg_version_prefix, const RunWindow& w)
{
    const Bytes file = read_file(path);
    const Cwe pkg = cwe_at(file, 0);
    if (pkg.raw_header.empty())
        return {};
    EXPECT_EQ(pkg.type(), "FOTO");
    EXPECT_EQ(pkg.product(), upper(pid));
    EXPECT_FALSE(pkg.compressed());
    EXPECT_EQ(pkg.hdr.imagesize, file.size() - 400);
    EXPECT_EQ(pkg.hdr.imagecrc, register_crc(slice(file, 400, file.size() - 400)));
    expect_generated_fields(pkg, w);

    const Bytes psb(pkg.hdr.psb, pkg.hdr.psb + CWE_PSB_SIZE);
    const std::vector<Descriptor> d = valid_descriptors(psb);
    EXPECT_EQ(d.size(), comps.size());
    std::vector<Bytes> out;
    uint32_t offset = 400;
    std::string dump;
    for (size_t i = 0; i < d.size() && i < comps.size(); i++) {
        SCOPED_TRACE("descriptor " + std::to_string(i));
        const Component& c = comps[i];
        const uint8_t code = c.outer == "BOOT" ? 1 : 2;
        EXPECT_EQ(d[i].despver, 1);
        EXPECT_EQ(d[i].comptype, c.reverse ? (code | 0x80) : code);
        EXPECT_EQ(d[i].compflag, 0);
        EXPECT_EQ(d[i].flagreserverd, 0);
        EXPECT_EQ(d[i].offset, offset);
        EXPECT_EQ(d[i].ver, compver);
        // The last 4 bytes of `compver` are never written.
        const Bytes ver_tail = slice(psb, i * 32 + 28, 4);
        EXPECT_EQ(ver_tail, Bytes(4, 0));
        out.push_back(slice(file, d[i].offset, d[i].size));
        offset += d[i].size;
        dump += dump_line(static_cast<unsigned>(i), d[i]);

        const std::vector<std::string>& fin = c.finished;
        expect_component(out.back(), c.outer, pid, c.entries, compressed, false, version, w,
                         [&fin](const std::string& t) {
                             return std::find(fin.begin(), fin.end(), t) != fin.end();
                         });
    }
    EXPECT_EQ(offset, file.size()) << "bytes after the last component";

    // The package version: given, or generated with the digest of the data
    // of the component built last.
    if (!out.empty()) {
        const std::string md5 = md5_16(slice(out.back(), 400, out.back().size() - 400));
        if (pkg_version_prefix.empty())
            expect_generated_version(pkg.version(), "INTERNAL", md5, w);
        else if (pkg_version_prefix == version)
            EXPECT_EQ(pkg.version(), version);
        else
            expect_generated_version(pkg.version(), pkg_version_prefix, md5, w);
    }

    const auto x = pemtar({"-X", path});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.out, dump);
    return out;
}

const Entry kDsp1{"./dsp1.mbn", "DSP1"}, kDsp2{"./dsp2.mbn", "DSP2"}, kDsp3{"./dsp3.mbn", "DSP3"};
const Entry kDsp1Rev{"./dsp1_rev.mbn", "DSP1"}, kDsp2Rev{"./dsp2_rev.mbn", "DSP2"},
    kDsp3Rev{"./dsp3_rev.mbn", "DSP3"};

void make_modem_fixtures()
{
    for (const char* f : {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn", "dsp1_rev.mbn", "dsp2_rev.mbn",
                          "dsp3_rev.mbn"})
        make_fixture(f);
}

}  // namespace

TEST(FullFota, ForwardModemPackageTakesDsp2AsAFinishedCweEvenFor9X40)
{
    Scratch s;
    make_modem_fixtures();
    const auto before = listing();
    RunWindow w;
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-F", "-o", "p.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");

    const std::vector<Bytes> comps = expect_package(
        "p.cwe", "9X40", {{"MODM", {kDsp1, kDsp2, kDsp3}, {"DSP2"}, false}}, false, "",
        "INTERNAL", "", w);
    ASSERT_EQ(comps.size(), 1u);

    // Every step on standard output: the two raw images get headers, the
    // finished DSP2 none; then the component's header and the package's.
    const Bytes component = comps[0];
    const Bytes data = slice(component, 400, component.size() - 400);
    const Bytes dsp1 = read_file("dsp1.mbn"), dsp3 = read_file("dsp3.mbn");
    const std::string want =
        "##### make cwe: ./dsp1.mbn to partition: DSP1 #####\n" +
        hdr_report(dsp1.size(), register_crc(dsp1)) +
        "##### make cwe: ./dsp2.mbn to partition: DSP2 #####\n"
        "##### make cwe: ./dsp3.mbn to partition: DSP3 #####\n" +
        hdr_report(dsp3.size(), register_crc(dsp3)) + hdr_report(data.size(), register_crc(data)) +
        hdr_report(component.size(), register_crc(component));
    EXPECT_EQ(r.out, want);

    expect_no_temporaries();
    auto after = listing();
    after.erase("p.cwe");
    EXPECT_EQ(after, before);
}

TEST(FullFota, ReverseModemPackageWrapsDsp2For9X40AndAddsTheReverseComponent)
{
    for (bool z : {false, true}) {
        SCOPED_TRACE(z ? "-Z" : "plain");
        Scratch s;
        make_modem_fixtures();
        const auto before = listing();
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-R", "-o", "p.cwe"};
        if (z)
            args.push_back("-Z");
        RunWindow w;
        const auto r = pemtar(args);
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "");
        const std::vector<Bytes> comps =
            expect_package("p.cwe", "9X40",
                           {{"MODM", {kDsp1, kDsp2, kDsp3}, {}, false},
                            {"MODM", {kDsp1Rev, kDsp2Rev, kDsp3Rev}, {}, true}},
                           z, "", "INTERNAL", "", w);
        EXPECT_EQ(comps.size(), 2u);
        EXPECT_EQ(build_lines(r.out),
                  (std::vector<std::string>{make_cwe_line(kDsp1), make_cwe_line(kDsp2),
                                            make_cwe_line(kDsp3), make_cwe_line(kDsp1Rev),
                                            make_cwe_line(kDsp2Rev), make_cwe_line(kDsp3Rev)}));
        expect_no_temporaries();
        auto after = listing();
        after.erase("p.cwe");
        EXPECT_EQ(after, before);
    }
}

TEST(FullFota, ComponentTypesOfEachModeInForwardAndReversePackages)
{
    struct Case {
        std::string mode;
        std::vector<std::string> args;
        std::string outer;
        std::vector<Entry> normal, reverse;
    };
    const Case cases[] = {
        {"--BCWE", {}, "BOOT", {{"./rpm.mbn", "QRPM"}}, {{"./rpm_rev.mbn", "QRPM"}}},
        {"--MCWE", {}, "MODM", {kDsp1}, {kDsp1Rev}},
        {"--YCWE", {}, "APPL", {{"./kernel", "APPS"}}, {{"./kernel_rev", "APPS"}}},
        {"--LCWE", {"--framework", "fw.img", "-d", "fw_rev.img"}, "APPL", {{"fw.img", "USER"}},
         {{"fw_rev.img", "USER"}}},
        {"--ACWE", {"--application", "a.img", "--application_rev", "a_rev.img"}, "APPL",
         {{"a.img", "UAPP"}}, {{"a_rev.img", "UAPP"}}},
    };
    for (const Case& c : cases) {
        for (const char* flag : {"-F", "-R"}) {
            SCOPED_TRACE(c.mode + " " + flag);
            Scratch s;
            for (const auto* list : {&c.normal, &c.reverse}) {
                for (const Entry& e : *list)
                    make_fixture(e.file);
            }
            std::vector<std::string> args = {c.mode, "--pid", "K604", flag, "-o", "p.cwe"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            RunWindow w;
            const auto r = pemtar(args);
            w.close();
            // A reverse image named for a forward build is left out.
            const bool named_reverse = !c.args.empty() && std::string(flag) == "-F";
            ASSERT_EQ(r.status, named_reverse ? 234 : 0) << r.out;
            std::vector<Component> comps = {{c.outer, c.normal, {}, false}};
            if (std::string(flag) == "-R")
                comps.push_back({c.outer, c.reverse, {}, true});
            expect_package("p.cwe", "K604", comps, false, "", "INTERNAL", "", w);
            expect_no_temporaries();
        }
    }
}

TEST(FullFota, GivenVersionsAndTheirShortForms)
{
    struct Case {
        std::string v;
        std::string compver;
        std::string pkg_prefix;  // the package version: given whole, or its generated word
        bool note;
    };
    const std::string long_v(70, 'r');
    const Case cases[] = {
        // Beginning with INTERNAL: both versions are the text itself.
        {"INTERNAL_x1", "INTERNAL_X1", "INTERNAL_x1", false},
        {"INTERNAL 2.0 final", "INTERNAL", "INTERNAL 2.0 final", false},
        // Otherwise "INTERNAL_" goes before it, with the digest, host and
        // time after it.
        {"rel 5.1", "INTERNAL_REL", "INTERNAL_rel 5.1", true},
        {"internal_x", "INTERNAL_INTERNA", "INTERNAL_internal_x", true},
        {long_v, "INTERNAL_RRRRRRR", "INTERNAL_" + long_v, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        Scratch s;
        make_modem_fixtures();
        RunWindow w;
        const auto r = pemtar({"--MCWE", "--pid", "K604", "-R", "-v", c.v, "-o", "p.cwe"});
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string note =
            "NOTE: prepend string \"INTERNAL\" to the version of SPKG header\n";
        size_t count = 0;
        for (size_t p = r.out.find(note); p != std::string::npos; p = r.out.find(note, p + 1))
            count++;
        EXPECT_EQ(count, c.note ? 1u : 0u);
        // The components carry the text unchanged; for the package, the
        // generated form is cut after 83 characters.
        expect_package("p.cwe", "K604",
                       {{"MODM", {kDsp1, kDsp2, kDsp3}, {"DSP2"}, false},
                        {"MODM", {kDsp1Rev, kDsp2Rev, kDsp3Rev}, {"DSP2"}, true}},
                       false, c.v, c.compver, c.note ? c.pkg_prefix : c.v, w);
    }
}

TEST(FullFota, ForwardAndReverseTogetherBuildNothing)
{
    Scratch s;
    make_modem_fixtures();
    write_file("p.cwe", std::string("old"));
    const auto before = listing();
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-F", "-R", "-o", "p.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_file("p.cwe"), Bytes({'o', 'l', 'd'}));
    expect_no_temporaries();
}

TEST(FullFota, StaleComponentsOfAnEarlierRunNeverEnterAPackage)
{
    Scratch s;
    make_fixture("dsp1.mbn");
    make_fixture("dsp1_rev.mbn");
    testutil::HeaderSpec stale;
    stale.type = "MODM";
    stale.product = "9X40";
    stale.version = "STALE";
    write_file("full-fota-reverse.cwe", testutil::make_image(stale, noise(900, 4)));
    write_file("full-fota.cwe", testutil::make_image(stale, noise(700, 5)));
    RunWindow w;
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-F", "-o", "p.cwe"});
    w.close();
    ASSERT_EQ(r.status, 0) << r.out;
    expect_package("p.cwe", "9X40", {{"MODM", {kDsp1}, {}, false}}, false, "", "INTERNAL", "", w);
    EXPECT_FALSE(file_exists("full-fota.cwe"));
    EXPECT_FALSE(file_exists("full-fota-reverse.cwe"));
    expect_no_temporaries();
}

TEST(FullFota, AReverseBuildWithoutReverseImagesEndsWithStatus1)
{
    struct Case {
        std::string mode, pid;
        std::vector<std::string> files;
        std::string label;
    };
    const Case cases[] = {
        {"--MCWE", "9X40", {"dsp1.mbn"}, "MODM"},
        {"--BCWE", "K604", {"rpm.mbn"}, "BOOT"},
        // A 9X28 Yocto build has no reverse candidates at all.
        {"--YCWE", "9X28", {"kernel", "kernel_rev"}, "APPL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.pid);
        Scratch s;
        for (const std::string& f : c.files)
            make_fixture(f);
        const auto r = pemtar({c.mode, "--pid", c.pid, "-R", "-o", "p.cwe"});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string tail = "\nERROR: Application file /tmp/temp.mbn.data does not exist\n"
                                 "Unable to create header for '" +
                                 c.label + "'\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_FALSE(file_exists("p.cwe"));
    }
}

TEST(FullFota, ANamedPackageForAnIsAProductAndTheYoctoNameFor9X28)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::vector<Component> comps;
    };
    const Case cases[] = {
        {{"--MCWE", "--pid", "K604", "-F", "-Z"}, "fota-modemz.cwe",
         {{"MODM", {kDsp1, kDsp2, kDsp3}, {"DSP2"}, false}}},
        {{"--MCWE", "--pid", "K604", "-R", "-Z"}, "fota-modemz-reverse.cwe",
         {{"MODM", {kDsp1, kDsp2, kDsp3}, {"DSP2"}, false},
          {"MODM", {kDsp1Rev, kDsp2Rev, kDsp3Rev}, {"DSP2"}, true}}},
        {{"--YCWE", "--pid", "9X28", "-F", "-Z"}, "yocto.cwe",
         {{"APPL", {{"./kernel", "APPS"}}, {}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Scratch s;
        make_modem_fixtures();
        make_fixture("kernel");
        RunWindow w;
        const auto r = pemtar(c.args);
        w.close();
        ASSERT_EQ(r.status, 0) << r.out;
        expect_package(c.output, c.args[2], c.comps, true, "", "INTERNAL", "", w);
        expect_no_temporaries();
    }
}
