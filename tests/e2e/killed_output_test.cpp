// Outputs that no kill can leave behind: a run killed with SIGKILL halfway
// through an output leaves nothing of it (no output, no temporary), an
// output directory renamed mid-run takes the output with it and nothing is
// made where it was, SIGHUP removes what the run made and ends it as SIGHUP
// does, and a SIGHUP that was ignored when the run started stays ignored.
// Every fault comes while an input is copied into an output, past the
// middle of the input (support/fault_shim.c), never after a delay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::unnamed_files_here;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;
using Files = std::map<std::string, Bytes>;

// The files under `dir` (recursively), by their path below it.
Files files_under(const std::string& dir)
{
    Files found;
    if (!std::filesystem::exists(dir))
        return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_directory())
            found[std::filesystem::relative(e.path(), dir).string()] = read_file(e.path().string());
    }
    return found;
}

// A modem component CWE a few MiB long and a small boot one, and a --cat
// package of both, in the working directory: the package's middle lies in
// the modem's image, so a fault at the copy of it comes while the split
// writes that image.
void write_inputs()
{
    write_file("dsp1.mbn", noise(4 << 20, 11));
    write_file("sbl1.mbn", noise(3000, 12));
    ASSERT_EQ(pemtar({"--MCWE", "--pid", "9X40", "-v", "M1", "-o", "modem.cwe"}).status, 0);
    ASSERT_EQ(pemtar({"--BCWE", "--pid", "9X40", "-v", "B1", "--sbl1", "sbl1.mbn", "-o",
                      "boot.cwe"})
                  .status,
              0);
    ASSERT_EQ(pemtar({"-c", "-o", "pkg.cwe", "boot.cwe", "modem.cwe"}).status, 0);
}

// A run with its output (or the split's directory) under `dir`, and the
// input whose middle read brings the fault.
struct Case {
    const char* what;
    Args args;
    std::string dir;
    std::string watched;
};

// Each case with the output directory named `dir` ("out" or "A").
std::vector<Case> cases_in(const std::string& dir)
{
    return {
        {"--MCWE", {"--MCWE", "--pid", "9X40", "-v", "M1", "-o", dir + "/m.cwe"}, dir,
         "dsp1.mbn"},
        {"--cat", {"-c", "-o", dir + "/pkg2.cwe", "boot.cwe", "modem.cwe"}, dir, "modem.cwe"},
        {"--splitlevel1", {"--splitlevel1", "pkg.cwe", "-o", dir}, dir, "pkg.cwe"},
        {"--splitlevel2", {"--splitlevel2", "pkg.cwe", "-o", dir}, dir, "pkg.cwe"},
    };
}

// What the case writes when nothing happens to it. The split makes its
// directory itself; the other runs write into one that exists.
Files reference_of(const Case& c)
{
    const bool split = c.args[0].rfind("--split", 0) == 0;
    if (!split) {
        EXPECT_EQ(mkdir(c.dir.c_str(), 0755), 0);
    }
    const auto r = pemtar(c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    Files made = files_under(c.dir);
    std::filesystem::remove_all(c.dir);
    if (!split) {
        EXPECT_EQ(mkdir(c.dir.c_str(), 0755), 0);
    }
    return made;
}

}  // namespace

// SIGKILL halfway through an output: the output directory holds nothing
// but what was there before and, for the split, the files it finished
// before the one it was writing (each whole); no temporary is left
// anywhere.
TEST(KilledOutput, SigkillLeavesNothingOfTheOutputBeingWritten)
{
    for (const Case& c : cases_in("out")) {
        SCOPED_TRACE(c.what);
        Scratch s;
        if (!unnamed_files_here())
            GTEST_SKIP() << "the file system here makes no unnamed files";
        write_inputs();
        const Files whole = reference_of(c);
        ASSERT_FALSE(whole.empty());

        const auto r = pemtar(c.args, fault_env(c.watched, "copy-middle", "signal:9"));
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
        const Files left = files_under(c.dir);
        EXPECT_LT(left.size(), whole.size()) << "the run was killed after its last output";
        for (const auto& [name, bytes] : left) {
            if (whole.count(name) == 0)
                ADD_FAILURE() << name << " is not an output of the run";
            else
                EXPECT_TRUE(bytes == whole.at(name)) << name << " is not whole";
        }
        if (c.args[0].rfind("--split", 0) != 0) {
            EXPECT_TRUE(left.empty());
        }
        EXPECT_EQ(testutil::leftover_temporaries(".", true), std::vector<std::string>{});
    }
}

