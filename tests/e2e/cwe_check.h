// Reading back what the component and full-FOTA builds write: CWE headers
// through the project's own reader, payload CRCs, compressed payloads, MD5
// strings, generated version texts and package descriptors.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "cwe/cwe_image.h"
#include "cwe/hdrcnv.h"
#include "e2e/e2e_support.h"
#include "fota/bcpkg.h"
#include "support/fixtures.h"

namespace cwecheck {

using Bytes = std::vector<uint8_t>;
using testutil::is_time_text;
using testutil::listing;
using testutil::register_crc;
using testutil::zlib_compress;

// The fixed intermediate files of the builds.
inline const std::vector<std::string>& temporary_names()
{
    static const std::vector<std::string> names = {
        "/tmp/temp.mbn",      "/tmp/temp.mbn.hdr",  "/tmp/temp.mbn.cwe",
        "/tmp/temp.mbn.data", "/tmp/temp.fota.cwe", "/tmp/temp_spkg_sub_comp.cwe",
        "temp.mbn.cwe.z",     "temp.fota.psb",      "temp.fota.psb.ext",
        "full-fota.cwe",      "full-fota-reverse.cwe",
    };
    return names;
}

// A component cut out of a package: descriptor i goes to this name.
inline std::string separate_name(unsigned i)
{
    return "/tmp/temp.fota.separate." + std::to_string(i);
}

// The working files of the package operations in "/tmp" beside the common
// ones: the cut components, the boot CWE's images and the LK and partition
// images of the LK replacement.
inline const std::vector<std::string>& package_work_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (unsigned i = 0; i < 8; i++)
            n.push_back(separate_name(i));
        for (int i = 0; i < 5; i++)
            n.push_back("/tmp/temp.boot.separate." + std::to_string(i));
        n.push_back("/tmp/lk_user.cwe");
        n.push_back("/tmp/part_user.cwe");
        return n;
    }();
    return names;
}

// The partition table that the NAND build writes.
constexpr char kNandTableFile[] = "/tmp/boot_partition_mbn_temp.mbn";

// Removes every fixed "/tmp" intermediate (files or links) before and after
// a case, so that no case sees or leaves another's.
struct TmpGuard {
    TmpGuard() { clear(); }
    ~TmpGuard() { clear(); }
    TmpGuard(const TmpGuard&) = delete;
    TmpGuard& operator=(const TmpGuard&) = delete;
    // Under pemtar's own lock on "/tmp", so that a run of another test
    // process never loses its files halfway.
    static void clear()
    {
        const int lock = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        for (const std::string& n : temporary_names()) {
            if (n[0] == '/')
                unlink(n.c_str());
        }
        for (const std::string& n : package_work_names())
            unlink(n.c_str());
        unlink(kNandTableFile);
        if (lock >= 0)
            close(lock);
    }
};

// One case's working directory, with the "/tmp" intermediates cleared.
struct Scratch {
    TmpGuard tmp;
    testutil::ScratchDir dir;
};

inline void expect_no_temporaries()
{
    for (const std::string& n : temporary_names())
        EXPECT_FALSE(testutil::file_exists(n)) << n << " was left behind";
}

inline void expect_no_separate_images()
{
    for (unsigned i = 0; i < 8; i++)
        EXPECT_FALSE(testutil::file_exists(separate_name(i))) << separate_name(i)
                                                              << " was left behind";
}

// What the header generator prints for a header over `size` bytes of CRC
// register `crc` written to "/tmp/temp.mbn.hdr".
inline std::string hdr_report(size_t size, uint32_t crc)
{
    char buf[160];
    snprintf(buf, sizeof buf,
             "\nCWE Header Generator 3.01\n  Output CWE Header File /tmp/temp.mbn.hdr\n"
             "  Image size 0x%zx, crc32 0x%x\n\n",
             size, crc);
    return buf;
}

inline std::string hdr_report(const Bytes& payload)
{
    return hdr_report(payload.size(), register_crc(payload));
}

using fixtures::noise;

inline Bytes slice(const Bytes& b, size_t off, size_t len)
{
    if (off > b.size() || len > b.size() - off) {
        ADD_FAILURE() << "slice " << off << "+" << len << " past " << b.size();
        return {};
    }
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(off),
                 b.begin() + static_cast<std::ptrdiff_t>(off + len));
}

inline std::string md5_16(const Bytes& b)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(b.data(), b.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 8; i++) {
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 0x0F];
    }
    return s;
}

