// The --cat SPKG concatenation, the level-2 split and the --REPL replacement
// of a component, each run as the pemtar binary beside a baseline measured in
// the same run:
// - `pemtar -c -o OUT boot.cwe modem.cwe appl.cwe` over three component CWEs
//   (each of one 64 MiB image of random bytes), against `cat` of the three
//   into one file plus one zlib CRC pass over them;
// - `pemtar -@ PACKAGE -o DIR` of the package that command makes, against the
//   same baseline; DIR is emptied between runs outside the timing;
// - `pemtar --REPL -i PACKAGE -m newmodem.cwe -o OUT`, replacing the modem
//   component of that package by another modem CWE of a 64 MiB image,
//   against `cat` of PACKAGE and newmodem.cwe into one file plus one zlib CRC
//   pass over them, and against one MD5 stream over the new package's data
//   (boot and appl from where they lie in PACKAGE, newmodem.cwe between
//   them), which bounds it: the run has no -v, so the package version is
//   generated from the MD5 of the data (checked after the runs against the
//   MD5 stream's digest).
// The modem CWEs hold a DSP2 image: on a 9X40 package --REPL matches a modem
// component by its DSP2 image, and leaves one without it in place.
// Each pemtar run reports the peak memory of the pemtar process alone, for
// 64 MiB and for 4 MiB images (a run that streams peaks the same for both),
// next to the peak of a `pemtar --version` run measured the same way, and
// the bytes it read and wrote through system calls per run, also as
// multiples of the bytes its baseline writes (the baselines report the same
// figures of their own). Every input and output lies in a private directory
// under /var/tmp, removed when the process ends.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

#include <map>

#include "bench/bench_support.h"
#include "cwe/cwe_image.h"

