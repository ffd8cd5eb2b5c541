// CRC-32 throughput: the system's register CRC against zlib's own crc32 (the
// baseline) and a byte-at-a-time table loop, over the same 64 MiB buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "cwe/hdrcnv.h"

namespace {

const std::vector<uint8_t>& buffer64m()
{
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(64u << 20);
        std::mt19937 rng(7);
        for (auto& x : b)
            x = static_cast<uint8_t>(rng());
        return b;
    }();
    return buf;
}

void BM_Crc32_System(benchmark::State& state)
{
    const auto& buf = buffer64m();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32(buf.data(), static_cast<uint32_t>(buf.size()), 0xFFFFFFFFu));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

void BM_Crc32_ZlibBaseline(benchmark::State& state)
{
    const auto& buf = buffer64m();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, buf.data(), static_cast<uInt>(buf.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

void BM_Crc32_ByteTableLoop(benchmark::State& state)
{
    const auto& buf = buffer64m();
    for (auto _ : state) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t b : buf)
            crc = crc32table[(crc ^ b) & 0xFF] ^ (crc >> 8);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}

}  // namespace

BENCHMARK(BM_Crc32_ZlibBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_System)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_ByteTableLoop)->Unit(benchmark::kMillisecond);
