// The nested-image walker, the header table printer, the product-id check,
// the sub-image search, the package version of a run and split file names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cwe/cwe_image.h"
#include "support/testutil.h"

namespace {

using testutil::capture;
using testutil::concat;
using testutil::HeaderSpec;
using testutil::make_header;
using testutil::make_image;
using testutil::split_lines;
using Bytes = std::vector<uint8_t>;

const char kTitle[] = " Type\t Size(Exclude Header)\t Product\t Compress\t Version\n";

// What the walks of the test find, as a run keeps it.
WalkFindings found;

void reset_run_state()
{
    found = WalkFindings();
}

HeaderSpec fields(const std::string& type, const std::string& product = "9X40",
                const std::string& version = "")
{
    HeaderSpec s;
    s.type = type;
    s.product = product;
    s.version = version;
    return s;
}

// A header of `type` followed by `payload` (imagesize = payload size).
Bytes img(const std::string& type, const Bytes& payload = {}, const std::string& product = "9X40",
          const std::string& version = "")
{
    return make_image(fields(type, product, version), payload);
}

// A header that declares `size` bytes of payload, whatever follows it.
Bytes hdr_only(HeaderSpec s, uint32_t size)
{
    s.imagesize = size;
    return make_header(s);
}

Bytes compressed(const std::string& type, const Bytes& payload, uint32_t revision = 3)
{
    HeaderSpec s = fields(type);
    s.revision = revision;
    s.miscopts = CWE_MISC_COMPRESSED;
    return make_image(s, payload);
}

Bytes appl_unsigned(const Bytes& payload, const std::string& product = "9X40")
{
    HeaderSpec s = fields("APPL", product);
    s.signature = 0;
    return make_image(s, payload);
}

bcImageHeader decode(const Bytes& raw)
{
    bcImageHeader h;
    std::memset(&h, 0, sizeof h);
    bccwe_header_load(raw.data(), &h);
    return h;
}

// A decoded header whose release date follows the version field directly,
// so that a reader running past an 84-character version shows.
bcImageHeader header_with(const std::string& type, const std::string& product,
                          const std::string& version)
{
    Bytes raw = make_header(fields(type, product, version));
    std::memcpy(&raw[CWE_OFF_RELDATE], "RELDATE!", 8);
    return decode(raw);
}

std::string pad(const std::string& s, size_t width)
{
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// One line of the header table.
std::string line(char mark, const std::string& type, const std::string& size,
                 const std::string& product, const std::string& compressed,
                 const std::string& version)
{
    return std::string(1, mark) + pad(type, 8) + pad(size, 24) + pad(product, 16) +
           pad(compressed, 16) + pad(version, 10) + "\n";
}

std::string type_of(const bcImageHeader& h)
{
    const char c[5] = {static_cast<char>(h.imagetype >> 24), static_cast<char>(h.imagetype >> 16),
                       static_cast<char>(h.imagetype >> 8), static_cast<char>(h.imagetype), 0};
    return c;
}

std::string version_of(const bcImageHeader& h)
{
    return std::string(h.version, strnlen(h.version, CWE_VERSION_SIZE));
}

class Walk : public testing::Test {
protected:
    void SetUp() override
    {
        reset_run_state();
        std::memset(hdrs, 0xEE, sizeof hdrs);
    }
    void TearDown() override { reset_run_state(); }

    // Writes `bytes` to "in.cwe" and walks it as the -P report does (a file
    // cut short is listed as far as it goes); the printed text goes to out,
    // and runs_past tells whether the file was cut short.
    int walk(const Bytes& bytes, int print, int title, int pidcheck, std::string* out)
    {
        testutil::write_file("in.cwe", bytes);
        return walk_path("in.cwe", print, title, pidcheck, out);
    }
    int walk_path(const char* path, int print, int title, int pidcheck, std::string* out)
    {
        int result = -100;
        runs_past = false;
        *out = capture([&] {
            result = parsecwefile_core(path, hdrs, print, title, pidcheck, &found, &runs_past);
        });
        return result;
    }

    testutil::ScratchDir dir;
    bcImageHeader hdrs[CWE_MAX_HEADERS];
    bool runs_past = false;
};

// ---- Files cut short ----

// A file whose images announce more bytes than it holds is told apart from a
// whole one, and from bytes that are no CWE at all; the walk of the
// operations refuses it after what it printed, the -P walk lists it.
TEST_F(Walk, AFileCutShortIsToldAndRefusedByTheWalkOfTheOperations)
{
    // The first `n` bytes of `b`.
    const auto head = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); };
    const Bytes boot =
        img("BOOT", concat({img("SBL1", Bytes(300, 1)), img("QRPM", Bytes(120, 2))}));
    const Bytes appl = appl_unsigned(Bytes(50, 3));
    const Bytes raw_delta(300, 0x5A);
    const struct {
        const char* what;
        Bytes file;
        bool cut_short;
    } cases[] = {
        {"whole", boot, false},
        {"30 bytes lost", head(boot, boot.size() - 30), true},
        {"cut inside the last header", head(boot, boot.size() - 120 - 200), true},
        {"one image one byte short", head(boot, 400 + 400 + 299), true},
        {"half a header behind the images", concat({boot, head(make_header(fields("MODM")), 200)}),
         true},
        {"a payload passed over runs past", hdr_only(fields("FOTO"), 1000), true},
        {"an unsigned APPL runs past", head(appl, appl.size() - 1), true},
        {"a raw delta ends a package", img("SPKG", concat({boot, raw_delta})), false},
        {"a raw delta of a header's size ends a package",
         img("SPKG", concat({boot, Bytes(500, 0x5A)})), false},
        {"no known header at all", Bytes(500, 0x5A), false},
        {"shorter than a header", Bytes(100, 7), false},
        {"empty", Bytes(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string listed;
        const int result = walk(c.file, 1, 1, 0, &listed);
        EXPECT_EQ(runs_past, c.cut_short);
        if (!c.cut_short) {
            std::string out;
            int whole = -100;
            out = capture([&] { whole = parsecwefile("in.cwe", hdrs, 1, 1, 0, &found); });
            EXPECT_EQ(whole, result);
            EXPECT_EQ(out, listed);
        } else {
            EXPECT_NE(result, 0);
            for (int print = 0; print < 2; print++) {
                const std::string out = testutil::output_of_exit(
                    [&] { parsecwefile("in.cwe", hdrs, print, 1, 0, &found); }, 1);
                EXPECT_EQ(out, (print == 1 ? listed : std::string()) +
                                   "Cannot read 'in.cwe': unexpected end of file\n");
            }
        }
    }
}

// ---- Container rules ----

struct ContainerCase {
    const char* type;
    bool walker_enters;
    bool zipcheck_enters;
    int result;
};

TEST_F(Walk, ContainersAreEnteredAndOtherPayloadsPassedOver)
{
    const ContainerCase cases[] = {
        {"SPKG", true, true, 2},   {"APPL", true, true, 1},   {"MODM", true, true, 1},
        {"BOOT", true, true, 1},   {"TAOP", true, false, 1},  {"FOTO", false, false, 1},
        {"FILE", false, false, 1}, {"DSP2", false, false, 1}, {"META", false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::memset(hdrs, 0xEE, sizeof hdrs);
        // The only compressed image is the container's sub-image.
        const Bytes file =
            concat({img(c.type, compressed("USER", Bytes(16, 0x55))), img("SYST", Bytes(8, 1))});
        std::string out;
        EXPECT_EQ(walk(file, 0, 0, 0, &out), c.result);
        EXPECT_EQ(out, "");

        std::vector<std::string> expected = {c.type, "USER", "SYST"};
        if (!c.walker_enters)
            expected = {c.type, "SYST"};
        for (size_t i = 0; i < expected.size(); i++)
            EXPECT_EQ(type_of(hdrs[i]), expected[i]) << "slot " << i;
        // Slots behind the last one written keep what the caller put there.
        EXPECT_EQ(hdrs[expected.size()].imagetype, 0xEEEEEEEEu);

        int zip = -100;
        out = capture([&] { zip = check_cwe_zip_flag("in.cwe"); });
        EXPECT_EQ(zip, c.zipcheck_enters ? 1 : 0);
        EXPECT_EQ(out, "");
    }
}

// ---- The -P report ----

TEST_F(Walk, ReportPrintsOneLinePerHeaderInFileOrder)
{
    const std::string long_version(84, 'V');
    Bytes modm = make_image(
        [&] {
            HeaderSpec s = fields("MODM", "9X28", long_version);
            s.revision = 2;  // the option byte is not read below revision 3
            s.miscopts = CWE_MISC_COMPRESSED;
            return s;
        }(),
        [] {
            HeaderSpec s = fields("DSP2");
            s.miscopts = 0x02;  // only bit 0 tells compression
            return make_image(s, Bytes(8, 2));
        }());
    std::memcpy(&modm[CWE_OFF_RELDATE], "RELDATE!", 8);

    const Bytes qrpm = compressed("QRPM", Bytes{'a', 'b', 'c', 'd'});
    // A BOOT image is entered, so its declared size does not move the walk.
    const Bytes boot = concat({hdr_only(fields("BOOT", "9X40", "BOOT_V1 2020/01/01"), 0x80000000u), qrpm});
    const Bytes foto = img("FOTO", img("USER", Bytes(4, 4)));
    const Bytes file = img("FILE", Bytes(3, 3), "K604", "9999999_XY34_Q");
    const Bytes taop = img("TAOP", compressed("XBLC", Bytes(2, 9)));
    const Bytes payload = concat({boot, modm, foto, file, taop});
    const Bytes spkg = img("SPKG", payload, "9X40", "PKG_V1");

    std::string out;
    EXPECT_EQ(walk(spkg, 1, 1, 0, &out), 2);
    const std::string expected =
        std::string(kTitle) +
        line('*', "SPKG", std::to_string(payload.size()), "9X40", "0", "PKG_V1") +
        line('*', "BOOT", "-2147483648", "9X40", "0", "BOOT_V1 2020/01/01") +
        line(' ', "QRPM", "4", "9X40", "1", "") +
        line('*', "MODM", "408", "9X28", "0", long_version) +
        line(' ', "DSP2", "8", "9X40", "0", "") +
        line('*', "FOTO", "404", "9X40", "0", "") +
        line('*', "FILE", "3", "K604", "0", "9999999_XY34_Q") +
        line('*', "TAOP", "402", "9X40", "0", "") +
        line(' ', "XBLC", "2", "9X40", "1", "");
    EXPECT_EQ(out, expected);
    // The version of the printed FILE header is the run's package version.
    ASSERT_EQ(file_version(found), found.fileVersion);
    EXPECT_STREQ(found.fileVersion, "9999999_XY34_Q");
    EXPECT_EQ(found.fiVersionType, 1);

    // Without the title the same lines are printed.
    reset_run_state();
    EXPECT_EQ(walk(spkg, 1, 0, 0, &out), 2);
    EXPECT_EQ(out, expected.substr(std::strlen(kTitle)));
}

TEST_F(Walk, RevisionTwoOptionByteIsNotCompression)
{
    const Bytes file = compressed("DSP2", Bytes(4, 1), 2);
    std::string out;
    EXPECT_EQ(walk(file, 1, 1, 0, &out), 1);
    EXPECT_EQ(out, std::string(kTitle) + line(' ', "DSP2", "4", "9X40", "0", ""));
    EXPECT_EQ(check_cwe_zip_flag("in.cwe"), 0);
    testutil::write_file("in.cwe", compressed("DSP2", Bytes(4, 1), 3));
    EXPECT_EQ(check_cwe_zip_flag("in.cwe"), 1);
}

TEST_F(Walk, UnsignedApplicationIsNeitherPrintedNorCountedButEntered)
{
    const Bytes file = appl_unsigned(
        concat({img("USER", Bytes(4, 0)), img("FILE", Bytes(1, 0), "K604", "X")}));
    std::string out;
    EXPECT_EQ(walk(file, 1, 1, 0, &out), 1);
    EXPECT_EQ(out, std::string(kTitle) + line(' ', "USER", "4", "9X40", "0", "") +
                       line('*', "FILE", "1", "K604", "0", "X"));
    EXPECT_EQ(type_of(hdrs[0]), "USER");
    EXPECT_EQ(type_of(hdrs[1]), "FILE");
    EXPECT_EQ(hdrs[2].imagetype, 0xEEEEEEEEu);
}

struct ResultCase {
    const char* label;
    Bytes file;
    int result;
    std::vector<std::string> lines;  // mark and type of each printed line
};

TEST_F(Walk, ResultsOfPrintingWalks)
{
    const ResultCase cases[] = {
        {"empty file", {}, 1, {}},
        {"partial header", Bytes(399, 0), 1, {}},
        {"SPKG first", img("SPKG", img("USER")), 2, {"*SPKG", " USER"}},
        {"SPKG second", concat({img("BOOT"), img("SPKG", img("USER"))}), 1,
         {"*BOOT", "*SPKG", " USER"}},
        {"SPKG behind an uncounted APPL", appl_unsigned(img("SPKG", img("USER"))), 2,
         {"*SPKG", " USER"}},
        {"unknown type", img("BOOT", concat({img("ZZZZ", Bytes(8, 0)), img("USER")})), 0, {"*BOOT"}},
        {"lower-case type", concat({img("USER"), img("boot")}), 0, {" USER"}},
        {"truncated payload",
         img("BOOT", concat({hdr_only(fields("FILE"), 1000), Bytes(10, 0)})), 1, {"*BOOT", "*FILE"}},
        {"partial header behind an image", concat({img("USER", Bytes(4, 0)), Bytes(200, 0x41)}), 1,
         {" USER"}},
        {"payload far past the end", concat({hdr_only(fields("USER"), 0xFFFFFFFFu), img("SYST")}), 1,
         {" USER"}},
        {"payload just past the end", concat({hdr_only(fields("USER"), 0xFFFFFE70u), img("SYST")}), 1,
         {" USER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out;
        EXPECT_EQ(walk(c.file, 1, 1, 0, &out), c.result);
        std::vector<std::string> lines = split_lines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0] + "\n", kTitle);
        lines.erase(lines.begin());
        std::vector<std::string> heads;
        for (const auto& l : lines)
            heads.push_back(l.substr(0, 5));
        EXPECT_EQ(heads, c.lines);
    }
}

TEST_F(Walk, SilentWalkPassesOverUnknownType)
{
    // The unknown image's payload looks like a header; it is passed over.
    const Bytes file =
        concat({img("BOOT", img("ZZZZ", img("USER"))), img("SYST", Bytes(2, 0))});
    std::string out;
    EXPECT_EQ(walk(file, 0, 0, 0, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(type_of(hdrs[0]), "BOOT");
    EXPECT_EQ(type_of(hdrs[1]), "ZZZZ");
    EXPECT_EQ(type_of(hdrs[2]), "SYST");
    EXPECT_EQ(hdrs[3].imagetype, 0xEEEEEEEEu);
}

struct LimitCase {
    bool spkg_first;
    int images;      // headers in the file, the SPKG one included
    int unsigned_appl;  // 1-based position of an unsigned APPL header, 0 for none
    int result;
    int last_slot_image;  // 1-based image held in slot 24, 0 when not written
};

TEST_F(Walk, StopsWhenTheTwentyFifthHeaderIsStored)
{
    const LimitCase cases[] = {
        {true, 24, 0, 2, 0},  {true, 25, 0, 1, 25},  {true, 30, 0, 1, 25},
        {false, 24, 0, 1, 0}, {false, 25, 0, 1, 25}, {false, 26, 0, 1, 25},
        {false, 26, 3, 1, 26}, {false, 25, 3, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "images " << c.images << " spkg " << c.spkg_first
                                        << " appl at " << c.unsigned_appl);
        std::memset(hdrs, 0xEE, sizeof hdrs);
        Bytes rest;
        for (int i = c.spkg_first ? 2 : 1; i <= c.images; i++) {
            HeaderSpec s = fields("DSP2", "9X40", "V" + std::to_string(i));
            if (i == c.unsigned_appl) {
                s.type = "APPL";
                s.signature = 0;
            }
            rest = concat({rest, make_header(s)});
        }
        const Bytes file = c.spkg_first ? img("SPKG", rest, "9X40", "V1") : rest;
        std::string out;
        EXPECT_EQ(walk(file, 1, 1, 0, &out), c.result);
        const std::vector<std::string> lines = split_lines(out);
        const int counted = c.images - (c.unsigned_appl != 0 ? 1 : 0);
        EXPECT_EQ(lines.size(), 1u + static_cast<size_t>(counted >= 25 ? 24 : counted));
        if (c.last_slot_image != 0)
            EXPECT_EQ(version_of(hdrs[24]), "V" + std::to_string(c.last_slot_image));
        else
            EXPECT_EQ(hdrs[24].imagetype, 0xEEEEEEEEu);
    }
}

// A pipe is never read: the walk and the compression probe refuse it at
// once instead of waiting for a writer or reading it to its end.
TEST_F(Walk, APipeIsRefusedWithoutBlocking)
{
    const Bytes file = concat({img("USER", Bytes(300, 1)), compressed("SYST", Bytes(3, 3))});
    for (int zipcheck = 0; zipcheck < 2; zipcheck++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
        const std::string path = "/dev/fd/" + std::to_string(fds[0]);
        const std::string out = testutil::output_of_exit(
            [&] {
                if (zipcheck == 0)
                    parsecwefile(path.c_str(), hdrs, 1, 1, 0, &found);
                else
                    check_cwe_zip_flag(path.c_str());
            },
            1);
        EXPECT_EQ(out, "Cannot read '" + path + "': not a regular file\n");
        close(fds[0]);
        close(fds[1]);
    }
}

TEST_F(Walk, TwentyFifthHeaderIsNotChecked)
{
    Bytes file;
    for (int i = 1; i <= 24; i++)
        file = concat({file, make_header(fields("USER", "9X40"))});
    file = concat({file, make_header(fields("MODM", "9X28"))});
    std::string out;
    EXPECT_EQ(walk(file, 0, 0, 1, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_STREQ(found.catPidPlatform, "9X40");
}

TEST_F(Walk, MissingAndUnopenableFiles)
{
    std::string out;
    EXPECT_EQ(walk_path("missing.cwe", 1, 1, 0, &out), 0);
    EXPECT_EQ(out, "file missing.cwe does not exist\n");
    int zip = -100;
    out = capture([&] { zip = check_cwe_zip_flag("missing.cwe"); });
    EXPECT_EQ(zip, -1);
    EXPECT_EQ(out, "file missing.cwe is not exist\n");

    // A pattern passes the existence test through its match but is opened
    // literally.
    testutil::write_file("a.cwe", img("BOOT"));
    EXPECT_EQ(walk_path("*.cwe", 1, 1, 0, &out), 0);
    EXPECT_EQ(out, "Get match file: ./a.cwe from *.cwe\ninput file[*.cwe] invalid!\n");
    out = capture([&] { zip = check_cwe_zip_flag("*.cwe"); });
    EXPECT_EQ(zip, 0);
    EXPECT_EQ(out, "Get match file: ./a.cwe from *.cwe\ninput file[*.cwe] invalid!\n");

    testutil::write_file("empty.cwe", Bytes{});
    out = capture([&] { zip = check_cwe_zip_flag("empty.cwe"); });
    EXPECT_EQ(zip, 0);
    EXPECT_EQ(out, "");
}

// ---- Product-id check ----

TEST_F(Walk, ProductIdsAreCollectedCheckedAndReplacedByModem)
{
    const Bytes file = concat({
        img("BOOT", {}, "9X40"),
        img("BOOT", {}, "9X28"),
        img("MODM", {}, "9X28"),
        img("USER", {}, "9X40"),
        img("DSP2", {}, "K604"),
        img("DSP2", {}, "L123"),
        appl_unsigned({}, "L123"),  // not counted, still checked
        img("MODM", {}, "M999"),
    });
    std::string out;
    EXPECT_EQ(walk(file, 1, 1, 1, &out), 1);
    EXPECT_EQ(out, std::string(kTitle) + line('*', "BOOT", "0", "9X40", "0", "") +
                       line('*', "BOOT", "0", "9X28", "0", "") +
                       "Warning - PID mismatch: 9X40 and 9X28 \n" +
                       line('*', "MODM", "0", "9X28", "0", "") +
                       "Warning - PID mismatch: 9X40 and 9X28 \n" +
                       line(' ', "USER", "0", "9X40", "0", "") +
                       "Warning - PID mismatch: 9X28 and 9X40 \n" +
                       line(' ', "DSP2", "0", "K604", "0", "") +
                       line(' ', "DSP2", "0", "L123", "0", "") +
                       "Warning - PID mismatch: K604 and L123 \n" +
                       "Warning - PID mismatch: K604 and L123 \n" +
                       line('*', "MODM", "0", "M999", "0", "") +
                       "Warning - PID mismatch: K604 and M999 \n");
    EXPECT_STREQ(found.catPidPlatform, "9X28");
    EXPECT_STREQ(found.catPidProduct, "M999");

    // The ids last for the run: a further file is checked against them.
    const Bytes second = concat({img("USER", {}, "9X28"), img("USER", {}, "A000")});
    EXPECT_EQ(walk(second, 0, 0, 1, &out), 1);
    EXPECT_EQ(out, "Warning - PID mismatch: M999 and A000 \n");
    EXPECT_STREQ(found.catPidPlatform, "9X28");
    EXPECT_STREQ(found.catPidProduct, "M999");

    // Without the check nothing is collected.
    reset_run_state();
    EXPECT_EQ(walk(file, 0, 0, 0, &out), 1);
    EXPECT_STREQ(found.catPidPlatform, "");
    EXPECT_STREQ(found.catPidProduct, "");
}

TEST_F(Walk, ProductIdKindIsByItsFirstCharacter)
{
    const struct {
        const char* product;
        bool is_product;
    } cases[] = {
        {"K604", true}, {"A000", true}, {"Z999", true},  {"9X40", false},
        {"k604", false}, {"@ABC", false}, {"[ABC", false}, {"_X00", false},
    };
    for (const auto& c : cases) {
        reset_run_state();
        std::string out;
        EXPECT_EQ(walk(img("USER", {}, c.product), 0, 0, 1, &out), 1);
        EXPECT_STREQ(c.is_product ? found.catPidProduct : found.catPidPlatform, c.product);
        EXPECT_STREQ(c.is_product ? found.catPidPlatform : found.catPidProduct, "");
    }
}

TEST_F(Walk, ProductTextAndCollectedIds)
{
    const bcImageHeader h = header_with("USER", "K604", "");
    char out[8];
    std::memset(out, 'x', sizeof out);
    find_image_product(&h, out);
    EXPECT_STREQ(out, "K604");
    EXPECT_EQ(out[5], 'x');

    EXPECT_EQ(capture([&] { find_image_product(&h, nullptr); }),
              "Error in function: find_image_product. The input parameter product is NULL..\n");

    setcatpid(&h, static_cast<pidtype>(2), &found);
    EXPECT_STREQ(found.catPidPlatform, "");
    EXPECT_STREQ(found.catPidProduct, "");
    setcatpid(&h, pidPlatform, &found);
    EXPECT_STREQ(found.catPidPlatform, "K604");
    setcatpid(&h, pidProduct, &found);
    EXPECT_STREQ(found.catPidProduct, "K604");
}

// ---- printheader ----

TEST_F(Walk, PrintheaderMarksContainerAndPackageTypes)
{
    const char* const marked[] = {"APPL", "SPKG", "BOOT", "MODM", "FOTO", "FILE", "TAOP"};
    for (int i = 0; i < CWE_TYPE_COUNT; i++) {
        const bcImageHeader h = header_with(imagestring[i], "9X40", "V");
        bool is_marked = false;
        for (const char* m : marked)
            is_marked = is_marked || std::strcmp(m, imagestring[i]) == 0;
        int result = -1;
        const std::string out = capture([&] { result = printheader(&h, &found); });
        EXPECT_EQ(result, 1) << imagestring[i];
        EXPECT_EQ(out, line(is_marked ? '*' : ' ', imagestring[i], "0", "9X40", "0", "V"))
            << imagestring[i];
    }
    for (const char* code : {"ZZZZ", "boot"}) {
        const bcImageHeader h = header_with(code, "9X40", "V");
        int result = -1;
        EXPECT_EQ(capture([&] { result = printheader(&h, &found); }), "");
        EXPECT_EQ(result, 0);
    }
}

TEST_F(Walk, PrintheaderColumns)
{
    const std::string v84 = std::string(80, 'a') + "WXYZ";
    const struct {
        HeaderSpec s;
        std::string expected;
    } cases[] = {
        {[] { HeaderSpec s = fields("USER", "9X40", "v"); s.imagesize = 0x7FFFFFFFu; return s; }(),
         line(' ', "USER", "2147483647", "9X40", "0", "v")},
        {[] { HeaderSpec s = fields("USER", "9X40", "v"); s.imagesize = 0xFFFFFFFFu; return s; }(),
         line(' ', "USER", "-1", "9X40", "0", "v")},
        {[] { HeaderSpec s = fields("USER", "9X40", "0123456789"); s.miscopts = 0xFF; return s; }(),
         line(' ', "USER", "0", "9X40", "1", "0123456789")},
        {[] { HeaderSpec s = fields("USER", std::string("9X\0\0", 4), ""); return s; }(),
         line(' ', "USER", "0", "9X", "0", "")},
        {fields("USER", "9X40", v84), line(' ', "USER", "0", "9X40", "0", v84)},
    };
    for (const auto& c : cases) {
        Bytes raw = make_header(c.s);
        std::memcpy(&raw[CWE_OFF_RELDATE], "RELDATE!", 8);
        const bcImageHeader h = decode(raw);
        EXPECT_EQ(capture([&] { printheader(&h, &found); }), c.expected);
    }
}

// ---- Sub-image search ----

struct SearchCase {
    bcimagetype type;
    long offset;  // -1: not found
    uint32_t outsize;
};

void expect_search(const std::string& label, Bytes& buf, uint32_t len, const SearchCase& c)
{
    uint32_t outsize = 0xDEADu;
    const uint8_t* found = blSearchCWEImage(c.type, buf.data(), len, &outsize);
    if (c.offset < 0) {
        EXPECT_EQ(found, nullptr) << label << " " << imagestring[c.type];
        EXPECT_EQ(outsize, 0xDEADu) << label << " " << imagestring[c.type];
    } else {
        EXPECT_EQ(found, buf.data() + c.offset) << label << " " << imagestring[c.type];
        EXPECT_EQ(outsize, c.outsize) << label << " " << imagestring[c.type];
        // outsize may be left out.
        EXPECT_EQ(blSearchCWEImage(c.type, buf.data(), len, nullptr), found);
    }
}

TEST_F(Walk, SearchFindsTheFirstFirstLevelMatch)
{
    Bytes buf = img("MODM", concat({img("USER", Bytes(10, 1)), img("DSP2", Bytes(20, 2)),
                                    img("USER", Bytes(30, 3)), img("BOOT", img("QRPM", Bytes(5, 5)))}));
    const SearchCase cases[] = {
        {CWE_USER, 400, 410},
        {CWE_DSP2, 810, 420},
        {CWE_BOOT, 1660, 805},
        {CWE_QRPM, -1, 0},  // nested one level deeper
        {CWE_MODM, -1, 0},  // the container's own header is not a sub-image
        {CWE_SYST, -1, 0},
    };
    for (const auto& c : cases)
        expect_search("container", buf, static_cast<uint32_t>(buf.size()), c);

    // Only len bytes are looked at.
    expect_search("cut short", buf, 400 + 410 + 399, {CWE_DSP2, -1, 0});
    expect_search("cut short", buf, 400 + 410 + 420, {CWE_DSP2, 810, 420});
}

TEST_F(Walk, SearchStopsAtBadSubImages)
{
    const Bytes user = img("USER", Bytes(10, 1));
    Bytes oversized = img("MODM", concat({user, hdr_only(fields("DSP2"), 1000), Bytes(20, 2),
                                          img("SYST", Bytes(4, 4))}));
    Bytes unknown = img("MODM", concat({img("ZZZZ", Bytes(4, 0)), img("USER", Bytes(4, 0))}));
    Bytes fragment = img("MODM", concat({user, Bytes(399, 0x41)}));
    const uint32_t rest = 100;
    Bytes exact = img("MODM", concat({hdr_only(fields("USER"), rest), Bytes(rest, 0)}));
    Bytes over_by_one = img("MODM", concat({hdr_only(fields("USER"), rest + 1), Bytes(rest, 0)}));
    Bytes huge = img("MODM", concat({hdr_only(fields("USER"), 0xFFFFFFFFu), img("SYST")}));
    Bytes wraps = img("MODM", concat({hdr_only(fields("USER"), 0xFFFFFE70u), img("SYST")}));
    Bytes bare = img("MODM");

    const struct {
        const char* label;
        Bytes* buf;
        SearchCase c;
    } cases[] = {
        {"oversized", &oversized, {CWE_USER, 400, 410}},
        {"oversized", &oversized, {CWE_DSP2, -1, 0}},
        {"oversized", &oversized, {CWE_SYST, -1, 0}},
        {"unknown", &unknown, {CWE_USER, -1, 0}},
        {"fragment", &fragment, {CWE_USER, 400, 410}},
        {"fragment", &fragment, {CWE_DSP2, -1, 0}},
        {"exact", &exact, {CWE_USER, 400, rest + 400}},
        {"over by one", &over_by_one, {CWE_USER, -1, 0}},
        {"huge", &huge, {CWE_USER, -1, 0}},
        {"huge", &huge, {CWE_SYST, -1, 0}},
        {"wraps", &wraps, {CWE_SYST, -1, 0}},
        {"header only", &bare, {CWE_MODM, -1, 0}},
        {"header only", &bare, {CWE_USER, -1, 0}},
    };
    for (const auto& c : cases)
        expect_search(c.label, *c.buf, static_cast<uint32_t>(c.buf->size()), c.c);

    Bytes small(399, 0);
    expect_search("short buffer", small, 399, {CWE_USER, -1, 0});
    expect_search("empty buffer", small, 0, {CWE_USER, -1, 0});
}

// ---- Package version ----

struct KindCase {
    const char* version;
    int kind;
};

TEST_F(Walk, VersionKinds)
{
    const KindCase cases[] = {
        {"ABC12_9999999_?_?_?_?_?", 2},
        {"9999999_XY34_?_?_?_?_?", 1},
        {"9999999_9999999_?_?_?_?_?", 0},
        {"ABCDEFGHIJKL_XY34", 1},  // a first field of 12 characters is a placeholder
        {"__XY34", 2},             // leading "_" give no empty field
        {"9999999", 0},
        {"", 0},
        {"_", 0},
        {"___", 0},
        {"ABCDEFGHIJ_X", 2},   // 10 characters are significant
        {"ABCDEFGHIJK_X", 1},  // 11 are not
        {"99999999999_ABCDEFGHIJK", 0},
        {"9_9_X", 0},  // fields after the second are not looked at
        {"9__9__X", 0},
        {"9__X", 1},
        {"9", 0},
        {"99990", 2},
        {"ABC12 2020/01/01", 0},  // only "_" splits: one field of 16 characters
        {"9999999 XY_Z", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cwefiletype(c.version), c.kind) << "\"" << c.version << "\"";

    // Only the first 84 characters are looked at.
    const std::string text = std::string(80, '9') + "_ABC" + "DEFGHIJKLMNOP";
    EXPECT_EQ(cwefiletype(text.c_str()), 1);
    EXPECT_EQ(text.size(), 97u);
}

struct FoldCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // product, version
    const char* version;  // unused when no package version is set
    int type;
};

TEST_F(Walk, PackageVersionFoldsAndMerges)
{
    const std::string v84_kind1 = "9999999_XY34_" + std::string(71, 'Q');
    const std::string v84_kind1_short = "9_XY34_" + std::string(77, 'R');
    const std::string v84_kind1_cut = v84_kind1.substr(0, 83);
    const std::string merged_long = ("ABC12" + v84_kind1_short.substr(1)).substr(0, 83);
    ASSERT_EQ(v84_kind1.size(), 84u);
    ASSERT_EQ(v84_kind1_short.size(), 84u);
    ASSERT_EQ(merged_long.size(), 83u);
    const FoldCase cases[] = {
        {"kind 2", {{"K604", "ABC12_DEF_GHI"}}, "ABC12_DEF_?_?_?_?_?", 2},
        {"kind 2 of 9X40", {{"9X40", "ABC12_DEF_GHI"}}, "ABC12_DEF_GHI", 2},
        {"kind 2 of 9X28", {{"9X28", "ABC12_DEF_GHI"}}, "ABC12_DEF_GHI", 2},
        {"kind 2 of 9x40", {{"9x40", "ABC12_DEF_GHI"}}, "ABC12_DEF_?_?_?_?_?", 2},
        {"kind 2, one field", {{"K604", "ABC12"}}, "ABC12_", 2},
        {"kind 2, one field, 9X40", {{"9X40", "ABC12"}}, "ABC12", 2},
        {"kind 2 with leading _", {{"K604", "__ABC12__DEF_G"}}, "ABC12_DEF_?_?_?_?_?", 2},
        {"kind 1", {{"K604", "9999999_XY34_Q"}}, "9999999_XY34_Q", 1},
        {"kind 0", {{"K604", "9999999_9999999_?_?_?_?_?"}}, nullptr, 0},
        {"kind 0 then kind 1",
         {{"K604", "9999999_9999999_?_?_?_?_?"}, {"K604", "9999999_XY34_Q"}},
         "9999999_XY34_Q",
         1},
        {"kind 2 then kind 1",
         {{"K604", "ABC12_9999999_?_?_?_?_?"}, {"K604", "9999999_XY34_?_?_?_?_?"}},
         "ABC12_XY34_?_?_?_?_?",
         3},
        {"kind 1 then kind 2",
         {{"K604", "9999999_XY34_?_?_?_?_?"}, {"K604", "ABC12_9999999_?_?_?_?_?"}},
         "ABC12_XY34_?_?_?_?_?",
         3},
        {"merged, then kind 2",
         {{"K604", "ABC12_9999999_?_?_?_?_?"}, {"K604", "9999999_XY34_?_?_?_?_?"}, {"K604", "ZZZ_Q"}},
         "ABC12_XY34_?_?_?_?_?",
         3},
        {"merged, then kind 1",
         {{"K604", "9999999_XY34_?_?_?_?_?"}, {"K604", "ABC12_9999999_?_?_?_?_?"},
          {"K604", "9999999_QQ_R"}},
         "ABC12_XY34_?_?_?_?_?",
         3},
        {"two of kind 1", {{"K604", "9999999_XY34_A"}, {"K604", "9999999_ZZ_B"}}, "9999999_XY34_A", 1},
        {"two of kind 2", {{"K604", "ABC12_D"}, {"K604", "XYZ_E"}}, "ABC12_D_?_?_?_?_?", 2},
        {"kind 2 then kind 0",
         {{"K604", "ABC12_D"}, {"K604", "9999999_9999999_?_?_?_?_?"}},
         "ABC12_D_?_?_?_?_?",
         2},
        {"84 characters of kind 1", {{"K604", v84_kind1}}, v84_kind1_cut.c_str(), 1},
        {"merge cut to 83", {{"K604", "ABC12_Q"}, {"K604", v84_kind1_short}}, merged_long.c_str(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reset_run_state();
        for (const auto& f : c.files) {
            const bcImageHeader h = header_with("FILE", f.first, f.second);
            updatepkgversion(&h, &found);
        }
        EXPECT_EQ(found.fiVersionType, c.type);
        if (c.type == 0) {
            EXPECT_EQ(file_version(found), nullptr);
            EXPECT_STREQ(found.fileVersion, "");
            continue;
        }
        ASSERT_EQ(file_version(found), found.fileVersion);
        EXPECT_STREQ(found.fileVersion, c.version);
    }
}

TEST_F(Walk, OnlyPrintedFileHeadersAreFolded)
{
    const Bytes file = concat({img("USER", {}, "K604", "ABC12_X"),
                               img("FILE", {}, "K604", "9999999_XY34_Q")});
    std::string out;
    EXPECT_EQ(walk(file, 0, 0, 0, &out), 1);
    EXPECT_EQ(file_version(found), nullptr);
    EXPECT_EQ(walk(file, 1, 0, 0, &out), 1);
    ASSERT_EQ(file_version(found), found.fileVersion);
    EXPECT_STREQ(found.fileVersion, "9999999_XY34_Q");
}

struct SkuCase {
    const char* label;
    const char* stored;  // package version before the call; nullptr: none
    int stored_type;
    Bytes file;          // written to "in.cwe"; empty: no file
    const char* expected;
};

TEST_F(Walk, VersionOfAFileFileReplacesThePackageVersion)
{
    const std::string v84 = "9999999_XY34_" + std::string(71, 'Q');
    const std::string v83 = v84.substr(0, 83);
    Bytes file84 = img("FILE", Bytes(2, 0), "K604", v84);
    std::memcpy(&file84[CWE_OFF_RELDATE], "RELDATE!", 8);
    const SkuCase cases[] = {
        {"kind 2 folded", "ABC12_DEF_?_?_?_?_?", 2, img("FILE", {}, "K604", "ABC12_DEF_GHI"),
         "ABC12_DEF_GHI"},
        {"kind 1 folded", "9999999_XY34_Q", 1, img("FILE", {}, "K604", "9999999_XY34_Q"),
         "9999999_XY34_Q"},
        {"merged", "ABC12_XY34_?_?_?_?_?", 3, img("FILE", {}, "K604", "any text at all"),
         "any text at all"},
        {"kind 0 version is copied too", "OLD", 1, img("FILE", {}, "K604", "9999999"), "9999999"},
        {"84 characters", "OLD", 1, file84, v83.c_str()},
        {"no package version", nullptr, 0, img("FILE", {}, "K604", "ABC12_DEF_GHI"), nullptr},
        {"first image not FILE", "OLD", 2, concat({img("BOOT", img("FILE", {}, "K604", "NEW"))}),
         "OLD"},
        {"starts with SPKG", "OLD", 2, img("SPKG", img("FILE", {}, "K604", "NEW")), "OLD"},
        {"empty file", "OLD", 2, Bytes{}, "OLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reset_run_state();
        if (c.stored != nullptr) {
            std::strcpy(found.fileVersion, c.stored);
            found.fiVersionType = c.stored_type;
        }
        testutil::write_file("in.cwe", c.file);
        int result = -100;
        const std::string out = capture([&] { result = get_sku_verstr_from_file("in.cwe", &found); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(found.fiVersionType, c.stored_type);
        if (c.expected == nullptr) {
            EXPECT_EQ(file_version(found), nullptr);
            EXPECT_STREQ(found.fileVersion, "");
        } else {
            EXPECT_EQ(file_version(found), found.fileVersion);
            EXPECT_STREQ(found.fileVersion, c.expected);
        }
    }

    // A missing file gets the walker's message and changes nothing.
    reset_run_state();
    std::strcpy(found.fileVersion, "OLD");
    found.fiVersionType = 2;
    int result = -100;
    EXPECT_EQ(capture([&] { result = get_sku_verstr_from_file("missing.cwe", &found); }),
              "file missing.cwe does not exist\n");
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(found.fileVersion, "OLD");
}

TEST_F(Walk, PrintedThenCopiedFileVersion)
{
    const struct {
        const char* product;
        const char* version;
        const char* folded;
        const char* copied;
    } cases[] = {
        {"K604", "9999999_XY34_Q", "9999999_XY34_Q", "9999999_XY34_Q"},
        {"K604", "ABC12_DEF_GHI", "ABC12_DEF_?_?_?_?_?", "ABC12_DEF_GHI"},
    };
    for (const auto& c : cases) {
        reset_run_state();
        std::string out;
        EXPECT_EQ(walk(img("FILE", Bytes(1, 0), c.product, c.version), 1, 1, 0, &out), 1);
        EXPECT_STREQ(found.fileVersion, c.folded);
        get_sku_verstr_from_file("in.cwe", &found);
        EXPECT_STREQ(found.fileVersion, c.copied);
    }
}

// ---- Split file names ----

TEST_F(Walk, SplitFileNames)
{
    const std::string v84 = std::string(84, 'v');
    const struct {
        const char* type;
        std::string product;
        std::string version;
        int result;
        std::string name;  // or the message printed
    } cases[] = {
        {"BOOT", "9X40", "ABC12_XY34 2020/01/01", 0, "BOOT9X40-ABC12_XY34.cwe"},
        {"BOOT", "9X40", "", 0, "BOOT9X40-.cwe"},
        {"BOOT", std::string(4, '\0'), "ABC12_XY34", 0, "BOOT-ABC12_XY34.cwe"},
        {"BOOT", std::string("9X\0" "0", 4), "ABC", 0, "BOOT9X-ABC.cwe"},
        {"BOOT", "9X 0", "ABC12_XY34", 0, "BOOT9X.cwe"},
        {"MODM", "K604", " leading blank", 0, "MODMK604-.cwe"},
        {"FILE", "K604", v84, 0, "FILEK604-" + v84 + ".cwe"},
        {"ZZZZ", "9X40", "ABC", -22, "Invalid image type! Output file name not generated.\n"},
        {"boot", "9X40", "ABC", -22, "Invalid image type! Output file name not generated.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bcImageHeader h = header_with(c.type, c.product, c.version);
        char out[SPLIT_NAME_SIZE + 8];
        std::memset(out, '#', sizeof out);
        int result = 0;
        const std::string printed = capture([&] { result = generate_split_file_name(&h, out); });
        EXPECT_EQ(result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(std::string(out), c.name);
        } else {
            EXPECT_EQ(printed, c.name);
            EXPECT_EQ(out[0], '#');
        }
        for (size_t i = SPLIT_NAME_SIZE; i < sizeof out; i++)
            EXPECT_EQ(out[i], '#');
    }

    const bcImageHeader h = header_with("BOOT", "9X40", "A");
    int result = 0;
    EXPECT_EQ(capture([&] { result = generate_split_file_name(&h, nullptr); }),
              "Error in function: generate_split_file_name. The input parameter filename is NULL..\n");
    EXPECT_EQ(result, -22);
}

}  // namespace
