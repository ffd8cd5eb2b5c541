// Helpers of the benchmarks: scratch files and a private scratch directory,
// muted standard output, running work in a child process to read its peak
// memory, and the baselines the operations are measured against (cat + CRC,
// one MD5 stream).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cwe/cwe_image.h"

namespace bench {

// Writes `size` random bytes to `path` (the bytes depend on `size` only);
// false when the file cannot be written.
inline bool write_random_file(const std::string& path, size_t size)
{
    std::vector<uint8_t> block(1 << 20);
    std::mt19937_64 rng(size);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = true;
    for (size_t done = 0; done < size; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            const uint64_t v = rng();
            for (int b = 0; b < 8; b++)
                block[i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        const size_t n = std::min(block.size(), size - done);
        ok = ok && fwrite(block.data(), 1, n, f) == n;
    }
    return fclose(f) == 0 && ok;
}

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
    write_random_file(h->path, size);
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

// A private directory made with mkdtemp under /var/tmp, removed with the
// files in it (not subdirectories) when the object is destroyed. `path` is
// empty when the directory could not be made.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix)
    {
        std::string pattern = std::string("/var/tmp/") + prefix + ".XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir()
    {
        if (path_.empty())
            return;
        std::vector<std::string> names;
        if (DIR* d = opendir(path_.c_str())) {
            while (const dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(file(e->d_name));
            }
            closedir(d);
        }
        for (const std::string& name : names)
            unlink(name.c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // The path of `name` in the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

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

// Reads a "Vm...:" figure of a /proc/.../status file, in bytes.
inline long proc_status_file_bytes(const char* path, const char* field)
{
    FILE* f = fopen(path, "r");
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

// Reads a "Vm...:" figure of /proc/self/status, in bytes.
inline long proc_status_bytes(const char* field)
{
    return proc_status_file_bytes("/proc/self/status", field);
}

// The bytes a process passed through read-like and write-like system calls
// (the "rchar" and "wchar" lines of /proc/<pid>/io; copy_file_range counts
// in both). Each is -1 when it could not be read.
struct ProgramIo {
    long long read = -1;
    long long written = -1;
};

inline ProgramIo proc_io_file(const std::string& path)
{
    ProgramIo io;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return io;
    char line[256];
    while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "rchar:", 6) == 0)
            io.read = strtoll(line + 6, nullptr, 10);
        else if (strncmp(line, "wchar:", 6) == 0)
            io.written = strtoll(line + 6, nullptr, 10);
    }
    fclose(f);
    return io;
}

// Runs the program `path` with `argv` (argv[0] included, ended by nullptr)
// from the directory `dir`, with standard output sent to /dev/null. Returns
// the peak resident memory of that program alone, in bytes (0 when it could
// not run or did not exit with status 0): the child is traced only to stop
// it once as it exits, where its VmHWM is read, so that the memory this
// process holds when it forks does not count (child_peak_rss counts it).
// Where tracing is not permitted, returns the child's ru_maxrss instead.
// When `io` is given, it receives what the program read and wrote, read at
// the same stop (both -1 when they could not be read).
inline long program_peak_rss(const char* path, char* const* argv, const char* dir,
                             ProgramIo* io = nullptr)
{
    fflush(stdout);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        if (chdir(dir) != 0)
            _exit(1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);  // on failure, run untraced
        execv(path, argv);
        _exit(127);
    }
    if (io != nullptr)
        *io = ProgramIo{};
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    long hwm = -1;
    bool options_set = false;
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) == pid && WIFSTOPPED(status)) {
        int sig = WSTOPSIG(status);
        if (sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            hwm = proc_status_file_bytes(status_path.c_str(), "VmHWM:");
            if (io != nullptr)
                *io = proc_io_file("/proc/" + std::to_string(pid) + "/io");
            sig = 0;
        } else if (sig == SIGTRAP && !options_set) {
            // The stop after the exec: from here on, stop once more at the exit.
            options_set = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            sig = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, sig);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return hwm > 0 ? hwm : ru.ru_maxrss * 1024L;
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

// The size of `path` in bytes, 0 when it cannot be taken.
inline uint64_t file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// `n` bytes of the file from byte `at`; shorter when the file ends first.
inline std::string bytes_at(const std::string& path, off_t at, size_t n)
{
    std::string bytes(n, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return std::string();
    const ssize_t got = pread(fd, bytes.data(), n, at);
    close(fd);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// The image type word of the CWE header at byte `at` of the file, as 4
// characters (fewer when the file ends first).
inline std::string type_at(const std::string& path, off_t at)
{
    return bytes_at(path, at + static_cast<off_t>(CWE_OFF_IMAGETYPE), 4);
}

// The argument vector of a pemtar run: `program`, then `args`, then null.
// The pointers refer into `args`, which must outlive it.
inline std::vector<char*> argv_of(const char* program, const std::vector<std::string>& args)
{
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Writes back what the page cache holds for the file systems (this run's
// inputs, the previous iteration's outputs, other work on the machine)
// outside the timing, so that each timed run starts without a backlog of
// dirty pages: a run that writes its output while the cache is near its
// dirty limit is slowed to the disk's write speed, and would measure the
// history of the process rather than the operation. Called at the start of
// each iteration of a benchmark that writes, and of its baseline.
inline void settle(benchmark::State& state)
{
    state.PauseTiming();
    sync();
    state.ResumeTiming();
}

// The baselines' work, once: `cat INPUTS > out`, then one zlib CRC pass over
// the inputs, through `buf`.
inline void cat_plus_crc(const std::vector<const std::string*>& inputs, const std::string& out,
                         std::vector<uint8_t>& buf)
{
    const int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const std::string* p : inputs) {
        const int fd = open(p->c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0) {
            const ssize_t w = write(fd_out, buf.data(), static_cast<size_t>(n));
            (void)w;
        }
        close(fd);
    }
    close(fd_out);
    uLong crc = crc32(0, nullptr, 0);
    for (const std::string* p : inputs) {
        const int fd = open(p->c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, buf.data(), buf.size())) > 0)
            crc = crc32(crc, buf.data(), static_cast<uInt>(n));
        close(fd);
    }
    volatile uLong sink = crc;
    (void)sink;
}

// A piece of a file: `length` bytes from byte `offset`, or everything from
// `offset` on when `length` is kToEnd.
constexpr uint64_t kToEnd = UINT64_MAX;
struct FileRange {
    const std::string* path;
    uint64_t offset = 0;
    uint64_t length = kToEnd;
};

// The MD5 baseline's work, once: one MD5 stream (OpenSSL EVP_md5) over the
// ranges one after another, read through `buf` (1 MiB for the baseline) in
// this thread. Returns the digest as 32 lower-case hexadecimal digits, empty
// when a file could not be read or the digest could not be taken.
inline std::string md5_stream(const std::vector<FileRange>& ranges, std::vector<uint8_t>& buf)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                 &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::string();
    for (const FileRange& r : ranges) {
        const int fd = open(r.path->c_str(), O_RDONLY);
        if (fd < 0)
            return std::string();
        uint64_t left = r.length;
        off_t at = static_cast<off_t>(r.offset);
        bool ok = true;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), left));
            const ssize_t n = pread(fd, buf.data(), want, at);
            if (n == 0 && r.length == kToEnd)
                break;
            if (n <= 0 || EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) {
                ok = false;
                break;
            }
            at += n;
            if (r.length != kToEnd)
                left -= static_cast<uint64_t>(n);
        }
        close(fd);
        if (!ok)
            return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < len; i++) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// The number of bytes the ranges cover; 0 when a file cannot be measured.
