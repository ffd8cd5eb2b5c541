// Makes the seed corpus of the fuzz targets: small files of the shapes that
// the readers meet, laid out as the header generator and the package builder
// write them.
//
// Usage: make_seeds DIR          writes DIR/<target>/* for every target
//        make_seeds --check DIR  fails unless those files hold exactly these bytes
//
// The seeds are kept in tests/fuzz/corpus; after a change here, run
//   build/tests/fuzz/make_seeds tests/fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/descriptors.h"
#include "support/nand_fixtures.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::concat;
using testutil::Desc;
using testutil::put;
using testutil::put_be32;

void put_le32(Bytes& b, size_t off, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}


// The header of a seed unless it says otherwise: a USER image of a 9X40
// build with a CRC and a date of its own (imagesize 0: the payload's size).
struct Header : testutil::HeaderSpec {
    Header()
    {
        type = "USER";
        version = "SWI9X40C_01.08.04.00";
        imagecrc = 0x12345678u;
        reldate = "06/01/24";
    }
};

// A 400-byte CWE header followed by `payload`.
Bytes image(const Header& h, const Bytes& payload)
{
    return testutil::make_image(h, payload);
}

Bytes image(const std::string& type, const Bytes& payload)
{
    Header h;
    h.type = type;
    return image(h, payload);
}

Bytes fill(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}


using Seeds = std::vector<std::pair<std::string, Bytes>>;

Seeds parse_seeds()
{
    Seeds s;
    s.emplace_back("user_image.cwe", image("USER", fill(96, 1)));

    // A package of two images.
    s.emplace_back("spkg_two_images.cwe",
                   image("SPKG", concat({image("APPS", fill(64, 2)), image("SYST", fill(32, 3))})));

    // Containers inside a container, one payload marked compressed.
    Header amss;
    amss.type = "AMSS";
    amss.miscopts = 1;
    s.emplace_back("spkg_nested.cwe",
                   image("SPKG", concat({image("BOOT", concat({image("QPAR", fill(16, 4)),
                                                          image("SBL1", fill(16, 5))})),
                                      image("MODM", image(amss, fill(48, 6)))})));

    // FILE images whose versions fold into one package version, with a
    // platform and a product id.
    Header file1;
    file1.type = "FILE";
    file1.version = "9999999_01.02.03_SKU";
    Header file2 = file1;
    file2.product = "EM75";
    file2.version = "1102662_99999999";
    s.emplace_back("file_versions.cwe", concat({image(file1, fill(8, 7)), image(file2, fill(8, 8))}));

    // An application header without its signature word (the decoder refuses
    // it) and older header revisions with the other word order.
    Header appl;
    appl.type = "APPL";
    appl.signature = 0;
    appl.revision = 1;
    Header dsp;
    dsp.type = "DSP1";
    dsp.revision = 2;
    Bytes inner = image(dsp, fill(8, 9));
    put_le32(inner, 384, 0x80000000u);
    put_le32(inner, 388, 0x80001000u);
    put_le32(inner, 392, 0x80002000u);
    s.emplace_back("appl_unsigned_rev1.cwe", image(appl, inner));

    // A payload that claims more than the file holds, then a partial header.
    Header big;
    big.type = "DSP2";
    big.imagesize = 0x10000;
    Bytes cut = image(big, fill(50, 10));
    const Bytes part = image("SYST", {});
    cut.insert(cut.end(), part.begin(), part.begin() + 200);
    s.emplace_back("truncated.cwe", cut);
    return s;
}

