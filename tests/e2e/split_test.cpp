// -! / --splitlevel1 and -@ / --splitlevel2: packages made by --cat and
// --CONT taken apart into one file per component or per image, the names
// of those files, the output directory, and the splits that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using fixtures::with_version;
using testutil::file_exists;
using testutil::HeaderSpec;
using testutil::read_file;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

const std::string kStart = "Image to split is SPKG, separating components...\n";

// One file the split writes: its image type, its name and its bytes.
struct Written {
    std::string type;
    std::string name;
    Bytes bytes;
};

// The line printed for an image before its file is made.
std::string named(const std::string& type, const std::string& name)
{
    return "output file name generated for " + type + " component is " + name + "\n";
}

std::string lines_of(const std::vector<Written>& files)
{
    std::string s = kStart;
    for (const Written& w : files)
        s += named(w.type, w.name) + "Found " + w.type + " component\n";
    return s;
}

void expect_directory(const std::string& dir, const std::vector<Written>& files,
                      const std::set<std::string>& others = {})
{
    std::set<std::string> want = others;
    for (const Written& w : files) {
        want.insert(w.name);
        const std::string path = dir + "/" + w.name;
        ASSERT_TRUE(file_exists(path)) << path;
        EXPECT_TRUE(read_file(path) == w.bytes) << path << " differs";
    }
    EXPECT_EQ(names_in(dir), want);
}

// Component CWEs whose versions carry a date after a blank (its slashes
// never reach a file name, which ends at the blank), a HASH image and a META
// image, all of product 9X40.
struct Fixtures {
    Bytes sbl1 = image("SBL1", 300, 1, with_version("S1 2024/01/02 10:00:00"));
    Bytes qrpm = image("QRPM", 120, 2, with_version("R1"));
    Bytes dsp1 = image("DSP1", 250, 3, with_version("D1 x"));
    Bytes dsp2 = image("DSP2", 90, 4, with_version("D2"));
    Bytes boot = container("BOOT", {sbl1, qrpm}, with_version("B1 host 2024/01/02 10:00:00"));
    Bytes modem = container("MODM", {dsp1, dsp2}, with_version("M1 host"));
    Bytes hash = image("HASH", 64, 5, with_version("H1 q"));
    Bytes meta = image("META", 70, 6, with_version("MT1"));

    void write() const
    {
        write_file("boot.cwe", boot);
        write_file("modem.cwe", modem);
        write_file("hash.cwe", hash);
        write_file("m.cwe", meta);
    }
};

}  // namespace

