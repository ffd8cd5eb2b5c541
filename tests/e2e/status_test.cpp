// Exit statuses. A run that goes on to its end without doing all that was
// asked ends with 234, a run cut short by a limit or by a name it cannot
// create with 1, and a run that did all it was asked with 0; whatever the
// status, the run prints and writes what the operation prints and writes.
// One row per situation: the files it plants, its command line, its status,
// its standard output and error, and what it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/descriptors.h"
#include "support/help_texts.h"
#include "support/nand_fixtures.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using fixtures::with_version;
using testutil::file_exists;
using testutil::HeaderSpec;
using testutil::read_file;
using testutil::write_file;

namespace {

// ---- Fixtures ----

// A FOTO package with one descriptor per component, chained from offset 400.
Bytes foto(const std::vector<std::pair<Bytes, uint8_t>>& comps)
{
    Bytes psb(256, 0), payload;
    uint32_t off = 400;
    for (size_t i = 0; i < comps.size(); i++) {
        testutil::Desc d;
        d.comptype = comps[i].second;
        d.offset = off;
        d.size = static_cast<uint32_t>(comps[i].first.size());
        testutil::put(psb, static_cast<unsigned>(i), d);
        off += d.size;
        payload.insert(payload.end(), comps[i].first.begin(), comps[i].first.end());
    }
    Bytes out = container("FOTO", {payload});
    std::copy(psb.begin(), psb.end(), out.begin());
    return out;
}

// Single images of one byte each, versions 0 to n - 1: n headers in all.
std::vector<Bytes> images(unsigned n)
{
    std::vector<Bytes> out;
    for (unsigned i = 0; i < n; i++)
        out.push_back(image("DSP1", 1, i, with_version(std::to_string(i))));
    return out;
}

Bytes cat_of(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Bytes kSbl1 = image("SBL1", 300, 1);
const Bytes kBoot = container("BOOT", {kSbl1});
const Bytes kBoot2 = container("BOOT", {image("SBL1", 310, 2)});
const Bytes kLk = container("BOOT", {image("APBL", 200, 3)});
const Bytes kApbl = image("APBL", 220, 23);
const Bytes kBootWithApbl = container("BOOT", {kSbl1, kApbl});
const Bytes kQpar = image("QPAR", 150, 24);
const Bytes kPart = container("BOOT", {kQpar});
const Bytes kModemDsp1 = container("MODM", {image("DSP1", 250, 4)});
const Bytes kModemDsp2 = container("MODM", {image("DSP2", 260, 5)});
const Bytes kModemDsp2b = container("MODM", {image("DSP2", 270, 6)});
const Bytes kFotoNoDescriptor = container("FOTO", {noise(300, 7)});
const Bytes kDelta = noise(120, 8);
// The kind check enters the MODM image and its FOTO image; the printing walk
// passes over the FOTO payload of 100 bytes and lands inside the DSP1 header,
// on a type of no name.
const Bytes kBadModem = [] {
    HeaderSpec f;
    f.type = "FOTO";
    f.product = "9X40";
    f.imagesize = 100;
    HeaderSpec d1 = f, d3 = f;
    d1.type = "DSP1";
    d1.imagesize = 0;
    d3.type = "DSP3";
    d3.imagesize = 0;
    return container("MODM", {testutil::make_header(f), testutil::make_header(d1),
                              testutil::make_header(d3)});
}();
const Bytes kUnknownInside = container("BOOT", {[] {
    HeaderSpec h;
    h.type = "WXYZ";
    h.product = "9X40";
    return testutil::make_image(h, noise(20, 9));
}()});

// ---- What the runs print ----

const std::string kTitle = " Type\t Size(Exclude Header)\t Product\t Compress\t Version\n";
const std::string kVersionText = "\npemtar version v1.29.\n\n";
const std::string kCut = "##### get fota image success!\n";
const std::string kForwardFail =
    "concatenatation contains same forward fota partion, Please check.\n";
const std::string kNandFailed =
    "Generate partition nand mbn failed!\nGenerate partition nand cwe failed!\n";
const std::string kNoLayout = " Name\t        Address\nParse failed. Please check.\n";
const std::string kConcatenating = "Concatenating images\n";

std::string row(char mark, const std::string& type, int size, const std::string& version)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%c%-8s%-24d%-16s%-16x%-10s\n", mark, type.c_str(), size, "9X40", 0u,
             version.c_str());
    return buf;
}

