// The embedded tools on large images, each beside the baseline it is
// measured against in the same run:
// - the header generator over a 256 MiB image, against reading the image
//   once (as `cat FILE > /dev/null` does) plus one zlib CRC pass over it;
// - the compressor on a 64 MiB image, against one zlib `compress` call on
//   the same bytes; the memory it takes at its peak is reported against the
//   image size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>

#include "bench/bench_support.h"
#include "cwe/cwezip.h"
#include "cwe/hdrcnv.h"

namespace {

constexpr size_t kHdrImage = 256u << 20;
constexpr size_t kZipImage = 64u << 20;

int run_tool(int (*tool)(int, char**), std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return tool(static_cast<int>(words.size()), argv.data());
}

void BM_HeaderGenerator_256MiB(benchmark::State& state)
{
    const std::string& image = bench::random_file("pemtar-bench-hdr.bin", kHdrImage);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        fflush(stdout);
        dup2(devnull, 1);
        const int rc = run_tool(main_hdr, {"hdr", image, "-OH", "/tmp/pemtar-bench-hdr.hdr"});
        fflush(stdout);
        std::cout << std::dec;
        dup2(saved, 1);
        if (rc != 0)
            state.SkipWithError("main_hdr failed");
    }
    close(devnull);
    close(saved);
    unlink("/tmp/pemtar-bench-hdr.hdr");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHdrImage));
}

void BM_HeaderGenerator_Baseline_ReadPlusZlibCrc(benchmark::State& state)
{
    const std::string& image = bench::random_file("pemtar-bench-hdr.bin", kHdrImage);
    std::vector<uint8_t> buf(128 * 1024);
    for (auto _ : state) {
        // cat FILE > /dev/null
        int fd = open(image.c_str(), O_RDONLY);
        const int devnull = open("/dev/null", O_WRONLY);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0)
            benchmark::DoNotOptimize(write(devnull, buf.data(), static_cast<size_t>(n)));
        close(devnull);
        close(fd);
        // one zlib CRC pass over the same bytes
        fd = open(image.c_str(), O_RDONLY);
        uLong crc = crc32(0, nullptr, 0);
        while ((n = read(fd, buf.data(), buf.size())) > 0)
            crc = crc32(crc, buf.data(), static_cast<uInt>(n));
        close(fd);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHdrImage));
}

void BM_Compressor_64MiB(benchmark::State& state)
{
    const std::string& image = bench::random_file("pemtar-bench-zip.bin", kZipImage);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        fflush(stdout);
        dup2(devnull, 1);
        const int rc =
            run_tool(main_zip, {"zip", image, "-c", "-b", "-o", "/tmp/pemtar-bench-zip.z"});
        fflush(stdout);
        dup2(saved, 1);
        if (rc != 0)
            state.SkipWithError("main_zip failed");
    }
    close(devnull);
    close(saved);
    const long peak = bench::child_peak_rss_increase([&] {
        return run_tool(main_zip, {"zip", image, "-c", "-b", "-o", "/tmp/pemtar-bench-zip.z"});
    });
    unlink("/tmp/pemtar-bench-zip.z");
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_rss_x_image"] = static_cast<double>(peak) / kZipImage;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kZipImage));
}

void BM_Compressor_Baseline_ZlibCompress(benchmark::State& state)
{
    const std::string& image = bench::random_file("pemtar-bench-zip.bin", kZipImage);
    std::vector<uint8_t> in(kZipImage);
    FILE* f = fopen(image.c_str(), "rb");
    const size_t got = fread(in.data(), 1, in.size(), f);
    fclose(f);
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
    for (auto _ : state) {
        uLongf outlen = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(compress(out.data(), &outlen, in.data(), static_cast<uLong>(got)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kZipImage));
}

}  // namespace

BENCHMARK(BM_HeaderGenerator_Baseline_ReadPlusZlibCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderGenerator_256MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compressor_Baseline_ZlibCompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compressor_64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
