// Makes the seed corpus of the fuzz targets: small files of the shapes that
// the readers meet, laid out as the header generator and the package builder
// write them.
//
// Usage: make_seeds DIR          writes DIR/fuzz_parse/* and DIR/fuzz_pkghdr/*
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

namespace {

using Bytes = std::vector<uint8_t>;

void put_be32(Bytes& b, size_t off, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[off + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

void put_le32(Bytes& b, size_t off, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

void put_text(Bytes& b, size_t off, const std::string& text, size_t field)
{
    for (size_t i = 0; i < text.size() && i < field; i++)
        b[off + i] = static_cast<uint8_t>(text[i]);
}

struct Header {
    std::string type = "USER";
    std::string product = "9X40";
    std::string version = "SWI9X40C_01.08.04.00";
    uint32_t revision = 3;
    uint8_t miscopts = 0;
    uint32_t signature = 1;
    uint32_t imagesize = 0;  // 0: the payload's size
};

// A 400-byte CWE header followed by `payload`.
Bytes image(const Header& h, const Bytes& payload)
{
    Bytes b(400, 0);
    put_be32(b, 260, h.revision);
    put_be32(b, 264, 0xFFFFFFFFu);
    put_text(b, 268, h.type, 4);
    put_text(b, 272, h.product, 4);
    put_be32(b, 276, h.imagesize != 0 ? h.imagesize : static_cast<uint32_t>(payload.size()));
    put_be32(b, 280, 0x12345678u);
    put_text(b, 284, h.version, 84);
    put_text(b, 368, "06/01/24", 8);
    put_be32(b, 376, 1);
    b[380] = h.miscopts;
    put_be32(b, 396, h.signature);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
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

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One 32-byte component descriptor.
struct Desc {
    uint8_t despver = 1;
    uint8_t comptype = 2;
    uint8_t compflag = 0;
    uint32_t offset = 400;
    uint32_t size = 100;
    std::string ver = "V1";
};

void put_desc(Bytes& table, unsigned slot, const Desc& d)
{
    const size_t p = slot * 32;
    std::memset(&table[p], 0, 32);
    table[p] = d.despver;
    table[p + 1] = d.comptype;
    table[p + 2] = d.compflag;
    put_be32(table, p + 4, d.offset);
    put_be32(table, p + 8, d.size);
    put_text(table, p + 12, d.ver, 20);
}

using Seeds = std::vector<std::pair<std::string, Bytes>>;

Seeds parse_seeds()
{
    Seeds s;
    s.emplace_back("user_image.cwe", image("USER", fill(96, 1)));

    // A package of two images.
    s.emplace_back("spkg_two_images.cwe",
                   image("SPKG", cat({image("APPS", fill(64, 2)), image("SYST", fill(32, 3))})));

    // Containers inside a container, one payload marked compressed.
    Header amss;
    amss.type = "AMSS";
    amss.miscopts = 1;
    s.emplace_back("spkg_nested.cwe",
                   image("SPKG", cat({image("BOOT", cat({image("QPAR", fill(16, 4)),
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
    s.emplace_back("file_versions.cwe", cat({image(file1, fill(8, 7)), image(file2, fill(8, 8))}));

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
    put_desc(three, 0, Desc{});
    Desc d;
    d.offset = 500;
    d.size = 200;
    put_desc(three, 1, d);
    d.offset = 700;
    d.size = 300;
    put_desc(three, 2, d);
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
        put_desc(ext, i, e);
        offset += e.size;
    }
    s.emplace_back("header_ext_table.bin", ext);

    // A FOTO package: its CWE header's first 256 bytes are the table, and the
    // two components follow it.
    const Bytes boot = image("BOOT", fill(32, 11));
    const Bytes modm = image("MODM", fill(16, 12));
    Bytes pkg = image("FOTO", cat({boot, modm}));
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
    put_desc(pkg, 0, c0);
    put_desc(pkg, 1, c1);
    s.emplace_back("package_two_components.cwe", pkg);

    // Free and invalid slots between valid ones, and a chain whose sum wraps
    // at 32 bits.
    Bytes gaps(256, 0);
    put_desc(gaps, 0, Desc{});
    Desc freed;
    freed.despver = 0;
    freed.offset = 500;
    freed.size = 50;
    put_desc(gaps, 1, freed);
    Desc after;
    after.offset = 550;
    put_desc(gaps, 2, after);
    Desc badtype;
    badtype.comptype = 17;
    badtype.offset = 650;
    put_desc(gaps, 3, badtype);
    Desc high;
    high.offset = 0xFFFFFF00u;
    high.size = 0x200;
    put_desc(gaps, 4, high);
    Desc wrapped;
    wrapped.offset = 0x100;
    wrapped.ver = "01234567890123456789";  // fills compver, no NUL
    put_desc(gaps, 5, wrapped);
    s.emplace_back("header_gaps.bin", gaps);

    // Shorter than a package header.
    Bytes shortfile(100, 0);
    put_desc(shortfile, 0, Desc{});
    s.emplace_back("short.bin", shortfile);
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
                                                  {"fuzz_pkghdr", pkghdr_seeds()}};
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