// The header table of a file as the walker prints it: the -P report.
std::string table(const std::string& file)
{
    return pemtar({"-P", file}).out;
}

std::string payload_report(const std::string& path)
{
    const Bytes file = read_file(path);
    return hdr_report(slice(file, 400, file.size() - 400));
}

std::string forward_line(const std::string& f)
{
    return "##### in forwardpacket, " + f + " ret 1\n";
}

std::string parsing(const std::string& file, const std::string& result)
{
    return "Parsing input file " + file + " \n" + table(file) + result;
}

std::string skipped(const std::string& file)
{
    return "Error processing file " + file + ", not a valid image, skipping file \n";
}

std::string parsed(const std::string& file)
{
    return table(file) + "\n parse " + file + " success.\n\n";
}

std::string left_out(const std::string& name, const std::string& option)
{
    return "pemtar: cannot read '" + name + "' given to --" + option + ": it is left out\n";
}

// The line of an input that the run does not use beside another option.
std::string unused(const std::string& name, const std::string& option, const std::string& beside)
{
    return "pemtar: '" + name + "' given to " + option + " is not used beside " + beside +
           ": it is left out\n";
}

// What a component build of the one raw image `file` of `type` into `out`
// prints: its line and the report of its header, then the report of the
// outer header.
std::string one_image_build(const std::string& file, const std::string& type,
                            const std::string& out)
{
    return "##### make cwe: " + file + " to partition: " + type + " #####\n" +
           hdr_report(read_file(file)) + payload_report(out);
}

// The payload of the CWE at `path`.
Bytes payload_of(const std::string& path)
{
    const Bytes file = read_file(path);
    return slice(file, 400, file.size() - 400);
}

std::string split_lines(unsigned n)
{
    std::string s = "Image to split is SPKG, separating components...\n";
    for (unsigned i = 0; i < n; i++)
        s += "output file name generated for DSP1 component is DSP19X40-" + std::to_string(i) +
             ".cwe\nFound DSP1 component\n";
    return s;
}

Bytes xml_of(const std::string& xml)
{
    return Bytes(xml.begin(), xml.end());
}

const Bytes kXml = xml_of(nandfix::description({nandfix::kAboot}));

// ---- The table ----

using Files = std::vector<std::pair<std::string, Bytes>>;

struct Row {
    std::string situation;
    Files files;
    std::vector<std::vector<std::string>> builds;  // runs that make fixtures, each ending 0
    std::vector<std::string> args;
    int status;
    // Standard output, computed after the run (it may read the outputs).
    std::function<std::string()> out;
    std::string err = "";              // standard error, exactly
    std::string err_part = "";         // or a part of it (the option parser's own message)
    std::function<void()> after = {};  // what the run leaves behind
    // A directory planted at this name for the run and removed after it: a
    // name the run can neither remove nor create.
    const char* directory = nullptr;
};

void expect_absent(const std::string& path)
{
    EXPECT_FALSE(file_exists(path)) << path;
}

std::function<std::string()> text(const std::string& s)
{
    return [s] { return s; };
}

std::vector<std::string> cont(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--CONT", "--pid", "9X40"});
    return args;
}