inline Bytes inflate_all(const Bytes& z)
{
    Bytes out;
    z_stream s{};
    EXPECT_EQ(inflateInit(&s), Z_OK);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    unsigned char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "not one complete zlib stream";
    EXPECT_EQ(s.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&s);
    return out;
}

inline std::string field_text(const char* f, size_t n)
{
    return std::string(f, strnlen(f, n));
}

inline std::string code_text(uint32_t word)
{
    std::string s(4, ' ');
    for (int k = 0; k < 4; k++)
        s[static_cast<size_t>(k)] = static_cast<char>(word >> (24 - 8 * k));
    return s;
}

// One CWE read from a file: its header as the project's reader loads it, the
// revision word, and the payload of `imagesize` bytes after the header.
struct Cwe {
    size_t offset = 0;
    Bytes raw_header;
    bcImageHeader hdr{};
    uint32_t hdrrev = 0;
    Bytes payload;

    std::string type() const { return code_text(hdr.imagetype); }
    std::string product() const { return code_text(hdr.producttype); }
    std::string version() const { return field_text(hdr.version, CWE_VERSION_SIZE); }
    std::string reldate() const { return std::string(hdr.reldate, CWE_RELDATE_SIZE); }
    bool compressed() const { return (hdr.miscopts & CWE_MISC_COMPRESSED) != 0; }
    Bytes bytes() const
    {
        Bytes b = raw_header;
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
};

inline Cwe cwe_at(const Bytes& file, size_t off)
{
    Cwe c;
    c.offset = off;
    if (off > file.size() || file.size() - off < CWE_HEADER_SIZE) {
        ADD_FAILURE() << "no 400-byte header at " << off << " of " << file.size();
        return c;
    }
    c.raw_header = slice(file, off, CWE_HEADER_SIZE);
    bccwe_header_load(c.raw_header.data(), &c.hdr);
    c.hdrrev = readuint32nbo(c.raw_header.data() + CWE_OFF_HDRREV);
    c.payload = slice(file, off + CWE_HEADER_SIZE, c.hdr.imagesize);
    return c;
}

// The CWEs that lie back to back in `data` and fill it exactly.
inline std::vector<Cwe> cwes_in(const Bytes& data)
{
    std::vector<Cwe> out;
    size_t off = 0;
    while (off < data.size()) {
        out.push_back(cwe_at(data, off));
        const Cwe& c = out.back();
        if (c.raw_header.empty() || c.payload.size() != c.hdr.imagesize)
            break;  // reported by cwe_at
        off += CWE_HEADER_SIZE + c.payload.size();
    }
    return out;
}

// The local time text of the generated versions.
inline std::string now_text()
{
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char buf[84];
    strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t);
    return buf;
}

inline std::string host()
{
    char h[64] = {0};
    gethostname(h, sizeof h - 1);
    return h;
}

// The window of one run: generated times and dates lie inside it.
struct RunWindow {
    std::string date_before = testutil::today_reldate();
    std::string time_before = now_text();
    std::string date_after;
    std::string time_after;
    void close()
    {
        date_after = testutil::today_reldate();
        time_after = now_text();
    }
};

// A generated version: WORD [MD5] HOST TIME, cut after 83 characters.
inline void expect_generated_version(const std::string& v, const std::string& word,
                                     const std::string& md5, const RunWindow& w)
{
    std::string prefix = word + " ";
    if (!md5.empty())
        prefix += md5 + " ";
    prefix += host() + " ";
    if (prefix.size() + 19 > 83) {
        // A long host name: only the cut prefix can be compared.
        EXPECT_EQ(v.size(), 83u) << v;
        EXPECT_EQ(v.substr(0, std::min<size_t>(prefix.size(), 83)),
                  prefix.substr(0, std::min<size_t>(prefix.size(), 83)));
        return;
    }
    ASSERT_EQ(v.substr(0, prefix.size()), prefix) << v;
    const std::string t = v.substr(prefix.size());
    EXPECT_TRUE(is_time_text(t)) << v;
    EXPECT_GE(t, w.time_before) << v;
    EXPECT_LE(t, w.time_after) << v;
}

