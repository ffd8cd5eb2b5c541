// A whole --MCWE build of three images of random bytes (64 MiB, and 4 MiB
// for the memory figure; no -Z), run as the pemtar binary, beside its
// baseline in the same run: `cat` of the three inputs into one file plus one
// zlib CRC pass over them. The build's peak memory and what it reads and
// writes per byte of input are reported too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr size_t kMiB = 1u << 20;

struct Inputs {
    std::string dsp1, dsp2, dsp3;
    uint64_t total = 0;
};

const Inputs& inputs(size_t mib)
{
    static Inputs in64, in4;
    Inputs& in = mib == 64 ? in64 : in4;
    if (in.total == 0) {
        const std::string n = std::to_string(mib);
        in.dsp1 = bench::random_file("pemtar-bench-dsp1-" + n + ".mbn", mib * kMiB);
        in.dsp2 = bench::random_file("pemtar-bench-dsp2-" + n + ".mbn", mib * kMiB + 1);
        in.dsp3 = bench::random_file("pemtar-bench-dsp3-" + n + ".mbn", mib * kMiB + 2);
        in.total = 3 * mib * kMiB + 3;
    }
    return in;
}

std::string output(size_t mib)
{
    return "/tmp/pemtar-bench-modem-" + std::to_string(mib) + ".cwe";
}

void BM_ModemBuild(benchmark::State& state)
{
    const size_t mib = static_cast<size_t>(state.range(0));
    const Inputs& in = inputs(mib);
    const std::string out = output(mib);
    // Run from /tmp so that no default image of the working directory is
    // picked up.
    const std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-v",  "BENCH",
                                           "--dsp1", in.dsp1, "--dsp2", in.dsp2, "--dsp3",
                                           in.dsp3,  "-o",    out};
    std::vector<char*> argv = bench::argv_of(PEMTAR_BIN, args);
    long peak = 0;
    bench::ProgramIo io;
    for (auto _ : state) {
        bench::settle(state);
        peak = bench::program_peak_rss(PEMTAR_BIN, argv.data(), "/tmp", &io);
        if (peak == 0) {
            state.SkipWithError("the build failed");
            break;
        }
    }
    unlink(out.c_str());
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / kMiB;
    state.counters["read_x"] = static_cast<double>(io.read) / static_cast<double>(in.total);
    state.counters["written_x"] = static_cast<double>(io.written) / static_cast<double>(in.total);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.total));
}

void BM_ModemBuild_Baseline_CatPlusZlibCrc(benchmark::State& state)
{
    const Inputs& in = inputs(64);
    const std::string out = output(0);
    std::vector<uint8_t> buf(128 * 1024);
    for (auto _ : state) {
        bench::settle(state);
        bench::cat_plus_crc({&in.dsp1, &in.dsp2, &in.dsp3}, out, buf);
    }
    unlink(out.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.total));
}

}  // namespace

BENCHMARK(BM_ModemBuild_Baseline_CatPlusZlibCrc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ModemBuild)->ArgName("MiB")->Arg(64)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
