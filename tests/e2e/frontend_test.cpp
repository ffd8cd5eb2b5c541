// The command line: help texts, version, option parsing, product id, exit
// statuses.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

using testutil::ScratchDir;

TEST(FrontEnd, VersionOption)
{
    ScratchDir dir;
    const auto r = pemtar({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\npemtar version v1.29.\n\n");
}