// Fields that every header made by the header generator for a build holds.
inline void expect_generated_fields(const Cwe& c, const RunWindow& w)
{
    EXPECT_EQ(c.hdrrev, 3u);
    EXPECT_EQ(c.hdr.crcindicator, 0xFFFFFFFFu);
    EXPECT_EQ(c.hdr.compat, 1u);
    EXPECT_EQ(c.hdr.signature, 1u);
    EXPECT_EQ(c.hdr.storeaddr, 0u);
    EXPECT_EQ(c.hdr.progreloc, 0u);
    EXPECT_EQ(c.hdr.entrypoint, 0u);
    EXPECT_EQ(c.raw_header[CWE_OFF_MISCOPTS] & 0xFE, 0);
    EXPECT_EQ(c.raw_header[381] | c.raw_header[382] | c.raw_header[383], 0);
    EXPECT_EQ(c.hdr.hdrcrc, register_crc(Bytes(c.hdr.psb, c.hdr.psb + CWE_PSB_SIZE)));
    EXPECT_TRUE(c.reldate() == w.date_before || c.reldate() == w.date_after) << c.reldate();
}

// A header over exactly `payload`, not compressed, with a zero `psb`.
inline void expect_plain_cwe(const Cwe& c, const std::string& type, const std::string& product,
                             const Bytes& payload, const RunWindow& w)
{
    EXPECT_EQ(c.type(), type);
    EXPECT_EQ(c.product(), product);
    EXPECT_FALSE(c.compressed());
    EXPECT_EQ(Bytes(c.hdr.psb, c.hdr.psb + CWE_PSB_SIZE), Bytes(CWE_PSB_SIZE, 0));
    EXPECT_EQ(c.hdr.imagesize, payload.size());
    EXPECT_EQ(c.hdr.imagecrc, register_crc(payload));
    EXPECT_TRUE(c.payload == payload) << type << " payload differs";
    expect_generated_fields(c, w);
}

// The compressed form of a CWE whose header was `original`'s and whose
// payload was `payload`.
inline void expect_compressed_of(const Cwe& c, const Bytes& original_header, const Bytes& payload)
{
    EXPECT_TRUE(c.compressed());
    EXPECT_EQ(c.hdrrev, 3u);
    Bytes want = original_header;
    want[CWE_OFF_MISCOPTS] |= CWE_MISC_COMPRESSED;
    writeuint32nbo(static_cast<uint32_t>(c.payload.size()), want.data() + CWE_OFF_IMAGESIZE);
    writeuint32nbo(3, want.data() + CWE_OFF_HDRREV);
    EXPECT_TRUE(c.raw_header == want) << "compressed header differs from the original's";
    EXPECT_TRUE(c.payload == zlib_compress(payload)) << "not the stream of zlib's compress";
    EXPECT_TRUE(inflate_all(c.payload) == payload) << "payload does not inflate back";
}

// An inner CWE made from raw image bytes: header over them, optionally
// compressed.
inline void expect_wrapped_image(const Cwe& c, const std::string& type, const std::string& product,
                                 const Bytes& raw, bool compressed, const RunWindow& w)
{
    SCOPED_TRACE("inner " + type);
    EXPECT_EQ(c.type(), type);
    EXPECT_EQ(c.product(), product);
    EXPECT_EQ(c.hdr.imagecrc, register_crc(raw));
    expect_generated_fields(c, w);
    if (compressed) {
        EXPECT_TRUE(c.compressed());
        EXPECT_TRUE(inflate_all(c.payload) == raw) << "payload does not inflate back";
        EXPECT_EQ(c.hdr.imagesize, c.payload.size());
        EXPECT_TRUE(c.payload == zlib_compress(raw));
    } else {
        expect_plain_cwe(c, type, product, raw, w);
    }
}

// An inner CWE taken from a finished CWE file: the file unchanged, or its
// compressed form.
inline void expect_finished_image(const Cwe& c, const Bytes& file, bool compressed)
{
    if (!compressed) {
        EXPECT_TRUE(c.bytes() == file) << "finished CWE not copied unchanged";
        return;
    }
    expect_compressed_of(c, slice(file, 0, CWE_HEADER_SIZE), slice(file, 400, file.size() - 400));
}

// ---- Packages ----

struct Descriptor {
    uint8_t despver, comptype, compflag, flagreserverd;
    uint32_t offset, size;
    std::string ver;
};

inline Descriptor descriptor(const Bytes& psb, unsigned i)
{
    const bcpkgcompdescs* d = bcpkgdescriptor(psb.data(), i);
    return {d->despver,
            d->comptype,
            d->compflag,
            d->flagreserverd,
            bcpkggetcompoffset(d),
            bcpkggetcompsize(d),
            field_text(reinterpret_cast<const char*>(d->compver), BCPKG_COMPVER_SIZE)};
}

