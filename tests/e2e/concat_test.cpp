// --cat: the classification of its inputs, the SPKG package it makes of
// containers and of the components of SPKG inputs (descriptors, order,
// version, product, limits), and the wrapping of single-image CWEs into one
// MODM, BOOT, APPL or TAOP CWE. Every expected text and byte is written from
// what the operation is defined to do, not read back from a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/descriptors.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using testutil::ends_with;
using testutil::file_exists;
using testutil::HeaderSpec;
using testutil::read_file;
using testutil::today_reldate;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

// A bootloader CWE that holds one TZON image: it passes the boot check and
// adds nothing to the counters of the duplicate check, so any number of them
// can go into one package.
Bytes filler(unsigned i)
{
    return container("BOOT", {image("TZON", 40 + i, 100 + i)});
}

std::string join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l;
    return s;
}

// ---- What the walker prints ----

const std::string kTitle = " Type\t Size(Exclude Header)\t Product\t Compress\t Version\n";

std::string row(char mark, const std::string& type, uint32_t size, const std::string& product,
                unsigned zip, const std::string& version)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%c%-8s%-24d%-16s%-16x%-10s\n", mark, type.c_str(),
             static_cast<int>(size), product.c_str(), zip, version.c_str());
    return buf;
}

// The header lines of a printing walk over `f`: containers are entered,
// every other payload is passed over; `ok` is false when the walk stops at
// a type of no name.
struct Walk {
    std::vector<std::string> rows;
    bool ok = true;
};

Walk walk(const Bytes& f)
{
    static const std::set<std::string> marked = {"APPL", "SPKG", "BOOT", "MODM",
                                                 "FOTO", "FILE", "TAOP"};
    static const std::set<std::string> entered = {"SPKG", "APPL", "MODM", "BOOT", "TAOP"};
    Walk w;
    size_t off = 0;
    int counted = 0;
    while (f.size() - off >= CWE_HEADER_SIZE) {
        bcImageHeader h{};
        const int loaded = bccwe_header_load(f.data() + off, &h);
        bcimagetype t;
        const bool known = bccwe_image_type_validate(h.imagetype, &t) == 1;
        const std::string type = code_text(h.imagetype);
        if (loaded == 1) {
            if (++counted == CWE_MAX_HEADERS)
                break;
            if (!known) {
                w.ok = false;
                break;
            }
            const std::string product = code_text(h.producttype);
            w.rows.push_back(row(marked.count(type) ? '*' : ' ', type, h.imagesize,
                                 product.substr(0, product.find('\0')), h.miscopts & 1u,
                                 field_text(h.version, CWE_VERSION_SIZE)));
        }
        off += CWE_HEADER_SIZE;
        if (!entered.count(type)) {
            if (h.imagesize > f.size() - off)
                break;
            off += h.imagesize;
        }
    }
    return w;
}

std::string table(const std::string& file)
{
    return kTitle + join(walk(read_file(file)).rows);
}

// The line of the pre-scan for one input.
std::string prescan_line(const std::string& file)
{
    if (!file_exists(file))
        return "input file not found\n";
    const Bytes b = read_file(file);
    if (b.size() < CWE_HEADER_SIZE)
        return "input file " + file + " is shorter than a CWE header\n";
    return "input image type is " + cwe_at(b, 0).type() + "\n";
}

std::string prescan(const std::vector<std::string>& inputs)
{
    std::string s;
    for (const std::string& f : inputs)
        s += prescan_line(f);
    return s;
}

// What the classification prints for one input: its header table, then
// `result`.
std::string parsing(const std::string& file, const std::string& result)
{
    return "Parsing input file " + file + " \n" + (file_exists(file) ? table(file) : "") + result;
}

const std::string kBoot = "Parsed image is System Bootloader\n";
const std::string kModem = "Parsed image is Modem Firmware\n";
const std::string kAppl = "Parsed image is Vortle/Linux\n";
const std::string kFile = "Parsed image is FILE\n";
const std::string kHash = "Parsed image is HASH\n";
const std::string kMeta = "Parsed image is META\n";
const std::string kCusg = "Parsed image is CUSG\n";
const std::string kTaop = "Parsed image is TAOP\n";
const std::string kUnknown = "Parsed image is UNKNOWN\n";
const std::string kScan = "Parsed image is SPKG, finding components\n";
const std::string kWarning =
    "WARNING: attempting to concatenate level 2 image(s) with level 1 image(s)\n";
const std::string kDefaultVersion = "9999999_9999999_?_?_?_?_?";
const std::string kTooMany = "Too many components for one package: at most 8. Nothing happened!\n";

std::string skipped(const std::string& file)
{
    return "Error processing file " + file + ", not a valid image, skipping file \n";
}

std::string found(const std::vector<std::string>& types)
{
    std::string s = kScan;
    for (const std::string& t : types)
        s += "Found " + t + " component\n";
    return s;
}

// ---- The package that is expected ----

struct Component {
    std::string file;  // its bytes are the component
    uint8_t comptype;
};

