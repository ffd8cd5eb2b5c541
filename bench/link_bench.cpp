// The links of --CONT and the -x listing, each run as the pemtar binary beside
// a baseline measured in the same run:
// - the SPKG link of three component CWEs (boot, modem, application, each of
//   one 64 MiB image of random bytes) and the FOTO link of the three forward
//   full-FOTA packages built from the same images, both against `cat` of the
//   three SPKG link inputs into one file plus one zlib CRC pass over them,
//   and each against one MD5 stream over its data (what goes behind the
//   package header), which bounds them: the links run without -v, so that
//   the package version is generated from the MD5 of the data (checked after
//   the runs against the MD5 stream's digest). The peak memory of the pemtar process alone is reported too, for 64 MiB
//   and for 4 MiB images (a link that streams peaks the same for both), next
//   to the peak of a `pemtar --version` run measured the same way;
// - the -x listing, the whole pemtar process, of a FOTO package whose FULL
//   boot component claims a 1 GiB payload held in a sparse file, against the
//   same listing of a package whose payload is 1 KiB. The listing reads
//   headers and seeks over payloads, so both should cost the same.
// Every input and output lies in a private directory under /var/tmp, removed
// when the process ends.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <sstream>

#include "bench/bench_support.h"
#include "cwe/cwe_image.h"
#include "fota/bcpkg.h"

