// The fault shim (support/fault_shim.c) knows each value that a case gives
// it: a misspelt one ends the run at its start, with a line that names it,
// instead of letting the run go on with a weaker fault or none.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::write_file;

TEST(FaultShim, AnUnknownValueEndsTheRunAtItsStart)
{
    const struct {
        std::vector<std::string> env;
        const char* line;
    } cases[] = {
        {fault_env("dsp1.mbn", "midle", "rewrite"),
         "fault_shim: unknown PEMTAR_FAULT_AT value 'midle'\n"},
        {fault_env("dsp1.mbn", "", "rewrite"), "fault_shim: unknown PEMTAR_FAULT_AT value ''\n"},
        {fault_env("dsp1.mbn", "middle", "rewirte"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'rewirte'\n"},
        {fault_env("dsp1.mbn", "first", "signal:"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'signal:'\n"},
        {fault_env("dsp1.mbn", "first", "signal:9x"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'signal:9x'\n"},
        {fault_env("dsp1.mbn", "first", "rename:A"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'rename:A'\n"},
        {fault_env("dsp1.mbn", "first", "rename::B"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'rename::B'\n"},
        {fault_env("dsp1.mbn", "first", "rename:A:"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'rename:A:'\n"},
        // Checked when the file to watch is not there too.
        {fault_env("absent.mbn", "middle", "trunc"),
         "fault_shim: unknown PEMTAR_FAULT_DO value 'trunc'\n"},
        {shim_env({"PEMTAR_FAULT_NO_TMPFILE=yes"}),
         "fault_shim: unknown PEMTAR_FAULT_NO_TMPFILE value 'yes'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Scratch s;
        write_file("dsp1.mbn", noise(1000, 1));
        const auto r =
            pemtar({"--MCWE", "--pid", "9X40", "-v", "V1", "--dsp1", "dsp1.mbn", "-o", "m.cwe"},
                   c.env);
        EXPECT_EQ(r.status, 128 + SIGABRT) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
        EXPECT_FALSE(file_exists("m.cwe"));
    }
}

// Every value that the cases use is known: with the watched file absent the
// run goes on as without the shim.
TEST(FaultShim, EveryValueInUseIsKnown)
{
    Scratch s;
    write_file("dsp1.mbn", noise(1000, 1));
    const std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-v",    "V1",
                                           "--dsp1", "dsp1.mbn", "-o",    "alone.cwe"};
    const auto alone = pemtar(args);
    ASSERT_EQ(alone.status, 0) << alone.out;
    std::vector<std::vector<std::string>> envs;
    for (const char* at : {"first", "middle", "copy-middle"})
        for (const char* action :
             {"rewrite", "truncate", "append", "signal:0", "signal:19", "rename:A:B"})
            envs.push_back(fault_env("absent.mbn", at, action));
    envs.push_back(shim_env({"PEMTAR_FAULT_NO_TMPFILE=1"}));
    for (const auto& env : envs) {
        std::string label;
        for (size_t i = 2; i < env.size(); i++)
            label += env[i] + " ";
        SCOPED_TRACE(label);
        const auto r = pemtar(args, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, alone.out);
    }
}
