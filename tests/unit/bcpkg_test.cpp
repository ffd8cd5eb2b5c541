// Component descriptors: the validity rule and the "-X" dump in process.
#include "fota/bcpkg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/descriptors.h"
#include "support/testutil.h"

using testutil::Desc;
using testutil::put;
using testutil::ScratchDir;

namespace {

// A table of `slots` slots whose first three descriptors chain: 400+100,
// 500+200, 700+300.
std::vector<uint8_t> chained(unsigned slots = 8)
{
    std::vector<uint8_t> t(slots * 32, 0);
    put(t, 0, Desc{});
    Desc d1;
    d1.offset = 500;
    d1.size = 200;
    put(t, 1, d1);
    Desc d2;
    d2.offset = 700;
    d2.size = 300;
    put(t, 2, d2);
    return t;
}

std::string dump(const std::string& path, int* rc)
{
    return testutil::capture([&] { *rc = parsefotaheader(path.c_str()); });
}

}  // namespace

TEST(BcPkg, DescriptorAccessorsAreBigEndian)
{
    bcpkgcompdescs d = {};
    bcpkgsetcompoffset(&d, 0x01020304u);
    bcpkgsetcompsize(&d, 0xA0B0C0D0u);
    EXPECT_EQ(d.compoffset[0], 0x01);
    EXPECT_EQ(d.compoffset[3], 0x04);
    EXPECT_EQ(d.compsize[0], 0xA0);
    EXPECT_EQ(bcpkggetcompoffset(&d), 0x01020304u);
    EXPECT_EQ(bcpkggetcompsize(&d), 0xA0B0C0D0u);
}

TEST(BcPkg, ValidityRules)
{
    struct Case {
        const char* what;
        unsigned slot;
        Desc desc;  // written over `slot` of the chained table
        int valid;
    };
    Desc base2;
    base2.offset = 700;
    base2.size = 300;
    auto with = [&](auto change) {
        Desc d = base2;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"chained", 2, base2, 1},
        {"despver 0", 2, with([](Desc& d) { d.despver = 0; }), 0},
        {"despver 2", 2, with([](Desc& d) { d.despver = 2; }), 0},
        {"comptype 16", 2, with([](Desc& d) { d.comptype = 16; }), 1},
        {"comptype 17", 2, with([](Desc& d) { d.comptype = 17; }), 0},
        {"comptype 0x8A", 2, with([](Desc& d) { d.comptype = 0x8A; }), 1},
        {"comptype 0x91", 2, with([](Desc& d) { d.comptype = 0x91; }), 0},
        {"comptype 0", 2, with([](Desc& d) { d.comptype = 0; }), 1},
        {"empty compver", 2, with([](Desc& d) { d.ver = ""; }), 0},
        {"offset 0", 2, with([](Desc& d) { d.offset = 0; }), 0},
        {"offset off the chain", 2, with([](Desc& d) { d.offset = 701; }), 0},
        {"slot 0 at any offset", 0, with([](Desc& d) { d.offset = 12345; }), 1},
        {"slot 0 offset 0", 0, with([](Desc& d) { d.offset = 0; }), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> t = chained();
        put(t, c.slot, c.desc);
        EXPECT_EQ(bcpkgverifydescriptor(t.data(), c.slot, nullptr, nullptr), c.valid) << c.what;
    }
}

TEST(BcPkg, ChainFollowsAnInvalidPredecessorAndWrapsAt32Bits)
{
    std::vector<uint8_t> t = chained();
    Desc d1;
    d1.offset = 500;
    d1.size = 200;
    d1.ver = "";  // invalid itself, but it still carries the chain
    put(t, 1, d1);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 1, nullptr, nullptr), 0);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 2, nullptr, nullptr), 1);

    Desc big;
    big.offset = 0xFFFFFF00u;
    big.size = 0x200;
    put(t, 0, big);
    Desc wrapped;
    wrapped.offset = 0x100;
    put(t, 1, wrapped);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 1, nullptr, nullptr), 1);
}

TEST(BcPkg, OutputsAreStoredInTheirOrder)
{
    std::vector<uint8_t> t = chained();
    uint8_t type = 0xEE;
    const bcpkgcompdescs* desc = nullptr;

    EXPECT_EQ(bcpkgverifydescriptor(nullptr, 0, &type, &desc), 0);
    EXPECT_EQ(desc, nullptr);

    // The address comes before every content check.
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 5, &type, &desc), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(desc), t.data() + 5 * 32);
    EXPECT_EQ(type, 0xEE);

    // The type comes after the version check and before the offset checks.
    Desc d;
    d.comptype = 0x81;
    d.offset = 999;
    put(t, 2, d);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 2, &type, &desc), 0);
    EXPECT_EQ(type, 0x81);
    d.ver = "";
    d.comptype = 3;
    put(t, 2, d);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 2, &type, &desc), 0);
    EXPECT_EQ(type, 0x81);
    EXPECT_EQ(desc->comptype, 3);
}

TEST(BcPkg, ExtensionSlots)
{
    std::vector<uint8_t> t = chained(48);
    // Slots 3-8 chain on from slot 2.
    uint32_t offset = 1000;
    for (unsigned i = 3; i <= 8; i++) {
        Desc d;
        d.offset = offset;
        put(t, i, d);
        offset += 100;
    }
    const bcpkgcompdescs* desc = nullptr;
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 8, nullptr, &desc), 0);
    EXPECT_EQ(desc, nullptr);  // out of range: nothing stored
    t[2] |= BCPKG_COMPFLAG_EXT;
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 8, nullptr, &desc), 1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(desc), t.data() + 8 * 32);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 47, nullptr, nullptr), 0);
    EXPECT_EQ(bcpkgverifydescriptor(t.data(), 48, nullptr, &desc), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(desc), t.data() + 8 * 32);
}

TEST(BcPkg, DumpReturnValues)
{
    ScratchDir dir;
    int rc = 0;
    EXPECT_EQ(dump("absent.psb", &rc), "file absent.psb is not exist\n");
    EXPECT_EQ(rc, -1);

    testutil::write_file("short.psb", std::vector<uint8_t>(255, 0));
    EXPECT_EQ(dump("short.psb", &rc), "read file error!\n");
    EXPECT_EQ(rc, 0);

    testutil::write_file("zero.psb", std::vector<uint8_t>(256, 0));
    EXPECT_EQ(dump("zero.psb", &rc), "");
    EXPECT_EQ(rc, 1);

    testutil::write_file("chain.psb", chained());
    EXPECT_EQ(dump("chain.psb", &rc),
              "0 header, despver: 1, comptype: 2, compflag: 0, flagreserverd: 0, compoffset: 400, "
              "compsize: 100, compver: V1\n"
              "1 header, despver: 1, comptype: 2, compflag: 0, flagreserverd: 0, compoffset: 500, "
              "compsize: 200, compver: V1\n"
              "2 header, despver: 1, comptype: 2, compflag: 0, flagreserverd: 0, compoffset: 700, "
              "compsize: 300, compver: V1\n");
    EXPECT_EQ(rc, 1);
}