namespace {

constexpr size_t kMiB = 1u << 20;

const bench::ScratchDir& scratch()
{
    static const bench::ScratchDir dir("pemtar-bench-link");
    return dir;
}

// Runs pemtar with `args` from the scratch directory (so that no default
// image of the working directory is picked up), standard output muted;
// returns the peak resident memory of the pemtar process in bytes, 0 when it
// failed.
long run_pemtar(const std::vector<std::string>& args, bench::ProgramIo* io = nullptr)
{
    std::vector<char*> argv = bench::argv_of(PEMTAR_BIN, args);
    return bench::program_peak_rss(PEMTAR_BIN, argv.data(), scratch().path().c_str(), io);
}

// Runs pemtar with `args` from the scratch directory, standard output muted,
// started with posix_spawn (which does not copy this process's page tables,
// so its cost does not depend on what this process holds); true when it
// exited with status 0.
bool spawn_pemtar(const std::vector<std::string>& args)
{
    std::vector<char*> argv = bench::argv_of(PEMTAR_BIN, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, scratch().path().c_str());
    fflush(stdout);
    std::cout.flush();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, PEMTAR_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Runs pemtar with `args` from the scratch directory and returns what it
// printed on standard output.
std::string pemtar_output(const std::vector<std::string>& args)
{
    std::vector<char*> argv = bench::argv_of(PEMTAR_BIN, args);
    int fds[2];
    if (pipe(fds) != 0)
        return std::string();
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(scratch().path().c_str()) == 0)
            execv(PEMTAR_BIN, argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// ---- The links ----

// The link inputs made from three images of `mib` MiB (and 1 and 2 bytes
// more, so that the three differ).
struct LinkInputs {
    bool ok = false;
    std::string boot, modem, appl;     // component CWEs
    std::string fboot, fmodem, fappl;  // forward full-FOTA packages
    uint64_t spkg_inputs = 0;          // bytes of boot, modem and appl
    uint64_t foto_inputs = 0;          // bytes of fboot, fmodem and fappl
};

const LinkInputs& link_inputs(size_t mib)
{
    static std::map<size_t, LinkInputs> made;
    auto found = made.find(mib);
    if (found != made.end())
        return found->second;
    LinkInputs& in = made[mib];
    const std::string n = std::to_string(mib);
    struct Kind {
        const char* mode;
        const char* option;
        const char* name;
        std::string* plain;
        std::string* forward;
    };
    const Kind kinds[] = {{"--BCWE", "--sbl1", "boot", &in.boot, &in.fboot},
                          {"--MCWE", "--dsp1", "modem", &in.modem, &in.fmodem},
                          {"--LCWE", "--framework", "appl", &in.appl, &in.fappl}};
    in.ok = !scratch().path().empty();
    size_t extra = 0;
    for (const Kind& k : kinds) {
        const size_t image_size = mib * kMiB + extra++;
        const std::string image = scratch().file(std::string("image-") + k.name + "-" + n + ".bin");
        *k.plain = scratch().file(std::string(k.name) + "-" + n + ".cwe");
        *k.forward = scratch().file(std::string("fota-") + k.name + "-" + n + ".cwe");
        in.ok = in.ok && bench::write_random_file(image, image_size) &&
                run_pemtar({k.mode, "--pid", "9X40", k.option, image, "-v", "BENCH", "-o",
                            *k.plain}) != 0 &&
                run_pemtar({k.mode, "-F", "--pid", "9X40", k.option, image, "-v", "BENCH", "-o",
                            *k.forward}) != 0;
        unlink(image.c_str());
        // A component CWE holds its header and the image's header; a forward
        // package holds one more, its own.
        in.ok = in.ok && bench::file_size(*k.plain) == image_size + 2 * CWE_HEADER_SIZE &&
                bench::file_size(*k.forward) == image_size + 3 * CWE_HEADER_SIZE;
        in.spkg_inputs += bench::file_size(*k.plain);
        in.foto_inputs += bench::file_size(*k.forward);
    }
    return in;
}

// The peak of a run that does nothing (`pemtar --version`), measured the
// same way as the links': what any run takes.
double floor_rss_mib()
{
    return static_cast<double>(run_pemtar({"--version"})) / kMiB;
}

// The data of the SPKG link: the three component CWEs whole.
std::vector<bench::FileRange> spkg_data(const LinkInputs& in)
{
    return {{&in.boot}, {&in.modem}, {&in.appl}};
}

// The data of the FOTO link: each package without its own header.
std::vector<bench::FileRange> foto_data(const LinkInputs& in)
{
    return {{&in.fboot, CWE_HEADER_SIZE}, {&in.fmodem, CWE_HEADER_SIZE}, {&in.fappl, CWE_HEADER_SIZE}};
}

// One link benchmark: runs pemtar with `args` and checks after each run that
// `out` is a package of type `type` of `expected` bytes, and after the last
// that its version carries the MD5 of `data`. Reports the highest peak of
// the runs.
void run_link(benchmark::State& state, const std::vector<std::string>& args,
              const std::string& out, const char* type, uint64_t expected, uint64_t inputs,
              const std::vector<bench::FileRange>& data)
{
    long peak = 0;
    bench::ProgramIo io;
    for (auto _ : state) {
        bench::settle(state);
        const long run_peak = run_pemtar(args, &io);
        if (run_peak == 0) {
            state.SkipWithError("the link failed");
            break;
        }
        if (bench::file_size(out) != expected || bench::type_at(out, 0) != type) {
            state.SkipWithError("the link did not write the expected package");
            break;
        }
        peak = std::max(peak, run_peak);
    }
    if (state.iterations() > 0 && !bench::version_carries_md5_of(out, data))
        state.SkipWithError("the package version does not carry the MD5 of the data");
    unlink(out.c_str());
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / kMiB;
    state.counters["version_run_rss_MiB"] = floor_rss_mib();
    // What one run read and wrote per byte of its inputs.
    state.counters["read_x"] = static_cast<double>(io.read) / static_cast<double>(inputs);
    state.counters["written_x"] = static_cast<double>(io.written) / static_cast<double>(inputs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inputs));
}

void BM_Link_Spkg(benchmark::State& state)
{
    const LinkInputs& in = link_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the link inputs could not be built");
        return;
    }
    const std::string out = scratch().file("linked-spkg.cwe");
    run_link(state,
             {"--CONT", "--pid", "9X40", "-b", in.boot, "-m", in.modem, "-l", in.appl, "-o", out},
             out, "SPKG", CWE_HEADER_SIZE + in.spkg_inputs, in.spkg_inputs, spkg_data(in));
}

void BM_FotoLink(benchmark::State& state)
{
    const LinkInputs& in = link_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the link inputs could not be built");
        return;
    }
    const std::string out = scratch().file("linked-foto.cwe");
    // The FOTO link takes the component out of each package (without the
    // package's header) and puts one FOTO header in front.
    run_link(state,
             {"--CONT", "--pid", "9X40", "--bf", in.fboot, "--mf", in.fmodem, "--lf", in.fappl,
              "-o", out},
             out, "FOTO", CWE_HEADER_SIZE + in.foto_inputs - 3 * CWE_HEADER_SIZE, in.foto_inputs,
             foto_data(in));
}