Seeds pkghdr_seeds()
{
    Seeds s;

    // Three chained descriptors: 400+100, 500+200, 700+300.
    Bytes three(256, 0);
    put(three, 0, Desc{});
    Desc d;
    d.offset = 500;
    d.size = 200;
    put(three, 1, d);
    d.offset = 700;
    d.size = 300;
    put(three, 2, d);
    s.emplace_back("header_three_chained.bin", three);

    // Descriptor 0 sets the extension bit: the table runs on into slots 8
    // and 9 of the extension header.
    Bytes ext(48 * 32, 0);
    uint32_t offset = 400;
    for (unsigned i = 0; i < 10; i++) {
        Desc e;
        e.comptype = static_cast<uint8_t>(i % 3 + 1);
        e.compflag = i == 0 ? 0x01 : 0;
        e.offset = offset;
        e.size = 64 + i;
        e.ver = "EXT" + std::to_string(i);
        put(ext, i, e);
        offset += e.size;
    }
    s.emplace_back("header_ext_table.bin", ext);

    // A FOTO package: its CWE header's first 256 bytes are the table, and the
    // two components follow it.
    const Bytes boot = image("BOOT", fill(32, 11));
    const Bytes modm = image("MODM", fill(16, 12));
    Bytes pkg = image("FOTO", concat({boot, modm}));
    Desc c0;
    c0.comptype = 1;
    c0.compflag = 0x02;
    c0.offset = 400;
    c0.size = static_cast<uint32_t>(boot.size());
    c0.ver = "BOOT_01";
    Desc c1;
    c1.comptype = 0x80 | 2;
    c1.offset = c0.offset + c0.size;
    c1.size = static_cast<uint32_t>(modm.size());
    c1.ver = "MODM_01";
    put(pkg, 0, c0);
    put(pkg, 1, c1);
    s.emplace_back("package_two_components.cwe", pkg);

    // Free and invalid slots between valid ones, and a chain whose sum wraps
    // at 32 bits.
    Bytes gaps(256, 0);
    put(gaps, 0, Desc{});
    Desc freed;
    freed.despver = 0;
    freed.offset = 500;
    freed.size = 50;
    put(gaps, 1, freed);
    Desc after;
    after.offset = 550;
    put(gaps, 2, after);
    Desc badtype;
    badtype.comptype = 17;
    badtype.offset = 650;
    put(gaps, 3, badtype);
    Desc high;
    high.offset = 0xFFFFFF00u;
    high.size = 0x200;
    put(gaps, 4, high);
    Desc wrapped;
    wrapped.offset = 0x100;
    wrapped.ver = "01234567890123456789";  // fills compver, no NUL
    put(gaps, 5, wrapped);
    s.emplace_back("header_gaps.bin", gaps);

    // Shorter than a package header.
    Bytes shortfile(100, 0);
    put(shortfile, 0, Desc{});
    s.emplace_back("short.bin", shortfile);
    return s;
}

// A package of `type`: its header's first 256 bytes hold `descs` (slot by
// slot, an empty version leaving the slot free of any descriptor), the
// components follow it.
Bytes package(const std::string& type, const std::vector<Desc>& descs,
              std::initializer_list<Bytes> components)
{
    Bytes pkg = image(type, concat(components));
    for (unsigned i = 0; i < descs.size(); i++) {
        if (!descs[i].ver.empty())
            put(pkg, i, descs[i]);
    }
    return pkg;
}

// Descriptors chained from byte 400 over components of these sizes and
// types, versions "C0", "C1", ...
std::vector<Desc> chain(std::initializer_list<std::pair<uint8_t, size_t>> comps)
{
    std::vector<Desc> out;
    uint32_t offset = 400;
    for (const auto& c : comps) {
        Desc d;
        d.comptype = c.first;
        d.offset = offset;
        d.size = static_cast<uint32_t>(c.second);
        d.ver = "C" + std::to_string(out.size());
        out.push_back(d);
        offset += d.size;
    }
    return out;
}

