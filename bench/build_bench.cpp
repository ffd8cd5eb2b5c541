// A whole --MCWE build of three 64 MiB images (random bytes, no -Z), run as
// the pemtar binary, beside its baseline in the same run: `cat` of the three
// inputs into one file plus one zlib CRC pass over them. The build's peak
// memory is reported too (it streams, never holding an image in memory).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench/bench_support.h"

namespace {

constexpr size_t kImage = 64u << 20;

const char* const kOut = "/tmp/pemtar-bench-modem.cwe";

struct Inputs {
    std::string dsp1, dsp2, dsp3;
};

const Inputs& inputs()
{
    static const Inputs in{bench::random_file("pemtar-bench-dsp1.mbn", kImage),
                           bench::random_file("pemtar-bench-dsp2.mbn", kImage + 1),
                           bench::random_file("pemtar-bench-dsp3.mbn", kImage + 2)};
    return in;
}

int run_build()
{
    const Inputs& in = inputs();
    // Run from /tmp so that no default image of the working directory is
    // picked up.
    if (chdir("/tmp") != 0)
        return 1;
    const char* argv[] = {PEMTAR_BIN, "--MCWE", "--pid", "9X40", "-v", "BENCH",
                          "--dsp1", in.dsp1.c_str(), "--dsp2", in.dsp2.c_str(),
                          "--dsp3", in.dsp3.c_str(), "-o", kOut, nullptr};
    execv(PEMTAR_BIN, const_cast<char* const*>(argv));
    return 127;
}

void BM_ModemBuild_3x64MiB(benchmark::State& state)
{
    inputs();
    long peak = 0;
    for (auto _ : state) {
        peak = bench::child_peak_rss(run_build);
        if (peak == 0)
            state.SkipWithError("the build failed");
    }
    unlink(kOut);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * kImage));
}

void BM_ModemBuild_Baseline_CatPlusZlibCrc(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<uint8_t> buf(128 * 1024);
    for (auto _ : state)
        bench::cat_plus_crc({&in.dsp1, &in.dsp2, &in.dsp3}, kOut, buf);
    unlink(kOut);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * kImage));
}

}  // namespace

BENCHMARK(BM_ModemBuild_Baseline_CatPlusZlibCrc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ModemBuild_3x64MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
