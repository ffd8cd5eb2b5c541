// Release dates and generated version times, checked at a fixed clock: the
// binary runs under libfaketime at 2021-03-04 13:05:09 UTC, a date whose day
// and month differ, so that a swapped field or a wrong format shows up as an
// exact mismatch instead of hiding behind today's date.
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using testutil::file_exists;
using testutil::read_file;

namespace {

const char kFakeTime[] = "2021-03-04 13:05:09";
const char kRelDate[] = "03/04/21";
const char kTimeText[] = "2021/03/04 13:05:09";

// The libfaketime that the faketime package installs for this process's
// architecture: next to libc's multiarch directory, else in the plain
// library directories. Empty when it is not installed.
std::string libfaketime()
{
    std::vector<std::string> candidates;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) != 0 &&
        info.dli_fname != nullptr) {
        // e.g. "/lib/x86_64-linux-gnu/libc.so.6" names the triplet directory.
        const std::string libc = info.dli_fname;
        const std::string dir = libc.substr(0, libc.rfind('/'));
        const std::string triplet = dir.substr(dir.rfind('/') + 1);
        candidates.push_back("/usr/lib/" + triplet + "/faketime/libfaketime.so.1");
    }
    candidates.push_back("/usr/lib/faketime/libfaketime.so.1");
    candidates.push_back("/usr/lib64/faketime/libfaketime.so.1");
    for (const std::string& c : candidates)
        if (file_exists(c))
            return c;
    return "";
}

// Runs pemtar in the working directory with its clock frozen at kFakeTime in
// UTC. The variables go through env(1), which replaces inherited ones of the
// same name (a sanitizer run already exports ASAN_OPTIONS); the sanitizer
// runtime would otherwise refuse to start behind the preloaded library.
testutil::RunResult faked_pemtar(const std::string& lib, const std::vector<std::string>& args)
{
    const char* asan = getenv("ASAN_OPTIONS");
    std::string asan_options = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
    asan_options += "verify_asan_link_order=0";
    std::vector<std::string> words = {
        "LD_PRELOAD=" + lib,
        std::string("FAKETIME=") + kFakeTime,
        "TZ=UTC",
        "ASAN_OPTIONS=" + asan_options,
        PEMTAR_BIN,
    };
    words.insert(words.end(), args.begin(), args.end());
    return testutil::run_program("/usr/bin/env", words, ".");
}

// Generated dates and times must be exactly those of the frozen clock.
RunWindow fixed_window()
{
    RunWindow w;
    w.date_before = w.date_after = kRelDate;
    w.time_before = w.time_after = kTimeText;
    return w;
}

}  // namespace

// Every header of a component build carries the release date, and the outer
// and inner versions carry the time, when no -v is given.
TEST(FixedDate, ComponentBuildsWriteTheDateAndTimeOfTheClock)
{
    const std::string lib = libfaketime();
    if (lib.empty())
        GTEST_SKIP() << "libfaketime is not installed";

    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
        std::string outer;
        std::string pid;
        Entry entry;
        bool compressed;
    };
    const Case cases[] = {
        {{"--BCWE", "--pid", "9X40", "--sbl1", "a.mbn", "-o", "b.cwe"},
         "a.mbn", "b.cwe", "BOOT", "9X40", {"a.mbn", "SBL1"}, false},
        // Compressed inner images get their header through the compressor.
        {{"--MCWE", "--pid", "9X28", "-Z", "--dsp1", "d.mbn", "-o", "m.cwe"},
         "d.mbn", "m.cwe", "MODM", "9X28", {"d.mbn", "DSP1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Scratch s;
        make_fixture(c.input);
        const auto r = faked_pemtar(lib, c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes out = read_file(c.output);

        // The fields spelled out, so that a failure names the one that differs.
        const Cwe top = cwe_at(out, 0);
        ASSERT_EQ(top.raw_header.size(), 400u);
        EXPECT_EQ(top.reldate(), kRelDate);
        // A generated version is cut after 83 characters (long host names).
        const std::string version =
            "INTERNAL " + md5_16(top.payload) + " " + host() + " " + kTimeText;
        EXPECT_EQ(top.version(), version.substr(0, 83));

        expect_component(out, c.outer, c.pid, {c.entry}, c.compressed, true, "", fixed_window(),
                         [](const std::string&) { return false; });
        expect_no_temporaries();
    }
}

// The wrap of a META or CUSG image alone: the release date of the clock and
// no version.
TEST(FixedDate, WrapsWriteTheDateOfTheClock)
{
    const std::string lib = libfaketime();
    if (lib.empty())
        GTEST_SKIP() << "libfaketime is not installed";

    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string type;
    };
    const Case cases[] = {
        {{"--META", "img.bin"}, "meta.cwe", "META"},
        {{"--CUSG", "img.bin", "-o", "c.cwe"}, "c.cwe", "CUSG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Scratch s;
        const Bytes payload = make_fixture("img.bin");
        const auto r = faked_pemtar(lib, c.args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const Bytes out = read_file(c.output);
        const Cwe top = cwe_at(out, 0);
        ASSERT_EQ(top.raw_header.size(), 400u);
        EXPECT_EQ(top.type(), c.type);
        EXPECT_EQ(top.reldate(), kRelDate);
        EXPECT_EQ(top.version(), "");
        EXPECT_TRUE(top.payload == payload);
    }
}