// Packages as the FOTO link writes them, and the hostile shapes that a cut
// and the -x listing must refuse or read without harm.
Seeds package_seeds()
{
    Seeds s;

    // Two FULL components: a boot container with its reset flag, a modem.
    const Bytes boot = image("BOOT", concat({image("QPAR", fill(16, 20)), image("SBL1", fill(24, 21))}));
    const Bytes modm = image("MODM", image("AMSS", fill(48, 22)));
    std::vector<Desc> d = chain({{1, boot.size()}, {2, modm.size()}});
    d[0].compflag = 0x02;
    s.emplace_back("foto_full_two.cwe", package("FOTO", d, {boot, modm}));

    // A FULL component, then deltas forward and reverse, the last of the
    // highest code.
    const Bytes apps = image("APPS", fill(40, 23));
    const Bytes delta1 = fill(72, 24);
    const Bytes delta2 = fill(33, 25);
    const Bytes delta3 = fill(9, 26);
    s.emplace_back("foto_deltas.cwe",
                   package("FOTO",
                           chain({{2, apps.size()}, {9, delta1.size()}, {0x80 | 14, delta2.size()},
                                  {16, delta3.size()}}),
                           {apps, delta1, delta2, delta3}));

    // The same system image forward and reverse.
    const Bytes syst = image("SYST", fill(64, 27));
    d = chain({{2, syst.size()}, {0x80 | 2, syst.size()}});
    s.emplace_back("foto_forward_reverse.cwe", package("FOTO", d, {syst, syst}));

    // All eight slots, the last component empty.
    std::vector<Bytes> eight;
    for (int i = 0; i < 7; i++)
        eight.push_back(i % 2 == 0 ? image("USER", fill(8 * i, static_cast<uint8_t>(30 + i)))
                                   : fill(20 + i, static_cast<uint8_t>(30 + i)));
    eight.push_back({});
    d = chain({{3, eight[0].size()}, {8, eight[1].size()}, {3, eight[2].size()},
               {10, eight[3].size()}, {3, eight[4].size()}, {12, eight[5].size()},
               {0x83, eight[6].size()}, {13, 0}});
    s.emplace_back("foto_eight_slots.cwe",
                   package("FOTO", d,
                           {eight[0], eight[1], eight[2], eight[3], eight[4], eight[5], eight[6],
                            eight[7]}));

    // A free slot between two components: its bytes lie between them, and
    // the chain runs on over it.
    const Bytes user = image("USER", fill(30, 40));
    const Bytes filler = fill(50, 41);
    d = chain({{2, user.size()}, {2, filler.size()}, {2, user.size()}});
    d[1].despver = 0;
    s.emplace_back("foto_gap.cwe", package("FOTO", d, {user, filler, user}));

    // The free slot's offset and size add up past 2^32: the chain's 32-bit
    // sum wraps to just after the first component.
    d = chain({{2, user.size()}, {2, 0}, {2, user.size()}});
    d[1].despver = 0;
    d[1].offset = 0xFFFFFF00u;
    d[1].size = 0x100u + d[2].offset;
    s.emplace_back("foto_wrapped_gap.cwe", package("FOTO", d, {user, user}));

    // ... and once to inside the first component.
    d[1].size = 0x100u + d[0].offset + 10;
    d[2].offset = d[0].offset + 10;
    s.emplace_back("foto_wrapped_overlap.cwe", package("FOTO", d, {user, user}));

    // A free slot steps back: the third component overlaps the first.
    d = chain({{2, user.size()}, {2, 0}, {2, user.size()}});
    d[1].despver = 0;
    d[1].offset = d[0].offset + 100;
    d[2].offset = d[1].offset;
    s.emplace_back("foto_overlap.cwe", package("FOTO", d, {user, user}));

    // The first component starts inside the package's header.
    d = chain({{2, user.size()}});
    d[0].offset = 16;
    s.emplace_back("foto_inside_header.cwe", package("FOTO", d, {user}));

    // The second component runs past the end of the file.
    d = chain({{2, user.size()}, {2, user.size() + 1}});
    s.emplace_back("foto_past_end.cwe", package("FOTO", d, {user, user}));

    // The first component's offset and size add up past 2^32, and the
    // second chains after the wrapped sum.
    d = chain({{2, user.size()}, {8, user.size()}});
    d[0].size = 0xFFFFFF00u;
    d[1].offset = d[0].offset + d[0].size;
    s.emplace_back("foto_wrapped_size.cwe", package("FOTO", d, {user, user}));

    // An invalid first descriptor, then a valid one chained after it; and a
    // delta of no known code between two good components.
    d = chain({{2, user.size()}, {9, delta1.size()}});
    d[0].despver = 2;
    s.emplace_back("foto_first_invalid.cwe", package("FOTO", d, {user, delta1}));
    d = chain({{8, delta1.size()}, {17, delta2.size()}, {2, modm.size()}});
    s.emplace_back("foto_code_17.cwe", package("FOTO", d, {delta1, delta2, modm}));

    // A full component whose container type has no name, then a delta.
    const Bytes odd = image("WXYZ", image("SBL1", fill(60, 43)));
    d = chain({{2, odd.size()}, {16, delta1.size()}});
    s.emplace_back("foto_unnamed_type.cwe", package("FOTO", d, {odd, delta1}));

    // No descriptor at all; a lower-case type; 255 bytes after the header.
    s.emplace_back("foto_no_descriptor.cwe", image("FOTO", fill(300, 44)));
    s.emplace_back("foto_lower_case.cwe", package("foto", chain({{2, user.size()}}), {user, user}));
    s.emplace_back("foto_255_after_header.cwe", image("FOTO", fill(255, 45)));

    // An SPKG package cut by its descriptors (not a FOTO package to -x).
    d = chain({{2, apps.size()}, {2, syst.size()}});
    s.emplace_back("spkg_two_components.cwe", package("SPKG", d, {apps, syst}));

    // A FOTO package shorter than its header and 256 bytes more.
    const Bytes small = fill(100, 42);
    s.emplace_back("foto_short.cwe", package("FOTO", chain({{2, small.size()}}), {small}));

    // Less than a CWE header, more than a package header.
    Bytes header_only(300, 0);
    put(header_only, 0, Desc{});
    s.emplace_back("header_only.bin", header_only);

    // A component of more headers than a walker's table has slots.
    Bytes many;
    for (int i = 0; i < 30; i++) {
        const Bytes one = image("SBL1", {});
        many.insert(many.end(), one.begin(), one.end());
    }
    const Bytes crowded = image("BOOT", many);
    s.emplace_back("foto_many_headers.cwe", package("FOTO", chain({{1, crowded.size()}}), {crowded}));
    return s;
}

