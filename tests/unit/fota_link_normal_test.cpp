// The normal pass of the FOTO link, called directly: a CWE taken whole that
// the duplicate check refuses is left out of the package, and the run falls
// short (the run ends with status 234). On the command line the kind checks of the normal inputs keep their
// partitions apart, so the pass is handed a list that they never let through:
// two boot CWEs, one of them named as the modem input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builder/operations/link/fota_link.h"
#include "builder/package/temp_files.h"
#include "cwe/run_end.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using fixtures::Bytes;
using fixtures::container;
using fixtures::image;
using testutil::read_file;
using testutil::write_file;

TEST(FotaLinkNormalPass, AWholeCweThatTheDuplicateCheckRefusesIsLeftOutAndTheRunFallsShort)
{
    testutil::ScratchDir dir;
    const Bytes boot = container("BOOT", {image("SBL1", 300, 1)});
    const Bytes again = container("BOOT", {image("SBL1", 310, 2)});
    const Bytes delta = fixtures::noise(120, 3);
    write_file("b1.cwe", boot);
    write_file("b2.cwe", again);
    write_file("p.cwe", fixtures::package({{delta, 9}}, {"9X40", "", 0, "ORIGINAL"}));

    const std::unique_ptr<::Run> owned(new ::Run());
    ::Run& run = *owned;
    run.opt.spPid = "9X40";
    run.opt.spVersion = "V1";
    run.opt.spLink_Boot_cwe = "b1.cwe";
    run.opt.spLink_Modem_cwe = "b2.cwe";
    run.opt.spLink_Fota_cwe = "p.cwe";
    run.opt.gpoutput = "out.cwe";
    tMakeCweAttr list[] = {{"b1.cwe", "BOOT"}, {"b2.cwe", "BOOT"}, {"p.cwe", "FOTO"}};

    // The pass runs in a child that ends as the run would end after it: with
    // status 234 when the run fell short.
    const std::string out = testutil::output_of_exit(
        [&] {
            lock_temporary_files();
            make_fota_cwe(run, list, 3);
            run_exit(run_result(0));
        },
        234);

    EXPECT_NE(out.find("There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!\n"),
              std::string::npos)
        << out;
    // The package holds the first boot CWE whole and the delta, nothing of
    // the refused one.
    const Bytes pkg = read_file("out.cwe");
    Bytes payload = boot;
    payload.insert(payload.end(), delta.begin(), delta.end());
    ASSERT_EQ(pkg.size(), 400 + payload.size());
    EXPECT_TRUE(Bytes(pkg.begin() + 400, pkg.end()) == payload);
}

}  // namespace