namespace {

constexpr size_t kMiB = 1u << 20;

const bench::ScratchDir& scratch()
{
    static const bench::ScratchDir dir("pemtar-bench-concat");
    return dir;
}

// Runs pemtar with `args` from the scratch directory (so that no default
// image of the working directory is picked up), standard output muted;
// returns the peak resident memory of the pemtar process in bytes, 0 when it
// failed. `io`, when given, receives what the process read and wrote.
long run_pemtar(const std::vector<std::string>& args, bench::ProgramIo* io = nullptr)
{
    std::vector<char*> argv = bench::argv_of(PEMTAR_BIN, args);
    return bench::program_peak_rss(PEMTAR_BIN, argv.data(), scratch().path().c_str(), io);
}

// Whether `path` is an SPKG package holding `components` whole, in this
// order, behind its header: its size is right, and at the place of each
// component lie that component's two headers (its own and its image's).
bool is_spkg_of(const std::string& path, const std::vector<const std::string*>& components)
{
    uint64_t at = CWE_HEADER_SIZE;
    for (const std::string* c : components) {
        const std::string headers = bench::bytes_at(*c, 0, 2 * CWE_HEADER_SIZE);
        if (headers.size() != 2 * CWE_HEADER_SIZE ||
            bench::bytes_at(path, static_cast<off_t>(at), headers.size()) != headers)
            return false;
        at += bench::file_size(*c);
    }
    return bench::file_size(path) == at && bench::type_at(path, 0) == "SPKG";
}

// The modification time of `path` in nanoseconds, 0 when there is no such
// file: a run that writes the file changes it (a run takes far longer than
// the file system's clock step).
int64_t mtime_ns(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// ---- Inputs ----

// Three component CWEs made from images of `mib` MiB (and 1 and 2 bytes
// more, so that the three differ), the package --cat makes of them, and a
// modem CWE of an image 3 bytes longer than `mib` MiB to replace the first.
struct ConcatInputs {
    bool ok = false;
    std::string boot, modem, appl;  // component CWEs
    std::string newmodem;           // the modem CWE that replaces `modem`
    std::string package;            // `pemtar -c` of boot, modem and appl
    uint64_t components = 0;        // bytes of boot, modem and appl
};

const ConcatInputs& concat_inputs(size_t mib)
{
    static std::map<size_t, ConcatInputs> made;
    auto found = made.find(mib);
    if (found != made.end())
        return found->second;
    ConcatInputs& in = made[mib];
    const std::string n = std::to_string(mib);
    struct Kind {
        const char* mode;
        const char* option;
        const char* name;
        std::string* cwe;
    };
    const Kind kinds[] = {{"--BCWE", "--sbl1", "boot", &in.boot},
                          {"--MCWE", "--dsp2", "modem", &in.modem},
                          {"--LCWE", "--framework", "appl", &in.appl},
                          {"--MCWE", "--dsp2", "newmodem", &in.newmodem}};
    in.ok = !scratch().path().empty();
    size_t extra = 0;
    for (const Kind& k : kinds) {
        const size_t image_size = mib * kMiB + extra++;
        const std::string image = scratch().file(std::string("image-") + k.name + "-" + n + ".bin");
        *k.cwe = scratch().file(std::string(k.name) + "-" + n + ".cwe");
        in.ok = in.ok && bench::write_random_file(image, image_size) &&
                run_pemtar({k.mode, "--pid", "9X40", k.option, image, "-v", "BENCH", "-o",
                            *k.cwe}) != 0;
        unlink(image.c_str());
        // A component CWE holds its header and the image's header.
        in.ok = in.ok && bench::file_size(*k.cwe) == image_size + 2 * CWE_HEADER_SIZE;
    }
    in.components = bench::file_size(in.boot) + bench::file_size(in.modem) + bench::file_size(in.appl);
    in.package = scratch().file("package-" + n + ".spk");
    in.ok = in.ok && run_pemtar({"-c", "-o", in.package, in.boot, in.modem, in.appl}) != 0 &&
            is_spkg_of(in.package, {&in.boot, &in.modem, &in.appl});
    return in;
}

// The peak of a run that does nothing (`pemtar --version`), measured the
// same way as the others': what any run takes.
double floor_rss_mib()
{
    return static_cast<double>(run_pemtar({"--version"})) / kMiB;
}

// Sets the counters of a pemtar benchmark: the highest peak of its runs and
// what one run read and wrote, in MiB and as multiples of `baseline_out`,
// the bytes its baseline writes.
void report_run(benchmark::State& state, long peak, const bench::ProgramIo& io,
                uint64_t baseline_out)
{
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / kMiB;
    state.counters["version_run_rss_MiB"] = floor_rss_mib();
    state.counters["read_MiB"] = static_cast<double>(io.read) / kMiB;
    state.counters["written_MiB"] = static_cast<double>(io.written) / kMiB;
    state.counters["read_x"] = static_cast<double>(io.read) / static_cast<double>(baseline_out);
    state.counters["written_x"] =
        static_cast<double>(io.written) / static_cast<double>(baseline_out);
}

// ---- Baselines ----

// `cat` of `inputs` into `out` plus one zlib CRC pass over them, as the
// link baseline does; reports what one pass read and wrote, like the pemtar
// runs.
void cat_plus_crc(benchmark::State& state, const std::vector<const std::string*>& inputs,
                  const std::string& out)
{
    uint64_t total = 0;
    for (const std::string* p : inputs)
        total += bench::file_size(*p);
    std::vector<uint8_t> buf(128 * 1024);
    const bench::ProgramIo before = bench::proc_io_file("/proc/self/io");
    for (auto _ : state) {
        bench::settle(state);
        bench::cat_plus_crc(inputs, out, buf);
    }
    const bench::ProgramIo after = bench::proc_io_file("/proc/self/io");
    if (bench::file_size(out) != total)
        state.SkipWithError("the baseline did not write its inputs");
    unlink(out.c_str());
    if (state.iterations() > 0) {
        const double runs = static_cast<double>(state.iterations());
        const double read = static_cast<double>(after.read - before.read) / runs;
        const double written = static_cast<double>(after.written - before.written) / runs;
        state.counters["read_MiB"] = read / kMiB;
        state.counters["written_MiB"] = written / kMiB;
        state.counters["read_x"] = read / static_cast<double>(total);
        state.counters["written_x"] = written / static_cast<double>(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_Cat_Baseline_CatPlusZlibCrc(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    cat_plus_crc(state, {&in.boot, &in.modem, &in.appl}, scratch().file("baseline-cat.bin"));
}

void BM_Repl_Baseline_CatPlusZlibCrc(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    cat_plus_crc(state, {&in.package, &in.newmodem}, scratch().file("baseline-repl.bin"));
}

// ---- --cat ----

void BM_Cat_Spkg(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    const std::string out = scratch().file("cat-out.spk");
    long peak = 0;
    bench::ProgramIo io;
    for (auto _ : state) {
        // The output of the previous run stays, as it would for a user: the
        // run removes it before writing its own.
        bench::settle(state);
        const int64_t before = mtime_ns(out);
        const long run_peak = run_pemtar({"-c", "-o", out, in.boot, in.modem, in.appl}, &io);
        if (run_peak == 0) {
            state.SkipWithError("the --cat run failed");
            break;
        }
        if (mtime_ns(out) == before || !is_spkg_of(out, {&in.boot, &in.modem, &in.appl})) {
            state.SkipWithError("the --cat run did not write the expected package");
            break;
        }
        peak = std::max(peak, run_peak);
    }
    unlink(out.c_str());
    report_run(state, peak, io, in.components);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.components));
}

// ---- The level-2 split ----

// The names of the images the level-2 split writes, and the component CWE
// each image comes from.
struct SplitImage {
    const char* name;
    const std::string ConcatInputs::*component;
};

const SplitImage kSplitImages[] = {
    {"BOOT9X40-SBL19X40-BENCH.cwe", &ConcatInputs::boot},
    {"MODM9X40-DSP29X40-BENCH.cwe", &ConcatInputs::modem},
    {"APPL9X40-USER9X40-BENCH.cwe", &ConcatInputs::appl},
};

// The names of the entries of `dir` (without "." and "..").
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

void empty_dir(const std::string& dir)
{
    for (const std::string& name : entries(dir))
        unlink((dir + "/" + name).c_str());
}

// Whether `dir` holds the three images of the package and nothing else: each
// is the component CWE without its first header.
bool holds_split_images(const std::string& dir, const ConcatInputs& in)
{
    if (entries(dir).size() != std::size(kSplitImages))
        return false;
    for (const SplitImage& s : kSplitImages) {
        const std::string& component = in.*s.component;
        const std::string out = dir + "/" + s.name;
        if (bench::file_size(out) != bench::file_size(component) - CWE_HEADER_SIZE ||
            bench::bytes_at(out, 0, CWE_HEADER_SIZE) !=
                bench::bytes_at(component, CWE_HEADER_SIZE, CWE_HEADER_SIZE))
            return false;
    }
    return true;
}

void BM_Split_Level2(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    const std::string dir = scratch().file("split");
    if (!in.ok || (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    empty_dir(dir);
    long peak = 0;
    bench::ProgramIo io;
    for (auto _ : state) {
        bench::settle(state);
        const long run_peak = run_pemtar({"-@", in.package, "-o", dir}, &io);
        state.PauseTiming();
        const bool ok = run_peak != 0 && holds_split_images(dir, in);
        empty_dir(dir);
        state.ResumeTiming();
        if (run_peak == 0) {
            state.SkipWithError("the split failed");
            break;
        }
        if (!ok) {
            state.SkipWithError("the split did not write the expected images");
            break;
        }
        peak = std::max(peak, run_peak);
    }
    empty_dir(dir);
    rmdir(dir.c_str());
    report_run(state, peak, io, in.components);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::file_size(in.package)));
}

// ---- --REPL ----

// The data of the package that --REPL writes: the boot and appl components
// from where they lie in the package, the new modem CWE between them.
std::vector<bench::FileRange> repl_data(const ConcatInputs& in)
{
    const uint64_t boot = bench::file_size(in.boot);
    const uint64_t modem = bench::file_size(in.modem);
    return {{&in.package, CWE_HEADER_SIZE, boot},
            {&in.newmodem},
            {&in.package, CWE_HEADER_SIZE + boot + modem}};
}

void BM_Repl_Baseline_Md5Stream(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    bench::md5_baseline(state, repl_data(in));
}

void BM_Repl_SpkgModem(benchmark::State& state)
{
    const ConcatInputs& in = concat_inputs(static_cast<size_t>(state.range(0)));
    if (!in.ok) {
        state.SkipWithError("the inputs could not be built");
        return;
    }
    const std::string out = scratch().file("replaced.spk");
    long peak = 0;
    bench::ProgramIo io;
    for (auto _ : state) {
        // The output of the previous run stays, as it would for a user: the
        // run removes it before writing its own.
        bench::settle(state);
        const int64_t before = mtime_ns(out);
        const long run_peak =
            run_pemtar({"--REPL", "-i", in.package, "-m", in.newmodem, "-o", out}, &io);
        if (run_peak == 0) {
            state.SkipWithError("the --REPL run failed");
            break;
        }
        // A run that fails to replace can exit with status 0 and write
        // nothing, or leave the old modem in place: this run must have
        // written the package, and it must hold the new modem CWE.
        if (mtime_ns(out) == before || !is_spkg_of(out, {&in.boot, &in.newmodem, &in.appl})) {
            state.SkipWithError("the --REPL run did not write the expected package");
            break;
        }
        peak = std::max(peak, run_peak);
    }
    if (state.iterations() > 0 && !bench::version_carries_md5_of(out, repl_data(in)))
        state.SkipWithError("the package version does not carry the MD5 of the data");
    unlink(out.c_str());
    const uint64_t inputs = bench::file_size(in.package) + bench::file_size(in.newmodem);
    report_run(state, peak, io, inputs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inputs));
}

}  // namespace

BENCHMARK(BM_Cat_Baseline_CatPlusZlibCrc)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Cat_Spkg)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Split_Level2)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Repl_Baseline_CatPlusZlibCrc)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Repl_Baseline_Md5Stream)->ArgName("MiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Repl_SpkgModem)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
