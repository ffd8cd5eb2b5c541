// Replacement (--REPL): whole components of an SPKG swapped for CWE files of
// the same kind group, and the LK and partition images of a boot CWE swapped
// for those of other CWEs. Every output is read back header by header,
// descriptor by descriptor and byte range by byte range against its inputs;
// standard output is compared whole.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"
#include "support/descriptors.h"

using namespace cwecheck;
using testutil::ends_with;
using testutil::file_exists;
using testutil::HeaderSpec;
using testutil::read_file;
using testutil::write_file;

namespace {

// No intermediate file is left; `spared` names those a run may keep.
void expect_clean(const std::set<std::string>& spared = {})
{
    expect_no_temporaries();
    for (const std::string& n : package_work_names()) {
        if (spared.count(n) == 0) {
            EXPECT_FALSE(file_exists(n)) << n << " was left behind";
        }
    }
}

// ---- Fixtures: component CWEs and packages, built once per process ----

// Whether `file` is one CWE whose payload is exactly `n` CWEs back to back.
bool holds(const Bytes& file, size_t n)
{
    if (file.size() < 400 || testutil::be32(file, CWE_OFF_IMAGESIZE) != file.size() - 400)
        return false;
    const Bytes payload(file.begin() + 400, file.end());
    if (testutil::be32(file, CWE_OFF_IMAGECRC) != register_crc(payload))
        return false;
    size_t off = 0, count = 0;
    while (off < payload.size()) {
        if (payload.size() - off < 400 ||
            testutil::be32(payload, off + CWE_OFF_IMAGESIZE) > payload.size() - off - 400)
            return false;
        off += 400 + testutil::be32(payload, off + CWE_OFF_IMAGESIZE);
        count++;
    }
    return count == n;
}

const std::map<std::string, Bytes>& fixtures()
{
    static const std::map<std::string, Bytes> files = [] {
        std::map<std::string, Bytes> m;
        Scratch s;
        const char* images[] = {"s1.img",  "s1b.img", "s2.img",  "tz.img",   "tzb.img",
                                "rp.img",  "rpb.img", "pa.img",  "pab.img",  "lk.img",
                                "lkb.img", "d1.img",  "d2.img",  "d2b.img",  "d3.img",
                                "ker.img", "kerb.img", "rfs.img", "rfsb.img", "fw.img",
                                "fwb.img", "ua.img",  "uab.img", "hash.img"};
        uint32_t seed = 1;
        for (const char* f : images) {
            write_file(f, noise(450 + 41 * seed, seed));
            seed++;
        }
        // A FILE image of another product: the package version folded from
        // it while printing differs from its own version text.
        HeaderSpec f;
        f.type = "FILE";
        f.product = "K604";
        f.version = "ABC12_DEF_GHI";
        const Bytes fpayload = noise(333, 77);
        f.imagecrc = register_crc(fpayload);
        write_file("file.cwe", testutil::make_image(f, fpayload));
        m["file.cwe"] = read_file("file.cwe");

        const std::vector<std::vector<std::string>> steps = {
            // 9X40: TZON, QRPM, SBL1, QPAR, APBL.
            {"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "--tz", "tz.img", "--rpm", "rp.img",
             "--part", "pa.img", "--lk", "lk.img", "-v", "BOOT_A", "-o", "boot.cwe"},
            {"--BCWE", "--pid", "9X40", "--sbl1", "s1b.img", "--tz", "tzb.img", "--rpm",
             "rpb.img", "-v", "BOOT_B", "-o", "boot2.cwe"},
            {"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "--tz", "tz.img", "--rpm", "rp.img",
             "--part", "pa.img", "--sbl2", "s2.img", "--lk", "lk.img", "--HASH", "hash.img",
             "-v", "BOOT_F", "-o", "bootfull.cwe"},
            {"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "--rpm", "rp.img", "--part",
             "pa.img", "--lk", "lk.img", "-v", "BOOT_N", "-o", "bootnotz.cwe"},
            {"--BCWE", "--pid", "9X40", "--sbl1", "s1.img", "--tz", "tz.img", "--rpm", "rp.img",
             "--part", "pa.img", "-v", "BOOT_L", "-o", "bootnolk.cwe"},
            {"--BCWE", "--pid", "9X40", "--part", "pab.img", "--sbl2", "s2.img", "-v", "BOOT_QS",
             "-o", "bootqs.cwe"},
            {"--BCWE", "--pid", "9X40", "--lk", "lkb.img", "-v", "LK_B", "-o", "lk.cwe"},
            {"--BCWE", "--pid", "9X40", "--part", "pab.img", "-v", "PART_B", "-o", "part.cwe"},
            {"--MCWE", "--pid", "9X40", "--dsp2", "d2.img", "-v", "MODEM_A", "-o", "modem.cwe"},
            {"--MCWE", "--pid", "9X40", "--dsp2", "d2b.img", "-v", "MODEM_B", "-o", "modem2.cwe"},
            {"--MCWE", "--pid", "9X40", "--dsp1", "d1.img", "--dsp3", "d3.img", "-v", "MODEM_C",
             "-o", "modem13.cwe"},
            {"--YCWE", "--pid", "9X40", "--kernel", "ker.img", "--rootfs", "rfs.img", "-v",
             "YOCTO_A", "-o", "yocto.cwe"},
            {"--YCWE", "--pid", "9X40", "--kernel", "kerb.img", "--rootfs", "rfsb.img", "-v",
             "YOCTO_B", "-o", "yocto2.cwe"},
            {"--YCWE", "--pid", "9X40", "--lk", "lkb.img", "--kernel", "kerb.img", "--rootfs",
             "rfsb.img", "-v", "YOCTO_L", "-o", "yoctolk.cwe"},
            {"--LCWE", "--pid", "9X40", "--framework", "fw.img", "--application", "ua.img", "-v",
             "VORTLE_A", "-o", "vortle.cwe"},
            {"--LCWE", "--pid", "9X40", "--framework", "fwb.img", "--application", "uab.img",
             "-v", "VORTLE_B", "-o", "vortle2.cwe"},
            // K604: QRPM, SBL1 / DSP1, DSP3 / APBL, SYST, APPS / USER, UAPP.
            {"--BCWE", "--pid", "K604", "--sbl1", "s1.img", "--rpm", "rp.img", "-v", "KBOOT",
             "-o", "bootk.cwe"},
            {"--MCWE", "--pid", "K604", "--dsp1", "d1.img", "--dsp3", "d3.img", "-v", "KMODEM",
             "-o", "modemk.cwe"},
            {"--YCWE", "--pid", "K604", "--lk", "lk.img", "--kernel", "ker.img", "--rootfs",
             "rfs.img", "-v", "KYOCTO", "-o", "yoctok.cwe"},
            {"--LCWE", "--pid", "K604", "--framework", "fw.img", "--application", "ua.img", "-v",
             "KVORTLE", "-o", "vortlek.cwe"},
            // Packages.
            {"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe", "yocto.cwe", "vortle.cwe"},
            {"-c", "-o", "pkgk.spk", "bootk.cwe", "modemk.cwe", "yoctok.cwe", "vortlek.cwe"},
            {"-c", "--pid", "9X28", "-o", "pkg28.spk", "boot.cwe", "modem.cwe", "yocto.cwe",
             "vortle.cwe"},
            {"-c", "--pid", "9X40", "-o", "pkgfile.spk", "boot.cwe", "file.cwe"},
            // A linked SPKG carries no descriptors.
            {"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "modem.cwe", "-o", "link.spk"},
        };
        for (const std::vector<std::string>& args : steps) {
            const auto o = std::find(args.begin(), args.end(), "-o");
            const std::string out = *(o + 1);
            // One inner CWE per image, or per CWE packed.
            const auto ending = [&](const std::string& tail) {
                return std::count_if(args.begin(), args.end(),
                                     [&](const std::string& a) { return ends_with(a, tail); });
            };
            const size_t inner =
                static_cast<size_t>(ending(".img") ? ending(".img") : ending(".cwe"));
            const testutil::RunResult r = pemtar(args);
            EXPECT_EQ(r.status, 0) << out << "\n" << r.out << r.err;
            if (file_exists(out) && holds(read_file(out), inner))
                m[out] = read_file(out);
            else
                ADD_FAILURE() << out << " was not built";
        }
        return m;
    }();
    return files;
}

const Bytes& fx(const std::string& name)
{
    static const Bytes none;
    const auto& m = fixtures();
    const auto it = m.find(name);
    if (it == m.end()) {
        ADD_FAILURE() << "no fixture " << name;
        return none;
    }
    return it->second;
}

void put(const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        write_file(n, fx(n));
}

// The first first-level sub-CWE of `type` in a container.
Bytes sub(const Bytes& container, const std::string& type)
{
    const Cwe top = cwe_at(container, 0);
    for (const Cwe& c : cwes_in(top.payload)) {
        if (c.type() == type)
            return c.bytes();
    }
    ADD_FAILURE() << "no " << type << " inside";
    return {};
}

// The offset of that sub-CWE's header in the container file.
size_t sub_offset(const Bytes& container, const std::string& type)
{
    const Cwe top = cwe_at(container, 0);
    for (const Cwe& c : cwes_in(top.payload)) {
        if (c.type() == type)
            return 400 + c.offset;
    }
    ADD_FAILURE() << "no " << type << " inside";
    return 0;
}

// A package made by hand: descriptors chained from offset 400 unless a
// component names its own offset and size.
struct HandComp {
    Bytes bytes;
    uint8_t comptype = 2;
    uint8_t compflag = 0;
    uint8_t despver = 1;
    uint32_t offset = 0;  // 0: chained
    uint32_t size = 0;    // 0: the size of `bytes`
};
Bytes hand_package(const std::vector<HandComp>& comps, const std::string& product = "9X40")
{
    Bytes psb(256, 0), payload;
    uint32_t off = 400;
    for (size_t i = 0; i < comps.size(); i++) {
        testutil::Desc d;
        d.despver = comps[i].despver;
        d.comptype = comps[i].comptype;
        d.compflag = comps[i].compflag;
        d.offset = comps[i].offset ? comps[i].offset : off;
        d.size = comps[i].size ? comps[i].size : static_cast<uint32_t>(comps[i].bytes.size());
        d.ver = "ORIGINAL";
        testutil::put(psb, static_cast<unsigned>(i), d);
        off = d.offset + d.size;
        payload.insert(payload.end(), comps[i].bytes.begin(), comps[i].bytes.end());
    }
    HeaderSpec h;
    h.type = "SPKG";
    h.product = product;
    h.version = "HAND 1";
    h.imagecrc = register_crc(payload);
    Bytes out = testutil::make_image(h, payload);
    std::copy(psb.begin(), psb.end(), out.begin());
    return out;
}

// ---- Runs and their expected output ----

struct In {
    std::string opt;
    std::string file;
};

int rank(const std::string& opt)
{
    static const std::vector<std::string> order = {"-i", "-b", "-l", "-y",
                                                   "-m", "--lk_cwe", "--part_cwe"};
    return static_cast<int>(std::find(order.begin(), order.end(), opt) - order.begin());
}

// The inputs in the order in which the run takes them, whatever the order
// of the command line.
std::vector<In> list_order(std::vector<In> ins)
{
    std::stable_sort(ins.begin(), ins.end(),
                     [](const In& a, const In& b) { return rank(a.opt) < rank(b.opt); });
    return ins;
}

std::vector<std::string> repl(const std::vector<In>& ins, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {"--REPL"};
    for (const In& in : ins) {
        args.push_back(in.opt);
        args.push_back(in.file);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The header table of one file, as the "-P" report prints it; the report of
// a file that holds a header of no known type ends with 234.
std::string table(const std::string& file, int status = 0)
{
    const auto r = pemtar({"-P", file});
    EXPECT_EQ(r.status, status);
    return r.out;
}

const std::string kCut = "##### get fota image success!\n";
const std::string kNote = "NOTE: prepend string \"INTERNAL\" to the version of SPKG header\n";

// What a package replacement prints up to its header report.
std::string spkg_prints(const std::vector<In>& ins, bool note_before, bool cut, bool note_after)
{
    std::string s;
    for (const In& in : list_order(ins))
        s += table(in.file) + "\n parse " + in.file + " success.\n\n";
    if (note_before)
        s += kNote;
    if (cut)
        s += kCut;
    if (note_after)
        s += kNote;
    return s;
}

std::string lk_prints(const std::vector<In>& ins)
{
    std::string s;
    for (const In& in : list_order(ins))
        s += table(in.file) + "\n";
    return s;
}

std::string junk_output(const std::string& out)
{
    write_file(out, noise(5000, 99));
    return out;
}

// One component as the new package must carry it.
struct Want {
    Bytes bytes;
    uint8_t comptype;
    uint8_t compflag = 0;
};

// Checks the SPKG at `path`: its header, one descriptor per component (the
// code and need-reset flag given, offsets chained from 400, sizes, the short
// version `compver`), each component's byte range, nothing after the last,
// and the "-X" report. Returns the package header.
Cwe expect_spkg(const std::string& path, const std::string& product, const std::vector<Want>& want,
                const std::string& compver, const RunWindow& w)
{
    const Bytes file = read_file(path);
    const Cwe pkg = cwe_at(file, 0);
    EXPECT_EQ(pkg.type(), "SPKG");
    EXPECT_EQ(pkg.product(), product);
    EXPECT_FALSE(pkg.compressed());
    EXPECT_EQ(pkg.hdr.imagesize, file.size() - 400);
    EXPECT_EQ(pkg.hdr.imagecrc, register_crc(slice(file, 400, file.size() - 400)));
    expect_generated_fields(pkg, w);

    const Bytes psb(pkg.hdr.psb, pkg.hdr.psb + CWE_PSB_SIZE);
    const std::vector<Descriptor> d = valid_descriptors(psb);
    EXPECT_EQ(d.size(), want.size());
    uint32_t offset = 400;
    std::string dump;
    for (size_t i = 0; i < d.size() && i < want.size(); i++) {
        SCOPED_TRACE("descriptor " + std::to_string(i));
        EXPECT_EQ(d[i].despver, 1);
        EXPECT_EQ(d[i].comptype, want[i].comptype);
        EXPECT_EQ(d[i].compflag, want[i].compflag);
        EXPECT_EQ(d[i].flagreserverd, 0);
        EXPECT_EQ(d[i].offset, offset);
        EXPECT_EQ(d[i].size, want[i].bytes.size());
        EXPECT_EQ(d[i].ver, compver);
        EXPECT_EQ(slice(psb, i * 32 + 28, 4), Bytes(4, 0));
        EXPECT_TRUE(slice(file, d[i].offset, d[i].size) == want[i].bytes)
            << "component " << i << " differs";
        offset += d[i].size;
        dump += dump_line(static_cast<unsigned>(i), d[i]);
    }
    EXPECT_EQ(offset, file.size()) << "bytes after the last component";
    const auto x = pemtar({"-X", path});
    EXPECT_EQ(x.status, 0);
    EXPECT_EQ(x.out, dump);
    return pkg;
}

// Runs a package replacement that must write its package, over an output
// that already exists, and checks its standard output, the package and the
// clean-up; `status` is 234 where a given CWE replaces nothing. Returns the
// new package's header.
Cwe spkg_run(const std::vector<In>& ins, const std::vector<std::string>& extra,
             const std::string& out, const std::string& product, const std::vector<Want>& want,
             const std::string& compver, bool note_before, bool note_after, RunWindow& w,
             int status = 0)
{
    junk_output(out);
    const auto before = listing();
    const std::string prints = spkg_prints(ins, note_before, true, note_after);
    w = RunWindow();
    const auto r = pemtar(repl(ins, extra));
    w.close();
    EXPECT_EQ(r.status, status) << r.out << r.err;
    const Bytes file = read_file(out);
    EXPECT_EQ(r.out, prints + hdr_report(slice(file, 400, file.size() - 400)));
    const Cwe pkg = expect_spkg(out, product, want, compver, w);
    expect_clean();
    EXPECT_EQ(listing(), before) << "only the output may change";
    return pkg;
}

// Checks the boot CWE at `path`: a BOOT header over exactly `subs`.
Cwe expect_boot(const std::string& path, const std::string& product,
                const std::vector<Bytes>& subs, const RunWindow& w)
{
    const Bytes file = read_file(path);
    const Cwe top = cwe_at(file, 0);
    Bytes payload;
    for (const Bytes& b : subs)
        payload.insert(payload.end(), b.begin(), b.end());
    expect_plain_cwe(top, "BOOT", product, payload, w);
    EXPECT_EQ(file.size(), 400 + payload.size());
    const std::vector<Cwe> inner = cwes_in(top.payload);
    EXPECT_EQ(inner.size(), subs.size());
    for (size_t i = 0; i < inner.size() && i < subs.size(); i++)
        EXPECT_TRUE(inner[i].bytes() == subs[i]) << "sub-image " << i << " (" << inner[i].type()
                                                  << ") differs";
    return top;
}

Cwe lk_run(const std::vector<In>& ins, const std::vector<std::string>& extra,
           const std::string& out, const std::vector<Bytes>& subs, RunWindow& w,
           const std::set<std::string>& spared = {}, int status = 0)
{
    junk_output(out);
    const auto before = listing();
    const std::string prints = lk_prints(ins);
    w = RunWindow();
    const auto r = pemtar(repl(ins, extra));
    w.close();
    EXPECT_EQ(r.status, status) << r.out << r.err;
    const Bytes file = read_file(out);
    EXPECT_EQ(r.out, prints + hdr_report(slice(file, 400, file.size() - 400)));
    const Cwe top = expect_boot(out, "9X40", subs, w);
    expect_clean(spared);
    EXPECT_EQ(listing(), before) << "only the output may change";
    return top;
}

// Runs a replacement that must be refused because `file` announces more
// bytes than it holds: status 1, the refusal last, nothing written or left.
void expect_cut_short(const std::vector<In>& ins, const std::vector<std::string>& extra,
                      const std::string& file)
{
    const auto before = listing();
    const auto r = pemtar(repl(ins, extra));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(r.out, "Cannot read '" + file + "': unexpected end of file\n")) << r.out;
    EXPECT_EQ(listing(), before) << "nothing may be written";
    expect_clean();
}

const std::vector<std::string> kAll9X40 = {
    "pkg.spk",    "boot.cwe",    "boot2.cwe",   "bootqs.cwe",  "modem.cwe",  "modem2.cwe",
    "modem13.cwe", "yocto.cwe",  "yocto2.cwe",  "yoctolk.cwe", "vortle.cwe", "vortle2.cwe",
    "lk.cwe",     "part.cwe"};

}  // namespace

// ---- Replacing components of an SPKG ----

TEST(ReplaceSpkg, EachKindGroupOfA9X40Package)
{
    Scratch s;
    put(kAll9X40);
    const Want boot{fx("boot.cwe"), 1}, modem{fx("modem.cwe"), 2}, yocto{fx("yocto.cwe"), 3},
        vortle{fx("vortle.cwe"), 3};
    const Want boot2{fx("boot2.cwe"), 1}, modem2{fx("modem2.cwe"), 2},
        yocto2{fx("yocto2.cwe"), 3}, vortle2{fx("vortle2.cwe"), 3};
    const std::vector<Want> unchanged = {boot, modem, yocto, vortle};

    struct Case {
        std::string name;
        std::vector<In> ins;
        std::vector<std::string> extra;
        std::vector<Want> want;
        int status = 0;  // 234: a given CWE replaces nothing
    };
    const Case cases[] = {
        {"nothing to replace", {{"-i", "pkg.spk"}}, {}, unchanged, 234},
        {"boot", {{"-i", "pkg.spk"}, {"-b", "boot2.cwe"}}, {}, {boot2, modem, yocto, vortle}},
        {"modem", {{"-i", "pkg.spk"}, {"-m", "modem2.cwe"}}, {}, {boot, modem2, yocto, vortle}},
        {"yocto", {{"-i", "pkg.spk"}, {"-y", "yocto2.cwe"}}, {}, {boot, modem, yocto2, vortle}},
        {"vortle", {{"-i", "pkg.spk"}, {"-l", "vortle2.cwe"}}, {}, {boot, modem, yocto, vortle2}},
        // Taken in the order -b, -l, -y, -m whatever the command line says.
        {"all four",
         {{"-m", "modem2.cwe"}, {"-y", "yocto2.cwe"}, {"-i", "pkg.spk"}, {"-l", "vortle2.cwe"},
          {"-b", "boot2.cwe"}},
         {},
         {boot2, modem2, yocto2, vortle2}},
        // DSP1 and DSP3 are not modem kinds of this platform.
        {"modem without DSP2", {{"-i", "pkg.spk"}, {"-m", "modem13.cwe"}}, {}, unchanged, 234},
        // QPAR and SBL2 are not boot kinds of this platform.
        {"boot of QPAR and SBL2", {{"-i", "pkg.spk"}, {"-b", "bootqs.cwe"}}, {}, unchanged, 234},
        // The APBL image of the Yocto CWE belongs to the boot group here: it
        // meets the boot component first, which already names the -b CWE.
        {"Yocto with APBL beside -b",
         {{"-i", "pkg.spk"}, {"-b", "boot2.cwe"}, {"-y", "yoctolk.cwe"}},
         {},
         {boot2, modem, yocto, vortle},
         234},
        // Without -b that match leaves the boot component as it is, and the
        // Yocto CWE replaces nothing.
        {"Yocto with APBL alone", {{"-i", "pkg.spk"}, {"-y", "yoctolk.cwe"}}, {}, unchanged, 234},
        {"LK CWE without -b", {{"-i", "pkg.spk"}, {"--lk_cwe", "lk.cwe"}}, {}, unchanged, 234},
        // With -i, -b and --lk_cwe replace components of the package.
        {"-b and --lk_cwe with -i",
         {{"-i", "pkg.spk"}, {"-b", "boot2.cwe"}, {"--lk_cwe", "lk.cwe"}},
         {},
         {boot2, modem, yocto, vortle},
         234},
        {"partition CWE", {{"-i", "pkg.spk"}, {"--part_cwe", "part.cwe"}}, {}, unchanged, 234},
        // The product and the kind groups come from the package, not --pid.
        {"--pid of another product",
         {{"-i", "pkg.spk"}, {"-m", "modem2.cwe"}},
         {"--pid", "K604"},
         {boot, modem2, yocto, vortle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunWindow w;
        const Cwe pkg = spkg_run(c.ins, c.extra, "spkg-replace.cwe", "9X40", c.want, "INTERNAL",
                                 false, false, w, c.status);
        expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
    }
}

TEST(ReplaceSpkg, EachKindGroupOfAPackageOfAnotherProduct)
{
    Scratch s;
    put({"pkgk.spk", "bootqs.cwe", "modem2.cwe", "yoctolk.cwe", "vortle2.cwe", "lk.cwe",
         "part.cwe"});
    const Want boot{fx("bootk.cwe"), 1}, modem{fx("modemk.cwe"), 2}, yocto{fx("yoctok.cwe"), 3},
        vortle{fx("vortlek.cwe"), 3};
    const std::vector<Want> unchanged = {boot, modem, yocto, vortle};

    struct Case {
        std::string name;
        std::vector<In> ins;
        std::vector<Want> want;
        int status = 0;  // 234: a given CWE replaces nothing
    };
    const Case cases[] = {
        // QPAR and SBL2 are boot kinds of this product.
        {"boot of QPAR and SBL2",
         {{"-i", "pkgk.spk"}, {"-b", "bootqs.cwe"}},
         {{fx("bootqs.cwe"), 1}, modem, yocto, vortle}},
        // DSP2 meets a modem component of DSP1 and DSP3.
        {"modem", {{"-i", "pkgk.spk"}, {"-m", "modem2.cwe"}},
         {boot, {fx("modem2.cwe"), 2}, yocto, vortle}},
        {"yocto", {{"-i", "pkgk.spk"}, {"-y", "yoctolk.cwe"}},
         {boot, modem, {fx("yoctolk.cwe"), 3}, vortle}},
        {"vortle", {{"-i", "pkgk.spk"}, {"-l", "vortle2.cwe"}},
         {boot, modem, yocto, {fx("vortle2.cwe"), 3}}},
        // APBL is a Yocto kind here: without -y nothing changes.
        {"LK CWE without -y", {{"-i", "pkgk.spk"}, {"--lk_cwe", "lk.cwe"}}, unchanged, 234},
        {"LK CWE beside -y",
         {{"-i", "pkgk.spk"}, {"-y", "yoctolk.cwe"}, {"--lk_cwe", "lk.cwe"}},
         {boot, modem, {fx("yoctolk.cwe"), 3}, vortle},
         234},
        // QPAR is a boot kind here: without -b nothing changes.
        {"partition CWE without -b", {{"-i", "pkgk.spk"}, {"--part_cwe", "part.cwe"}}, unchanged,
         234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunWindow w;
        const Cwe pkg = spkg_run(c.ins, {"--pid", "9X40"}, "spkg-replace.cwe", "K604", c.want,
                                 "INTERNAL", false, false, w, c.status);
        expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
    }
}

TEST(ReplaceSpkg, A9X28PackageTakesTheKindGroupsOf9X40)
{
    Scratch s;
    put({"pkg28.spk", "bootqs.cwe", "modem13.cwe", "yoctolk.cwe", "modem2.cwe"});
    const Want boot{fx("boot.cwe"), 1}, modem{fx("modem.cwe"), 2}, yocto{fx("yocto.cwe"), 3},
        vortle{fx("vortle.cwe"), 3};
    const std::vector<Want> unchanged = {boot, modem, yocto, vortle};
    struct Case {
        std::vector<In> ins;
        std::vector<Want> want;
        int status = 0;  // 234: the given CWE replaces nothing
    };
    const Case cases[] = {
        {{{"-i", "pkg28.spk"}, {"-b", "bootqs.cwe"}}, unchanged, 234},
        {{{"-i", "pkg28.spk"}, {"-m", "modem13.cwe"}}, unchanged, 234},
        {{{"-i", "pkg28.spk"}, {"-y", "yoctolk.cwe"}}, unchanged, 234},
        {{{"-i", "pkg28.spk"}, {"-m", "modem2.cwe"}}, {boot, {fx("modem2.cwe"), 2}, yocto, vortle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ins[1].file);
        RunWindow w;
        const Cwe pkg = spkg_run(c.ins, {}, "spkg-replace.cwe", "9X28", c.want, "INTERNAL", false,
                                 false, w, c.status);
        expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
    }
}

TEST(ReplaceSpkg, TypeCodesAndNeedResetFlagsOfTheOldDescriptorsAreKept)
{
    Scratch s;
    put({"modem2.cwe"});
    // A reverse boot component that needs a reset, a reverse modem whose
    // flags are 3, a Yocto component whose flags are 6 and need-reset among
    // them, and a reverse DSP2 delta that needs a reset.
    const Bytes delta = noise(300, 5);
    write_file("hand.spk", hand_package({{fx("boot.cwe"), 0x81, 2},
                                         {fx("modem.cwe"), 0x82, 3},
                                         {fx("yocto.cwe"), 0x03, 6},
                                         {delta, 0x8A, 2}}));
    RunWindow w;
    const Cwe pkg = spkg_run({{"-i", "hand.spk"}, {"-m", "modem2.cwe"}}, {"-o", "new.spk"},
                             "new.spk", "9X40",
                             {{fx("boot.cwe"), 0x81, 2},
                              {fx("modem2.cwe"), 0x82, 0},
                              {fx("yocto.cwe"), 0x03, 0},
                              {delta, 0x8A, 2}},
                             "INTERNAL", false, false, w);
    expect_generated_version(pkg.version(), "INTERNAL", md5_16(pkg.payload), w);
}

TEST(ReplaceSpkg, VersionsAndNoteLines)
{
    Scratch s;
    put({"pkg.spk", "modem2.cwe", "pkgfile.spk", "boot2.cwe"});
    const std::vector<Want> want = {{fx("boot.cwe"), 1},
                                    {fx("modem2.cwe"), 2},
                                    {fx("yocto.cwe"), 3},
                                    {fx("vortle.cwe"), 3}};
    // The FILE component gives the package version: its own text, not the
    // one folded from it while it was printed.
    const std::vector<Want> want_file = {{fx("boot2.cwe"), 1}, {fx("file.cwe"), 3}};
    const std::string long_internal = "INTERNAL" + std::string(92, 'X');

    struct Case {
        std::string pkg;
        std::vector<std::string> v;
        std::string compver;
        std::string exact;  // the package version, or
        std::string word;   // the first word of a generated one
        bool note_before;
        bool note_after;
    };
    const Case cases[] = {
        {"pkg.spk", {}, "INTERNAL", "", "INTERNAL", false, false},
        {"pkg.spk", {"-v", "INTERNAL_7 build"}, "INTERNAL_7", "INTERNAL_7 build", "", false, false},
        {"pkg.spk", {"-v", "1.0a"}, "INTERNAL_1.0A", "", "INTERNAL_1.0a", true, true},
        {"pkg.spk", {"-v", "abcdefghijkl"}, "INTERNAL_ABCDEFG", "", "INTERNAL_abcdefghijkl", true,
         true},
        {"pkg.spk", {"-v", long_internal}, "INTERNALXXXXXXXX", long_internal.substr(0, 83), "",
         false, false},
        {"pkgfile.spk", {}, "INTERNAL", "ABC12_DEF_GHI", "", false, false},
        {"pkgfile.spk", {"-v", "1.0"}, "INTERNAL_1.0", "ABC12_DEF_GHI", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pkg + " " + (c.v.empty() ? "no -v" : c.v[1]));
        const bool file = c.pkg == "pkgfile.spk";
        const std::vector<In> ins = {{"-i", c.pkg},
                                     file ? In{"-b", "boot2.cwe"} : In{"-m", "modem2.cwe"}};
        RunWindow w;
        const Cwe pkg = spkg_run(ins, c.v, "spkg-replace.cwe", "9X40", file ? want_file : want,
                                 c.compver, c.note_before, c.note_after, w);
        if (c.exact.empty()) {
            expect_generated_version(pkg.version(), c.word, md5_16(pkg.payload), w);
        } else {
            EXPECT_EQ(pkg.version(), c.exact);
        }
    }
}

// A component whose own header, or the header of one of its images, claims
// a payload past the end of the package is a component cut short: the
// package is refused before anything is cut or written, whether the
// component would be replaced or kept.
TEST(ReplaceSpkg, ComponentsWhoseHeadersLie)
{
    Scratch s;
    put({"boot2.cwe"});
    Bytes outer_lie = fx("boot.cwe");
    testutil::put_be32(outer_lie, CWE_OFF_IMAGESIZE, 10 * (outer_lie.size() - 400));
    Bytes inner_lie = fx("boot.cwe");
    testutil::put_be32(inner_lie, sub_offset(inner_lie, "TZON") + CWE_OFF_IMAGESIZE, 0x7FFFFFF0);

    for (const Bytes& component : {outer_lie, inner_lie}) {
        write_file("lie.spk", hand_package({{component, 1}, {fx("modem.cwe"), 2}}));
        expect_cut_short({{"-i", "lie.spk"}, {"-b", "boot2.cwe"}}, {}, "lie.spk");
    }
}

// ---- Refusals of a package replacement ----

TEST(ReplaceSpkg, InputsThatAreMissingOrOfTheWrongKind)
{
    Scratch s;
    put(kAll9X40);
    write_file("short.spk", slice(fx("pkg.spk"), 0, 300));

    struct Case {
        std::vector<In> ins;
        std::string out;
    };
    const auto failed = [](const std::string& f) { return "check file " + f + " failed!\n"; };
    const Case cases[] = {
        {{{"-i", "none.spk"}}, "missing none.spk\n"},
        {{{"-i", "pkg.spk"}, {"-m", "none.cwe"}}, "missing none.cwe\n"},
        {{{"-i", "pkg.spk"}, {"--part_cwe", "none.cwe"}}, "missing none.cwe\n"},
        // The inputs are checked in the order -i, -b, -l, -y, -m, --lk_cwe,
        // --part_cwe, and the first failure ends the run.
        {{{"-m", "boot.cwe"}, {"-i", "none.spk"}}, "missing none.spk\n"},
        {{{"-i", "boot.cwe"}}, "cannot find partition: SPKG\n" + failed("boot.cwe")},
        {{{"-i", "short.spk"}}, "cannot find partition: SPKG\n" + failed("short.spk")},
        {{{"-m", "none.cwe"}, {"-i", "boot.cwe"}},
         "cannot find partition: SPKG\n" + failed("boot.cwe")},
        {{{"-i", "pkg.spk"}, {"-b", "modem.cwe"}},
         "cannot find partition: BOOT\n" + failed("modem.cwe")},
        {{{"-i", "pkg.spk"}, {"-l", "yocto.cwe"}},
         "cannot find partition: USER\n" + failed("yocto.cwe")},
        {{{"-i", "pkg.spk"}, {"-y", "vortle.cwe"}},
         "redundant partition: USER\n" + failed("vortle.cwe")},
        {{{"-i", "pkg.spk"}, {"-m", "boot.cwe"}},
         "cannot find partition: MODM\n" + failed("boot.cwe")},
        {{{"-i", "pkg.spk"}, {"-m", "pkg.spk"}},
         "redundant partition: SPKG\n" + failed("pkg.spk")},
        {{{"-i", "pkg.spk"}, {"--lk_cwe", "modem.cwe"}},
         "cannot find partition: BOOT\n" + failed("modem.cwe")},
        {{{"-i", "pkg.spk"}, {"--part_cwe", "yocto.cwe"}},
         "cannot find partition: BOOT\n" + failed("yocto.cwe")},
    };
    const auto before = listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const auto r = pemtar(repl(c.ins, {}));
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(listing(), before) << "nothing may be written";
        expect_clean();
    }
}

TEST(ReplaceSpkg, PackagesThatCannotBeTakenApart)
{
    Scratch s;
    put({"pkg.spk", "modem2.cwe"});
    const Bytes& pkg = fx("pkg.spk");
    // Cut short inside its last component.
    write_file("cut.spk", slice(pkg, 0, pkg.size() - 100));
    // Whole, but its descriptor claims 100 bytes more than the component.
    const uint32_t modem_size = static_cast<uint32_t>(fx("modem.cwe").size());
    write_file("long.spk", hand_package({{fx("modem.cwe"), 2, 0, 1, 0, modem_size + 100}}));
    // A first component of nearly 4 GiB: its end wraps in 32 bits to where
    // the second one starts.
    write_file("wrap.spk",
               hand_package({{fx("modem.cwe"), 2, 0, 1, 400, 0xFFFFFF00u},
                             {Bytes(), 2, 0, 1, static_cast<uint32_t>(400 + 0xFFFFFF00u), 100}}));

    struct Case {
        std::string file;
        std::string message;
    };
    char long_msg[200], wrap_msg[200];
    snprintf(long_msg, sizeof long_msg,
             "Package long.spk: component 0 (offset 400, size %u) lies outside the file or "
             "overlaps another. Please check!\n",
             modem_size + 100);
    snprintf(wrap_msg, sizeof wrap_msg,
             "Package wrap.spk: component 0 (offset 400, size %u) lies outside the file or "
             "overlaps another. Please check!\n",
             0xFFFFFF00u);
    const Case cases[] = {{"long.spk", long_msg}, {"wrap.spk", wrap_msg}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<In> ins = {{"-i", c.file}, {"-m", "modem2.cwe"}};
        const std::string prints = spkg_prints(ins, false, false, false);
        const auto before = listing();
        const auto r = pemtar(repl(ins, {}));
        EXPECT_EQ(r.status, 234);
        EXPECT_EQ(r.out, prints + c.message + "Get fota separate images fail\n");
        EXPECT_EQ(listing(), before) << "nothing may be written";
        expect_clean();
    }
    // A package cut short is refused as it is read, before it is cut.
    expect_cut_short({{"-i", "cut.spk"}, {"-m", "modem2.cwe"}}, {}, "cut.spk");
}

TEST(ReplaceSpkg, DescriptorsThatLeaveAGapAreRefused)
{
    Scratch s;
    put({"modem2.cwe"});
    const Bytes &boot = fx("boot.cwe"), &modem = fx("modem.cwe"), &yocto = fx("yocto.cwe");
    // Descriptor 2 is free, descriptor 3 still follows from it; or
    // descriptor 0 is free and descriptor 1 follows from it.
    const Bytes middle = hand_package({{boot, 1}, {modem, 2}, {yocto, 3, 0, 0}, {yocto, 3}});
    const Bytes first = hand_package({{boot, 1, 0, 0}, {modem, 2}});
    for (const auto& [name, bytes] : {std::pair<std::string, Bytes>{"middle.spk", middle},
                                      std::pair<std::string, Bytes>{"first.spk", first}}) {
        SCOPED_TRACE(name);
        write_file(name, bytes);
        const auto before = listing();
        const auto r = pemtar(repl({{"-i", name}, {"-m", "modem2.cwe"}}, {}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, "The descriptors of " + name +
                                         " leave a gap. Nothing happened!\n"))
            << r.out;
        EXPECT_EQ(listing(), before) << "nothing may be written";
        expect_clean();
    }
}

// A component whose descriptor gives fewer bytes than its own header claims
// passes the walk of the package (its bytes all lie there) but not the walk
// of the component under its separate name: the run ends with status 1 on
// it and writes no output; no component is left cut out under its separate
// name, nor joined in "/tmp/temp.mbn".
TEST(ReplaceSpkg, AComponentThatItsDescriptorCutsShortEndsTheRun)
{
    Scratch s;
    put({"modem2.cwe", "boot2.cwe"});
    const Bytes &boot = fx("boot.cwe"), &modem = fx("modem.cwe"), &yocto = fx("yocto.cwe"),
                &vortle = fx("vortle.cwe");
    HandComp shortYocto{yocto, 3};
    shortYocto.size = static_cast<uint32_t>(yocto.size() - 100);

    struct Case {
        std::string name;
        std::vector<HandComp> comps;
        In replacement;
        unsigned failing;  // the component whose walk ends the run
    };
    const Case cases[] = {
        {"last, after a replacement", {{boot, 1}, {modem, 2}, shortYocto}, {"-m", "modem2.cwe"}, 2},
        {"between two", {{boot, 1}, shortYocto, {vortle, 3}}, {"-b", "boot2.cwe"}, 1},
        {"first", {shortYocto, {modem, 2}}, {"-m", "modem2.cwe"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmpGuard::clear();
        unlink("temp.fota.psb");
        const Bytes package = hand_package(c.comps);
        write_file("short.spk", package);
        auto after = listing();
        // The descriptors of the components re-added.
        if (c.failing > 0)
            after.insert("temp.fota.psb");
        const auto r = pemtar(repl({{"-i", "short.spk"}, c.replacement}, {}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, "Cannot read '" + separate_name(c.failing) +
                                         "': unexpected end of file\n"))
            << r.out;
        EXPECT_EQ(listing(), after) << "no output may be written";
        expect_no_separate_images();
        EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
    }
}

// The package header generator cannot write its header file: the run ends
// with its lines and status 1 before any output is written; no component is
// left cut out under its separate name.
TEST(ReplaceSpkg, APackageHeaderThatCannotBeWrittenEndsTheRun)
{
    Scratch s;
    put({"pkg.spk", "modem2.cwe"});
    ASSERT_EQ(mkdir("temp.fota.psb", 0755), 0);
    for (const std::string out : {"spkg-replace.cwe", "sub/new.spk"}) {
        SCOPED_TRACE(out);
        if (out.find('/') != std::string::npos)
            mkdir("sub", 0755);
        TmpGuard::clear();
        const auto before = listing();
        const auto r = pemtar(repl({{"-i", "pkg.spk"}, {"-m", "modem2.cwe"}}, {"-o", out}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, "Cannot remove 'temp.fota.psb': Is a directory\n")) << r.out;
        EXPECT_EQ(listing(), before) << "nothing may be written";
        expect_no_separate_images();
        EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
    }
    rmdir("temp.fota.psb");
}

TEST(ReplaceSpkg, APackageWhoseProductCannotBeReadStopsTheRun)
{
    Scratch s;
    put({"modem2.cwe"});
    // The package passes its kind check, which does not look inside it,
    // but its printing stops at a header of no known type.
    HeaderSpec bad;
    bad.type = "ZZZZ";
    const Bytes stranger = testutil::make_image(bad, noise(64, 3));
    write_file("bad.spk", hand_package({{fx("modem.cwe"), 2}, {stranger, 2}}));
    const auto before = listing();
    const auto r = pemtar(repl({{"-i", "bad.spk"}, {"-m", "modem2.cwe"}}, {}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, table("bad.spk", 234).size()), table("bad.spk", 234));
    EXPECT_NE(r.out.find("Error processing file bad.spk, not a valid image, skipping file \n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ends_with(r.out, "The product of bad.spk cannot be read. Nothing happened!\n"))
        << r.out;
    EXPECT_EQ(listing(), before) << "nothing may be written";
    expect_clean();
}

TEST(ReplaceSpkg, NoComponentToAddEndsInTheHeaderGeneratorsFailure)
{
    Scratch s;
    put({"link.spk", "modem2.cwe", "boot2.cwe"});
    struct Case {
        std::string name;
        std::vector<In> ins;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        // A linked package: its header has no descriptor.
        {"no descriptors", {{"-i", "link.spk"}, {"-m", "modem2.cwe"}}, {}},
        // No package at all.
        {"no -i", {{"-m", "modem2.cwe"}}, {"--pid", "9X40"}},
        {"-b alone", {{"-b", "boot2.cwe"}}, {"--pid", "9X40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = listing();
        const auto r = pemtar(repl(c.ins, c.extra));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(spkg_prints(c.ins, false, c.name == "no descriptors", false), 0), 0u)
            << r.out;
        EXPECT_EQ(last_line(r.out), "Unable to create header for 'SPKG'");
        EXPECT_FALSE(file_exists("spkg-replace.cwe"));
        EXPECT_EQ(listing(), before);
    }
}

TEST(ReplaceSpkg, AnOutputThatIsAnInputOrAWorkingNameIsRefused)
{
    Scratch s;
    put({"pkg.spk", "modem2.cwe"});
    for (const std::string out : {"pkg.spk", "modem2.cwe", "temp.fota.psb"}) {
        SCOPED_TRACE(out);
        const auto before = listing();
        const Bytes pkg = read_file("pkg.spk");
        const auto r = pemtar(repl({{"-i", "pkg.spk"}, {"-m", "modem2.cwe"}}, {"-o", out}));
        EXPECT_EQ(r.status, 234);
        EXPECT_NE((r.out + r.err).find(out), std::string::npos) << r.out << r.err;
        EXPECT_EQ(listing(), before);
        EXPECT_TRUE(read_file("pkg.spk") == pkg);
        EXPECT_TRUE(read_file("modem2.cwe") == fx("modem2.cwe"));
        expect_clean();
    }
}

// ---- Replacing the LK and partition images of a boot CWE ----

TEST(ReplaceLk, LkPartitionOrBoth)
{
    Scratch s;
    put({"boot.cwe", "bootfull.cwe", "bootnotz.cwe", "lk.cwe", "part.cwe", "modem.cwe",
         "yocto.cwe", "vortle.cwe"});
    const Bytes &boot = fx("boot.cwe"), &full = fx("bootfull.cwe"), &notz = fx("bootnotz.cwe");
    const Bytes lk = sub(fx("lk.cwe"), "APBL"), part = sub(fx("part.cwe"), "QPAR");
    const auto five = [](const Bytes& b, const Bytes& qpar, const Bytes& apbl) {
        return std::vector<Bytes>{qpar, sub(b, "SBL1"), sub(b, "TZON"), sub(b, "QRPM"), apbl};
    };

    struct Case {
        std::string name;
        std::vector<In> ins;
        std::vector<std::string> extra;
        std::string out;
        std::vector<Bytes> subs;
        int status = 0;  // 234: a given CWE is left out
    };
    const Case cases[] = {
        {"LK",
         {{"-b", "boot.cwe"}, {"--lk_cwe", "lk.cwe"}},
         {},
         "boot-replace.cwe",
         five(boot, sub(boot, "QPAR"), lk)},
        {"partition",
         {{"-b", "boot.cwe"}, {"--part_cwe", "part.cwe"}},
         {},
         "boot-replace.cwe",
         five(boot, part, sub(boot, "APBL"))},
        {"both, named output",
         {{"--part_cwe", "part.cwe"}, {"--lk_cwe", "lk.cwe"}, {"-b", "boot.cwe"}},
         {"-o", "new.cwe"},
         "new.cwe",
         five(boot, part, lk)},
        // SBL2 and HASH are not carried over.
        {"boot with SBL2 and HASH",
         {{"-b", "bootfull.cwe"}, {"--lk_cwe", "lk.cwe"}},
         {},
         "boot-replace.cwe",
         five(full, sub(full, "QPAR"), lk)},
        // A boot CWE without TZON gives four images.
        {"boot without TZON",
         {{"-b", "bootnotz.cwe"}, {"--part_cwe", "part.cwe"}},
         {},
         "boot-replace.cwe",
         {part, sub(notz, "SBL1"), sub(notz, "QRPM"), sub(notz, "APBL")}},
        // Other CWEs are printed and otherwise left alone.
        {"beside -l, -y and -m",
         {{"-m", "modem.cwe"}, {"--lk_cwe", "lk.cwe"}, {"-y", "yocto.cwe"}, {"-b", "boot.cwe"},
          {"-l", "vortle.cwe"}},
         {},
         "boot-replace.cwe",
         five(boot, sub(boot, "QPAR"), lk),
         234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = {"--pid", "9X40"};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        RunWindow w;
        const Cwe top = lk_run(c.ins, extra, c.out, c.subs, w, {}, c.status);
        expect_generated_version(top.version(), "INTERNAL", md5_16(top.payload), w);
        unlink(c.out.c_str());
    }
}

TEST(ReplaceLk, VersionTextAndProduct)
{
    Scratch s;
    put({"boot.cwe", "lk.cwe"});
    const Bytes& boot = fx("boot.cwe");
    RunWindow w;
    // The product is written in upper case; the -v text is taken unchanged.
    const Cwe top = lk_run({{"-b", "boot.cwe"}, {"--lk_cwe", "lk.cwe"}},
                           {"--pid", "9x40", "-v", "lk swap 1.0"}, "boot-replace.cwe",
                           {sub(boot, "QPAR"), sub(boot, "SBL1"), sub(boot, "TZON"),
                            sub(boot, "QRPM"), sub(fx("lk.cwe"), "APBL")},
                           w);
    EXPECT_EQ(top.version(), "lk swap 1.0");
}

TEST(ReplaceLk, BootCwesThatLackAnImageOrLieAboutOne)
{
    Scratch s;
    put({"bootnolk.cwe", "boot2.cwe", "lk.cwe", "part.cwe"});
    const Bytes& nolk = fx("bootnolk.cwe");
    // The LK image finds no APBL slot to take: it stays in "/tmp" as the
    // image cut from its CWE, and the run falls short.
    RunWindow w;
    const std::vector<Bytes> subs = {sub(nolk, "QPAR"), sub(nolk, "SBL1"), sub(nolk, "TZON"),
                                     sub(nolk, "QRPM")};
    const Cwe top = lk_run({{"-b", "bootnolk.cwe"}, {"--lk_cwe", "lk.cwe"}}, {"--pid", "9X40"},
                           "boot-replace.cwe", subs, w, {"/tmp/lk_user.cwe"}, 234);
    expect_generated_version(top.version(), "INTERNAL", md5_16(top.payload), w);
    ASSERT_TRUE(file_exists("/tmp/lk_user.cwe"));
    EXPECT_TRUE(read_file("/tmp/lk_user.cwe") == sub(fx("lk.cwe"), "APBL"));
    unlink("boot-replace.cwe");
    TmpGuard::clear();

    // Neither the LK nor the partition image finds its slot in a boot CWE of
    // SBL1, TZON and QRPM alone: both stay.
    const Bytes& bare = fx("boot2.cwe");
    lk_run({{"-b", "boot2.cwe"}, {"--lk_cwe", "lk.cwe"}, {"--part_cwe", "part.cwe"}},
           {"--pid", "9X40", "-v", "BARE"}, "boot-replace.cwe",
           {sub(bare, "SBL1"), sub(bare, "TZON"), sub(bare, "QRPM")}, w,
           {"/tmp/lk_user.cwe", "/tmp/part_user.cwe"}, 234);
    ASSERT_TRUE(file_exists("/tmp/lk_user.cwe"));
    ASSERT_TRUE(file_exists("/tmp/part_user.cwe"));
    EXPECT_TRUE(read_file("/tmp/lk_user.cwe") == sub(fx("lk.cwe"), "APBL"));
    EXPECT_TRUE(read_file("/tmp/part_user.cwe") == sub(fx("part.cwe"), "QPAR"));
    unlink("boot-replace.cwe");
    TmpGuard::clear();

    // The SBL1 image claims a payload past the end of the file: the boot CWE
    // is cut short, and refused before its images are cut out.
    Bytes lie = fx("boot.cwe");
    testutil::put_be32(lie, sub_offset(lie, "SBL1") + CWE_OFF_IMAGESIZE, 0x7FFFFFF0);
    write_file("bootlie.cwe", lie);
    expect_cut_short({{"-b", "bootlie.cwe"}, {"--part_cwe", "part.cwe"}}, {"--pid", "9X40"},
                     "bootlie.cwe");
}

// ---- Refusals of an LK or partition replacement ----

TEST(ReplaceLk, ReplacementCwesWithoutTheirImageAreRefused)
{
    Scratch s;
    put({"boot.cwe", "lk.cwe", "part.cwe"});
    struct Case {
        std::vector<In> ins;
        std::string message;
    };
    const Case cases[] = {
        {{{"-b", "boot.cwe"}, {"--lk_cwe", "part.cwe"}},
         "part.cwe holds no APBL image. Nothing happened!\n"},
        {{{"-b", "boot.cwe"}, {"--part_cwe", "lk.cwe"}},
         "lk.cwe holds no QPAR image. Nothing happened!\n"},
        {{{"-b", "boot.cwe"}, {"--lk_cwe", "lk.cwe"}, {"--part_cwe", "lk.cwe"}},
         "lk.cwe holds no QPAR image. Nothing happened!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto before = listing();
        const auto r = pemtar(repl(c.ins, {"--pid", "9X40"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.out, c.message)) << r.out;
        EXPECT_EQ(listing(), before) << "nothing may be written";
        expect_clean();
    }
}

TEST(ReplaceLk, FrontEndRefusals)
{
    Scratch s;
    put({"boot.cwe", "lk.cwe", "part.cwe", "modem.cwe"});
    struct Case {
        std::vector<std::string> args;
        std::string out;  // empty: a message naming the output
    };
    const Case cases[] = {
        {{"--REPL", "-b", "boot.cwe", "--lk_cwe", "lk.cwe"},
         "Please input project type by using --pid.\n"},
        {{"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "none.cwe"},
         "missing none.cwe\n"},
        {{"--REPL", "--pid", "9X40", "-b", "none.cwe", "--part_cwe", "part.cwe"},
         "missing none.cwe\n"},
        {{"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "modem.cwe"},
         "cannot find partition: BOOT\ncheck file modem.cwe failed!\n"},
        {{"--REPL", "--pid", "9X40", "-b", "modem.cwe", "--lk_cwe", "lk.cwe"},
         "cannot find partition: BOOT\ncheck file modem.cwe failed!\n"},
        {{"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe", "-o", "boot.cwe"},
         ""},
        {{"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "lk.cwe", "-o", "lk.cwe"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 234);
        if (c.out.empty()) {
            EXPECT_NE((r.out + r.err).find(c.args.back()), std::string::npos) << r.out << r.err;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(listing(), before) << "nothing may be written";
        EXPECT_TRUE(read_file("boot.cwe") == fx("boot.cwe"));
        EXPECT_TRUE(read_file("lk.cwe") == fx("lk.cwe"));
        expect_clean();
    }
}

TEST(ReplaceLk, TheSameFileAsBootAndLkIsOnlyTheLkInput)
{
    Scratch s;
    put({"boot.cwe"});
    const auto before = listing();
    // The boot CWE is not cut, so no slot is filled and there is nothing
    // to put a header over.
    const auto r = pemtar({"--REPL", "--pid", "9X40", "-b", "boot.cwe", "--lk_cwe", "boot.cwe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(lk_prints({{"-b", "boot.cwe"}, {"--lk_cwe", "boot.cwe"}}), 0), 0u)
        << r.out;
    EXPECT_EQ(last_line(r.out), "Unable to create header for 'BOOT'");
    EXPECT_EQ(listing(), before);
}
