// Outputs appear whole or not at all: an output is written under a temporary
// name beside it and renamed into place once complete, so that a run that
// is killed, or that a file-size limit stops, never leaves a truncated file
// under the output's name; and a link at the output's name is replaced,
// never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::leftover_temporaries;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

bool is_regular_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A modem and a boot component CWE built by pemtar, for the operations that
// take component CWEs.
void build_components()
{
    write_file("dsp1.mbn", noise(3000, 1));
    write_file("sbl1.mbn", noise(2000, 2));
    ASSERT_EQ(pemtar({"--MCWE", "--pid", "9X40", "-v", "M1", "-o", "modem.cwe"}).status, 0);
    ASSERT_EQ(pemtar({"--BCWE", "--pid", "9X40", "-v", "B1", "--sbl1", "sbl1.mbn", "-o",
                      "boot.cwe"})
                  .status,
              0);
}

}  // namespace

// A symbolic link at the output's name, dangling or pointing at another
// file, is replaced by the output: the file it points at is never created
// or written. So for the package and single-image --cat, the wrap of a
// --META image alone, and "meta.cwe" beside another operation.
TEST(WholeOutput, ALinkAtTheOutputNameIsReplacedNotFollowed)
{
    const struct {
        const char* what;
        Args args;
        std::string output;
    } cases[] = {
        {"package --cat", {"-c", "-o", "o5", "boot.cwe", "modem.cwe"}, "o5"},
        {"single-image --cat", {"-c", "-o", "o5", "dsp2.cwe"}, "o5"},
        {"--META alone", {"--META", "meta.bin", "-o", "o5"}, "o5"},
        {"meta.cwe beside a build",
         {"--META", "meta.bin", "--MCWE", "--pid", "9X40", "-v", "M1", "-o", "m.cwe"},
         "meta.cwe"},
    };
    for (const auto& c : cases) {
        for (const bool dangling : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link to a file"));
            Scratch s;
            build_components();
            write_file("dsp2.cwe", finished_cwe("DSP2", 3));
            write_file("meta.bin", noise(500, 4));
            ASSERT_EQ(mkdir("sub", 0755), 0);
            const Bytes victim = noise(77, 5);
            if (!dangling)
                write_file("sub/new.bin", victim);
            ASSERT_EQ(symlink("sub/new.bin", c.output.c_str()), 0);

            const auto r = pemtar(c.args);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(is_regular_file(c.output)) << c.output << " is not a file of its own";
            if (dangling)
                EXPECT_FALSE(file_exists("sub/new.bin")) << "the link was followed";
            else
                EXPECT_EQ(read_file("sub/new.bin"), victim) << "the link was written through";
            EXPECT_TRUE(leftover_temporaries().empty());
        }
    }
}

// A file-size limit (ulimit -f) stops a write with an error that is reported
// like a full disk: "Cannot write ...", status 1, and no output at all,
// instead of a run killed silently with a truncated file.
TEST(WholeOutput, AFileSizeLimitIsReportedAsAWriteError)
{
    Scratch s;
    write_file("dsp1.mbn", noise(1 << 20, 6));
    // The shell sets the limit and leaves SIGXFSZ as the test process has it
    // (not ignored): pemtar must ignore it itself.
    const auto r = testutil::run_program(
        "/bin/sh",
        {"-c", "ulimit -f 128 && exec \"$0\" \"$@\"", PEMTAR_BIN, "--MCWE", "--pid", "9X40", "-v",
         "M1", "-o", "m.cwe"},
        ".");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string last = last_line(r.out);
    EXPECT_EQ(last.rfind("Cannot write '", 0), 0u) << r.out;
    EXPECT_TRUE(testutil::ends_with(last, "': File too large")) << r.out;
    EXPECT_FALSE(file_exists("m.cwe"));
    EXPECT_TRUE(leftover_temporaries().empty());
}

// Runs killed by SIGTERM or SIGINT at reads spread over a build (the first
// image's first read and its middle, the second image's first read): the
// output's name holds nothing, no temporary is left beside it, the run's
// fixed names in "/tmp" are gone, and the run ends as the signal ends it.
TEST(WholeOutput, AKilledRunLeavesNoOutput)
{
    struct Point {
        const char* file;
        const char* at;
    };
    const Point points[] = {{"dsp1.mbn", "first"}, {"dsp1.mbn", "copy-middle"}, {"dsp3.mbn", "first"}};
    for (const int sig : {SIGTERM, SIGINT}) {
        for (const Point& p : points) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " at the " + p.at + " read of " + p.file);
            Scratch s;
            write_file("dsp1.mbn", noise(4 << 20, 7));
            write_file("dsp3.mbn", noise(4 << 20, 8));
            const auto r = pemtar({"--MCWE", "--pid", "9X40", "-v", "M1", "-o", "m.cwe"},
                                  fault_env(p.file, p.at, "signal:" + std::to_string(sig)));
            EXPECT_EQ(r.status, 128 + sig) << r.out;
            EXPECT_FALSE(file_exists("m.cwe")) << "an output under the output's name";
            for (const std::string& n : temporary_names())
                EXPECT_FALSE(file_exists(n)) << n << " was left by a killed run";
            EXPECT_EQ(leftover_temporaries(), std::vector<std::string>{});
        }
    }
}
