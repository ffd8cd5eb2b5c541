// The old output of the operations that write their output anew: it goes
// before the new one is written, so that a write that then fails leaves no
// old file under the output's name, and a removal that the system refuses
// ends the run with the removal named, before anything the run would do
// after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using fixtures::package;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

// What a run prints before its old output goes.
enum class Before {
    kNothing,       // the removal comes first
    kUntilHeader,   // what a run alone prints before the header generator's report
    kEverything,    // the payload and its header are made first
};

// An operation that writes "out.cwe" anew.
struct Mode {
    std::string name;
    Args args;
    Before before;
};

const Mode kSpkgLink{"SPKG link", {"--CONT", "--pid", "9X40", "-m", "modem.cwe", "-o", "out.cwe"},
                     Before::kNothing};
const Mode kFotoLink{"FOTO link", {"--CONT", "--pid", "9X40", "--mf", "fm.cwe", "-o", "out.cwe"},
                     Before::kEverything};
// The input's line of the pre-scan comes before.
const Mode kCat{"--cat of a single image", {"-c", "-o", "out.cwe", "dsp2.cwe"},
                Before::kUntilHeader};
const Mode kMeta{"--META alone", {"--META", "m.bin", "-o", "out.cwe"}, Before::kNothing};
const Mode kCusg{"--CUSG alone", {"--CUSG", "m.bin", "-o", "out.cwe"}, Before::kNothing};
const Mode kReplaceSpkg{"component replacement",
                        {"--REPL", "-i", "pkg.spk", "-m", "modem2.cwe", "-o", "out.cwe"},
                        Before::kEverything};
// The reports of the two inputs come before.
const Mode kReplaceLk{
    "LK replacement",
    {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe", "-o", "out.cwe"},
    Before::kUntilHeader};

// The inputs of every mode, in the working directory, readable by anyone.
void write_inputs()
{
    const Bytes modem = container("MODM", {image("DSP2", 3000, 1)});
    write_file("modem.cwe", modem);
    write_file("modem2.cwe", container("MODM", {image("DSP2", 2500, 2)}));
    write_file("dsp2.cwe", image("DSP2", 3000, 3));
    write_file("m.bin", noise(3000, 4));
    write_file("fm.cwe", package({{modem, 2}}, fixtures::Fields{"9X40", "", 0, "ORIGINAL"}));
    const Bytes boot = container("BOOT", {image("QPAR", 300, 5), image("SBL1", 600, 6),
                                          image("TZON", 500, 7), image("QRPM", 400, 8),
                                          image("APBL", 700, 9)});
    write_file("boot.cwe", boot);
    write_file("lk.cwe", container("BOOT", {image("APBL", 900, 10)}));
    const auto r = pemtar({"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* f : {"modem.cwe", "modem2.cwe", "dsp2.cwe", "m.bin", "fm.cwe", "boot.cwe",
                          "lk.cwe", "pkg.spk"})
        ASSERT_EQ(chmod(f, 0644), 0) << f;
}

// A run of `m` in a directory of its own with no old output: what it prints
// and the size of what it writes.
struct Alone {
    testutil::RunResult run;
    size_t size = 0;
};
Alone run_alone(const Mode& m)
{
    Scratch s;
    Alone a;
    write_inputs();
    a.run = pemtar(m.args);
    EXPECT_TRUE(a.run.status == 0 || a.run.status == 234) << a.run.out;
    EXPECT_TRUE(file_exists("out.cwe"));
    if (file_exists("out.cwe"))
        a.size = read_file("out.cwe").size();
    return a;
}

}  // namespace

// A file-size limit that holds everything but the last 200 bytes of the
// output: the write of the output fails (status 1), and the old output,
// removed before that write started, is gone rather than left looking
// whole. The modes here remove it before any of their data is written; the
// others (the FOTO link, the replacements) remove it once their data is
// complete, and a limit that their data already passes ends them before.
TEST(OldOutput, IsGoneWhenTheWriteOfTheNewOneFails)
{
    for (const Mode& m : {kSpkgLink, kCat, kMeta, kCusg}) {
        SCOPED_TRACE(m.name);
        const Alone alone = run_alone(m);
        ASSERT_GT(alone.size, 400u);
        Scratch s;
        write_inputs();
        ASSERT_FALSE(HasFatalFailure());
        write_file("out.cwe", noise(9000, 11));
        const auto r = testutil::run_program(PEMTAR_BIN, m.args, ".", {},
                                             static_cast<long long>(alone.size) - 200);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(testutil::ends_with(r.out, "Cannot write 'out.cwe': File too large\n"))
            << r.out;
        EXPECT_FALSE(file_exists("out.cwe")) << "the old output is still there";
        EXPECT_EQ(testutil::leftover_temporaries("."), std::vector<std::string>{});
    }
}

