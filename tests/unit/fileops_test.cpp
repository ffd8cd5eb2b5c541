// The builder's file operations: copy, cut, write, remove; the
// refusal of planted symbolic links at the fixed intermediate names, the
// failure lines and exit status 1, and the output-name checks.
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/fixed_names.h"
#include "cwe/input_file.h"
#include "cwe/old_output.h"
#include "cwe/output_safety.h"
#include "cwe/run_inputs.h"
#include "cwe/size_field.h"
#include "cwe/staged_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::unnamed_files_here;
using testutil::capture;
using testutil::file_exists;
using testutil::output_of_exit;
using testutil::read_file;
using testutil::ScratchDir;
using testutil::write_file;
using Bytes = std::vector<uint8_t>;

// Appends the whole file `src` to the staged output `out`: opened and
// measured once (input_open), then copied (output_append_input_core); a
// failure abandons the output and ends the process with the file
// operations' line.
void append_file(StagedOutput* out, const char* src)
{
    const InputFile in = input_open(src);
    const FileopsError e = output_append_input_core(out, in, 0, in.size);
    if (e.err != 0) {
        output_abandon(out);
        fileops_check(e);
    }
}

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Bytes 0, 1, 2, ... of a pattern that does not repeat at block boundaries.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return b;
}

struct OpCase {
    const char* name;
    std::function<void()> op;
    Bytes expected;  // of "dst"
};