// An SPKG package over `comps` as the header generator writes it: the
// descriptor table in `psb` (or zeros), product, version, compatibility word
// and release date as given.
Bytes spkg(const std::vector<Component>& comps, bool descriptors, const std::string& product,
           const std::string& version, uint32_t compat, const std::string& reldate)
{
    Bytes psb(CWE_PSB_SIZE, 0), payload;
    uint32_t off = CWE_HEADER_SIZE;
    for (size_t i = 0; i < comps.size(); i++) {
        const Bytes b = read_file(comps[i].file);
        if (descriptors) {
            testutil::Desc d;
            d.comptype = comps[i].comptype;
            d.offset = off;
            d.size = static_cast<uint32_t>(b.size());
            d.ver = "FULL";
            testutil::put(psb, static_cast<unsigned>(i), d);
        }
        off += static_cast<uint32_t>(b.size());
        payload.insert(payload.end(), b.begin(), b.end());
    }
    HeaderSpec h;
    h.type = "SPKG";
    h.product = product;
    h.imagesize = static_cast<uint32_t>(payload.size());
    h.imagecrc = register_crc(payload);
    h.version = version;
    h.compat = compat;
    Bytes out = testutil::make_header(h);
    std::copy(psb.begin(), psb.end(), out.begin());
    testutil::put_be32(out, CWE_OFF_HDRCRC, register_crc(psb));
    std::copy(reldate.begin(), reldate.end(), out.begin() + CWE_OFF_RELDATE);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes payload_of(const std::vector<std::string>& files)
{
    Bytes p;
    for (const std::string& f : files) {
        const Bytes b = read_file(f);
        p.insert(p.end(), b.begin(), b.end());
    }
    return p;
}

std::vector<std::string> files_of(const std::vector<Component>& comps)
{
    std::vector<std::string> f;
    for (const Component& c : comps)
        f.push_back(c.file);
    return f;
}

// The release date of an output made during the run: the day it began or
// the day it ended.
std::string reldate_of(const Bytes& out, const std::string& day_before)
{
    if (out.size() < CWE_HEADER_SIZE)
        return "";
    const std::string d(out.begin() + CWE_OFF_RELDATE,
                        out.begin() + CWE_OFF_RELDATE + CWE_RELDATE_SIZE);
    EXPECT_TRUE(d == day_before || d == today_reldate()) << d;
    return d;
}

std::string print_args(const Args& a)
{
    std::string s;
    for (const std::string& w : a)
        s += w + " ";
    return s;
}

// Containers and single images of every kind, product 9X40 unless told.
void write_fixtures()
{
    write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1), image("QRPM", 120, 2)}));
    write_file("boot2.cwe", container("BOOT", {image("SBL2", 200, 3)}));
    write_file("modem.cwe", container("MODM", {image("DSP1", 250, 4), image("DSP2", 90, 5)}));
    write_file("modem2.cwe", container("MODM", {image("DSP1", 150, 6)}));
    write_file("modem3.cwe", container("MODM", {image("DSP3", 40, 23), image("DSP1", 45, 24)}));
    write_file("app.cwe", container("APPL", {image("APPS", 220, 7), image("SYST", 80, 8)}));
    write_file("vortle.cwe", container("APPL", {image("USER", 210, 9), image("UAPP", 60, 10)}));
    write_file("lk.cwe", container("BOOT", {image("APBL", 180, 11)}));
    write_file("file.cwe", image("FILE", 333, 12, {"9X40", "9999999_XY34_Q"}));
    write_file("file2.cwe", image("FILE", 100, 13, {"K604", "ABC12_DEF_GHI"}));
    write_file("hash.cwe", image("HASH", 64, 14));
    write_file("m.cwe", image("META", 70, 15));
    write_file("c.cwe", image("CUSG", 80, 16));
    write_file("taop.cwe", container("TAOP", {image("TZON", 120, 17), image("DCFG", 40, 18)}));
    write_file("dsp2.cwe", image("DSP2", 130, 19));
    write_file("foto.cwe", container("FOTO", {container("BOOT", {image("QPAR", 100, 20)})}));
    write_file("foto2.cwe", container("FOTO", {container("BOOT", {image("SBL2", 60, 25)}),
                                               container("MODM", {image("DSP3", 60, 26)})}));
    write_file("short.bin", noise(100, 21));
    HeaderSpec odd;
    odd.type = "WXYZ";
    write_file("badmeta.cwe",
               testutil::concat({image("META", 50, 22), testutil::make_header(odd)}));
}