// Images of `type` with a version of their own, one after another.
Bytes repeated(const std::string& type, int n, size_t payload)
{
    Bytes out;
    for (int i = 0; i < n; i++) {
        Header h;
        h.type = type;
        h.version = "SWI9X40C_01.08.04." + std::to_string(i);
        const Bytes one = image(h, fill(payload, static_cast<uint8_t>(60 + i)));
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// SPKG packages as --cat reads them and --splitlevel1/2 take them apart:
// containers behind one SPKG header, and the shapes that the component scan
// refuses or stops at.
Seeds spkg_seeds()
{
    Seeds s;
    const Bytes boot = image("BOOT", concat({image("QPAR", fill(16, 50)), image("SBL1", fill(24, 51))}));
    const Bytes modm = image("MODM", image("AMSS", fill(48, 52)));
    const Bytes appl = image("APPL", concat({image("SYST", fill(40, 53)), image("USER", fill(8, 54))}));
    const Bytes hash = image("HASH", fill(32, 55));

    // The components the scan records, and a HASH image it passes over.
    s.emplace_back("spkg_components.cwe", image("SPKG", concat({boot, modm, appl, hash})));
    s.emplace_back("spkg_file_taop.cwe",
                   image("SPKG", concat({image("FILE", fill(20, 56)),
                                      image("TAOP", image("TZON", fill(12, 57)))})));

    // An SPKG inside the SPKG: the scan steps over its header into it.
    s.emplace_back("spkg_nested.cwe", image("SPKG", concat({image("SPKG", concat({boot, modm})), appl})));

    // Components the scan refuses: a META and a FOTO image.
    s.emplace_back("spkg_meta.cwe", image("SPKG", concat({boot, image("META", fill(24, 58))})));
    s.emplace_back("spkg_foto.cwe", image("SPKG", concat({modm, image("FOTO", concat({boot}))})));

    // The second component claims more than the file holds.
    Header big;
    big.type = "MODM";
    big.imagesize = 0x1000;
    s.emplace_back("spkg_past_end.cwe",
                   image("SPKG", concat({boot, image(big, image("AMSS", fill(20, 59)))})));

    // More components than the list has slots: eleven containers of one
    // image each, each version its own so that no split name repeats.
    Bytes eleven;
    for (int i = 0; i < 11; i++) {
        Header h;
        h.type = "BOOT";
        h.version = "SWI9X40C_01.08.05." + std::to_string(i);
        Header inner;
        inner.type = "SBL1";
        inner.version = "SWI9X40C_01.08.06." + std::to_string(i);
        const Bytes one = image(h, image(inner, fill(static_cast<size_t>(i), 65)));
        eleven.insert(eleven.end(), one.begin(), one.end());
    }
    s.emplace_back("spkg_eleven.cwe", image("SPKG", eleven));

    // Thirty headers at the top: the package's, a container's and 28 HASH
    // images; and thirty images inside one container.
    s.emplace_back("spkg_30_headers.cwe", image("SPKG", concat({boot, repeated("HASH", 28, 4)})));
    s.emplace_back("spkg_30_inner.cwe", image("SPKG", image("BOOT", repeated("SBL1", 30, 0))));

    // Versions that would make split names leave the directory, at the top
    // level and inside a container.
    Header escape;
    escape.type = "FILE";
    escape.version = "../../escape";
    s.emplace_back("spkg_slash_name.cwe", image("SPKG", concat({image(escape, fill(8, 61))})));
    escape.type = "SBL1";
    escape.version = "../up";
    s.emplace_back("spkg_slash_inner.cwe", image("SPKG", image("BOOT", image(escape, fill(8, 62)))));

    // An application container without its signature word, and a payload of
    // no known type inside a container.
    Header unsigned_appl;
    unsigned_appl.type = "APPL";
    unsigned_appl.signature = 0;
    s.emplace_back("spkg_unsigned_appl.cwe",
                   image("SPKG", concat({image(unsigned_appl, image("SYST", fill(16, 63))), modm})));
    s.emplace_back("spkg_unknown_inner.cwe",
                   image("SPKG", image("BOOT", image("WXYZ", fill(16, 64)))));
    return s;
}

// Boot CWEs as the LK and partition replacement cuts them: the five kinds in
// one container, and the shapes where a kind is missing or cannot be reached.
Seeds boot_seeds()
{
    Seeds s;
    const Bytes qpar = image("QPAR", fill(16, 70));
    const Bytes sbl1 = image("SBL1", fill(40, 71));
    const Bytes tzon = image("TZON", fill(24, 72));
    const Bytes qrpm = image("QRPM", fill(12, 73));
    const Bytes apbl = image("APBL", fill(56, 74));
    s.emplace_back("boot_five.cwe", image("BOOT", concat({qpar, sbl1, tzon, qrpm, apbl})));
    s.emplace_back("boot_no_tzon.cwe", image("BOOT", concat({qpar, sbl1, qrpm, apbl})));

    // TZON claims more than the file holds: the search stops there.
    Header big;
    big.type = "TZON";
    big.imagesize = 0x800;
    s.emplace_back("boot_past_end.cwe",
                   image("BOOT", concat({qpar, sbl1, image(big, fill(24, 75)), qrpm, apbl})));

    // A kind twice (the first is cut), empty payloads, a kind only inside a
    // nested container, and an unknown type before the rest.
    s.emplace_back("boot_twice.cwe",
                   image("BOOT", concat({apbl, qpar, image("APBL", fill(8, 76)), sbl1})));
    s.emplace_back("boot_empty_images.cwe",
                   image("BOOT", concat({image("QPAR", {}), image("SBL1", {}), image("TZON", {}),
                                      image("QRPM", {}), image("APBL", {})})));
    s.emplace_back("boot_nested_apbl.cwe", image("BOOT", concat({qpar, image("APPL", apbl)})));
    s.emplace_back("boot_unknown_first.cwe", image("BOOT", concat({image("WXYZ", fill(8, 77)), apbl})));

    // An LK CWE and a partition CWE.
    s.emplace_back("lk_image.cwe", image("APPL", apbl));
    s.emplace_back("part_image.cwe", image("BOOT", qpar));
    return s;
}

// XML partition descriptions as "--NAND -i" reads them: the test fixtures,
// good ones and ones that each rule refuses.
Seeds nand_xml_seeds()
{
    using nandfix::description;
    const auto text = [](const std::string& x) { return Bytes(x.begin(), x.end()); };
    Seeds s;
    s.emplace_back("documented.xml", text(description({nandfix::kAboot})));
    s.emplace_back("growing.xml", text(description(nandfix::growing_parts())));
    s.emplace_back("version_first.xml",
                   text(description({nandfix::kAboot},
                                    std::string(nandfix::kVersion) + nandfix::kMagicNumbers)));
    std::string flags = description({});
    flags.insert(flags.find("  </partitions>"),
                 "<partition><name length=\"16\" type=\"string\">0:aboot</name>"
                 "<flags length=\"4\">0x60400</flags><flags length=\"4\">1024</flags>"
                 "<attr>0xFF</attr><attr length=\"1\">1</attr><attr>0</attr><attr>FF</attr>"
                 "</partition>\n");
    s.emplace_back("flags.xml", text(flags));
    s.emplace_back("string_version.xml",
                   text(description({nandfix::kAboot},
                                    std::string(nandfix::kMagicNumbers) +
                                        "<partition_version length=\"8\" type=\"string\" "
                                        "endian=\"little\">v1</partition_version>")));
    s.emplace_back("wrong_magic.xml",
                   text(description({nandfix::kAboot},
                                    "<magic_numbers><usr_part_magic1>0xAA7D1B9B</usr_part_magic1>"
                                    "<other>0x123</other></magic_numbers>" +
                                        std::string(nandfix::kVersion))));
    s.emplace_back("size_rules.xml",
                   text(description({nandfix::kAboot, {"0:odd", "200", "100"}, {"0:x", "0", "0"}})));
    s.emplace_back("builtin_name.xml", text(description({nandfix::kAboot, {"0:modem", "256", "0"}})));
    return s;
}

// Partition-table CWEs as "--NAND -P" reads them: BOOT over QPAR over a table.
Seeds nand_layout_seeds()
{
    const auto cwe = [](const Bytes& table) { return image("BOOT", image("QPAR", table)); };
    const Bytes header = nandfix::usual_header();
    Seeds s;
    s.emplace_back("documented.cwe", cwe(nandfix::table(header, {nandfix::aboot_row()})));
    s.emplace_back("growing.cwe", cwe(nandfix::table(header, nandfix::growing_rows())));
    s.emplace_back("customer2.cwe",
                   cwe(nandfix::table(header, {{"0:CUSTOMER2", 5, 0, {0xFF, 0x01, 0x00, 0xFF}},
                                               {"0:sbl", 0xFFFFFFFE, 1, {0xFF, 0x01, 0x00, 0xFE}}})));
    s.emplace_back("headers_only.cwe", cwe(fill(16, 80)));
    s.emplace_back("short.cwe", cwe(fill(10, 81)));
    return s;
}

Bytes read_file(const std::string& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv)
{
    const bool checking = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !checking) {
        fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const std::pair<const char*, Seeds> sets[] = {{"fuzz_parse", parse_seeds()},
                                                  {"fuzz_pkghdr", pkghdr_seeds()},
                                                  {"fuzz_cut", package_seeds()},
                                                  {"fuzz_listing", package_seeds()},
                                                  {"fuzz_spkg_scan", spkg_seeds()},
                                                  {"fuzz_split", spkg_seeds()},
                                                  {"fuzz_lk_cut", boot_seeds()},
                                                  {"fuzz_nand_xml", nand_xml_seeds()},
                                                  {"fuzz_nand_layout", nand_layout_seeds()}};
    int bad = 0;
    for (const auto& set : sets) {
        for (const auto& seed : set.second) {
            const std::string path = dir + "/" + set.first + "/" + seed.first;
            if (checking) {
                bool ok = false;
                if (read_file(path, &ok) != seed.second || !ok) {
                    fprintf(stderr, "%s: missing or not what make_seeds writes\n", path.c_str());
                    bad++;
                }
                continue;
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seed.second.data()),
                      static_cast<std::streamsize>(seed.second.size()));
            if (!out) {
                fprintf(stderr, "%s: cannot write\n", path.c_str());
                bad++;
            }
        }
    }
    return bad == 0 ? 0 : 1;
}