// Packages made by --cat (META in slot 0, a HASH entry) and by --CONT, at
// both levels, with and without an output directory.
TEST(Split, PackagesFallApartIntoTheirComponentsOrImages)
{
    const Fixtures f;
    const Written meta = {"META", "SPKG9X40-META9X40-MT1.cwe", f.meta};
    const Written hash = {"HASH", "SPKG9X40-HASH9X40-H1.cwe", f.hash};
    const Written boot = {"BOOT", "BOOT9X40-B1.cwe", f.boot};
    const Written modem = {"MODM", "MODM9X40-M1.cwe", f.modem};
    const std::vector<Written> boot_images = {{"SBL1", "BOOT9X40-SBL19X40-S1.cwe", f.sbl1},
                                              {"QRPM", "BOOT9X40-QRPM9X40-R1.cwe", f.qrpm}};
    const std::vector<Written> modem_images = {{"DSP1", "MODM9X40-DSP19X40-D1.cwe", f.dsp1},
                                               {"DSP2", "MODM9X40-DSP29X40-D2.cwe", f.dsp2}};
    const auto cat = [](std::vector<Written> a, const std::vector<Written>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        std::string name;
        Args args;
        std::string dir;
        std::vector<Written> files;
    };
    const Case cases[] = {
        {"--cat package, level 1, default directory",
         {"-!", "pkg.cwe"},
         "pkg.cwe-level-1-components",
         {meta, boot, modem, hash}},
        {"--cat package, level 1, long option and -o",
         {"--splitlevel1", "pkg.cwe", "-o", "parts"},
         "parts",
         {meta, boot, modem, hash}},
        {"--cat package, level 2, default directory",
         {"-@", "pkg.cwe"},
         "pkg.cwe-level-2-components",
         cat(cat(cat({meta}, boot_images), modem_images), {hash})},
        {"--cat package, level 2, long option and -o",
         {"--splitlevel2", "pkg.cwe", "--output", "parts2"},
         "parts2",
         cat(cat(cat({meta}, boot_images), modem_images), {hash})},
        {"--CONT package, level 1", {"-!", "spkg.cwe"}, "spkg.cwe-level-1-components",
         {boot, modem}},
        {"--CONT package, level 2", {"-@", "spkg.cwe", "-o", "x"}, "x",
         cat(boot_images, modem_images)},
        // The default directory is made beside an input in a directory.
        {"input in a directory, level 1", {"-!", "sub/pkg.cwe"}, "sub/pkg.cwe-level-1-components",
         {meta, boot, modem, hash}},
        {"input in a directory, level 2", {"-@", "sub/spkg.cwe"}, "sub/spkg.cwe-level-2-components",
         cat(boot_images, modem_images)},
        // The last mode option decides the level.
        {"-! then -@", {"-!", "pkg.cwe", "-@", "spkg.cwe"}, "spkg.cwe-level-2-components",
         cat(boot_images, modem_images)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        f.write();
        auto r = pemtar({"-c", "-o", "pkg.cwe", "boot.cwe", "modem.cwe", "hash.cwe", "m.cwe"});
        ASSERT_EQ(r.status, 0) << r.out;
        r = pemtar({"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o",
                    "spkg.cwe"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(mkdir("sub", 0755), 0);
        write_file("sub/pkg.cwe", read_file("pkg.cwe"));
        write_file("sub/spkg.cwe", read_file("spkg.cwe"));
        const Bytes pkg = read_file("pkg.cwe"), spkg = read_file("spkg.cwe");

        r = pemtar(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, lines_of(c.files));
        expect_directory(c.dir, c.files);
        // The inputs stay as they were, and nothing but the directory is new.
        EXPECT_TRUE(read_file("pkg.cwe") == pkg);
        EXPECT_TRUE(read_file("spkg.cwe") == spkg);
        const std::string top = c.dir.substr(0, c.dir.find('/'));
        EXPECT_EQ(listing(), (std::set<std::string>{"boot.cwe", "modem.cwe", "hash.cwe", "m.cwe",
                                                    "pkg.cwe", "spkg.cwe", "sub", top}));
        expect_no_temporaries();
    }
}

// Components built by pemtar itself, linked with --CONT and split at level
// 2: one file per inner CWE, named after the -v text up to its blank.
TEST(Split, ComponentsBuiltByPemtarFallApartIntoTheirInnerImages)
{
    Scratch s;
    write_file("d1.mbn", noise(700, 40));
    write_file("d3.mbn", noise(300, 41));
    write_file("fw.img", noise(500, 42));
    write_file("s1.mbn", noise(400, 43));
    const Args builds[] = {
        {"--MCWE", "--pid", "9X40", "-v", "M_1 built", "--dsp1", "d1.mbn", "--dsp3", "d3.mbn", "-o",
         "modem.cwe"},
        {"--BCWE", "--pid", "9X40", "-v", "B_1 built", "--sbl1", "s1.mbn", "-o", "boot.cwe"},
    };
    for (const Args& b : builds) {
        const auto r = pemtar(b);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    auto r = pemtar({"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o",
                     "spkg.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes boot = read_file("boot.cwe"), modem = read_file("modem.cwe");
    const auto inner_boot = cwes_in(slice(boot, 400, boot.size() - 400));
    const auto inner_modem = cwes_in(slice(modem, 400, modem.size() - 400));
    ASSERT_EQ(inner_boot.size(), 1u);
    ASSERT_EQ(inner_modem.size(), 2u);
    const std::vector<Written> files = {
        {"SBL1", "BOOT9X40-SBL19X40-B_1.cwe", inner_boot[0].bytes()},
        {"DSP1", "MODM9X40-DSP19X40-M_1.cwe", inner_modem[0].bytes()},
        {"DSP3", "MODM9X40-DSP39X40-M_1.cwe", inner_modem[1].bytes()},
    };
    r = pemtar({"--splitlevel2", "spkg.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lines_of(files));
    expect_directory("spkg.cwe-level-2-components", files);
    expect_no_temporaries();
}

// A file that starts with a component instead of an SPKG header: a HASH or
// META image then gets the "SPKG" prefix with an empty product. Images
// inside a component are never split further, an image of size 0 at level 2
// gives no file, and an APPL header that the loader refuses is written all
// the same.
TEST(Split, UnusualFilesAndImages)
{
    const Fixtures f;
    const Bytes zero = image("DSP3", 0, 7, with_version("Z1"));
    const Bytes inner_boot = container("BOOT", {f.sbl1}, with_version("IB1"));
    const Bytes appl = container("APPL", {image("APPS", 100, 8, with_version("A1")), inner_boot},
                                 with_version("AP1"));
    Bytes unsigned_appl =
        container("APPL", {image("APPS", 50, 9, with_version("A2"))}, with_version("AP0"));
    testutil::put_be32(unsigned_appl, CWE_OFF_SIGNATURE, 0);
    struct Case {
        std::string name;
        Bytes input;
        int level;
        std::vector<Written> files;
    };
    const Case cases[] = {
        {"a bootloader CWE and a HASH image, level 1", testutil::concat({f.boot, f.hash}), 1,
         {{"BOOT", "BOOT9X40-B1.cwe", f.boot}, {"HASH", "SPKG-HASH9X40-H1.cwe", f.hash}}},
        {"a bootloader CWE and a HASH image, level 2", testutil::concat({f.boot, f.hash}), 2,
         {{"SBL1", "BOOT9X40-SBL19X40-S1.cwe", f.sbl1},
          {"QRPM", "BOOT9X40-QRPM9X40-R1.cwe", f.qrpm},
          {"HASH", "SPKG-HASH9X40-H1.cwe", f.hash}}},
        {"a META image alone, level 2", f.meta, 2,
         {{"META", "SPKG-META9X40-MT1.cwe", f.meta}}},
        {"a container inside a container, level 2", appl, 2,
         {{"APPS", "APPL9X40-APPS9X40-A1.cwe", image("APPS", 100, 8, with_version("A1"))},
          {"BOOT", "APPL9X40-BOOT9X40-IB1.cwe", inner_boot}}},
        {"a single image of size 0, level 2", testutil::concat({zero, f.modem}), 2,
         {{"DSP1", "MODM9X40-DSP19X40-D1.cwe", f.dsp1},
          {"DSP2", "MODM9X40-DSP29X40-D2.cwe", f.dsp2}}},
        {"a single image of size 0, level 1", zero, 1, {{"DSP3", "DSP39X40-Z1.cwe", zero}}},
        {"an APPL header of signature 0", container("SPKG", {unsigned_appl}, with_version("P1")), 1,
         {{"APPL", "APPL9X40-AP0.cwe", unsigned_appl}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("in.cwe", c.input);
        const auto r = pemtar({c.level == 1 ? "-!" : "-@", "in.cwe", "-o", "out"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, lines_of(c.files));
        expect_directory("out", c.files);
    }
}

// An existing directory is used as it is: other files stay, files of the
// same names are replaced. Two components of the same name go to one file,
// the later one winning. An empty input makes the directory and nothing
// else.
TEST(Split, DirectoriesAndNamesThatMeet)
{
    const Fixtures f;
    {
        Scratch s;
        f.write();
        auto r = pemtar({"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o",
                         "spkg.cwe"});
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(mkdir("spkg.cwe-level-1-components", 0755), 0);
        write_file("spkg.cwe-level-1-components/keep.txt", std::string("kept"));
        write_file("spkg.cwe-level-1-components/BOOT9X40-B1.cwe", noise(9000, 9));
        r = pemtar({"-!", "spkg.cwe"});
        EXPECT_EQ(r.status, 0);
        const std::vector<Written> files = {{"BOOT", "BOOT9X40-B1.cwe", f.boot},
                                            {"MODM", "MODM9X40-M1.cwe", f.modem}};
        EXPECT_EQ(r.out, lines_of(files));
        expect_directory("spkg.cwe-level-1-components", files, {"keep.txt"});
        EXPECT_EQ(read_file("spkg.cwe-level-1-components/keep.txt"),
                  Bytes({'k', 'e', 'p', 't'}));
    }
    {
        Scratch s;
        // Same type, product and version up to the first blank.
        const Bytes first = container("BOOT", {f.sbl1}, with_version("B1 first"));
        const Bytes second = container("BOOT", {f.qrpm}, with_version("B1 second"));
        write_file("two.cwe", container("SPKG", {first, second}, with_version("P1")));
        const auto r = pemtar({"-!", "two.cwe", "-o", "d"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, lines_of({{"BOOT", "BOOT9X40-B1.cwe", first},
                                   {"BOOT", "BOOT9X40-B1.cwe", second}}));
        expect_directory("d", {{"BOOT", "BOOT9X40-B1.cwe", second}});
    }
    {
        Scratch s;
        write_file("empty.cwe", Bytes{});
        const auto r = pemtar({"-@", "empty.cwe"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kStart);
        EXPECT_EQ(names_in("empty.cwe-level-2-components"), std::set<std::string>{});
    }
}

// Every image is written, more than ten of them too; the walk stops at the
// 25th header it has loaded, with the rest unwritten (status 234).
TEST(Split, ManyImages)
{
    Scratch s;
    std::vector<Bytes> twelve;
    std::vector<Written> twelve_files;
    for (unsigned i = 0; i < 12; i++) {
        const std::string v = "V" + std::to_string(10 + i);
        twelve.push_back(image("SBL1", 50 + i, 20 + i, with_version(v)));
        twelve_files.push_back({"SBL1", "BOOT9X40-SBL19X40-" + v + ".cwe", twelve.back()});
    }
    write_file("twelve.cwe", container("SPKG", {container("BOOT", twelve, with_version("B1"))},
                                       with_version("P1")));
    auto r = pemtar({"-@", "twelve.cwe", "-o", "d12"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lines_of(twelve_files));
    expect_directory("d12", twelve_files);

    // One SPKG header and thirty images: the SPKG is the first header, the
    // 24th header the last image written.
    std::vector<Bytes> thirty;
    std::vector<Written> written;
    for (unsigned i = 0; i < 30; i++) {
        const std::string v = "V" + std::to_string(10 + i);
        thirty.push_back(image("DSP1", 30 + i, 60 + i, with_version(v)));
        if (i < 23)
            written.push_back({"DSP1", "DSP19X40-" + v + ".cwe", thirty.back()});
    }
    write_file("thirty.cwe", container("SPKG", thirty, with_version("P1")));
    r = pemtar({"-!", "thirty.cwe", "-o", "d30"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, lines_of(written));
    expect_directory("d30", written);

    // At level 2 the images inside a component count too, but only a
    // top-level header is compared: the 23 images of the bootloader (headers
    // 3 to 25) are written, the modem after them (header 26) is not.
    std::vector<Bytes> many;
    std::vector<Written> deep;
    for (unsigned i = 0; i < 23; i++) {
        const std::string v = "V" + std::to_string(10 + i);
        many.push_back(image("SBL1", 10 + i, 100 + i, with_version(v)));
        deep.push_back({"SBL1", "BOOT9X40-SBL19X40-" + v + ".cwe", many.back()});
    }
    const Bytes modem =
        container("MODM", {image("DSP1", 20, 99, with_version("D1"))}, with_version("M1"));
    write_file("deep.cwe", container("SPKG", {container("BOOT", many, with_version("B1")), modem},
                                     with_version("P1")));
    r = pemtar({"-@", "deep.cwe", "-o", "deep"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, lines_of(deep));
    expect_directory("deep", deep);
}

// Splits that fail: the message, status 234, and what stays on disk.
TEST(Split, RefusedSplitsEndWith234)
{
    const Fixtures f;
    HeaderSpec odd;
    odd.type = "WXYZ";
    odd.product = "9X40";
    const Bytes unknown = testutil::make_image(odd, noise(20, 30));
    // A single image standing at the top level, its payload read as
    // headers: long enough for a header but of no type, or too short.
    const Bytes dsp2_long = image("DSP2", 500, 31, with_version("D2"));
    const Bytes dsp2_short = image("DSP2", 300, 32, with_version("D2"));
    const Bytes slash_version = container("BOOT", {f.sbl1}, with_version("1/2 x"));
    const Bytes slash_product = container("BOOT", {f.sbl1}, {"9/40", "B1"});
    const Bytes slash_inner =
        container("BOOT", {image("SBL1", 30, 33, with_version("a/b"))}, with_version("B1"));
    const Bytes pkg = container("SPKG", {f.boot, f.modem}, with_version("P1"));
    const Bytes cut = slice(pkg, 0, pkg.size() - 10);
    const size_t modem_at = 400 + f.boot.size();
    const size_t dsp2_at = modem_at + 400 + f.dsp1.size();
    const std::string twolines =
        "Level 2 splitting failed. Nothing generated for the output directory.\n"
        "Possible reason of failure: attempting to do level 2 splitting on a file that only has a "
        "single image\n";
    const Written boot = {"BOOT", "BOOT9X40-B1.cwe", f.boot};
    const std::vector<Written> boot_images = {{"SBL1", "BOOT9X40-SBL19X40-S1.cwe", f.sbl1},
                                              {"QRPM", "BOOT9X40-QRPM9X40-R1.cwe", f.qrpm}};
    // A file in the way of an output directory.
    const std::string kNotADirectory = "not a directory";
    struct Case {
        std::string name;
        Bytes input;  // written as in.cwe
        Args args;
        std::string after;              // printed after the lines of the files written
        std::vector<Written> written;   // files that stay
        bool directory = true;          // the directory was made
    };
    const Case cases[] = {
        {"missing input", {}, {"-!", "nothing.cwe"}, "file nothing.cwe does not exist\n", {},
         false},
        {"directory that cannot be made", f.boot, {"-!", "in.cwe", "-o", "no/such/dir"},
         "Generating specified output directory failed. Exiting...\n", {}, false},
        {"an output that is a file", f.boot, {"-@", "in.cwe", "-o", "afile"},
         "Generating specified output directory failed. Exiting...\n", {}, false},
        {"unknown type at the top, level 1",
         container("SPKG", {f.boot, unknown}, with_version("P1")),
         {"-!", "in.cwe", "-o", "d"}, "split spkg level 1 failed - Invalid SPKG component 57\n",
         {boot}},
        {"unknown type at the top, level 2",
         container("SPKG", {f.boot, unknown}, with_version("P1")),
         {"-@", "in.cwe", "-o", "d"}, "split spkg level 2 failed - Invalid SPKG component 57\n",
         boot_images},
        {"level 2 on a single image in a package",
         container("SPKG", {dsp2_long}, with_version("P1")),
         {"-@", "in.cwe", "-o", "d"}, twolines, {}},
        {"level 2 on a single-image file", dsp2_long, {"-@", "in.cwe", "-o", "d"}, twolines, {}},
        {"level 2 on a short single image",
         container("SPKG", {f.boot, dsp2_short}, with_version("P1")),
         {"-@", "in.cwe", "-o", "d"}, "Reading image header failed. Exiting...\n", boot_images},
        // A name is made and printed before its file is opened.
        {"a version with a slash", container("SPKG", {f.boot, slash_version}, with_version("P1")),
         {"-!", "in.cwe", "-o", "d"},
         named("BOOT", "BOOT9X40-1/2.cwe") +
             "Unable to open output file for BOOT component. Exiting...\n",
         {boot}},
        {"a product with a slash", slash_product, {"-!", "in.cwe", "-o", "d"},
         named("BOOT", "BOOT9/40-B1.cwe") +
             "Unable to open output file for BOOT component. Exiting...\n",
         {}},
        {"a package product with a slash before a HASH image",
         container("SPKG", {f.hash}, {"9/40", "P1"}), {"-!", "in.cwe", "-o", "d"},
         named("HASH", "SPKG9/40-HASH9X40-H1.cwe") +
             "Unable to open output file for HASH component. Exiting...\n",
         {}},
        {"an inner image with a slash", slash_inner, {"-@", "in.cwe", "-o", "d"},
         named("SBL1", "BOOT9X40-SBL19X40-a/b.cwe") +
             "Unable to open output file for SBL1 component. Exiting...\n",
         {}},
        {"a truncated component, level 1", cut, {"-!", "in.cwe", "-o", "d"},
         named("MODM", "MODM9X40-M1.cwe") + "The MODM image at offset " +
             std::to_string(modem_at) + " runs past the end of the file. Exiting...\n",
         {boot}},
        {"a truncated image, level 2", cut, {"-@", "in.cwe", "-o", "d"},
         named("DSP2", "MODM9X40-DSP29X40-D2.cwe") + "The DSP2 image at offset " +
             std::to_string(dsp2_at) + " runs past the end of the file. Exiting...\n",
         {boot_images[0], boot_images[1], {"DSP1", "MODM9X40-DSP19X40-D1.cwe", f.dsp1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        if (!c.input.empty())
            write_file("in.cwe", c.input);
        write_file("afile", kNotADirectory);
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, lines_of(c.written) + c.after);
        if (!c.directory) {
            EXPECT_EQ(listing(), before);
            EXPECT_EQ(read_file("afile"), Bytes(kNotADirectory.begin(), kNotADirectory.end()));
            continue;
        }
        expect_directory("d", c.written);
        // Nothing is written outside the directory.
        auto want = before;
        want.insert("d");
        EXPECT_EQ(listing(), want);
    }
}

// The package is never written over, whatever name it is stored under: a
// package that lies in the output directory under one of its components'
// names, reached by path or from inside the directory, at either level,
// ends the run before anything is opened for writing, the package whole.
TEST(Split, APackageStoredUnderAComponentNameIsNeverWrittenOver)
{
    const Fixtures f;
    const Bytes pkg = container("SPKG", {f.boot, f.modem}, with_version("P1"));
    const struct {
        const char* what;
        std::string stored;  // in d/
        Args args;
        std::string cwd;
    } cases[] = {
        {"level 1, by path", "BOOT9X40-B1.cwe", {"-!", "d/BOOT9X40-B1.cwe", "-o", "d"}, "."},
        {"level 1, -o . from inside", "BOOT9X40-B1.cwe", {"-!", "BOOT9X40-B1.cwe", "-o", "."},
         "d"},
        {"level 2, under an image's name", "BOOT9X40-QRPM9X40-R1.cwe",
         {"-@", "d/BOOT9X40-QRPM9X40-R1.cwe", "-o", "d"}, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        ASSERT_EQ(mkdir("d", 0755), 0);
        const std::string stored = "d/" + c.stored;
        write_file(stored, pkg);
        const auto r = testutil::run_program(PEMTAR_BIN, c.args, c.cwd);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string named_as = c.cwd == "." ? stored : "./" + c.stored;
        EXPECT_TRUE(testutil::ends_with(
            r.out, "Cannot write '" + named_as + "': input file is output file\n"))
            << r.out;
        EXPECT_TRUE(read_file(stored) == pkg) << "the package was written over";
    }
}

// Every file the split writes is a file of its own: a symbolic link (to a
// file or dangling) or a hard link planted at a component's name is
// replaced, and the file it leads to is neither written nor created.
TEST(Split, LinksPlantedAtComponentNamesAreReplacedNotWrittenThrough)
{
    const Fixtures f;
    const Bytes pkg = container("SPKG", {f.boot, f.modem}, with_version("P1"));
    const std::vector<Written> files = {{"BOOT", "BOOT9X40-B1.cwe", f.boot},
                                        {"MODM", "MODM9X40-M1.cwe", f.modem}};
    enum Plant { kSymlink, kDangling, kHardLink };
    for (const Plant plant : {kSymlink, kDangling, kHardLink}) {
        SCOPED_TRACE(plant == kSymlink ? "symbolic link" : plant == kDangling ? "dangling link"
                                                                               : "hard link");
        Scratch s;
        write_file("pkg.cwe", pkg);
        ASSERT_EQ(mkdir("d", 0755), 0);
        const Bytes victim = noise(99, 40);
        if (plant != kDangling)
            write_file("victim", victim);
        const int made = plant == kHardLink ? link("victim", "d/MODM9X40-M1.cwe")
                                            : symlink("../victim", "d/MODM9X40-M1.cwe");
        ASSERT_EQ(made, 0);
        const auto r = pemtar({"-!", "pkg.cwe", "-o", "d"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, lines_of(files));
        expect_directory("d", files);
        struct stat st;
        ASSERT_EQ(lstat("d/MODM9X40-M1.cwe", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << "not a file of its own";
        if (plant == kDangling)
            EXPECT_FALSE(file_exists("victim")) << "the link was followed";
        else
            EXPECT_TRUE(read_file("victim") == victim) << "the link was written through";
    }
}

// A name made from header fields that holds "/" is refused even where the
// directory that the "/" leads into exists, so that a write there would
// succeed: nothing is written into it or anywhere else.
TEST(Split, NamesWithASlashAreRefusedWhereTheirDirectoryExists)
{
    const Fixtures f;
    const Written boot = {"BOOT", "BOOT9X40-B1.cwe", f.boot};
    struct Case {
        std::string name;
        Bytes input;
        std::string level;
        std::string subdir;  // inside "d", where the "/" leads
        std::string name_line;
        std::string code;
        std::vector<Written> written;
    };
    const Case cases[] = {
        {"a version with a slash",
         container("SPKG", {f.boot, container("BOOT", {f.sbl1}, with_version("1/2 x"))},
                   with_version("P1")),
         "-!",
         "BOOT9X40-1", named("BOOT", "BOOT9X40-1/2.cwe"), "BOOT", {boot}},
        {"a product with a slash", container("BOOT", {f.sbl1}, {"9/40", "B1"}), "-!", "BOOT9",
         named("BOOT", "BOOT9/40-B1.cwe"), "BOOT", {}},
        {"a package product with a slash before a HASH image",
         container("SPKG", {f.hash}, {"9/40", "P1"}), "-!", "SPKG9",
         named("HASH", "SPKG9/40-HASH9X40-H1.cwe"), "HASH", {}},
        {"an inner image with a slash",
         container("BOOT", {image("SBL1", 30, 33, with_version("a/b"))}, with_version("B1")),
         "-@", "BOOT9X40-SBL19X40-a", named("SBL1", "BOOT9X40-SBL19X40-a/b.cwe"), "SBL1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        write_file("in.cwe", c.input);
        ASSERT_EQ(mkdir("d", 0755), 0);
        ASSERT_EQ(mkdir(("d/" + c.subdir).c_str(), 0755), 0);
        const auto before = listing();
        const auto r = pemtar({c.level, "in.cwe", "-o", "d"});
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, lines_of(c.written) + c.name_line + "Unable to open output file for " +
                             c.code + " component. Exiting...\n");
        EXPECT_EQ(names_in("d/" + c.subdir), std::set<std::string>()) << "written through the /";
        expect_directory("d", c.written, {c.subdir});
        EXPECT_EQ(listing(), before);
    }
}