const std::vector<Row>& rows()
{
    static const std::vector<Row> table_rows = {
        // ---- Reports of a file they cannot read: 234 ----
        {"-P of a missing file", {}, {}, {"-P", "absent.cwe"}, 234,
         text("file absent.cwe does not exist\n")},
        {"-P of a file that cannot be opened (a pattern is opened as written)",
         {{"one.cwe", kBoot}}, {}, {"-P", "*.cwe"}, 234,
         text("Get match file: ./one.cwe from *.cwe\ninput file[*.cwe] invalid!\n")},
        {"-P of a file shorter than a header", {{"short.cwe", Bytes(399, 0x42)}}, {},
         {"-P", "short.cwe"}, 234, text(kTitle)},
        {"-P of a file that is not a CWE", {{"ones.bin", Bytes(4000, 0xFF)}}, {},
         {"-P", "ones.bin"}, 234, text(kTitle)},
        {"-P of a file of more than 25 headers", {{"many.cwe", cat_of(images(26))}}, {},
         {"-P", "many.cwe"}, 234,
         [] {
             std::string s = kTitle;
             for (int i = 0; i < 24; i++)
                 s += row(' ', "DSP1", 1, std::to_string(i));
             return s;
         }},
        {"-P of a file of 24 headers", {{"many.cwe", cat_of(images(24))}}, {},
         {"-P", "many.cwe"}, 0,
         [] {
             std::string s = kTitle;
             for (int i = 0; i < 24; i++)
                 s += row(' ', "DSP1", 1, std::to_string(i));
             return s;
         }},
        {"-X of a missing file", {}, {}, {"-X", "absent.psb"}, 234,
         text("file absent.psb is not exist\n")},
        {"-X of a file that cannot be opened", {{"only.psb", Bytes(256, 0)}}, {},
         {"-X", "*.psb"}, 234,
         text("Get match file: ./only.psb from *.psb\ninput file[*.psb] invalid!\n")},
        {"-X of a file shorter than a package header", {{"short.psb", Bytes(255, 0)}}, {},
         {"-X", "short.psb"}, 234, text("read file error!\n")},
        {"-x of a missing file", {}, {}, {"-x", "p.cwe"}, 234, text("file p.cwe is not exist\n")},
        {"-x of a file that cannot be opened", {{"p.cwe", kFotoNoDescriptor}}, {},
         {"-x", "*.cwe"}, 234,
         text("Get match file: ./p.cwe from *.cwe\ninput file[*.cwe] invalid!\n")},
        {"-x of a file shorter than a header", {{"p.cwe", Bytes(399, 0x46)}}, {}, {"-x", "p.cwe"},
         234, text("")},
        {"-x of a CWE that is not a FOTO package", {{"p.cwe", kBoot}}, {}, {"-x", "p.cwe"}, 234,
         text("cwe package type unique to FOTO, Please check.")},
        {"--NAND -P of a missing file", {}, {}, {"--NAND", "-P", "absent.cwe"}, 234,
         text("Could not stat image file absent.cwe\n")},
        {"--NAND -P of a file shorter than its headers", {{"t.cwe", noise(400, 10)}}, {},
         {"--NAND", "-P", "t.cwe"}, 234, text(kNoLayout)},
        {"--NAND -P of a file that is not a partition table", {{"t.cwe", noise(850, 11)}}, {},
         {"--NAND", "-P", "t.cwe"}, 234, text(kNoLayout)},

        // ---- Reports that did their work, help, version: 0 ----
        {"-X of a package header without descriptors", {{"h.psb", Bytes(256, 0)}}, {},
         {"-X", "h.psb"}, 0, text("")},
        {"-x of a FOTO package without descriptors", {{"p.cwe", kFotoNoDescriptor}}, {},
         {"-x", "p.cwe"}, 0, text("\n" + kTitle + row('*', "FOTO", 300, "FOTO 2"))},
        {"help", {}, {}, {"-h"}, 0, text(help_texts::kShortHelp)},
        {"--version", {}, {}, {"--version"}, 0, text(kVersionText)},
        {"-x before a mode", {{"p.cwe", kFotoNoDescriptor}}, {}, {"-x", "p.cwe", "--MCWE"}, 0,
         text("\n" + kTitle + row('*', "FOTO", 300, "FOTO 2"))},

        // ---- The option parser: its message stays, the run goes on: 234 ----
        {"an unknown option", {}, {}, {"--bogus", "--version"}, 234, text(kVersionText), "",
         "unrecognized option '--bogus'"},
        {"an ambiguous option", {}, {}, {"--l", "x", "--version"}, 234, text(kVersionText), "",
         "ambiguous"},
        {"an option without its argument", {{"one.cwe", kBoot}}, {}, {"-P", "one.cwe", "-o"},
         234, [] { return table("one.cwe"); }, "", "requires an argument"},

        // ---- Command lines that build nothing or leave an image unused: 234 ----
        {"-F with -R", {{"dsp1.mbn", noise(500, 12)}, {"p.cwe", Bytes{'o', 'l', 'd'}}}, {},
         {"--MCWE", "--pid", "9X40", "-F", "-R", "-o", "p.cwe"}, 234, text(""), "", "",
         [] { EXPECT_EQ(read_file("p.cwe"), (Bytes{'o', 'l', 'd'})); }},
        {"-o without a mode", {}, {}, {"-o", "out.cwe"}, 234, text(""), "", "",
         [] { expect_absent("out.cwe"); }},
        {"--META with --CUSG", {{"m.bin", noise(100, 13)}, {"c.bin", noise(200, 14)}}, {},
         {"--CUSG", "c.bin", "--META", "m.bin"}, 234,
         [] { return hdr_report(read_file("m.bin")); }, unused("c.bin", "--CUSG", "--META"), "",
         [] {
             EXPECT_EQ(payload_of("meta.cwe"), read_file("m.bin"));
             expect_absent("cusg.cwe");
         }},
        {"--META with --CUSG beside --cat: the package takes the META image",
         {{"boot.cwe", kBoot}, {"m.bin", noise(100, 13)}, {"c.bin", noise(200, 14)}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "--META", "m.bin", "--CUSG", "c.bin"}, 234,
         [] {
             return hdr_report(read_file("m.bin")) + hdr_report(read_file("c.bin")) +
                    "input image type is BOOT\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n"
                                        "Parsed image is META\n") +
                    kConcatenating + payload_report("out.spk");
         },
         unused("c.bin", "--CUSG", "--META"), "",
         [] {
             EXPECT_EQ(payload_of("out.spk"), cat_of({read_file("meta.cwe"), kBoot}));
             EXPECT_EQ(payload_of("cusg.cwe"), read_file("c.bin"));
         }},
        {"--META with --CUSG beside a component build: both are wrapped",
         {{"s.bin", noise(300, 25)}, {"m.bin", noise(100, 13)}, {"c.bin", noise(200, 14)}}, {},
         {"--BCWE", "--pid", "9X40", "--sbl1", "s.bin", "--META", "m.bin", "--CUSG", "c.bin", "-v",
          "V1", "-o", "b.cwe"},
         0,
         [] {
             // The boot build takes the META image in too.
             return hdr_report(read_file("m.bin")) + hdr_report(read_file("c.bin")) +
                    "##### make cwe: s.bin to partition: SBL1 #####\n" +
                    hdr_report(read_file("s.bin")) +
                    "##### make cwe: m.bin to partition: META #####\n" +
                    hdr_report(read_file("m.bin")) + payload_report("b.cwe");
         },
         "", "",
         [] {
             EXPECT_EQ(payload_of("meta.cwe"), read_file("m.bin"));
             EXPECT_EQ(payload_of("cusg.cwe"), read_file("c.bin"));
             EXPECT_EQ(cwes_in(payload_of("b.cwe")).size(), 2u);
         }},

        // ---- Images named on the command line and left out: 234 ----
        {"a named image that does not exist", {{"d1.img", noise(500, 15)}}, {},
         {"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "--dsp2", "absent.img", "-v", "V1", "-o",
          "m.cwe"},
         234, [] { return one_image_build("d1.img", "DSP1", "m.cwe"); },
         left_out("absent.img", "dsp2"), "",
         [] { EXPECT_EQ(cwes_in(payload_of("m.cwe")).size(), 1u); }},
        {"a named image given by its short option", {{"s1.img", noise(500, 16)}}, {},
         {"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "-p", "absent.img", "-v", "V1", "-o",
          "b.cwe"},
         234, [] { return one_image_build("s1.img", "SBL1", "b.cwe"); },
         left_out("absent.img", "rpm"), "",
         [] { EXPECT_EQ(cwes_in(payload_of("b.cwe")).size(), 1u); }},
        {"a pattern that matches nothing", {{"d1.img", noise(500, 15)}}, {},
         {"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "--dsp3", "none*.img", "-v", "V1", "-o",
          "m.cwe"},
         234, [] { return one_image_build("d1.img", "DSP1", "m.cwe"); },
         left_out("none*.img", "dsp3")},
        {"a reverse image without -R", {{"d1.img", noise(500, 15)}, {"d1r.img", noise(400, 17)}},
         {},
         {"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "--dsp1_rev", "d1r.img", "-v", "V1", "-o",
          "m.cwe"},
         234, [] { return one_image_build("d1.img", "DSP1", "m.cwe"); },
         "pemtar: 'd1r.img' given to --dsp1_rev is used only with -R: it is left out\n"},
        {"default images that are absent", {{"d1.img", noise(500, 15)}}, {},
         {"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "-v", "V1", "-o", "m.cwe"}, 0,
         [] { return one_image_build("d1.img", "DSP1", "m.cwe"); }},

        // ---- The FOTO link ----
        {"FOTO link: a duplicate forward partition",
         {{"boot.cwe", kBoot}, {"fb.cwe", foto({{kBoot, 1}})}}, {},
         cont({"-b", "boot.cwe", "--bf", "fb.cwe", "-o", "out.cwe"}), 234,
         text("in isnormalpacket, boot.cwe ret 1\n" + forward_line("fb.cwe") + kCut +
              "There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!\n" + kForwardFail),
         "", "", [] { expect_absent("out.cwe"); }},
        {"FOTO link: --lk_cwe left out", {{"p.cwe", foto({{kDelta, 9}})}, {"lk.cwe", kLk}}, {},
         cont({"-f", "p.cwe", "--lk_cwe", "lk.cwe", "-o", "out.cwe"}), 234,
         [] {
             return forward_line("p.cwe") + kCut + "come to diff partition.\n" +
                    forward_line("p.cwe") + payload_report("out.cwe");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.cwe"), kDelta); }},
        {"FOTO link: --file left out",
         {{"p.cwe", foto({{kDelta, 9}})},
          {"file.cwe", image("FILE", 100, 18, with_version("ABC12_XY34"))}},
         {},
         cont({"-f", "p.cwe", "--file", "file.cwe", "-o", "out.cwe"}), 234,
         [] {
             return forward_line("p.cwe") + kCut + "come to diff partition.\n" +
                    forward_line("p.cwe") + payload_report("out.cwe");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.cwe"), kDelta); }},
        {"FOTO link: input images exceed max number", {{"none.cwe", kFotoNoDescriptor}}, {},
         cont({"-f", "none.cwe", "-o", "out.cwe"}), 1,
         text(forward_line("none.cwe") + kCut + "input images exceed max number!\n" +
              kForwardFail),
         "", "", [] { expect_absent("out.cwe"); }},

        // ---- The SPKG link ----
        {"SPKG link: an input whose printing walk fails",
         {{"boot.cwe", kBoot}, {"bad.cwe", kBadModem}}, {},
         cont({"-m", "bad.cwe", "-b", "boot.cwe", "-o", "out.cwe"}), 234,
         [] {
             return parsed("boot.cwe") + table("bad.cwe") + skipped("bad.cwe") +
                    "\nlink file boot.cwe\n" + payload_report("out.cwe");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.cwe"), kBoot); }},

        // ---- --cat ----
        {"--cat: a missing input is skipped", {{"boot.cwe", kBoot}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "absent.cwe"}, 234,
         [] {
             return "input image type is BOOT\ninput file not found\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n") +
                    parsing("absent.cwe", skipped("absent.cwe")) + kConcatenating +
                    payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), kBoot); }},
        {"--cat: an input that cannot be opened is skipped", {{"boot.cwe", kBoot}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "boo*"}, 234,
         [] {
             return "input image type is BOOT\ninput file not found\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n") +
                    "Parsing input file boo* \nGet match file: ./boot.cwe from boo*\n"
                    "input file[boo*] invalid!\n" +
                    skipped("boo*") + kConcatenating + payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), kBoot); }},
        {"--cat: an input that is not a CWE is skipped",
         {{"boot.cwe", kBoot}, {"bad.cwe", kUnknownInside}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "bad.cwe"}, 234,
         [] {
             return "input image type is BOOT\ninput image type is BOOT\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n") +
                    parsing("bad.cwe", skipped("bad.cwe")) + kConcatenating +
                    payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), kBoot); }},
        {"--cat: a duplicate is refused",
         {{"modem.cwe", kModemDsp1}, {"modem2.cwe", container("MODM", {image("DSP1", 90, 19)})}},
         {}, {"-c", "-o", "out.spk", "modem.cwe", "modem2.cwe"}, 234,
         [] {
             return "input image type is MODM\ninput image type is MODM\n" +
                    parsing("modem.cwe", "Parsed image is Modem Firmware\n") +
                    parsing("modem2.cwe", "Parsed image is Modem Firmware\n") + kConcatenating +
                    "There are more than one dsp1/dsp2/dsp3. Please check!\n" +
                    payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), kModemDsp1); }},
        {"--cat: an input shorter than a header is packed",
         {{"boot.cwe", kBoot}, {"short.bin", noise(100, 20)}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "short.bin"}, 234,
         [] {
             return "input image type is BOOT\n"
                    "input file short.bin is shorter than a CWE header\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n") +
                    parsing("short.bin", "Parsed image is UNKNOWN\n") + kConcatenating +
                    payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), cat_of({kBoot, noise(100, 20)})); }},
        {"--cat: an input of no known kind, with the warning",
         {{"boot.cwe", kBoot}, {"dsp2.cwe", image("DSP2", 80, 21)}}, {},
         {"-c", "-o", "out.spk", "boot.cwe", "dsp2.cwe"}, 0,
         [] {
             return "input image type is BOOT\ninput image type is DSP2\n"
                    "WARNING: attempting to concatenate level 2 image(s) with level 1 image(s)\n" +
                    parsing("boot.cwe", "Parsed image is System Bootloader\n") +
                    parsing("dsp2.cwe", "Parsed image is UNKNOWN\n") + kConcatenating +
                    payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), cat_of({kBoot, read_file("dsp2.cwe")})); }},
        {"--cat: the HASH image of an SPKG input is left out",
         {{"s.spk", container("SPKG", {kBoot, image("HASH", 40, 22)})}}, {},
         {"-c", "-o", "out.spk", "s.spk"}, 0,
         [] {
             return "input image type is SPKG\n" +
                    parsing("s.spk",
                            "Parsed image is SPKG, finding components\nFound BOOT component\n") +
                    kConcatenating + payload_report("out.spk");
         },
         "", "", [] { EXPECT_EQ(payload_of("out.spk"), kBoot); }},

        // ---- The split ----
        {"split stopped at its header limit", {{"p.spk", container("SPKG", images(24))}}, {},
         {"-!", "p.spk", "-o", "d"}, 234, text(split_lines(23)), "", "",
         [] {
             EXPECT_TRUE(file_exists("d/DSP19X40-22.cwe"));
             expect_absent("d/DSP19X40-23.cwe");
         }},
        {"split of every header", {{"p.spk", container("SPKG", images(23))}}, {},
         {"-!", "p.spk", "-o", "d"}, 0, text(split_lines(23)), "", "",
         [] { EXPECT_TRUE(file_exists("d/DSP19X40-22.cwe")); }},

        // ---- --REPL ----
        {"--REPL: no component replaced",
         {{"boot.cwe", kBoot}, {"modem.cwe", kModemDsp2}, {"modem1.cwe", kModemDsp1}},
         {{"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"}},
         {"--REPL", "-i", "pkg.spk", "-m", "modem1.cwe"}, 234,
         [] {
             return parsed("pkg.spk") + parsed("modem1.cwe") + kCut +
                    payload_report("spkg-replace.cwe");
         },
         "", "",
         [] { EXPECT_EQ(payload_of("spkg-replace.cwe"), cat_of({kBoot, kModemDsp2})); }},
        {"--REPL: a replacement shadowed by another option",
         {{"boot.cwe", kBoot}, {"modem.cwe", kModemDsp2}, {"boot2.cwe", kBoot2}, {"lk.cwe", kLk}},
         {{"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"}},
         {"--REPL", "-i", "pkg.spk", "-b", "boot2.cwe", "--lk_cwe", "lk.cwe"}, 234,
         [] {
             return parsed("pkg.spk") + parsed("boot2.cwe") + parsed("lk.cwe") + kCut +
                    payload_report("spkg-replace.cwe");
         },
         "", "",
         [] { EXPECT_EQ(payload_of("spkg-replace.cwe"), cat_of({kBoot2, kModemDsp2})); }},
        {"--REPL: --lk_cwe alone",
         {{"boot.cwe", kBoot}, {"modem.cwe", kModemDsp2}, {"lk.cwe", kLk}},
         {{"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"}},
         {"--REPL", "-i", "pkg.spk", "--lk_cwe", "lk.cwe"}, 234,
         [] {
             return parsed("pkg.spk") + parsed("lk.cwe") + kCut +
                    payload_report("spkg-replace.cwe");
         },
         "", "",
         [] { EXPECT_EQ(payload_of("spkg-replace.cwe"), cat_of({kBoot, kModemDsp2})); }},
        {"--REPL: a component replaced",
         {{"boot.cwe", kBoot}, {"modem.cwe", kModemDsp2}, {"modem2.cwe", kModemDsp2b}},
         {{"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"}},
         {"--REPL", "-i", "pkg.spk", "-m", "modem2.cwe"}, 0,
         [] {
             return parsed("pkg.spk") + parsed("modem2.cwe") + kCut +
                    payload_report("spkg-replace.cwe");
         },
         "", "",
         [] { EXPECT_EQ(payload_of("spkg-replace.cwe"), cat_of({kBoot, kModemDsp2b})); }},
        {"--REPL: the LK image replaced", {{"boot.cwe", kBootWithApbl}, {"lk.cwe", kLk}}, {},
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe"}, 0,
         [] {
             return table("boot.cwe") + "\n" + table("lk.cwe") + "\n" +
                    payload_report("boot-replace.cwe");
         },
         "", "",
         [] {
             EXPECT_EQ(payload_of("boot-replace.cwe"), cat_of({kSbl1, payload_of("lk.cwe")}));
         }},
        {"--REPL: a -m CWE beside --lk_cwe",
         {{"boot.cwe", kBootWithApbl}, {"lk.cwe", kLk}, {"modem.cwe", kModemDsp1}}, {},
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe", "-m", "modem.cwe"},
         234,
         [] {
             return table("boot.cwe") + "\n" + table("modem.cwe") + "\n" + table("lk.cwe") +
                    "\n" + payload_report("boot-replace.cwe");
         },
         unused("modem.cwe", "-m", "--lk_cwe"), "",
         [] {
             EXPECT_EQ(payload_of("boot-replace.cwe"), cat_of({kSbl1, payload_of("lk.cwe")}));
         }},
        {"--REPL: a -y CWE beside --part_cwe",
         {{"boot.cwe", container("BOOT", {image("QPAR", 140, 27), kSbl1})},
          {"part.cwe", kPart},
          {"appl.cwe", container("APPL", {image("SYST", 90, 26)})}},
         {},
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--part_cwe", "part.cwe", "-y", "appl.cwe"},
         234,
         [] {
             return table("boot.cwe") + "\n" + table("appl.cwe") + "\n" + table("part.cwe") +
                    "\n" + payload_report("boot-replace.cwe");
         },
         unused("appl.cwe", "-y", "--part_cwe"), "",
         [] { EXPECT_EQ(payload_of("boot-replace.cwe"), cat_of({kQpar, kSbl1})); }},
        {"--REPL: the partition image of a boot CWE without a QPAR slot",
         {{"boot.cwe", kBoot}, {"part.cwe", kPart}}, {},
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--part_cwe", "part.cwe"}, 234,
         [] {
             return table("boot.cwe") + "\n" + table("part.cwe") + "\n" +
                    payload_report("boot-replace.cwe");
         },
         "", "", [] { EXPECT_EQ(payload_of("boot-replace.cwe"), kSbl1); }},
        {"--REPL: the LK image of a boot CWE without an APBL slot",
         {{"boot.cwe", kBoot}, {"lk.cwe", kLk}}, {},
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe"}, 234,
         [] {
             return table("boot.cwe") + "\n" + table("lk.cwe") + "\n" +
                    payload_report("boot-replace.cwe");
         },
         "", "", [] { EXPECT_EQ(payload_of("boot-replace.cwe"), kSbl1); }},

        // ---- --NAND ----
        {"--NAND: a product the table generator does not know", {{"p.xml", kXml}}, {},
         {"--NAND", "--pid", "K604", "-i", "p.xml"}, 234,
         text("Please input product type when generate partition nand mbn!\n" + kNandFailed), "",
         "", [] { expect_absent("boot_partition_nand.cwe"); }},
        {"--NAND: a description that does not exist", {}, {},
         {"--NAND", "--pid", "9X40", "-i", "absent.xml"}, 234,
         text("Can not parse absent.xml!\n" + kNandFailed), "", "",
         [] { expect_absent("boot_partition_nand.cwe"); }},
        {"--NAND: partition sizes without aboot",
         {{"p.xml", xml_of(nandfix::description({{"0:system", "394240", "1024"}}))}}, {},
         {"--NAND", "--pid", "9X40", "-i", "p.xml"}, 234,
         text("Please remember to configure aboot partition.\n" + kNandFailed), "", "",
         [] { expect_absent("boot_partition_nand.cwe"); }},
        {"--NAND: a partition with three attr values",
         {{"p.xml", xml_of(nandfix::description(
                        {{"0:aboot", "394240", "1024", {"0xFF", "0x01", "0x00"}}}))}},
         {}, {"--NAND", "--pid", "9X40", "-i", "p.xml"}, 234,
         text("Partition 0:aboot must have 4 attr values. Please check.\n" + kNandFailed), "", "",
         [] { expect_absent("boot_partition_nand.cwe"); }},
        {"--NAND: a partition table name that the run cannot create", {{"p.xml", kXml}}, {},
         {"--NAND", "--pid", "9X40", "-i", "p.xml"}, 1,
         text("\nERROR: Cannot create output file " + std::string(kNandTableFile) + "\n" +
              kNandFailed),
         "", "", [] { expect_absent("boot_partition_nand.cwe"); }, kNandTableFile},
    };
    return table_rows;
}

}  // namespace

TEST(ExitStatus, EachSituationEndsWithItsStatusAndPrintsAndWritesAsBefore)
{
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.situation);
        Scratch s;
        for (const auto& [name, bytes] : r.files)
            write_file(name, bytes);
        for (const std::vector<std::string>& b : r.builds)
            ASSERT_EQ(pemtar(b).status, 0) << ::testing::PrintToString(b);
        if (r.directory != nullptr) {
            ASSERT_EQ(mkdir(r.directory, 0755), 0) << r.directory;
        }
        const auto run = pemtar(r.args);
        if (r.directory != nullptr)
            rmdir(r.directory);
        EXPECT_EQ(run.status, r.status) << run.out << run.err;
        EXPECT_EQ(run.out, r.out());
        if (r.err_part.empty())
            EXPECT_EQ(run.err, r.err);
        else
            EXPECT_NE(run.err.find(r.err_part), std::string::npos) << run.err;
        if (r.after)
            r.after();
    }
}
