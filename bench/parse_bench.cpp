// The -P report over a package of 24 headers: once with 1 GiB of (sparse)
// payload, once with 1 KiB payloads as the baseline. The walk reads headers
// and seeks over payloads, so both should cost the same.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <list>
#include <utility>
#include <string>
#include <vector>

#include "cwe/cwe_image.h"

namespace {

void put32(uint8_t* p, uint32_t v)
{
    writeuint32nbo(v, p);
}

std::vector<uint8_t> header(const char* type, uint32_t size)
{
    std::vector<uint8_t> h(CWE_HEADER_SIZE, 0);
    put32(&h[CWE_OFF_HDRREV], 3);
    for (int i = 0; i < 4; i++) {
        h[CWE_OFF_IMAGETYPE + i] = static_cast<uint8_t>(type[i]);
        h[CWE_OFF_PRODUCT + i] = static_cast<uint8_t>("9X40"[i]);
    }
    put32(&h[CWE_OFF_IMAGESIZE], size);
    put32(&h[CWE_OFF_SIGNATURE], 1);
    return h;
}

// Removes the benchmark's files when the process ends.
struct RemoveAtExit {
    explicit RemoveAtExit(std::string p) : path(std::move(p)) {}
    RemoveAtExit(const RemoveAtExit&) = delete;
    ~RemoveAtExit() { unlink(path.c_str()); }
    std::string path;
};

// An SPKG holding 23 images of `each` bytes, written with holes.
std::string make_package(const char* name, uint32_t each)
{
    const std::string path = std::string("/tmp/") + name;
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    const uint64_t body = 23ull * (CWE_HEADER_SIZE + each);
    auto spkg = header("SPKG", static_cast<uint32_t>(body));
    if (pwrite(fd, spkg.data(), spkg.size(), 0) < 0)
        abort();
    uint64_t off = CWE_HEADER_SIZE;
    for (int i = 0; i < 23; i++) {
        auto h = header("DSP2", each);
        if (pwrite(fd, h.data(), h.size(), static_cast<off_t>(off)) < 0)
            abort();
        off += CWE_HEADER_SIZE + each;
    }
    if (ftruncate(fd, static_cast<off_t>(off)) != 0)
        abort();
    close(fd);
    static std::list<RemoveAtExit> cleanup;  // elements never move
    cleanup.emplace_back(path);
    return path;
}

void walk(benchmark::State& state, const std::string& path)
{
    static bcImageHeader hdrs[CWE_MAX_HEADERS];
    fflush(stdout);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    int result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = parsecwefile_core(path.c_str(), hdrs, 1, 1, 0, nullptr, nullptr));
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(devnull);
    if (result != 2 || hdrs[23].imagetype == 0)
        state.SkipWithError("the walk did not read the whole package");
}

void BM_ParseReport_SmallPayloadBaseline(benchmark::State& state)
{
    static const std::string path = make_package("pemtar-bench-small.spk", 1024);
    walk(state, path);
}

void BM_ParseReport_1GiBSparse(benchmark::State& state)
{
    static const std::string path = make_package("pemtar-bench-1g.spk", (1u << 30) / 23);
    walk(state, path);
}

}  // namespace

BENCHMARK(BM_ParseReport_SmallPayloadBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseReport_1GiBSparse)->Unit(benchmark::kMicrosecond);