void BM_Link_Baseline_CatPlusZlibCrc(benchmark::State& state)
{
    const LinkInputs& in = link_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the link inputs could not be built");
        return;
    }
    const std::string out = scratch().file("baseline.cwe");
    std::vector<uint8_t> buf(128 * 1024);
    for (auto _ : state) {
        bench::settle(state);
        bench::cat_plus_crc({&in.boot, &in.modem, &in.appl}, out, buf);
    }
    if (bench::file_size(out) != in.spkg_inputs)
        state.SkipWithError("the baseline did not write the three inputs");
    unlink(out.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.spkg_inputs));
}

void BM_Link_Baseline_Md5Stream(benchmark::State& state)
{
    const LinkInputs& in = link_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the link inputs could not be built");
        return;
    }
    bench::md5_baseline(state, spkg_data(in));
}

void BM_FotoLink_Baseline_Md5Stream(benchmark::State& state)
{
    const LinkInputs& in = link_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the link inputs could not be built");
        return;
    }
    bench::md5_baseline(state, foto_data(in));
}

// ---- The -x listing ----

constexpr uint32_t kSmallPayload = 1024;
constexpr uint32_t kLargePayload = 1u << 30;

// The headers of a forward full-FOTA package built by pemtar from a 1 KiB
// boot image: the FOTO header (its first 256 bytes are the package header),
// the boot component's header and the image's header. Empty when the build
// did not give that layout.
const std::vector<uint8_t>& listing_template()
{
    static const std::vector<uint8_t> headers = [] {
        std::vector<uint8_t> h;
        const std::string image = scratch().file("image-listing.bin");
        const std::string pkg = scratch().file("listing-template.cwe");
        const bool built = bench::write_random_file(image, kSmallPayload) &&
                           run_pemtar({"--BCWE", "-F", "--pid", "9X40", "--sbl1", image, "-v",
                                       "BENCH", "-o", pkg}) != 0;
        unlink(image.c_str());
        if (!built || bench::file_size(pkg) != 3 * CWE_HEADER_SIZE + kSmallPayload ||
            bench::type_at(pkg, 0) != "FOTO" || bench::type_at(pkg, CWE_HEADER_SIZE) != "BOOT" ||
            bench::type_at(pkg, 2 * CWE_HEADER_SIZE) != "SBL1") {
            unlink(pkg.c_str());
            return h;
        }
        h.resize(3 * CWE_HEADER_SIZE);
        const int fd = open(pkg.c_str(), O_RDONLY);
        const bool read_all = fd >= 0 && pread(fd, h.data(), h.size(), 0) ==
                                             static_cast<ssize_t>(h.size());
        if (fd >= 0)
            close(fd);
        unlink(pkg.c_str());
        uint8_t comptype = 0;
        const bcpkgcompdescs* d = nullptr;
        if (!read_all || bcpkgverifydescriptor(h.data(), 0, &comptype, &d) != 1 ||
            comptype != BCPKG_COMPTYPE_FULL_BOOT || bcpkggetcompoffset(d) != BCPKG_FIRST_OFFSET ||
            bcpkggetcompsize(d) != 2 * CWE_HEADER_SIZE + kSmallPayload ||
            bcpkgverifydescriptor(h.data(), 1, nullptr, nullptr) != 0)
            h.clear();
        return h;
    }();
    return headers;
}