// The output directory "A" renamed to "B" halfway through the copy into the
// output: the run ends as it would have (status 0), B holds exactly what A
// would have held, byte for byte, and nothing is made at "A".
TEST(KilledOutput, AnOutputDirectoryRenamedMidRunTakesTheOutputWithIt)
{
    for (const Case& c : cases_in("A")) {
        SCOPED_TRACE(c.what);
        Scratch s;
        write_inputs();
        const Files whole = reference_of(c);

        const auto r = pemtar(c.args, fault_env(c.watched, "copy-middle", "rename:A:B"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(file_exists("A")) << "something was made at the directory's old name";
        EXPECT_TRUE(files_under("B") == whole) << "B does not hold the whole output";
        EXPECT_EQ(testutil::leftover_temporaries(".", true), std::vector<std::string>{});
    }
}

// SIGHUP halfway through an output removes its temporary (unnamed, or named
// where unnamed files are refused) and the run's fixed intermediate names
// and ends the run as SIGHUP does (status 129); a run started with SIGHUP
// ignored (nohup) ignores it and completes with the whole output.
TEST(KilledOutput, SighupEndsTheRunUnlessItWasIgnoredAtTheStart)
{
    for (const bool ignored : {false, true}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(ignored ? "SIGHUP ignored" : "SIGHUP") +
                         (named ? ", named temporary" : ""));
            Scratch s;
            write_file("dsp1.mbn", noise(4 << 20, 13));
            const Args args = {"--MCWE", "--pid", "9X40", "-v", "M1", "-o", "m.cwe"};
            const auto alone = pemtar(args);
            ASSERT_EQ(alone.status, 0) << alone.out;
            const Bytes whole = read_file("m.cwe");
            ASSERT_EQ(unlink("m.cwe"), 0);

            std::vector<std::string> env = fault_env("dsp1.mbn", "copy-middle", "signal:1");
            if (named) {
                env.push_back("PEMTAR_FAULT_NO_TMPFILE=1");
                // The named temporary is there at that read: SIGKILL, which
                // removes nothing, leaves it.
                std::vector<std::string> kill = fault_env("dsp1.mbn", "copy-middle", "signal:9");
                kill.push_back("PEMTAR_FAULT_NO_TMPFILE=1");
                ASSERT_EQ(pemtar(args, kill).status, 128 + SIGKILL);
                const std::vector<std::string> left = testutil::leftover_temporaries(".", true);
                ASSERT_EQ(left.size(), 1u);
                std::filesystem::remove(left[0]);
            }
            // The shell ignores SIGHUP, or leaves it as the test has it, and
            // starts pemtar in its place.
            const std::string shell =
                std::string(ignored ? "trap '' HUP; " : "") + "exec \"$0\" \"$@\"";
            Args sh = {"-c", shell, PEMTAR_BIN};
            sh.insert(sh.end(), args.begin(), args.end());
            const auto r = testutil::run_program("/bin/sh", sh, ".", env);
            if (ignored) {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_TRUE(read_file("m.cwe") == whole);
            } else {
                EXPECT_EQ(r.status, 128 + SIGHUP) << r.out;
                EXPECT_FALSE(file_exists("m.cwe"));
                expect_no_temporaries();
            }
            EXPECT_EQ(testutil::leftover_temporaries(".", true), std::vector<std::string>{});
        }
    }
}