inline uint64_t range_bytes(const std::vector<FileRange>& ranges)
{
    uint64_t total = 0;
    for (const FileRange& r : ranges) {
        const uint64_t size = file_size(*r.path);
        if (size < r.offset)
            return 0;
        total += r.length == kToEnd ? size - r.offset : std::min(r.length, size - r.offset);
    }
    return total;
}

// The MD5 baseline of an operation whose data are `ranges`: one MD5 stream
// over them per iteration, in this thread.
inline void md5_baseline(benchmark::State& state, const std::vector<FileRange>& ranges)
{
    std::vector<uint8_t> buf(1 << 20);
    for (auto _ : state) {
        settle(state);
        if (md5_stream(ranges, buf).empty()) {
            state.SkipWithError("the MD5 stream could not read its data");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * range_bytes(ranges)));
}

// Whether the version in the package header of `path` was generated from
// the MD5 of `data`: "INTERNAL" or "INTERNAL_<text>", a space, then the
// first 16 hexadecimal digits of the data's MD5 and a space.
inline bool version_carries_md5_of(const std::string& path, const std::vector<FileRange>& data)
{
    std::vector<uint8_t> buf(1 << 20);
    const std::string md5 = md5_stream(data, buf);
    const std::string raw = bytes_at(path, static_cast<off_t>(CWE_OFF_VERSION),
                                     CWE_OFF_RELDATE - CWE_OFF_VERSION);
    const std::string v = raw.substr(0, raw.find('\0'));
    const size_t space = v.find(' ');
    return md5.size() >= 16 && v.compare(0, 8, "INTERNAL") == 0 && space != std::string::npos &&
           v.compare(space + 1, 17, md5.substr(0, 16) + " ") == 0;
}

}  // namespace bench
