// An input that changes while a run reads it: rewritten in place, cut short or
// grown, at its first read or at a read past its middle (support/fault_shim.c).
// Every operation that packs, cuts or links ends with one line naming it,
// status 1, and leaves no output, no split file and nothing of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cwe/fixed_names.h"
#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using cwecheck::Scratch;
using fixtures::Bytes;
using fixtures::container;
using fixtures::image;
using fixtures::noise;
using testutil::listing;
using testutil::write_file;

namespace fs = std::filesystem;

// Large enough that a read past the middle is one of its own (the shim cuts
// reads to 64 KiB).
constexpr size_t kBig = 4u << 20;

void run_ok(const std::vector<std::string>& args)
{
    const auto r = pemtar(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// One operation run on an input that changes.
struct Operation {
    const char* name;                 // for the failure message
    std::function<void()> make;       // the inputs, in the case's directory
    std::vector<std::string> args;    // the run, which ends with status 0 on them
    std::string changed;              // the input that changes
    std::vector<std::string> outputs; // names that must not appear
};

// A boot CWE whose SBL1 image spans its middle, beside an LK image.
void make_boot(const char* name, uint32_t seed)
{
    write_file(name, container("BOOT", {image("SBL1", kBig, seed), image("APBL", 3000, seed + 1)}));
}

void make_modem(const char* name, size_t size, uint32_t seed)
{
    write_file(name, container("MODM", {image("DSP2", size, seed)}));
}

// A package of a large boot CWE and a small modem CWE, built by --cat.
void make_spkg(const char* name)
{
    make_boot("b.cwe", 7);
    make_modem("m.cwe", 2000, 8);
    run_ok({"-c", "-o", name, "b.cwe", "m.cwe"});
    fs::remove("b.cwe");
    fs::remove("m.cwe");
}

// A package whose first component spans its middle.
void make_split_input()
{
    make_boot("boot.cwe", 1);
    make_modem("modem.cwe", 5000, 2);
    run_ok({"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o", "spkg.cwe"});
    fs::remove("boot.cwe");
    fs::remove("modem.cwe");
}

const fixtures::Fields kOriginal{"9X40", "", 0, "ORIGINAL"};

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> ops = {
        {"component build", [] { write_file("d.img", noise(kBig, 1)); },
         {"--MCWE", "--pid", "9X40", "--dsp2", "d.img", "-o", "m.cwe"}, "d.img", {"m.cwe"}},
        {"compressed component build", [] { write_file("d.img", noise(kBig, 1)); },
         {"--MCWE", "--pid", "9X40", "-Z", "--dsp2", "d.img", "-o", "m.cwe"}, "d.img", {"m.cwe"}},
        {"cat of component CWEs",
         [] {
             make_boot("boot.cwe", 1);
             make_modem("modem.cwe", 5000, 2);
         },
         {"-c", "-o", "out.spk", "boot.cwe", "modem.cwe"}, "boot.cwe", {"out.spk"}},
        {"split level 1", make_split_input, {"--splitlevel1", "spkg.cwe"}, "spkg.cwe",
         {"spkg.cwe-level-1-components"}},
        {"split level 2", make_split_input, {"--splitlevel2", "spkg.cwe"}, "spkg.cwe",
         {"spkg.cwe-level-2-components"}},
        {"SPKG replacement",
         [] {
             make_spkg("pkg.spk");
             make_modem("modem2.cwe", 2500, 9);
         },
         {"--REPL", "-i", "pkg.spk", "-m", "modem2.cwe"}, "pkg.spk", {"spkg-replace.cwe"}},
        {"LK replacement",
         [] {
             make_boot("boot.cwe", 1);
             write_file("lk.cwe", container("BOOT", {image("APBL", 3000, 5)}));
         },
         {"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe"}, "boot.cwe",
         {"boot-replace.cwe"}},
        {"SPKG link",
         [] {
             make_boot("boot.cwe", 1);
             make_modem("modem.cwe", 5000, 2);
         },
         {"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o", "out.cwe"},
         "boot.cwe", {"out.cwe"}},
        {"FOTO link",
         [] {
             write_file("p.cwe", fixtures::package({{noise(kBig, 1), 9}, {noise(3000, 2), 10}},
                                                   kOriginal));
         },
         {"--CONT", "--pid", "9X40", "-f", "p.cwe", "-o", "out.cwe"}, "p.cwe", {"out.cwe"}},
    };
    return ops;
}

// What is in the directory beside the case's own inputs, the directories
// that only a split may leave (empty) and the fixed intermediate names aside.
std::set<std::string> left_beside(const std::set<std::string>& before)
{
    std::set<std::string> left;
    for (const std::string& n : listing()) {
        if (before.count(n) != 0)
            continue;
        if (fs::is_directory(n) && fs::is_empty(n))
            continue;
        // Which fixed intermediates a failing run leaves is not promised.
        if (is_fixed_intermediate(n.c_str()))
            continue;
        left.insert(n);
    }
    return left;
}

}  // namespace

TEST(ChangingInput, EveryOperationRefusesAnInputThatChangedWhileItWasRead)
{
    for (const Operation& op : operations()) {
        // Each operation first succeeds on its inputs as they are.
        {
            SCOPED_TRACE(op.name);
            Scratch s;
            op.make();
            ASSERT_FALSE(HasFatalFailure());
            const auto r = pemtar(op.args);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
        for (const char* at : {"first", "middle"}) {
            for (const char* action : {"rewrite", "truncate", "append"}) {
                SCOPED_TRACE(std::string(op.name) + ", " + action + " at the " + at +
                             " read of " + op.changed);
                Scratch s;
                op.make();
                ASSERT_FALSE(HasFatalFailure());
                const std::set<std::string> before = listing();
                const auto r = pemtar(op.args, fault_env(op.changed, at, action));
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                const std::string line =
                    "Cannot read '" + op.changed + "': it changed while it was read\n";
                EXPECT_TRUE(testutil::ends_with(r.out, line)) << r.out << r.err;
                EXPECT_EQ(r.err, "");
                for (const std::string& out : op.outputs) {
                    if (fs::is_directory(out))
                        EXPECT_TRUE(fs::is_empty(out)) << out << " holds a split file";
                    else
                        EXPECT_FALSE(testutil::file_exists(out)) << out << " was written";
                }
                EXPECT_EQ(left_beside(before), std::set<std::string>()) << "left behind";
            }
        }
    }
}