TEST(FileOps, CopiesAndCutsGiveTheBytesOfTheirCommands)
{
    const Bytes a = bytes("AAAA");
    const Bytes b = bytes("bbbbbb");
    const Bytes old = bytes("old contents that are longer");
    const Bytes digits = bytes("0123456789");
    const OpCase cases[] = {
        {"cp over a longer file", [] { file_copy_range("a", "dst", 0, FILEOPS_TO_END); }, a},
        {"cut from the middle", [] { file_copy_range("digits", "dst", 3, 4); }, bytes("3456")},
        {"cut to the end", [] { file_copy_range("digits", "dst", 7, FILEOPS_TO_END); }, bytes("789")},
        {"cut longer than the source", [] { file_copy_range("digits", "dst", 8, 100); }, bytes("89")},
        {"cut past the end", [] { file_copy_range("digits", "dst", 10, 5); }, Bytes{}},
        {"cut of nothing", [] { file_copy_range("digits", "dst", 0, 0); }, Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file("a", a);
        write_file("b", b);
        write_file("digits", digits);
        write_file("dst", old);
        c.op();
        EXPECT_EQ(read_file("dst"), c.expected);
        EXPECT_EQ(read_file("a"), a);
        EXPECT_EQ(read_file("digits"), digits);
    }
}

TEST(FileOps, CopiesAndCutsCreateAMissingDestination)
{
    ScratchDir dir;
    write_file("a", "AAAA");
    file_copy_range("a", "new3", 0, FILEOPS_TO_END);
    file_copy_range("a", "new4", 1, 2);
    EXPECT_EQ(read_file("new3"), bytes("AAAA"));
    EXPECT_EQ(read_file("new4"), bytes("AA"));
}

TEST(FileOps, LargeFilesCrossBlockBoundariesIntact)
{
    ScratchDir dir;
    const Bytes big = pattern((1u << 20) * 3 + 12345);
    write_file("big", big);
    EXPECT_EQ(file_copy_range("big", "copy", 0, FILEOPS_TO_END), big.size());
    EXPECT_EQ(read_file("copy"), big);

    const uint64_t offset = (1u << 18) - 5;
    const uint64_t length = (1u << 20) + 17;
    EXPECT_EQ(file_copy_range("big", "cut", offset, length), length);
    EXPECT_EQ(read_file("cut"), Bytes(big.begin() + static_cast<long>(offset),
                                      big.begin() + static_cast<long>(offset + length)));
}

TEST(FileOps, NamesAreTakenLiterally)
{
    ScratchDir dir;
    write_file("a;touch PWNED;.bin", "payload");
    write_file("x*", "star");
    write_file("xyz", "other");
    file_copy_range("a;touch PWNED;.bin", "$(touch PWNED2) out", 0, FILEOPS_TO_END);
    EXPECT_EQ(read_file("$(touch PWNED2) out"), bytes("payload"));
    file_copy_range("x*", "$(touch PWNED2) out", 0, FILEOPS_TO_END);
    EXPECT_EQ(read_file("$(touch PWNED2) out"), bytes("star"));
    EXPECT_FALSE(file_exists("PWNED"));
    EXPECT_FALSE(file_exists("PWNED2"));
}

TEST(FileOps, RemoveTakesAwayOnlyTheNamedEntry)
{
    ScratchDir dir;
    write_file("target", "keep");
    ASSERT_EQ(symlink("target", "link"), 0);
    file_remove("link");
    EXPECT_FALSE(file_exists("link"));
    EXPECT_EQ(read_file("target"), bytes("keep"));
    file_remove("target");
    EXPECT_FALSE(file_exists("target"));
    file_remove("never-there");  // nothing to do, no failure
}

struct FailCase {
    const char* name;
    std::function<void()> op;
    const char* message;
};

TEST(FileOps, EveryFailureNamesTheFileAndEndsTheRunWithStatus1)
{
    const FailCase cases[] = {
        {"missing source", [] { file_copy_range("missing.bin", "out.cwe", 0, FILEOPS_TO_END); },
         "Cannot read 'missing.bin': No such file or directory\n"},
        {"missing source of a cut", [] { file_copy_range("missing.bin", "out.cwe", 0, 4); },
         "Cannot read 'missing.bin': No such file or directory\n"},
        {"source is a directory", [] { file_copy_range("sub", "out.cwe", 0, FILEOPS_TO_END); },
         "Cannot read 'sub': not a regular file\n"},
        {"source is a FIFO", [] { file_copy_range("fifo", "out.cwe", 0, FILEOPS_TO_END); },
         "Cannot read 'fifo': not a regular file\n"},
        {"source is a character device",
         [] { file_copy_range("/dev/zero", "out.cwe", 0, FILEOPS_TO_END); },
         "Cannot read '/dev/zero': not a regular file\n"},
        {"disk full on a cut", [] { file_copy_range("a", "/dev/full", 1, 2); },
         "Cannot write '/dev/full': No space left on device\n"},
        {"disk full on a copy", [] { file_copy_range("a", "/dev/full", 0, FILEOPS_TO_END); },
         "Cannot write '/dev/full': No space left on device\n"},
        {"destination directory missing",
         [] { file_copy_range("a", "nodir/out.cwe", 0, FILEOPS_TO_END); },
         "Cannot write 'nodir/out.cwe': No such file or directory\n"},
        {"destination is a directory", [] { file_copy_range("a", "sub", 0, FILEOPS_TO_END); },
         "Cannot write 'sub': Is a directory\n"},
        {"removing a directory", [] { file_remove("sub"); }, "Cannot remove 'sub': Is a directory\n"},
        {"copy onto itself", [] { file_copy_range("a", "./a", 0, FILEOPS_TO_END); },
         "Cannot write './a': input file is output file\n"},
        {"cut onto itself", [] { file_copy_range("a", "a", 1, 2); },
         "Cannot write 'a': input file is output file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file("a", "AAAA");
        std::filesystem::create_directory("sub");
        ASSERT_EQ(mkfifo("fifo", 0600), 0);
        const std::string out = output_of_exit(c.op, 1);
        EXPECT_EQ(out, c.message);
        // The source is never harmed, not even when it is the destination,
        // and no partial output stays.
        EXPECT_EQ(read_file("a"), bytes("AAAA"));
        EXPECT_FALSE(file_exists("out.cwe"));
    }
}

// A 32-bit size field holds every size up to 4294967295 and none above.
TEST(FileOps, ASizeFieldHoldsEverySizeUpTo4294967295)
{
    EXPECT_TRUE(fits_size_field(0));
    EXPECT_TRUE(fits_size_field(UINT64_C(4294967295)));
    EXPECT_FALSE(fits_size_field(UINT64_C(4294967296)));
    EXPECT_FALSE(fits_size_field(UINT64_MAX));
    EXPECT_EQ(capture([] { print_too_large("big.bin"); }),
              "Cannot pack 'big.bin': too large for a 32-bit size field (more than 4294967295 "
              "bytes)\n");
}

TEST(FileOps, PendingOutputIsPrintedBeforeTheFailureLine)
{
    ScratchDir dir;
    EXPECT_EQ(output_of_exit(
                  [] {
                      printf("step one\n");
                      file_copy_range("missing.bin", "out.cwe", 0, FILEOPS_TO_END);
                  },
                  1),
              "step one\nCannot read 'missing.bin': No such file or directory\n");
}

// A symbolic link planted at a fixed intermediate name is refused; at a
// user's name it is followed as cp and dd follow it.
TEST(FileOps, SymlinkAtAFixedIntermediateNameIsRefused)
{
    ScratchDir dir;
    write_file("a", "AAAA");
    write_file("victim", "precious");
    const std::string victim = (std::filesystem::current_path() / "victim").string();
    const char* const fixed[] = {"/tmp/temp.mbn", "/tmp/temp.mbn.data", "temp.fota.psb",
                                 "./full-fota.cwe"};
    for (const char* name : fixed) {
        SCOPED_TRACE(name);
        // Planted where the name lies; the messages name it as spelled.
        const std::string file = testutil::fixed_file(name);
        ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
        EXPECT_EQ(output_of_exit([name] { file_copy_range("a", name, 0, FILEOPS_TO_END); }, 1),
                  std::string("Cannot write '") + name +
                      "': it is a symbolic link, refusing to follow it\n");
        EXPECT_EQ(output_of_exit([name] { file_copy_range("a", name, 1, 2); }, 1),
                  std::string("Cannot write '") + name +
                      "': it is a symbolic link, refusing to follow it\n");
        // Reading through a planted link is refused as well.
        EXPECT_EQ(output_of_exit([name] { file_copy_range(name, "out", 0, FILEOPS_TO_END); }, 1),
                  std::string("Cannot read '") + name + "': Too many levels of symbolic links\n");
        EXPECT_EQ(read_file("victim"), bytes("precious"));
        EXPECT_EQ(unlink(file.c_str()), 0);  // the link itself is still there
    }

    ASSERT_EQ(symlink("victim", "user-link"), 0);
    file_copy_range("a", "user-link", 0, FILEOPS_TO_END);
    EXPECT_EQ(read_file("victim"), bytes("AAAA"));
}

TEST(FileOps, FixedIntermediateNames)
{
    const struct {
        const char* path;
        bool fixed;
    } cases[] = {
        {"/tmp/temp.mbn", true},
        {"/tmp/temp.mbn.hdr", true},
        {"/tmp/temp.mbn.cwe", true},
        {"/tmp/temp.mbn.data", true},
        {"temp.mbn.cwe.z", true},
        {"./temp.mbn.cwe.z", true},
        {"temp.fota.psb", true},
        {"temp.fota.psb.ext", true},
        {"/tmp/temp.fota.separate.0", true},
        {"/tmp/temp.fota.separate.7", true},
        {"./full-fota.cwe", true},
        {"full-fota-reverse.cwe", true},
        {"/tmp/temp.fota.cwe", true},
        {"/tmp/boot_partition_mbn_temp.mbn", true},
        {"/tmp/temp_spkg_sub_comp.cwe", true},
        {"/tmp/lk_user.cwe", true},
        {"/tmp/temp.boot.separate.4", true},
        {"/tmp/temp.fota.separate.8", false},
        {"/tmp/other.bin", false},
        {"tmp/temp.mbn", false},
        {"meta.cwe", false},
        {"out.cwe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_fixed_intermediate(c.path), c.fixed) << c.path;
}

// The fixed names lie under the roots; any other name, and every name under
// pemtar's own roots, is the file it says.
TEST(FileOps, FixedNamesLieUnderTheRoots)
{
    const struct {
        const char* path;
        const char* underDefault;
        const char* underOwn;
    } cases[] = {
        {"/tmp/temp.mbn", "/tmp/temp.mbn", "/r/tmp/temp.mbn"},
        {"/tmp/temp.fota.separate.7", "/tmp/temp.fota.separate.7", "/r/tmp/temp.fota.separate.7"},
        {"temp.fota.psb", "temp.fota.psb", "/r/work/temp.fota.psb"},
        {"./full-fota.cwe", "./full-fota.cwe", "/r/work/full-fota.cwe"},
        {"full-fota-reverse.cwe", "full-fota-reverse.cwe", "/r/work/full-fota-reverse.cwe"},
        {"/tmp/other.bin", "/tmp/other.bin", "/tmp/other.bin"},
        {"sub/temp.fota.psb", "sub/temp.fota.psb", "sub/temp.fota.psb"},
        {"meta.cwe", "meta.cwe", "meta.cwe"},
    };
    const std::string tmpRoot = fixed_names_tmp_root();
    const std::string workRoot = fixed_names_work_root();
    fixed_names_set_roots(nullptr, nullptr);
    EXPECT_STREQ(fixed_names_tmp_root(), "/tmp");
    EXPECT_STREQ(fixed_names_work_root(), ".");
    for (const auto& c : cases)
        EXPECT_EQ(fixed_name_file(c.path), c.underDefault);
    fixed_names_set_roots("/r/tmp", "/r/work");
    for (const auto& c : cases)
        EXPECT_EQ(fixed_name_file(c.path), c.underOwn);
    fixed_names_set_roots(tmpRoot.c_str(), workRoot.c_str());
}

// Under roots of a test's own, an operation writes where the name lies and
// names it as spelled.
TEST(FileOps, AnOperationOnAFixedNameWritesUnderTheRoot)
{
    ScratchDir dir;
    write_file("a", "AAAA");
    file_copy_range("a", "/tmp/temp.mbn", 0, FILEOPS_TO_END);
    EXPECT_EQ(read_file(testutil::fixed_file("/tmp/temp.mbn")), bytes("AAAA"));
    EXPECT_NE(testutil::fixed_file("/tmp/temp.mbn"), "/tmp/temp.mbn");
    EXPECT_TRUE(fileops_exists("/tmp/temp.mbn"));
    file_remove("/tmp/temp.mbn");
    EXPECT_FALSE(file_exists(testutil::fixed_file("/tmp/temp.mbn")));
    EXPECT_EQ(output_of_exit([] { file_copy_range("/tmp/temp.mbn", "out", 0, FILEOPS_TO_END); }, 1),
              "Cannot read '/tmp/temp.mbn': No such file or directory\n");
}

TEST(FileOps, AnOutputThatIsAnInputOrAWorkingFileIsRefused)
{
    ScratchDir dir;
    write_file("in.bin", "x");
    write_file("other.bin", "y");
    ASSERT_EQ(link("in.bin", "hard.bin"), 0);
    std::filesystem::create_directory("sub");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // A symbolic link is removed, not followed, so it may be an output.
    ASSERT_EQ(symlink("/dev/null", "link-to-dev"), 0);
    const std::string here = std::filesystem::current_path().string();
    const std::vector<const char*> inputs = {"other.bin", nullptr, "in.bin"};

    const struct {
        std::string output;
        const char* message;  // empty when safe
    } cases[] = {
        {"out.cwe", ""},
        {"in.bin", "Output file 'in.bin' is also an input file, nothing happened!\n"},
        {"./in.bin", "Output file './in.bin' is also an input file, nothing happened!\n"},
        {"hard.bin", "Output file 'hard.bin' is also an input file, nothing happened!\n"},
        {"temp.fota.psb",
         "Output file 'temp.fota.psb' is the name of a temporary file, nothing happened!\n"},
        {"./full-fota.cwe",
         "Output file './full-fota.cwe' is the name of a temporary file, nothing happened!\n"},
        {"full-fota-reverse.cwe", "Output file 'full-fota-reverse.cwe' is the name of a "
                                  "temporary file, nothing happened!\n"},
        {here + "/temp.mbn.cwe.z", nullptr},
        {"sub/../temp.fota.psb",
         "Output file 'sub/../temp.fota.psb' is the name of a temporary file, nothing happened!\n"},
        {"sub/temp.fota.psb", ""},
        {"/tmp/x/temp.fota.psb", ""},
        {"temp.fota.psb.ext", nullptr},
        {"/tmp/temp.mbn", nullptr},
        {"/tmp/../tmp/temp.mbn.data", nullptr},
        {"/tmp/temp.fota.separate.7", nullptr},
        {"/tmp/lk_user.cwe", nullptr},
        {"/tmp/temp.fota.separate.8", ""},
        {"sub", "Output file 'sub' is not a regular file, nothing happened!\n"},
        {"/dev/null", "Output file '/dev/null' is not a regular file, nothing happened!\n"},
        {"fifo", "Output file 'fifo' is not a regular file, nothing happened!\n"},
        {"link-to-dev", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        bool safe = false;
        const std::string out = capture([&] { safe = output_is_safe(c.output.c_str(), inputs); });
        const std::string expected =
            c.message != nullptr
                ? c.message
                : "Output file '" + c.output +
                      "' is the name of a temporary file, nothing happened!\n";
        EXPECT_EQ(out, expected);
        EXPECT_EQ(safe, expected.empty());
    }
}

TEST(FileOps, APatternInputIsComparedAsTheFileItMatches)
{
    ScratchDir dir;
    write_file("image-1.bin", "x");
    bool safe = true;
    const std::string out = capture([&] { safe = output_is_safe("image-1.bin", {"image-*.bin"}); });
    EXPECT_FALSE(safe);
    EXPECT_EQ(out, "Output file 'image-1.bin' is also an input file, nothing happened!\n");
}

TEST(FileOps, RequireSafeOutputEndsTheRunWithStatus234)
{
    ScratchDir dir;
    write_file("in.bin", "x");
    EXPECT_EQ(output_of_exit([] { require_safe_output("in.bin", {"in.bin"}); }, 234),
              "Output file 'in.bin' is also an input file, nothing happened!\n");
    EXPECT_EQ(read_file("in.bin"), bytes("x"));
    std::string out = capture([] { require_safe_output("new.cwe", {"in.bin"}); });
    EXPECT_EQ(out, "");
}

// The names in the working directory.
std::vector<std::string> names_here()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An old output's name goes at once, whatever lies there but a directory (a
// link is removed, not followed); its file is gone by the time the new
// output is put in place, leaving nothing beside it. A directory is refused
// as before.
TEST(FileOps, AnOldOutputIsGoneAtOnceAndLeavesNothingBehind)
{
    ScratchDir dir;
    write_file("target.bin", "keep");
    write_file("old.cwe", Bytes(3u << 20, 7));
    ASSERT_EQ(symlink("target.bin", "link.cwe"), 0);
    for (const char* name : {"old.cwe", "link.cwe", "missing.cwe"}) {
        SCOPED_TRACE(name);
        output_remove_old(name);
        EXPECT_FALSE(file_exists(name));
        StagedOutput out = output_stage(name);
        append_file(&out, "target.bin");
        output_commit(&out);
        EXPECT_EQ(read_file(name), bytes("keep"));
        for (const std::string& n : names_here())
            EXPECT_NE(n.rfind(".pemtar-", 0), 0u) << n << " was left behind";
        unlink(name);
    }
    EXPECT_EQ(read_file("target.bin"), bytes("keep"));
    ASSERT_EQ(mkdir("d.cwe", 0755), 0);
    EXPECT_EQ(output_of_exit([] { output_remove_old("d.cwe"); }, 1),
              "Cannot remove 'd.cwe': Is a directory\n");
}


// The ways an output is staged on this machine: unnamed where the file
// system allows it, and always the named temporary (unnamed files refused).
std::vector<bool> staging_ways()
{
    std::vector<bool> refuse = {true};
    if (unnamed_files_here())
        refuse.push_back(false);
    return refuse;
}

// Refuses unnamed files for the lifetime of the object.
struct UnnamedRefused {
    explicit UnnamedRefused(bool refuse) { fileops_refuse_unnamed_temporaries(refuse); }
    ~UnnamedRefused() { fileops_refuse_unnamed_temporaries(false); }
};

// The named temporary is created with O_EXCL|O_NOFOLLOW: a symbolic link
// planted at the name it takes next (dangling, or to a file) and a file
// planted there are passed over, never followed, written or removed; the
// output gets a name of the run's own that nothing lay at.
TEST(FileOps, ANamedTemporaryNeverTakesANameThatWasPlanted)
{
    ScratchDir dir;
    const UnnamedRefused refused(true);
    write_file("src.bin", "payload");
    write_file("victim.bin", "victim");

    // The name the next temporary would take: the pid and a serial.
    StagedOutput probe = output_stage("out.cwe");
    ASSERT_FALSE(probe.name.empty());
    ASSERT_EQ(probe.name.rfind(".pemtar-" + std::to_string(getpid()) + "-", 0), 0u);
    const std::string stem = probe.name.substr(0, probe.name.rfind('-') + 1);
    const unsigned serial = static_cast<unsigned>(std::stoul(probe.name.substr(stem.size())));
    output_abandon(&probe);
    EXPECT_FALSE(file_exists(probe.name));

    const std::string dangling = stem + std::to_string(serial + 1);
    const std::string to_file = stem + std::to_string(serial + 2);
    const std::string planted = stem + std::to_string(serial + 3);
    ASSERT_EQ(symlink("made-through-link.bin", dangling.c_str()), 0);
    ASSERT_EQ(symlink("victim.bin", to_file.c_str()), 0);
    write_file(planted, "planted");

    StagedOutput out = output_stage("out.cwe");
    EXPECT_EQ(out.name, stem + std::to_string(serial + 4));
    append_file(&out, "src.bin");
    output_commit(&out);

    EXPECT_EQ(read_file("out.cwe"), bytes("payload"));
    EXPECT_FALSE(file_exists("made-through-link.bin")) << "a planted link was followed";
    EXPECT_EQ(read_file("victim.bin"), bytes("victim"));
    EXPECT_EQ(read_file(planted), bytes("planted"));
    char target[64] = {};
    EXPECT_GT(readlink(dangling.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "made-through-link.bin");
    EXPECT_EQ(names_here(), (std::vector<std::string>{dangling, to_file, planted, "out.cwe",
                                                      "src.bin", "victim.bin"}));
}

// An unnamed temporary has no name in the directory while it is written and
// after it is abandoned: a run killed at any moment leaves nothing.
TEST(FileOps, AnUnnamedTemporaryLeavesNoName)
{
    ScratchDir dir;
    if (!unnamed_files_here())
        GTEST_SKIP() << "the file system here makes no unnamed files";
    write_file("src.bin", Bytes(1 << 20, 3));
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        StagedOutput out = output_stage("out.cwe");
        EXPECT_TRUE(out.name.empty());
        append_file(&out, "src.bin");
        EXPECT_EQ(names_here(), std::vector<std::string>{"src.bin"});
        if (commit) {
            output_commit(&out);
            EXPECT_EQ(read_file("out.cwe"), Bytes(1 << 20, 3));
            unlink("out.cwe");
        } else {
            output_abandon(&out);
        }
        EXPECT_EQ(names_here(), std::vector<std::string>{"src.bin"});
    }
}

// An output staged in "A" while A is renamed to B goes into B, the directory
// that was opened, with every step of it: its old output set aside, its
// temporary, its name. Nothing is made at "A". A link at the output's name
// is replaced, not followed. Both ways of staging.
TEST(FileOps, AnOutputStaysInTheDirectoryThatWasOpened)
{
    for (const bool refuse : staging_ways()) {
        SCOPED_TRACE(refuse ? "named temporary" : "unnamed temporary");
        ScratchDir dir;
        const UnnamedRefused refused(refuse);
        write_file("src.bin", "new bytes");
        write_file("victim.bin", "victim");
        ASSERT_EQ(mkdir("A", 0755), 0);
        write_file("A/old.cwe", "old output");
        ASSERT_EQ(symlink("../victim.bin", "A/link.cwe"), 0);

        output_remove_old("A/old.cwe");
        StagedOutput old = output_stage("A/old.cwe");
        StagedOutput linked = output_stage("A/link.cwe");
        ASSERT_EQ(rename("A", "B"), 0);
        append_file(&old, "src.bin");
        append_file(&linked, "src.bin");
        // Had anything made "A" again, the run must not touch it.
        ASSERT_EQ(mkdir("A", 0755), 0);
        write_file("A/old.cwe", "not the run's");
        output_remove_old("A/old.cwe");
        output_commit(&old);
        output_commit(&linked);

        EXPECT_EQ(read_file("A/old.cwe"), bytes("not the run's"));
        EXPECT_EQ(read_file("B/old.cwe"), bytes("new bytes"));
        EXPECT_EQ(read_file("B/link.cwe"), bytes("new bytes"));
        EXPECT_EQ(read_file("victim.bin"), bytes("victim"));
        std::vector<std::string> inB;
        for (const auto& e : std::filesystem::directory_iterator("B"))
            inB.push_back(e.path().filename().string());
        std::sort(inB.begin(), inB.end());
        EXPECT_EQ(inB, (std::vector<std::string>{"link.cwe", "old.cwe"}));
        struct stat st;
        ASSERT_EQ(lstat("B/link.cwe", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

// How an input can change behind the run's back, without going through the
// test's own write_file (which starts the file's record over).
struct InputChange {
    const char* name;
    std::function<void()> change;
};

// Sets the modification time of `path` to a moment of its own, so that a
// change of the same size is seen on any clock.
void move_mtime(const char* path)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

void rewrite_in_place(const char* path, const Bytes& content)
{
    FILE* f = fopen(path, "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
    ASSERT_EQ(fclose(f), 0);
}

const std::vector<InputChange>& input_changes()
{
    static const std::vector<InputChange> changes = {
        {"rewritten", [] {
             rewrite_in_place("in", Bytes(4096, 0x5a));
             move_mtime("in");
         }},
        {"truncated", [] { ASSERT_EQ(truncate("in", 100), 0); }},
        {"appended", [] {
             FILE* f = fopen("in", "ab");
             ASSERT_NE(f, nullptr);
             fputs("more", f);
             fclose(f);
         }},
        {"replaced", [] {
             std::filesystem::copy_file("in", "other");
             ASSERT_EQ(rename("other", "in"), 0);
         }},
    };
    return changes;
}

constexpr char kChangedLine[] = "Cannot read 'in': it changed while it was read\n";

// An input is one file all run: once the run has opened it, every later
// open of its path, and the check before an output is put in place, refuse
// it when it changed in any way since, with one line naming it and status 1.
TEST(FileOps, AnInputThatChangedSinceTheRunFirstOpenedItIsRefused)
{
    for (const InputChange& c : input_changes()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        inputs_forget_all();
        write_file("in", pattern(4096));
        const int fd = fileops_open_read("in");
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(inputs_verify_all(), "");
        c.change();
        EXPECT_EQ(inputs_verify_all(), "in");
        EXPECT_EQ(output_of_exit([] { fileops_open_read("in"); }, 1), kChangedLine);
        EXPECT_EQ(output_of_exit([] { fileops_fopen_read("in"); }, 1), kChangedLine);
        EXPECT_EQ(output_of_exit([] { file_copy_range("in", "out", 0, FILEOPS_TO_END); }, 1),
                  kChangedLine);
        EXPECT_FALSE(file_exists("out"));
        InputFile in;
        EXPECT_EQ(input_open_core("in", &in), FILEOPS_CHANGED);
        EXPECT_EQ(in.fd, -1);
    }
}

// The bytes of an output come from inputs that are still what they were
// when output_commit puts it in place; otherwise nothing is put in place and
// nothing of the run is left beside it.
TEST(FileOps, NoOutputIsPutInPlaceAfterOneOfItsInputsChanged)
{
    for (const InputChange& c : input_changes()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        inputs_forget_all();
        write_file("in", pattern(4096));
        write_file("out.cwe", "old");
        const std::string printed = output_of_exit(
            [&c] {
                StagedOutput out = output_stage("out.cwe");
                append_file(&out, "in");
                c.change();
                output_commit(&out);
            },
            1);
        EXPECT_EQ(printed, kChangedLine);
        EXPECT_EQ(read_file("out.cwe"), bytes("old"));
        for (const std::string& n : names_here())
            EXPECT_NE(n.rfind(".pemtar-", 0), 0u) << n << " was left behind";
    }
}

// A copy into a staged output that fails leaves the temporary open and in
// its directory, for the caller to abandon: the copy never closes a
// descriptor it was lent. Both ways of staging.
TEST(FileOps, AFailedCopyIntoAStagedOutputLeavesItToBeAbandoned)
{
    for (const bool refuse : staging_ways()) {
        SCOPED_TRACE(refuse ? "named temporary" : "unnamed temporary");
        ScratchDir dir;
        const UnnamedRefused refused(refuse);
        inputs_forget_all();
        write_file("in", pattern(4096));
        InputFile in;
        ASSERT_EQ(input_open_core("in", &in), 0);
        ASSERT_EQ(truncate("in", 100), 0);
        StagedOutput out = output_stage("out.cwe");
        const int fd = out.fd;
        const FileopsError e = output_append_input_core(&out, in, 0, in.size);
        EXPECT_EQ(e.err, FILEOPS_CHANGED);
        EXPECT_EQ(e.path, "in");
        EXPECT_EQ(out.fd, fd);
        EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the temporary was closed";
        output_abandon(&out);
        EXPECT_EQ(out.fd, -1);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(names_here(), std::vector<std::string>{"in"});
    }
}

// What the run writes itself under a name is no change of an input: an
// output put in place and read again, a file written anew through the file
// operations, an input that is gone (the run removed it or renamed it aside).
// The fixed intermediate names are the run's own and never recorded.
TEST(FileOps, WhatTheRunWritesItselfIsNoChangeOfAnInput)
{
    ScratchDir dir;
    inputs_forget_all();
    write_file("a", "first");
    write_file("b", "second input");
    // meta.cwe put in place, read, then put in place again from b.
    const auto put_in_place = [](const char* path, const char* from) {
        StagedOutput out = output_stage(path);
        append_file(&out, from);
        output_commit(&out);
    };
    put_in_place("meta.cwe", "a");
    file_copy_range("meta.cwe", "copy", 0, FILEOPS_TO_END);
    put_in_place("meta.cwe", "b");
    EXPECT_EQ(inputs_verify_all(), "");
    file_copy_range("meta.cwe", "copy", 0, FILEOPS_TO_END);
    EXPECT_EQ(read_file("copy"), bytes("second input"));
    // A file read, then written through the file operations, then read.
    file_copy_range("b", "a", 0, FILEOPS_TO_END);
    EXPECT_EQ(inputs_verify_all(), "");
    EXPECT_EQ(read_file("a"), bytes("second input"));
    file_copy_range("b", "copy", 0, FILEOPS_TO_END);
    file_copy_range("copy", "c", 0, FILEOPS_TO_END);
    // Removed by the run, or gone: nothing to compare.
    file_remove("copy");
    EXPECT_EQ(inputs_verify_all(), "");
    ASSERT_EQ(unlink("c"), 0);
    EXPECT_EQ(inputs_verify_all(), "");
    // A fixed name written, read, written anew and read again.
    file_copy_range("a", gptmpmbn, 0, FILEOPS_TO_END);
    file_copy_range(gptmpmbn, "d", 0, FILEOPS_TO_END);
    file_copy_range("b", gptmpmbn, 0, FILEOPS_TO_END);
    file_copy_range(gptmpmbn, "d", 0, FILEOPS_TO_END);
    EXPECT_EQ(inputs_verify_all(), "");
    file_remove(gptmpmbn);
}

}  // namespace