// Packages made by --cat itself.
void write_spkg_fixtures()
{
    auto r = pemtar({"-c", "-o", "spkg.cwe", "boot2.cwe", "vortle.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"-c", "-o", "spkghash.cwe", "lk.cwe", "hash.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    write_file("nested.spk", container("SPKG", {read_file("spkg.cwe"), read_file("modem.cwe")}));
}

}  // namespace

// ---- The road of the second request ----

// pemtar -c -o all.spk boot.cwe app.cwe, over a bootloader and a Yocto CWE
// built by pemtar itself.
TEST(Concat, RoadOfTheSecondRequest)
{
    Scratch s;
    write_file("rpm.mbn", noise(300, 1));
    write_file("sbl1.mbn", noise(500, 2));
    write_file("rootfs.img", noise(700, 3));
    write_file("kernel.img", noise(200, 4));
    auto r = pemtar({"--BCWE", "--pid", "9X40", "-v", "BOOT_1", "--rpm", "rpm.mbn", "--sbl1",
                     "sbl1.mbn", "-o", "boot.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"--YCWE", "--pid", "9X40", "-v", "APPL_1", "--rootfs", "rootfs.img", "--kernel",
                "kernel.img", "-o", "app.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes boot = read_file("boot.cwe");
    const Bytes app = read_file("app.cwe");
    ASSERT_EQ(boot.size(), 2000u);
    ASSERT_EQ(app.size(), 2100u);
    const auto before = listing();

    const std::string day = today_reldate();
    r = pemtar({"-c", "-o", "all.spk", "boot.cwe", "app.cwe"});
    EXPECT_EQ(r.status, 0);
    const Bytes payload = testutil::concat({boot, app});
    EXPECT_EQ(r.out, "input image type is BOOT\n"
                     "input image type is APPL\n"
                     "Parsing input file boot.cwe \n" +
                         kTitle + row('*', "BOOT", 1600, "9X40", 0, "BOOT_1") +
                         row(' ', "QRPM", 300, "9X40", 0, "BOOT_1") +
                         row(' ', "SBL1", 500, "9X40", 0, "BOOT_1") +
                         "Parsed image is System Bootloader\n"
                         "Parsing input file app.cwe \n" +
                         kTitle + row('*', "APPL", 1700, "9X40", 0, "APPL_1") +
                         row(' ', "SYST", 700, "9X40", 0, "APPL_1") +
                         row(' ', "APPS", 200, "9X40", 0, "APPL_1") +
                         "Parsed image is Vortle/Linux\n"
                         "Concatenating images\n" +
                         hdr_report(payload));

    const Bytes out = read_file("all.spk");
    EXPECT_TRUE(out == spkg({{"boot.cwe", 1}, {"app.cwe", 3}}, true, "9X40", kDefaultVersion, 1,
                            reldate_of(out, day)));
    // The descriptors as the -X report reads them.
    const auto d = valid_descriptors(slice(out, 0, CWE_PSB_SIZE));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].offset, 400u);
    EXPECT_EQ(d[0].size, 2000u);
    EXPECT_EQ(d[1].offset, 2400u);
    EXPECT_EQ(d[1].size, 2100u);
    auto want = before;
    want.insert("all.spk");
    EXPECT_EQ(listing(), want);
    expect_no_temporaries();
}

// ---- Containers, SPKG packages and the other kinds mixed ----

TEST(Concat, InputsOfEveryKindAreSortedIntoOnePackage)
{
    struct Case {
        std::string name;
        std::vector<std::string> inputs;
        std::vector<std::string> results;  // printed after each input's table
        bool warning;
        std::vector<Component> package;
        bool descriptors;
        std::string version;
        std::string product;
        std::string checks;  // printed while the entries are packed
        std::string output;  // "" without -o
        int status = 0;      // 234: an input skipped, refused or packed short
    };
    const std::string dup = "There are more than one dsp1/dsp2/dsp3. Please check!\n";
    const Case cases[] = {
        {"containers, default output name",
         {"boot.cwe", "modem.cwe", "app.cwe"},
         {kBoot, kModem, kAppl},
         false,
         {{"boot.cwe", 1}, {"modem.cwe", 2}, {"app.cwe", 3}},
         true, kDefaultVersion, "9X40", "", ""},
        // The components of SPKG inputs come before every other entry.
        {"SPKG components first",
         {"modem.cwe", "spkg.cwe"},
         {kModem, found({"BOOT", "APPL"})},
         false,
         {{"boot2.cwe", 1}, {"vortle.cwe", 3}, {"modem.cwe", 2}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        // The scan descends into an SPKG nested in an SPKG input.
        {"nested SPKG",
         {"nested.spk"},
         {found({"BOOT", "APPL", "MODM"})},
         false,
         {{"boot2.cwe", 1}, {"vortle.cwe", 3}, {"modem.cwe", 2}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        // A HASH image of an SPKG input does not reach the package; an LK
        // CWE inside an SPKG is a BOOT component.
        {"SPKG holding a HASH image",
         {"spkghash.cwe", "boot.cwe"},
         {found({"BOOT"}), kBoot},
         false,
         {{"lk.cwe", 1}, {"boot.cwe", 1}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        {"META lands in slot 0 wherever it stands",
         {"boot.cwe", "boot2.cwe", "m.cwe"},
         {kBoot, kBoot, kMeta},
         true,
         {{"m.cwe", 2}, {"boot.cwe", 1}, {"boot2.cwe", 1}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        {"CUSG, HASH, TAOP and FILE",
         {"hash.cwe", "taop.cwe", "file.cwe", "c.cwe"},
         {kHash, kTaop, kFile, kCusg},
         true,
         {{"c.cwe", 2}, {"hash.cwe", 2}, {"taop.cwe", 2}, {"file.cwe", 3}},
         true, "9999999_XY34_Q", "9X40", "", "out.spk"},
        {"the last META or CUSG input stays",
         {"m.cwe", "boot.cwe", "c.cwe"},
         {kMeta, kBoot, kCusg},
         true,
         {{"c.cwe", 2}, {"boot.cwe", 1}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        // An LK CWE is packed as an application; a FOTO package holding one
        // bootloader CWE as a bootloader.
        {"LK, Vortle and FOTO",
         {"lk.cwe", "vortle.cwe", "foto.cwe"},
         {kAppl, kAppl, kBoot},
         false,
         {{"lk.cwe", 3}, {"vortle.cwe", 3}, {"foto.cwe", 1}},
         true, kDefaultVersion, "9X40", "", "out.spk"},
        // A FOTO package holding components of two kinds passes no check.
        {"a FOTO of two kinds is UNKNOWN",
         {"boot.cwe", "foto2.cwe"},
         {kBoot, kUnknown},
         false,
         {{"boot.cwe", 0}, {"foto2.cwe", 0}},
         false, kDefaultVersion, "9X40", "", "out.spk"},
        {"a level-2 image is UNKNOWN and drops the descriptors",
         {"boot.cwe", "dsp2.cwe"},
         {kBoot, kUnknown},
         true,
         {{"boot.cwe", 0}, {"dsp2.cwe", 0}},
         false, kDefaultVersion, "9X40", "", "out.spk"},
        // The second DSP1 leaves its modem out; a refused CWE is not
        // counted, so the entries tested against the modem group after it
        // still pass, and a third DSP1 is refused again.
        {"duplicates left out",
         {"modem.cwe", "modem2.cwe", "app.cwe", "file.cwe", "modem3.cwe"},
         {kModem, kModem, kAppl, kFile, kModem},
         false,
         {{"modem.cwe", 2}, {"app.cwe", 3}, {"file.cwe", 3}},
         true, "9999999_XY34_Q", "9X40", dup + dup, "out.spk", 234},
        {"a missing input is skipped",
         {"boot.cwe", "nothing.cwe", "modem.cwe"},
         {kBoot, "file nothing.cwe does not exist\n" + skipped("nothing.cwe"), kModem},
         false,
         {{"boot.cwe", 1}, {"modem.cwe", 2}},
         true, kDefaultVersion, "9X40", "", "out.spk", 234},
        // The pre-scan reports a short input and goes on; the input itself
        // is of no known kind.
        {"a short input",
         {"boot.cwe", "short.bin", "modem.cwe"},
         {kBoot, kUnknown, kModem},
         false,
         {{"boot.cwe", 0}, {"short.bin", 0}, {"modem.cwe", 0}},
         false, kDefaultVersion, "9X40", "", "out.spk", 234},
        // Slot 0 was held for the META input, which cannot be printed: the
        // empty slot is not packed.
        {"a META input that is skipped leaves no empty slot",
         {"boot.cwe", "badmeta.cwe"},
         {kBoot, skipped("badmeta.cwe")},
         true,
         {{"boot.cwe", 1}},
         true, kDefaultVersion, "9X40", "", "out.spk", 234},
        // A FILE of kind 2 gives its folded version; a product id that
        // begins with a capital wins over the platform id.
        {"FILE of kind 2 with a product id",
         {"file2.cwe", "boot.cwe"},
         {kFile, kBoot},
         false,
         {{"file2.cwe", 3}, {"boot.cwe", 1}},
         true, "ABC12_DEF_?_?_?_?_?", "K604", "", "out.spk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_fixtures();
        write_spkg_fixtures();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto before = listing();
        Args args = {"-c"};
        if (!c.output.empty())
            args.insert(args.end(), {"-o", c.output});
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const std::string output = c.output.empty() ? "output.spk" : c.output;

        std::string want = prescan(c.inputs) + (c.warning ? kWarning : "");
        for (size_t i = 0; i < c.inputs.size(); i++)
            want += parsing(c.inputs[i], c.results[i]);
        want += "Concatenating images\n" + c.checks + hdr_report(payload_of(files_of(c.package)));

        const std::string day = today_reldate();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, want);
        ASSERT_TRUE(file_exists(output));
        const Bytes out = read_file(output);
        EXPECT_TRUE(out == spkg(c.package, c.descriptors, c.product, c.version, 1,
                                reldate_of(out, day)))
            << "package differs";
        auto after = before;
        after.insert(output);
        EXPECT_EQ(listing(), after);
        expect_no_temporaries();
    }
}

// The META or CUSG image wrapped beside --cat fills slot 0 when no META or
// CUSG input does; it is left in the working directory.
TEST(Concat, WrappedMetaOrCusgImageFillsSlotZeroUnlessAnInputDoes)
{
    struct Case {
        std::string name;
        Args options;
        std::vector<std::string> inputs;
        std::vector<std::string> results;
        bool warning;
        std::vector<Component> package;
        int status = 0;  // 234: the --CUSG image beside --META reaches no package
    };
    const Case cases[] = {
        {"--META and two bootloaders",
         {"--META", "meta.bin"},
         {"boot.cwe", "boot2.cwe"},
         {kBoot + kMeta, kBoot},
         false,
         {{"meta.cwe", 2}, {"boot.cwe", 1}, {"boot2.cwe", 1}}},
        {"a META input after the wrapped image replaces it",
         {"--META", "meta.bin"},
         {"boot.cwe", "m.cwe"},
         {kBoot + kMeta, kMeta},
         true,
         {{"m.cwe", 2}, {"boot.cwe", 1}}},
        {"a META input before the wrapped image keeps its slot",
         {"--META", "meta.bin"},
         {"m.cwe", "boot.cwe"},
         {kMeta, kBoot},
         true,
         {{"m.cwe", 2}, {"boot.cwe", 1}}},
        {"--META is probed before --CUSG",
         {"--CUSG", "cusg.bin", "--META", "meta.bin"},
         {"boot.cwe"},
         {kBoot + kMeta},
         false,
         {{"meta.cwe", 2}, {"boot.cwe", 1}},
         234},
        {"--CUSG alone",
         {"--CUSG", "cusg.bin"},
         {"boot.cwe", "boot2.cwe"},
         {kBoot + kCusg, kBoot},
         false,
         {{"cusg.cwe", 2}, {"boot.cwe", 1}, {"boot2.cwe", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_fixtures();
        const Bytes meta_raw = noise(321, 40), cusg_raw = noise(123, 41);
        write_file("meta.bin", meta_raw);
        write_file("cusg.bin", cusg_raw);
        Args args = {"-c", "-o", "out.spk", "--pid", "9X40", "-v", "PKG_1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());

        const std::string day = today_reldate();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, c.status);
        // Wrapped beside a mode, META first: product K352, empty version.
        std::string wraps;
        for (const auto& [option, name, raw] : {std::make_tuple("--META", "meta.cwe", meta_raw),
                                                std::make_tuple("--CUSG", "cusg.cwe", cusg_raw)}) {
            if (std::find(c.options.begin(), c.options.end(), option) == c.options.end())
                continue;
            wraps += hdr_report(raw);
            ASSERT_TRUE(file_exists(name));
            const Cwe w = cwe_at(read_file(name), 0);
            EXPECT_EQ(w.type(), std::string(option).substr(2));
            EXPECT_EQ(w.product(), "K352");
            EXPECT_EQ(w.version(), "");
            EXPECT_TRUE(w.payload == raw);
        }
        std::string want = wraps + prescan(c.inputs) + (c.warning ? kWarning : "");
        for (size_t i = 0; i < c.inputs.size(); i++)
            want += parsing(c.inputs[i], c.results[i]);
        want += "Concatenating images\n" + hdr_report(payload_of(files_of(c.package)));
        EXPECT_EQ(r.out, want);
        const Bytes out = read_file("out.spk");
        EXPECT_TRUE(out == spkg(c.package, true, "9X40", "PKG_1", 1, reldate_of(out, day)))
            << "package differs";
        expect_no_temporaries();
    }
}

// Product ids are compared while the inputs are printed; every MODM header
// replaces the id it is compared with, and the package takes --pid, else
// the collected product id, else the collected platform id.
TEST(Concat, PidMismatchIsWarnedAndThePackageProductChosen)
{
    Scratch s;
    const Bytes sbl1 = image("SBL1", 300, 1);
    const Bytes dsp1 = image("DSP1", 200, 2, {"9X28"});
    const Bytes apps = image("APPS", 100, 3);
    write_file("boot.cwe", container("BOOT", {sbl1}));
    write_file("modem28.cwe", container("MODM", {dsp1}, {"9X28"}));
    write_file("app.cwe", container("APPL", {apps}));
    write_file("bootk.cwe", container("BOOT", {image("SBL2", 100, 4, {"K604"})}, {"K604"}));
    write_file("bootk2.cwe", container("BOOT", {image("QRPM", 100, 5, {"K605"})}, {"K605"}));

    const auto warn = [](const std::string& kept, const std::string& met) {
        return "Warning - PID mismatch: " + kept + " and " + met + " \n";
    };
    const auto rows = [](const std::string& f) { return walk(read_file(f)).rows; };
    const auto b = rows("boot.cwe"), m = rows("modem28.cwe"), a = rows("app.cwe");
    const auto k = rows("bootk.cwe"), k2 = rows("bootk2.cwe");
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(k2.size(), 2u);
    // The modem's own header is warned about and then taken as the platform
    // id, so the application after it is warned about twice.
    const std::string platform_walks =
        "Parsing input file boot.cwe \n" + kTitle + join(b) + kBoot +
        "Parsing input file modem28.cwe \n" + kTitle + m[0] + warn("9X40", "9X28") + m[1] +
        kModem + "Parsing input file app.cwe \n" + kTitle + a[0] + warn("9X28", "9X40") + a[1] +
        warn("9X28", "9X40") + kAppl;
    const std::string product_walks =
        "Parsing input file bootk.cwe \n" + kTitle + join(k) + kBoot +
        "Parsing input file modem28.cwe \n" + kTitle + join(m) + kModem +
        "Parsing input file bootk2.cwe \n" + kTitle + k2[0] + warn("K604", "K605") + k2[1] +
        warn("K604", "K605") + kBoot;
    const std::vector<Component> platform_package = {
        {"boot.cwe", 1}, {"modem28.cwe", 2}, {"app.cwe", 3}};
    const std::vector<Component> product_package = {
        {"bootk.cwe", 1}, {"modem28.cwe", 2}, {"bootk2.cwe", 1}};
    struct Case {
        Args options;
        std::vector<Component> package;  // the inputs, in order
        std::string walks;
        std::string product;
    };
    const Case cases[] = {
        {{}, platform_package, platform_walks, "9X28"},
        {{"--pid", "k777"}, platform_package, platform_walks, "K777"},
        {{}, product_package, product_walks, "K604"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> inputs = files_of(c.package);
        SCOPED_TRACE(print_args(c.options) + print_args(inputs));
        Args args = {"-c", "-o", "out.spk"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        const std::string day = today_reldate();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, prescan(inputs) + c.walks + "Concatenating images\n" +
                             hdr_report(payload_of(inputs)));
        const Bytes out = read_file("out.spk");
        EXPECT_TRUE(out == spkg(c.package, true, c.product, kDefaultVersion, 1,
                                reldate_of(out, day)))
            << "package differs";
        unlink("out.spk");
    }
}

// -v wins over the FILE version; -? and -% go into the header as given.
TEST(Concat, VersionCompatibilityWordAndReleaseDate)
{
    struct Case {
        Args options;
        std::string version;
        uint32_t compat;
        std::string reldate;  // "" for the day of the run
    };
    const Case cases[] = {
        {{"-v", "REL_1 extra words"}, "REL_1 extra words", 1, ""},
        {{"-?", "0000000A", "-%", "12/31/99"}, "9999999_XY34_Q", 0xA, "12/31/99"},
        {{"-%", "01/02/03", "-v", "V2"}, "V2", 1, "01/02/03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(print_args(c.options));
        Scratch s;
        write_fixtures();
        Args args = {"-c", "-o", "out.spk"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"boot.cwe", "file.cwe"});
        const std::string day = today_reldate();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0) << r.out;
        const Bytes out = read_file("out.spk");
        const std::string date = c.reldate.empty() ? reldate_of(out, day) : c.reldate;
        EXPECT_TRUE(out == spkg({{"boot.cwe", 1}, {"file.cwe", 3}}, true, "9X40", c.version,
                                c.compat, date))
            << "package differs";
    }
}

// A package made before, and the package header file or its companion left
// by an earlier run, leave nothing in the new package.
TEST(Concat, LeftoversOfEarlierRunsDoNotLeak)
{
    Scratch s;
    write_fixtures();
    write_file("out.spk", noise(9000, 50));
    Bytes stale(256, 0);
    testutil::Desc d;
    d.offset = 400;
    d.size = 77;
    testutil::put(stale, 0, d);
    write_file("temp.fota.psb", stale);
    write_file("temp.fota.psb.ext", Bytes(96, 0x11));
    const std::string day = today_reldate();
    const auto r = pemtar({"-c", "-o", "out.spk", "boot.cwe", "modem.cwe"});
    EXPECT_EQ(r.status, 0) << r.out;
    const Bytes out = read_file("out.spk");
    EXPECT_TRUE(out == spkg({{"boot.cwe", 1}, {"modem.cwe", 2}}, true, "9X40", kDefaultVersion, 1,
                            reldate_of(out, day)))
        << "package differs";
    EXPECT_FALSE(file_exists("temp.fota.psb"));
    EXPECT_FALSE(file_exists("temp.fota.psb.ext"));
    expect_no_temporaries();
}

// A run that ends before its output is written (status 1) leaves the old
// output as it was, or removed where the wrap removes it before it begins,
// and neither the joined payload "/tmp/temp.mbn" nor a component of an SPKG
// input copied out.
TEST(Concat, ARunThatEndsEarlyLeavesNoPayloadBehind)
{
    struct Case {
        std::string name;
        Args args;
        bool psb_dir;  // "temp.fota.psb" is a directory, which cannot be replaced
        std::string last_line;
        std::string output;
        bool old_output_stays;
    };
    const std::string refused_foto = "Unable to create header for 'FOTO'\n";
    const std::string psb_refused = "Cannot remove 'temp.fota.psb': Is a directory\n";
    const Case cases[] = {
        {"header refused", {"-c", "--pid", "9x4", "-o", "out.spk", "boot.cwe", "modem.cwe"},
         false, refused_foto, "out.spk", true},
        {"header refused over the components of an SPKG input",
         {"-c", "--pid", "9x4", "-o", "out.spk", "spkg.cwe", "modem.cwe"}, false, refused_foto,
         "out.spk", true},
        {"package header file refused at a component of an SPKG input",
         {"-c", "-o", "out.spk", "spkg.cwe", "modem.cwe"}, true, psb_refused, "out.spk", true},
        {"package header file refused at a CWE input",
         {"-c", "-o", "out.spk", "boot.cwe", "modem.cwe"}, true, psb_refused, "out.spk", true},
        // The wrap removes its old output before it begins.
        {"header of a single-image wrap refused", {"-c", "-o", "w.cwe", "zeroprod.cwe", "dsp3s.cwe"},
         false, "Unable to create header for 'MODM'\n", "w.cwe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_fixtures();
        write_spkg_fixtures();
        write_file("zeroprod.cwe", image("DSP2", 80, 47, {"9X"}));
        write_file("dsp3s.cwe", image("DSP3", 150, 33));
        if (c.psb_dir) {
            ASSERT_EQ(mkdir("temp.fota.psb", 0755), 0);
        }
        const Bytes old = noise(3000, 51);
        write_file(c.output, old);
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, c.last_line)) << r.out;
        if (c.old_output_stays) {
            EXPECT_TRUE(read_file(c.output) == old) << "the old output was touched";
        } else {
            EXPECT_FALSE(file_exists(c.output));
        }
        EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
        EXPECT_FALSE(file_exists("/tmp/temp_spkg_sub_comp.cwe"));
    }
}

// ---- Limits ----

// The list takes ten entries; the next input that parses ends the run,
// whatever its kind, before anything is written.
TEST(Concat, AnInputBeyondTenEndsTheRunWithStatus1)
{
    struct Case {
        std::string name;
        std::vector<std::string> inputs;
        size_t parsed;  // inputs classified before the one that ends the run
    };
    std::vector<std::string> eleven, meta_ten;
    for (unsigned i = 1; i <= 11; i++)
        eleven.push_back("b" + std::to_string(i) + ".cwe");
    // With slot 0 held, nine further entries fill the list.
    meta_ten = {"m.cwe"};
    for (unsigned i = 1; i <= 10; i++)
        meta_ten.push_back("b" + std::to_string(i) + ".cwe");
    const Case cases[] = {
        {"eleven containers", eleven, 10},
        {"a META input and ten containers", meta_ten, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (unsigned i = 1; i <= 11; i++)
            write_file("b" + std::to_string(i) + ".cwe", filler(i));
        write_file("m.cwe", image("META", 70, 15));
        const auto before = listing();
        Args args = {"-c", "-o", "out.spk"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 1);
        std::string want = prescan(c.inputs) + (c.inputs[0] == "m.cwe" ? kWarning : "");
        for (size_t i = 0; i < c.parsed; i++)
            want += parsing(c.inputs[i], c.inputs[i] == "m.cwe" ? kMeta : kBoot);
        want += parsing(c.inputs[c.parsed],
                        "Cannot use 'cat' option with more than 10 .cwe files \n");
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(listing(), before);
    }
}

// Eight descriptors fill a package header: a package that would get more is
// refused before the output is touched. Without descriptors (an input of no
// known kind) there is no such bound.
TEST(Concat, MoreThanEightComponentsAreRefused)
{
    struct Case {
        std::string name;
        std::vector<std::string> inputs;
        bool refused;
    };
    std::vector<std::string> eight, nine, spkg_and_four, unknown_and_eight;
    for (unsigned i = 1; i <= 9; i++) {
        const std::string f = "b" + std::to_string(i) + ".cwe";
        if (i <= 8)
            eight.push_back(f);
        nine.push_back(f);
        if (i <= 4)
            spkg_and_four.push_back(f);
        if (i <= 8)
            unknown_and_eight.push_back(f);
    }
    spkg_and_four.insert(spkg_and_four.begin(), "five.spk");
    unknown_and_eight.push_back("dsp2.cwe");
    const Case cases[] = {
        {"eight containers", eight, false},
        {"nine containers", nine, true},
        {"an SPKG of five and four containers", spkg_and_four, true},
        {"eight containers and a level-2 image", unknown_and_eight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        for (unsigned i = 1; i <= 9; i++)
            write_file("b" + std::to_string(i) + ".cwe", filler(i));
        write_file("f1.cwe", filler(21));
        write_file("f2.cwe", filler(22));
        write_file("f3.cwe", filler(23));
        write_file("f4.cwe", filler(24));
        write_file("f5.cwe", filler(25));
        write_file("dsp2.cwe", image("DSP2", 130, 19));
        auto r = pemtar({"-c", "-o", "five.spk", "f1.cwe", "f2.cwe", "f3.cwe", "f4.cwe", "f5.cwe"});
        ASSERT_EQ(r.status, 0) << r.out;
        const Bytes old = noise(5000, 60);
        write_file("out.spk", old);
        const auto before = listing();
        Args args = {"-c", "-o", "out.spk"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        r = pemtar(args);
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(ends_with(r.out, kTooMany)) << r.out;
            EXPECT_TRUE(read_file("out.spk") == old) << "the old output was touched";
            // A run that ends with status 1 may leave its working files.
            auto left = listing();
            left.erase("temp.fota.psb");
            EXPECT_EQ(left, before);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.out;
        const Bytes out = read_file("out.spk");
        const bool descriptors = c.inputs.back() != "dsp2.cwe";
        EXPECT_EQ(out.size(), 400 + payload_of(c.inputs).size());
        EXPECT_EQ(slice(out, 400, out.size() - 400), payload_of(c.inputs));
        EXPECT_EQ(valid_descriptors(slice(out, 0, CWE_PSB_SIZE)).size(),
                  descriptors ? c.inputs.size() : 0u);
        expect_no_temporaries();
    }
}

// ---- SPKG inputs whose components cannot all be listed ----

TEST(Concat, SpkgInputsThatCannotBeScannedEndTheRunWithStatus1)
{
    Scratch s;
    write_fixtures();
    for (unsigned i = 1; i <= 10; i++)
        write_file("b" + std::to_string(i) + ".cwe", filler(i));
    auto r = pemtar({"-c", "-o", "withmeta.spk", "m.cwe", "boot.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"-c", "-o", "withcusg.spk", "boot.cwe", "c.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"-c", "-o", "five1.spk", "b1.cwe", "b2.cwe", "b3.cwe", "b4.cwe", "b5.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"-c", "-o", "five2.spk", "b6.cwe", "b7.cwe", "b8.cwe", "b9.cwe", "b10.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = pemtar({"-c", "-o", "pair.spk", "boot.cwe", "modem.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    // An SPKG holding a FOTO package.
    write_file("withfoto.spk", container("SPKG", {read_file("foto.cwe")}));
    // An SPKG whose last component runs past the end of the file.
    const Bytes pair = read_file("pair.spk");
    write_file("cut.spk", slice(pair, 0, pair.size() - 10));

    const std::string failed = "Parsing spkg subcomponents failed\n";
    struct Case {
        std::vector<std::string> inputs;
        std::string tail;  // the end of what is printed
    };
    const Case cases[] = {
        {{"withfoto.spk", "boot.cwe"}, kScan + "Invalid SPKG component 18\n" + failed},
        {{"boot2.cwe", "withmeta.spk"}, kScan + "Invalid SPKG component 37\n" + failed},
        {{"withcusg.spk"}, kScan + "Invalid SPKG component 38\n" + failed},
        // The tenth component of the run.
        {{"five1.spk", "five2.spk"},
         "Found BOOT component\nSKPG has over 10 subcomponents\n" + failed},
        // The walk that prints it finds it cut short before it is scanned.
        {{"cut.spk", "boot2.cwe"}, "Cannot read 'cut.spk': unexpected end of file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(print_args(c.inputs));
        const auto before = listing();
        Args args = {"-c", "-o", "out.spk"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        r = pemtar(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, c.tail)) << r.out;
        EXPECT_EQ(listing(), before);
    }
    // The scan of a package of five prints its five components.
    r = pemtar({"-c", "-o", "out.spk", "five1.spk", "-v", "X"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(found({"BOOT", "BOOT", "BOOT", "BOOT", "BOOT"}) +
                         "Concatenating images\n"),
              std::string::npos)
        << r.out;
}

// ---- Refusals before anything is made ----

TEST(Concat, PreScanRefusalsAndOutputsThatAreInputsEndWith234)
{
    Scratch s;
    write_fixtures();
    write_file("notcwe.bin", Bytes(500, 'A'));
    HeaderSpec appl;
    appl.type = "APPL";
    appl.signature = 0;
    write_file("appl0.cwe", testutil::make_image(appl, noise(50, 70)));
    const std::string none = "ERROR: Cannot determine output image type\n";
    struct Case {
        Args args;
        std::string out;
    };
    const Case cases[] = {
        {{"-c"}, none},
        {{"-c", "boot.cwe", "notcwe.bin", "modem.cwe"},
         "input image type is BOOT\nInvalid image type\n"},
        {{"-c", "appl0.cwe", "boot.cwe"}, "loading header failed\n"},
        {{"-c", "short.bin"}, "input file short.bin is shorter than a CWE header\n" + none},
        {{"-c", "dsp2.cwe", "notcwe.bin"}, "input image type is DSP2\nInvalid image type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(print_args(c.args));
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
    }

    // An output that is one of the inputs, or a fixed working name.
    ASSERT_EQ(link("boot.cwe", "same.cwe"), 0);
    const struct {
        Args args;
        std::string named;
    } outputs[] = {
        {{"-c", "-o", "modem.cwe", "boot.cwe", "modem.cwe"}, "modem.cwe"},
        {{"-c", "-o", "same.cwe", "boot.cwe", "modem.cwe"}, "same.cwe"},
        {{"-c", "-o", "./dsp2.cwe", "dsp2.cwe"}, "./dsp2.cwe"},
        {{"-c", "-o", "temp.fota.psb", "boot.cwe"}, "temp.fota.psb"},
        {{"-c", "-o", "/tmp/temp.mbn", "boot.cwe"}, "/tmp/temp.mbn"},
        {{"-c", "-o", "/tmp/temp.mbn.hdr", "dsp2.cwe"}, "/tmp/temp.mbn.hdr"},
    };
    const Bytes boot = read_file("boot.cwe"), modem = read_file("modem.cwe");
    const Bytes dsp2 = read_file("dsp2.cwe");
    for (const auto& c : outputs) {
        SCOPED_TRACE(print_args(c.args));
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 234) << r.out;
        EXPECT_NE((r.out + r.err).find(c.named), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(read_file("boot.cwe") == boot);
        EXPECT_TRUE(read_file("modem.cwe") == modem);
        EXPECT_TRUE(read_file("dsp2.cwe") == dsp2);
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
    }
}

// An input that the run skips is still an input: the output may not be it.
// A pattern stands for every file it matches, not only for the one that the
// existence test picks, and for a file of its own name.
TEST(Concat, AnOutputThatIsASkippedInputOrAPatternMatchIsRefused)
{
    Scratch s;
    write_fixtures();
    // A second header of no known type: the printing walk gives up, so the
    // input is skipped as not a valid image.
    write_file("mj.cwe", read_file("badmeta.cwe"));
    struct Case {
        Args args;
        std::string named;
    };
    // A pattern is opened under its own name, which no file has here: it is
    // skipped, and every file it matches is guarded.
    const Case cases[] = {
        {{"-c", "-o", "mj.cwe", "boot.cwe", "mj.cwe"}, "mj.cwe"},
        {{"-c", "-o", "mj.cwe", "mj.cwe", "modem.cwe"}, "mj.cwe"},
        {{"-c", "-o", "boot.cwe", "boo*", "modem.cwe"}, "boot.cwe"},
        {{"-c", "-o", "boot2.cwe", "boo*", "modem.cwe"}, "boot2.cwe"},
        {{"-c", "-o", "./boot.cwe", "modem.cwe", "boo*"}, "./boot.cwe"},
        {{"-c", "-o", "file.cwe", "boot.cwe", "fil*.cwe"}, "file.cwe"},
        {{"-c", "-o", "file2.cwe", "boot.cwe", "fil*.cwe"}, "file2.cwe"},
        // The wrapping of single images.
        {{"-c", "-o", "boot.cwe", "dsp2.cwe", "boo*"}, "boot.cwe"},
        {{"-c", "-o", "boot2.cwe", "dsp2.cwe", "boo*"}, "boot2.cwe"},
        {{"-c", "-o", "modem.cwe", "dsp2.cwe", "mode*"}, "modem.cwe"},
        {{"-c", "-o", "modem2.cwe", "dsp2.cwe", "mode*"}, "modem2.cwe"},
        {{"-c", "-o", "modem3.cwe", "dsp2.cwe", "mode*"}, "modem3.cwe"},
    };
    const std::vector<std::string> guarded = {"mj.cwe",    "boot.cwe",   "boot2.cwe",
                                              "file.cwe",  "file2.cwe",  "modem.cwe",
                                              "modem2.cwe", "modem3.cwe", "dsp2.cwe"};
    std::vector<Bytes> kept;
    for (const std::string& f : guarded)
        kept.push_back(read_file(f));
    auto refused = [&](const Args& args, const std::string& named) {
        SCOPED_TRACE(print_args(args));
        const auto before = listing();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 234) << r.out;
        EXPECT_TRUE(ends_with(r.out, "Output file '" + named +
                                         "' is also an input file, nothing happened!\n"))
            << r.out;
        for (size_t i = 0; i < guarded.size(); i++)
            EXPECT_TRUE(read_file(guarded[i]) == kept[i]) << guarded[i];
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
    };
    for (const Case& c : cases)
        refused(c.args, c.named);

    // A file named like the pattern is the input it opens.
    write_file("boo*", read_file("boot2.cwe"));
    refused({"-c", "-o", "boo*", "boo*", "modem.cwe"}, "boo*");
    refused({"-c", "-o", "boot.cwe", "boo*", "modem.cwe"}, "boot.cwe");

    // A missing input names no file: an output of that name is written.
    const auto r = pemtar({"-c", "-o", "gone.cwe", "boot.cwe", "gone.cwe"});
    EXPECT_TRUE(file_exists("gone.cwe")) << r.out;
}

// ---- Single images wrapped into one component CWE ----

namespace {

// A component CWE made over the single images: header straight from the
// header generator (no descriptors), compatibility word 0 unless -? gave one.
Bytes wrapped(const std::string& type, const std::string& product, const std::string& version,
              const Bytes& payload, uint32_t compat, const std::string& reldate)
{
    HeaderSpec h;
    h.type = type;
    h.product = product;
    h.version = version;
    h.compat = compat;
    h.imagesize = static_cast<uint32_t>(payload.size());
    h.imagecrc = register_crc(payload);
    Bytes out = testutil::make_header(h);
    testutil::put_be32(out, CWE_OFF_HDRCRC, register_crc(Bytes(CWE_PSB_SIZE, 0)));
    std::copy(reldate.begin(), reldate.end(), out.begin() + CWE_OFF_RELDATE);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void write_single_fixtures()
{
    write_file("dsp2.cwe", image("DSP2", 300, 31, {"9X28", "D2_1"}));
    write_file("dsp2b.cwe", image("DSP2", 200, 32, {"9X40", "D2_2"}));
    write_file("dsp3.cwe", image("DSP3", 150, 33));
    write_file("dsp1.cwe", image("DSP1", 100, 34));
    write_file("sbl1.cwe", image("SBL1", 220, 35, {"9X40", "S1_1"}));
    write_file("sbl2.cwe", image("SBL2", 120, 36, {"K604", "SBL2 VERSION 7"}));
    write_file("tzon.cwe", image("TZON", 160, 37, {"9X40", "TZ_1"}));
    write_file("tzon2.cwe", image("TZON", 161, 38, {"9X28", "TZ_2"}));
    write_file("qrpm.cwe", image("QRPM", 90, 39));
    write_file("user.cwe", image("USER", 140, 40, {"K604", "U_1"}));
    write_file("syst.cwe", image("SYST", 141, 41));
    write_file("apps.cwe", image("APPS", 142, 42));
    write_file("apbl.cwe", image("APBL", 143, 43, {"9X40", "LK_7"}));
    write_file("uapp.cwe", image("UAPP", 144, 44));
    write_file("m.cwe", image("META", 70, 45));
    write_file("long.cwe", image("DSP2", 80, 46, {"9X40", std::string(84, 'V')}));
    write_file("zeroprod.cwe", image("DSP2", 80, 47, {"9X"}));
    write_file("meta.bin", noise(222, 48));
}

}  // namespace

TEST(ConcatSingle, ImagesAreWrappedIntoOneComponentCwe)
{
    struct Case {
        std::string name;
        Args options;
        std::vector<std::string> inputs;
        std::string output;
        std::string type, product, version;
        std::vector<std::string> payload;  // files, in payload order
        uint32_t compat;
        std::string reldate;  // "" for the day of the run
    };
    const std::string dd_line = "dd if=meta.cwe >> /tmp/temp.mbn\n";
    const Case cases[] = {
        {"DSP2 and DSP3", {}, {"dsp2.cwe", "dsp3.cwe"}, "modem.cwe", "MODM", "9X28",
         "D2_1      ", {"dsp2.cwe", "dsp3.cwe"}, 0, ""},
        {"command-line order, key from the DSP2", {}, {"dsp3.cwe", "dsp2.cwe"}, "modem.cwe",
         "MODM", "9X28", "D2_1      ", {"dsp3.cwe", "dsp2.cwe"}, 0, ""},
        {"DSP2 wins over SBL1", {}, {"sbl1.cwe", "dsp2b.cwe"}, "modem.cwe", "MODM", "9X40",
         "D2_2      ", {"sbl1.cwe", "dsp2b.cwe"}, 0, ""},
        {"TZON and SBL2 make a bootloader", {}, {"tzon.cwe", "sbl2.cwe"}, "boot.cwe", "BOOT",
         "K604", "SBL2 VERSION 7", {"tzon.cwe", "sbl2.cwe"}, 0, ""},
        {"the first application image gives the key", {}, {"user.cwe", "syst.cwe", "apps.cwe"},
         "appl.cwe", "APPL", "K604", "U_1       ", {"user.cwe", "syst.cwe", "apps.cwe"}, 0, ""},
        {"a META input goes first", {}, {"dsp2.cwe", "dsp2b.cwe", "m.cwe"}, "modem.cwe", "MODM",
         "9X28", "D2_1      ", {"m.cwe", "dsp2.cwe", "dsp2b.cwe"}, 0, ""},
        {"the --META image first, without a command line", {"--META", "meta.bin"}, {"apbl.cwe"},
         "appl.cwe", "APPL", "9X40", "LK_7      ", {"meta.cwe", "apbl.cwe"}, 0, ""},
        {"the --META image of a modem, with its command line", {"--META", "meta.bin"},
         {"dsp2.cwe"}, "modem.cwe", "MODM", "9X28", "D2_1      ", {"meta.cwe", "dsp2.cwe"}, 0, ""},
        {"TZON and QRPM", {}, {"tzon.cwe", "qrpm.cwe"}, "taop.cwe", "TAOP", "9X40", "TZ_1      ",
         {"tzon.cwe", "qrpm.cwe"}, 0, ""},
        // No --META image, META inputs in their place, the last TZON's key.
        {"TAOP keeps every input in its place", {"--META", "meta.bin"},
         {"tzon.cwe", "m.cwe", "tzon2.cwe"}, "taop.cwe", "TAOP", "9X28", "TZ_2      ",
         {"tzon.cwe", "m.cwe", "tzon2.cwe"}, 0, ""},
        {"--pid and -v as given", {"--pid", "k604", "-v", "1.0", "-o", "out.cwe"}, {"dsp2.cwe"},
         "out.cwe", "MODM", "K604", "1.0", {"dsp2.cwe"}, 0, ""},
        {"-? and -%", {"-?", "0000000A", "-%", "12/31/99", "-o", "out.cwe"}, {"sbl1.cwe"},
         "out.cwe", "BOOT", "9X40", "S1_1      ", {"sbl1.cwe"}, 0xA, "12/31/99"},
        {"a version of 84 characters", {}, {"long.cwe"}, "modem.cwe", "MODM", "9X40",
         std::string(84, 'V'), {"long.cwe"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_single_fixtures();
        // An output of an earlier run is replaced.
        write_file(c.output, noise(7000, 49));
        const auto before = listing();
        Args args = {"-c"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const bool meta = !c.options.empty() && c.options[0] == "--META";

        const std::string day = today_reldate();
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0);
        const Bytes payload = payload_of(c.payload);
        EXPECT_EQ(r.out, (meta ? hdr_report(read_file("meta.bin")) : "") + prescan(c.inputs) +
                             (meta && c.type == "MODM" ? dd_line : "") + hdr_report(payload));
        const Bytes out = read_file(c.output);
        const std::string date = c.reldate.empty() ? reldate_of(out, day) : c.reldate;
        EXPECT_TRUE(out == wrapped(c.type, c.product, c.version, payload, c.compat, date))
            << "output differs";
        auto after = before;
        if (meta)
            after.insert("meta.cwe");
        EXPECT_EQ(listing(), after);
        expect_no_temporaries();
    }
}

TEST(ConcatSingle, RefusedWrapsWriteNoOutput)
{
    struct Case {
        std::vector<std::string> inputs;
        int status;
        std::string after_prescan;
        std::string output;  // removed if it was there
    };
    const std::string none = "ERROR: Cannot determine output image type\n";
    const Case cases[] = {
        {{"dsp1.cwe", "dsp3.cwe"}, 234, none, ""},
        {{"uapp.cwe"}, 234, none, ""},
        {{"m.cwe", "qrpm.cwe"}, 234, none, ""},
        {{"tzon.cwe", "dsp1.cwe"}, 234, "Received unknown image type, bailing out!\n", ""},
        {{"tzon.cwe", "nothing.cwe"}, 234, "Error, could not open file nothing.cwe! \n", ""},
        {{"dsp2.cwe", "nothing.cwe"}, 234,
         "Error in function: main. The parameter input is NULL..\n", ""},
        // The header generator refuses a product text of two characters.
        {{"zeroprod.cwe"}, 1,
         "\nIncorrect Product Type: 9X\n\nThere was an ERROR\n\n"
         "Unable to create header for 'MODM'\n",
         "modem.cwe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(print_args(c.inputs));
        Scratch s;
        write_single_fixtures();
        if (!c.output.empty())
            write_file(c.output, noise(700, 50));
        auto before = listing();
        Args args = {"-c"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, prescan(c.inputs) + c.after_prescan);
        if (!c.output.empty())
            before.erase(c.output);
        EXPECT_EQ(listing(), before);
    }
}