// The valid descriptors of a package's `psb`, in slot order; every slot
// after them must be free.
inline std::vector<Descriptor> valid_descriptors(const Bytes& psb)
{
    std::vector<Descriptor> out;
    for (unsigned i = 0; i < BCPKG_HEADER_SLOTS; i++) {
        if (bcpkgverifydescriptor(psb.data(), i, nullptr, nullptr) == 1) {
            EXPECT_EQ(out.size(), i) << "descriptor " << i << " after an invalid one";
            out.push_back(descriptor(psb, i));
        } else {
            const Bytes slot = slice(psb, i * BCPKG_DESC_SIZE, BCPKG_DESC_SIZE);
            EXPECT_EQ(slot, Bytes(BCPKG_DESC_SIZE, 0)) << "slot " << i << " is not free";
        }
    }
    return out;
}

// The line of the "-X" report for one descriptor.
inline std::string dump_line(unsigned i, const Descriptor& d)
{
    char buf[256];
    snprintf(buf, sizeof buf,
             "%u header, despver: %d, comptype: %d, compflag: %d, flagreserverd: %d, "
             "compoffset: %d, compsize: %d, compver: %s\n",
             i, d.despver, d.comptype, d.compflag, d.flagreserverd, static_cast<int>(d.offset),
             static_cast<int>(d.size), d.ver.c_str());
    return buf;
}

// ---- Builds ----

// A finished CWE such as a signed SBL2 or DSP2 image arrives in.
inline Bytes finished_cwe(const std::string& type, uint32_t seed)
{
    testutil::HeaderSpec fields;
    fields.type = type;
    fields.product = "K604";
    fields.version = type + " SIGNED 7";
    const Bytes payload = noise(600 + seed, seed);
    fields.imagecrc = register_crc(payload);
    return testutil::make_image(fields, payload);
}

// Makes a fixture file: a finished CWE for names of SBL2 and DSP2 images,
// else raw bytes of a size and content of its own.
inline Bytes make_fixture(const std::string& name)
{
    uint32_t seed = 0;
    for (char c : name)
        seed = seed * 31 + static_cast<uint8_t>(c);
    Bytes b;
    if (name.find("sbl2") != std::string::npos)
        b = finished_cwe("SBL2", seed % 97);
    else if (name.find("dsp2") != std::string::npos)
        b = finished_cwe("DSP2", seed % 89);
    else
        b = noise(450 + seed % 700, seed);
    testutil::write_file(name, b);
    return b;
}

inline std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

inline std::vector<std::string> build_lines(const std::string& out)
{
    std::vector<std::string> lines;
    for (const std::string& line : testutil::split_lines(out)) {
        if (line.rfind("##### make cwe: ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

inline std::string last_line(const std::string& out)
{
    std::string s = out;
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

// One input of a build as it is expected in the output: the name the build
// prints and the image type.
struct Entry {
    std::string file;
    std::string type;
};

inline std::string make_cwe_line(const Entry& e)
{
    return "##### make cwe: " + e.file + " to partition: " + e.type + " #####";
}

// Checks a component CWE: outer header of `outer` over the inner CWEs of
// `entries`, in order. `finished(type)` tells whether an entry of that type
// was taken as a finished CWE. `md5_in_version`: the outer version carries
// the MD5 string of the payload (a plain build) or not (a full-FOTA one).
template <typename Finished>
void expect_component(const Bytes& file, const std::string& outer, const std::string& pid,
                      const std::vector<Entry>& entries, bool compressed, bool md5_in_version,
                      const std::string& version, const RunWindow& w, Finished finished)
{
    const Cwe top = cwe_at(file, 0);
    if (top.raw_header.empty())
        return;
    EXPECT_EQ(top.offset + 400 + top.payload.size(), file.size()) << "bytes after the payload";
    expect_plain_cwe(top, outer, upper(pid), slice(file, 400, file.size() - 400), w);
    if (version.empty())
        expect_generated_version(top.version(), "INTERNAL",
                                 md5_in_version ? md5_16(top.payload) : "", w);
    else
        EXPECT_EQ(top.version(), version.substr(0, 84));

    const std::vector<Cwe> inner = cwes_in(top.payload);
    ASSERT_EQ(inner.size(), entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(entries[i].file);
        const Bytes input = testutil::read_file(entries[i].file);
        if (finished(entries[i].type)) {
            expect_finished_image(inner[i], input, compressed);
            continue;
        }
        expect_wrapped_image(inner[i], entries[i].type, upper(pid), input, compressed, w);
        if (version.empty())
            expect_generated_version(inner[i].version(), "INTERNAL", "", w);
        else
            EXPECT_EQ(inner[i].version(), version.substr(0, 84));
    }
}

inline bool is_o_platform(const std::string& pid)
{
    return pid == "9X40" || pid == "9X28";
}

}  // namespace cwecheck
