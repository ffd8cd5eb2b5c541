// The command line: help texts, version, option parsing, product id, exit
// statuses.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/help_texts.h"

using help_texts::kFullHelp;
using help_texts::kShortHelp;
using testutil::ScratchDir;

namespace {

const char kVersion[] = "\npemtar version v1.29.\n\n";
const char kNoOutput[] = "Output file not specified, nothing happened!\n";
const char kNoPid[] = "Please input project type by using --pid.\n";
const char kBadVersion[] = "Please input the right version string of output cwe.\n";

}  // namespace

TEST(FrontEnd, ReportingOptions)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{}, kShortHelp},
        {{"-h"}, kShortHelp},
        {{"--help"}, kShortHelp},
        {{"--he"}, kShortHelp},
        {{"--full-help"}, kFullHelp},
        {{"--full"}, kFullHelp},
        {{"--version"}, kVersion},
        {{"--ver"}, kVersion},
        // Reporting options act when met: later options are never parsed.
        {{"--version", "-v", "-bad"}, kVersion},
        {{"-h", "--MCWE"}, kShortHelp},
        // Earlier options are stored, then the report ends the run.
        {{"--MCWE", "-o", "x.cwe", "--version"}, kVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(FrontEnd, ValidationFailuresEndWith234)
{
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-v", "-x"}, kBadVersion},
        {{"-v-x", "--version"}, kBadVersion},
        {{"-o", "a.cwe", "-v", "-1", "--MCWE"}, kBadVersion},
        {{"--MCWE"}, kNoPid},
        {{"--BCWE", "-o", "b.cwe"}, kNoPid},
        {{"--YCWE"}, kNoPid},
        {{"--LCWE"}, kNoPid},
        {{"--ACWE"}, kNoPid},
        {{"--CONT", "-b", "boot.cwe"}, kNoPid},
        {{"--REPL", "-b", "boot.cwe"}, kNoPid},
        {{"--NAND", "-i", "p.xml"}, kNoPid},
        // The last mode option wins.
        {{"-c", "--MCWE"}, kNoPid},
        {{"somefile"}, kNoOutput},
        {{"-Z", "-F"}, kNoOutput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(FrontEnd, UnknownOptionsAreReportedAndParsingGoesOn)
{
    ScratchDir dir;
    const auto r = pemtar({"--bogus", "-q", "--version"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_NE(r.err.find("unrecognized option '--bogus'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("invalid option -- 'q'"), std::string::npos) << r.err;

    // An option that misses its argument.
    const auto m = pemtar({"-o"});
    EXPECT_EQ(m.status, 234);
    EXPECT_EQ(m.out, kNoOutput);
    EXPECT_NE(m.err.find("requires an argument"), std::string::npos) << m.err;

    // An ambiguous abbreviation is an unknown option.
    const auto a = pemtar({"--l", "x", "--version"});
    EXPECT_EQ(a.status, 234);
    EXPECT_EQ(a.out, kVersion);
    EXPECT_NE(a.err.find("ambiguous"), std::string::npos) << a.err;
}

TEST(FrontEnd, LongOptionValuesAndAbbreviations)
{
    ScratchDir dir;
    testutil::write_file("img.cwe", testutil::make_image({}, {1, 2, 3}));
    const std::string expected = testutil::run_program(PEMTAR_BIN, {"-P", "img.cwe"}, ".").out;
    ASSERT_NE(expected.find("BOOT"), std::string::npos);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--parse", "img.cwe"}, {"--parse=img.cwe"}, {"--pars", "img.cwe"}, {"-Pimg.cwe"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = pemtar(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected);
    }
}

TEST(FrontEnd, NonOptionArgumentsMayStandBeforeOptions)
{
    ScratchDir dir;
    // Also when the environment asks the parser to stop at the first
    // non-option argument.
    for (const auto& env : std::vector<std::vector<std::string>>{{}, {"POSIXLY_CORRECT=1"}}) {
        const auto r = pemtar({"input.cwe", "--version"}, env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kVersion);
    }
}

TEST(FrontEnd, ParseFlagIsIgnoredInABuildMode)
{
    ScratchDir dir;
    testutil::write_file("sbl1.img", std::string(100, 'S'));
    const auto r = pemtar({"--BCWE", "--pid", "9X40", "--sbl1", "sbl1.img", "-P", "nofile.cwe",
                           "-v", "V1", "-o", "b.cwe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;
    const auto bytes = testutil::read_file("b.cwe");
    ASSERT_EQ(bytes.size(), 400u + 400u + 100u);
    EXPECT_EQ(std::string(bytes.begin() + 268, bytes.begin() + 272), "BOOT");
    EXPECT_EQ(std::string(bytes.begin() + 668, bytes.begin() + 672), "SBL1");
}

TEST(FrontEnd, OutputAloneClearsTemporaryFilesAndBuildsNothing)
{
    ScratchDir dir;
    testutil::write_file("temp.mbn.cwe.z", std::string("stale"));
    testutil::write_file("/tmp/temp.mbn.data", std::string("stale"));
    const auto r = pemtar({"-o", "out.cwe"});
    EXPECT_EQ(r.status, 234);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(testutil::file_exists("out.cwe"));
    EXPECT_FALSE(testutil::file_exists("temp.mbn.cwe.z"));
    EXPECT_FALSE(testutil::file_exists("/tmp/temp.mbn.data"));
}

// "/tmp" without its owner-write bit, in a mount namespace of the test's own
// (skipped where the test may not make one). The binary is opened before the
// mount and run through its descriptor, so the test passes also when the
// checkout lies under "/tmp".
TEST(FrontEnd, UnwritableTmpEndsTheRunWith255ButNotTheBareHelp)
{
    ScratchDir dir;
    const std::string script =
        std::string("exec 3<\"$0\" || exit 98; mount -t tmpfs -o mode=0555 none /tmp || exit 99; ") +
        "/proc/self/fd/3 -h; echo \"status $?\"; /proc/self/fd/3; echo \"status $?\"";
    const auto r = testutil::run_program("/usr/bin/unshare", {"-m", "sh", "-c", script, PEMTAR_BIN}, ".");
    if (r.status == 99 || (r.status == 1 && r.err.rfind("unshare:", 0) == 0))
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pemtar requires a writable temp directory /tmp\nstatus 255\n" + std::string(kShortHelp) +
                         "status 0\n");
}