// Writes a FOTO package of one FULL boot component whose image claims
// `payload` bytes: the template's headers with their sizes set for that
// payload, then a hole of `payload` bytes. The CRC fields are left as they
// were (the listing does not read them). Returns its path, empty on failure.
std::string make_listing_package(const char* name, uint32_t payload)
{
    std::vector<uint8_t> h = listing_template();
    if (h.empty())
        return std::string();
    const uint32_t component = 2 * CWE_HEADER_SIZE + payload;
    // Descriptor 0 of the package header, at byte 0 of the FOTO header.
    auto* d = reinterpret_cast<bcpkgcompdescs*>(h.data());
    d->despver = BCPKG_DESPVER;
    d->comptype = BCPKG_COMPTYPE_FULL_BOOT;
    bcpkgsetcompoffset(d, BCPKG_FIRST_OFFSET);
    bcpkgsetcompsize(d, component);
    writeuint32nbo(component, &h[CWE_OFF_IMAGESIZE]);                              // FOTO
    writeuint32nbo(CWE_HEADER_SIZE + payload, &h[CWE_HEADER_SIZE + CWE_OFF_IMAGESIZE]);  // BOOT
    writeuint32nbo(payload, &h[2 * CWE_HEADER_SIZE + CWE_OFF_IMAGESIZE]);               // SBL1
    if (d->compver[0] == '\0' || bcpkgverifydescriptor(h.data(), 0, nullptr, nullptr) != 1)
        return std::string();
    const std::string path = scratch().file(name);
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return std::string();
    const bool ok = pwrite(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size()) &&
                    ftruncate(fd, static_cast<off_t>(h.size() + payload)) == 0;
    close(fd);
    return ok ? path : std::string();
}

// The size column of the first listed line whose type column is `type`, or
// -1.
long listed_size(const std::string& listing, const char* type)
{
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        long size = -1;
        if ((words >> first >> size) && first == type)
            return size;
    }
    return -1;
}

// The package of `payload` bytes, made and checked once; empty when it could
// not be made or the listing does not show it.
const std::string& listing_package(const char* name, uint32_t payload)
{
    static std::map<uint32_t, std::string> made;
    auto found = made.find(payload);
    if (found != made.end())
        return found->second;
    std::string& path = made[payload];
    path = make_listing_package(name, payload);
    if (path.empty())
        return path;
    // The listing must show the three headers with the crafted sizes.
    const std::string text = pemtar_output({"-x", path});
    if (listed_size(text, "*FOTO") != 2L * CWE_HEADER_SIZE + payload ||
        listed_size(text, "*BOOT") != CWE_HEADER_SIZE + static_cast<long>(payload) ||
        listed_size(text, "SBL1") != static_cast<long>(payload))
        path.clear();
    return path;
}

void listing(benchmark::State& state, const char* name, uint32_t payload)
{
    const std::string& path = listing_package(name, payload);
    if (path.empty()) {
        state.SkipWithError("the package could not be made, or its listing is wrong");
        return;
    }
    const std::vector<std::string> args{"-x", path};
    for (auto _ : state) {
        if (!spawn_pemtar(args)) {
            state.SkipWithError("the listing failed");
            break;
        }
    }
}

void BM_FotoListing_1KiBPayloadBaseline(benchmark::State& state)
{
    listing(state, "listing-1k.cwe", kSmallPayload);
}

void BM_FotoListing_1GiBSparse(benchmark::State& state)
{
    listing(state, "listing-1g.cwe", kLargePayload);
}

}  // namespace

BENCHMARK(BM_Link_Baseline_CatPlusZlibCrc)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Link_Baseline_Md5Stream)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Link_Spkg)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FotoLink_Baseline_Md5Stream)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FotoLink)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FotoListing_1KiBPayloadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FotoListing_1GiBSparse)->Unit(benchmark::kMillisecond)->UseRealTime();
