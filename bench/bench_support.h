// Helpers of the benchmarks: scratch files, muted standard output, and
// running work in a child process to read its peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// returns the child's peak resident memory in bytes (0 when it failed).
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

}  // namespace bench
