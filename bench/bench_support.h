// Helpers of the benchmarks: scratch files, muted standard output, and
// running work in a child process to read its peak memory.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A file of `size` random bytes under /tmp, removed when the process ends.
inline const std::string& random_file(const std::string& name, size_t size)
{
    struct Holder {
        std::string path;
        ~Holder() { unlink(path.c_str()); }
    };
    static std::vector<Holder*> files;
    for (Holder* h : files) {
        if (h->path == "/tmp/" + name)
            return h->path;
    }
    auto* h = new Holder{"/tmp/" + name};
    std::vector<uint8_t> block(1 << 20);
    std::mt19937_64 rng(size);
    FILE* f = fopen(h->path.c_str(), "wb");
    for (size_t done = 0; done < size; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            const uint64_t v = rng();
            for (int b = 0; b < 8; b++)
                block[i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        fwrite(block.data(), 1, std::min(block.size(), size - done), f);
    }
    fclose(f);
    files.push_back(h);
    static struct Cleanup {
        ~Cleanup()
        {
            for (Holder* h : files)
                delete h;
        }
    } cleanup;
    return h->path;
}

// Runs `fn` in a child process with standard output sent to /dev/null;
// returns the child's peak resident memory in bytes (0 when it failed). For a
// child that runs another program, this includes what the child had before
// it started that program (little, when the benchmark runs first).
template <typename Fn>
inline long child_peak_rss(Fn fn)
{
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        _exit(fn() == 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return ru.ru_maxrss * 1024L;
}

// Reads a "Vm...:" figure of /proc/self/status, in bytes.
inline long proc_status_bytes(const char* field)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, field, n) == 0)
            kib = strtol(line + n, nullptr, 10);
    }
    fclose(f);
    return kib * 1024L;
}

// Runs `fn` in a forked child and returns how far its resident memory rose
// above what it had when it started (the pages it shares with this process
// are not counted); 0 when it failed.
template <typename Fn>
inline long child_peak_rss_increase(Fn fn)
{
    long* shared = static_cast<long*>(
        mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *shared = 0;
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        // Reset the high-water mark to the current resident size.
        FILE* refs = fopen("/proc/self/clear_refs", "w");
        if (refs != nullptr) {
            fputs("5", refs);
            fclose(refs);
        }
        const long before = proc_status_bytes("VmRSS:");
        const int rc = fn();
        *shared = proc_status_bytes("VmHWM:") - before;
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const long result = (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? *shared : 0;
    munmap(shared, sizeof(long));
    return result;
}

}  // namespace bench