// In a sticky, world-writable directory, another user's old output cannot
// be removed by a third user: the run names the removal and ends with
// status 1 where the removal lies in the operation, having printed only what
// comes before it; the file stays as it was and nothing is left beside it.
TEST(OldOutput, ARemovalThatIsRefusedIsNamedAndEndsTheRun)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as three users";
    const int owner = 65533, runner = 65534;
    if (!user_can_run_pemtar(runner))
        GTEST_SKIP() << "another user cannot reach " << PEMTAR_BIN;
    const std::string refused = "Cannot remove 'out.cwe': Operation not permitted\n";
    for (const Mode& m : {kSpkgLink, kFotoLink, kCat, kMeta, kCusg, kReplaceSpkg, kReplaceLk}) {
        SCOPED_TRACE(m.name);
        const Alone alone = run_alone(m);
        Scratch s;
        ASSERT_EQ(mkdir("shared", 0777), 0);
        ASSERT_EQ(chmod("shared", 01777), 0);
        const std::string shared = std::filesystem::current_path().string() + "/shared";
        ASSERT_EQ(chdir("shared"), 0);
        write_inputs();
        ASSERT_FALSE(HasFatalFailure());
        const Bytes old = noise(9000, 11);
        write_file("out.cwe", old);
        ASSERT_EQ(chown("out.cwe", owner, owner), 0);
        ASSERT_EQ(chmod("out.cwe", 0644), 0);
        ASSERT_EQ(chdir(".."), 0);
        TmpGuard::clear();

        const auto r = testutil::wait_program(
            testutil::spawn_program(PEMTAR_BIN, m.args, shared, {}, -1, runner));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        std::string before;
        if (m.before == Before::kEverything)
            before = alone.run.out;
        if (m.before == Before::kUntilHeader)
            before = alone.run.out.substr(0, alone.run.out.find("\nCWE Header Generator"));
        EXPECT_EQ(r.out, before + refused);
        EXPECT_TRUE(read_file(shared + "/out.cwe") == old) << "the old output was touched";
        EXPECT_EQ(testutil::leftover_temporaries(shared), std::vector<std::string>{});
        TmpGuard::clear();
    }
}

// In a directory that the run may read but not write, the output cannot be
// created: every mode ends with the write named, status 1, before the old
// output is touched (it is neither removed nor is its removal named).
TEST(OldOutput, AnOutputThatCannotBeCreatedIsNamedBeforeTheOldOneIsTouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const int runner = 65534;
    if (!user_can_run_pemtar(runner))
        GTEST_SKIP() << "another user cannot reach " << PEMTAR_BIN;
    const std::string refused = "Cannot write 'out.cwe': Permission denied\n";
    for (const Mode& m : {kSpkgLink, kFotoLink, kCat, kMeta, kCusg, kReplaceSpkg, kReplaceLk}) {
        SCOPED_TRACE(m.name);
        Scratch s;
        ASSERT_EQ(mkdir("closed", 0755), 0);
        const std::string closed = std::filesystem::current_path().string() + "/closed";
        ASSERT_EQ(chdir("closed"), 0);
        write_inputs();
        ASSERT_FALSE(HasFatalFailure());
        const Bytes old = noise(9000, 11);
        write_file("out.cwe", old);
        ASSERT_EQ(chdir(".."), 0);
        TmpGuard::clear();

        const auto r = testutil::wait_program(
            testutil::spawn_program(PEMTAR_BIN, m.args, closed, {}, -1, runner));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(testutil::ends_with(r.out, refused)) << r.out;
        EXPECT_EQ(r.out.find("Cannot remove"), std::string::npos) << r.out;
        EXPECT_TRUE(read_file(closed + "/out.cwe") == old) << "the old output was touched";
        EXPECT_EQ(testutil::leftover_temporaries(closed), std::vector<std::string>{});
        TmpGuard::clear();
    }
}
