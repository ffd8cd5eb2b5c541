// A CWE written straight into its output while threads of their own take
// the data's digests from the bytes already written.
#include "builder/package/cwe_output.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "cwe/cwe_image.h"
#include "cwe/fixed_names.h"
#include "cwe/hdrcnv.h"
#include "cwe/run_end.h"

namespace {

// Bytes a digest thread reads per step.
constexpr size_t kFollowBlock = 1 << 20;
// Bytes a file piece adds before the digest threads hear of them: small
// enough that they follow closely, large enough that the copies stay cheap.
constexpr uint64_t kPiece = 8u << 20;

}  // namespace

// The digest threads and what they share with the writer: how far the data
// has been written, and whether it has ended.
struct CweDigests {
    int fd = -1;  // the temporary, opened for reading
    std::mutex m;
    std::condition_variable cv;
    uint64_t written = 0;
    bool ended = false;

    // The data's CRC: combined from the pieces while each comes with its
    // own (bytes from memory, measured files), else taken by a thread that
    // follows the data from its start.
    uLong knownCrc = crc32(0L, Z_NULL, 0);
    bool crcFollowed = false;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool crcOk = true;
    std::thread crcThread;

    bool wantMd5 = false;
    bool md5Ok = true;
    // Made and initialised by the thread that begins the output, never by
    // the MD5 thread: a run that ends while the thread starts must not find
    // it setting up the library that the end of the process tears down.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5ctx{nullptr, &EVP_MD_CTX_free};
    bool md5Init = false;
    unsigned char md5[EVP_MAX_MD_SIZE] = {};
    std::thread md5Thread;

    bool joined = false;
};

namespace {

// Reads the data behind the writer, block by block, into `use`, until the
// data has ended and all of it has been read. False when a read fails or
// `use` refuses a block.
template <typename Use> bool follow(CweDigests* d, Use use)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kFollowBlock]);
    uint64_t pos = 0;
    for (;;) {
        uint64_t avail;
        bool ended;
        {
            std::unique_lock<std::mutex> lock(d->m);
            d->cv.wait(lock, [&] { return d->written > pos || d->ended; });
            avail = d->written;
            ended = d->ended;
        }
        if (pos >= avail && ended)
            return true;
        while (pos < avail) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kFollowBlock, avail - pos));
            const ssize_t n = pread(d->fd, buf.get(), want, static_cast<off_t>(CWE_HEADER_SIZE + pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (!use(buf.get(), static_cast<size_t>(n)))
                return false;
            pos += static_cast<uint64_t>(n);
        }
    }
}

// Starts the CRC thread for a piece whose CRC is not known: it follows the
// data from its start.
void follow_crc(CweDigests* d)
{
    if (d->crcFollowed)
        return;
    d->crcFollowed = true;
    d->crcThread = std::thread([d] {
        run_block_signals_in_this_thread();
        d->crcOk = follow(d, [d](const unsigned char* p, size_t n) {
            d->crc = crc32(d->crc, p, static_cast<uInt>(n));
            return true;
        });
    });
}

void start_digests(CweDigests* d)
{
    if (!d->wantMd5)
        return;
    d->md5Thread = std::thread([d] {
        run_block_signals_in_this_thread();
        EVP_MD_CTX* const ctx = d->md5ctx.get();
        bool ok = d->md5Init;
        // Follows to the end even after a failure, so that the writer's
        // progress never waits on it.
        const bool read = follow(d, [&](const unsigned char* p, size_t n) {
            ok = ok && EVP_DigestUpdate(ctx, p, n) == 1;
            return true;
        });
        unsigned int len = 0;
        d->md5Ok = ok && read && EVP_DigestFinal_ex(ctx, d->md5, &len) == 1 &&
                   len >= MD5_STR_LEN / 2;
    });
}

void publish(CweOutput* c)
{
    std::lock_guard<std::mutex> lock(c->digests->m);
    c->digests->written = c->size;
    c->digests->cv.notify_all();
}

// Ends the data for the digest threads and waits for them.
void join_digests(CweDigests* d)
{
    if (d == nullptr || d->joined)
        return;
    run_forget_before_exit(d);
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->ended = true;
        d->cv.notify_all();
    }
    if (d->crcThread.joinable())
        d->crcThread.join();
    if (d->md5Thread.joinable())
        d->md5Thread.join();
    if (d->fd >= 0)
        close(d->fd);
    d->fd = -1;
    d->joined = true;
}

// Stops the digest threads, removes the temporary and reports `e`, ending
// the process.
[[noreturn]] void fail(CweOutput* c, const FileopsError& e)
{
    join_digests(c->digests.get());
    output_abandon(&c->staged);
    fileops_check(e);
    run_exit(1);
}

[[noreturn]] void fail_errno(CweOutput* c, const char* verb, int err, const char* path = nullptr)
{
    FileopsError e;
    e.err = err != 0 ? err : EIO;
    e.verb = verb;
    e.path = path != nullptr ? path : c->staged.path;
    fail(c, e);
}

void write_at(CweOutput* c, const void* bytes, size_t n, off_t at)
{
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t w = at < 0 ? write(c->staged.fd, p, n) : pwrite(c->staged.fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail_errno(c, "write", w < 0 ? errno : ENOSPC);
        p += w;
        n -= static_cast<size_t>(w);
        if (at >= 0)
            at += w;
    }
}

// The room for the header goes in with the first bytes of data, so that a
// run that fails before any data (a header that cannot be made) has written
// nothing into its output.
void make_room(CweOutput* c)
{
    if (c->roomMade)
        return;
    const unsigned char room[CWE_HEADER_SIZE] = {};
    c->roomMade = true;
    write_at(c, room, sizeof room, -1);
}

// The 400 bytes that the header generator wrote into `path`.
void read_header_file(CweOutput* c, const char* path, unsigned char* raw)
{
    const int fd = fileops_open_read(path);
    ssize_t n = -1;
    int err = errno;
    if (fd >= 0) {
        do
            n = pread(fd, raw, CWE_HEADER_SIZE, 0);
        while (n < 0 && errno == EINTR);
        err = n < 0 ? errno : EIO;
        close(fd);
    }
    if (n != static_cast<ssize_t>(CWE_HEADER_SIZE))
        fail_errno(c, "read", err, path);
}

}  // namespace

CweOutput::CweOutput() = default;

CweOutput::~CweOutput()
{
    join_digests(digests.get());
}

void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5)
{
    if (!cwe_output_try_begin(c, out, dataName, md5))
        fileops_fail("write", out, errno);
}

bool cwe_output_try_begin(CweOutput* c, const char* out, const char* dataName, bool md5)
{
    const int err = output_stage_core(out, &c->staged);
    if (err != 0) {
        errno = err;
        return false;
    }
    c->dataName = dataName;
    c->size = 0;
    c->roomMade = false;
    c->digests.reset(new CweDigests);
    c->digests->wantMd5 = md5;
    if (md5) {
        c->digests->md5ctx.reset(EVP_MD_CTX_new());
        c->digests->md5Init = c->digests->md5ctx &&
                              EVP_DigestInit_ex(c->digests->md5ctx.get(), EVP_md5(), nullptr) == 1;
    }
    // The same file through a descriptor of its own, opened for reading.
    c->digests->fd = output_open_read(&c->staged);
    if (c->digests->fd < 0)
        fail_errno(c, "read", errno);
    start_digests(c->digests.get());
    run_before_exit([](void* d) { join_digests(static_cast<CweDigests*>(d)); },
                    c->digests.get());
    return true;
}

void cwe_output_abandon(CweOutput* c)
{
    join_digests(c->digests.get());
    output_abandon(&c->staged);
}

namespace {

// The data written so far copied into the file `dst`.
FileopsError copy_data(const CweOutput* c, const char* dst)
{
    uint64_t copied = 0;
    return fileops_copy_range_core(c->staged.temp.c_str(), dst, CWE_HEADER_SIZE, c->size,
                                   &copied);
}

}  // namespace

void cwe_output_leave_data(const CweOutput* c)
{
    if (c->size == 0 || c->dataName == nullptr)
        return;
    (void)copy_data(c, c->dataName);
}

void cwe_output_add_bytes(CweOutput* c, const void* bytes, size_t n)
{
    make_room(c);
    CweDigests* d = c->digests.get();
    if (!d->crcFollowed)
        d->knownCrc = crc32(d->knownCrc, static_cast<const Bytef*>(bytes), static_cast<uInt>(n));
    write_at(c, bytes, n, -1);
    c->size += n;
    publish(c);
}

namespace {

uint64_t append_file(CweOutput* c, const char* src, uint64_t offset, uint64_t length)
{
    make_room(c);
    uint64_t done = 0;
    while (done < length) {
        const uint64_t want = std::min<uint64_t>(kPiece, length - done);
        uint64_t copied = 0;
        const FileopsError e = output_append_core(&c->staged, src, offset + done, want, &copied);
        if (e.err != 0)
            fail(c, e);
        done += copied;
        c->size += copied;
        publish(c);
        if (copied < want)
            break;
    }
    return done;
}

}  // namespace

uint64_t cwe_output_add_file(CweOutput* c, const char* src, uint64_t offset, uint64_t length)
{
    follow_crc(c->digests.get());
    return append_file(c, src, offset, length);
}

void cwe_output_add_header(CweOutput* c, const char* path)
{
    unsigned char raw[CWE_HEADER_SIZE];
    read_header_file(c, path, raw);
    cwe_output_add_bytes(c, raw, sizeof raw);
}

void cwe_output_add_measured(CweOutput* c, const char* src, const MeasuredFile& m)
{
    if (append_file(c, src, 0, FILEOPS_TO_END) != m.count)
        fail_errno(c, "read", EIO, src);
    CweDigests* d = c->digests.get();
    d->knownCrc = crc32_combine(d->knownCrc, ~static_cast<uLong>(m.reg) & 0xFFFFFFFFu,
                                static_cast<z_off_t>(m.count));
}

void cwe_output_end_data(CweOutput* c, char* md5)
{
    make_room(c);
    CweDigests* d = c->digests.get();
    join_digests(d);
    if (d->wantMd5 && !d->md5Ok) {
        output_abandon(&c->staged);
        run_flush_stdout();
        printf("Generate md5sum string failed!\n");
        run_exit(1);
    }
    if (!d->crcOk) {
        output_abandon(&c->staged);
        fileops_fail("read", c->staged.path.c_str(), EIO);
    }
    if (md5 != nullptr && d->wantMd5) {
        md5_hex(d->md5, md5);
        md5[MD5_STR_LEN] = '\0';
    }
    if (!fits_size_field(c->size)) {
        output_abandon(&c->staged);
        print_too_large(c->dataName);
        run_exit(1);
    }
}

void cwe_output_finish(CweOutput* c, const CweHeader& h, const char* label,
                       const std::function<void()>& before_failing)
{
    if (c->digests == nullptr || !c->digests->joined)
        cwe_output_end_data(c, nullptr);
    ToolArgs args;
    cwe_header_args(&args, c->dataName, h);
    const CweDigests* d = c->digests.get();
    const uLong crc = d->crcFollowed ? d->crc : d->knownCrc;
    const HdrPayload payload{static_cast<uint32_t>(c->size), ~static_cast<uint32_t>(crc)};
    // A failure ends the run, which removes the temporary; the data is left
    // where the intermediates would have left it.
    const RunExitHook leave(before_failing ? before_failing
                                           : std::function<void()>([c] { cwe_output_leave_data(c); }));
    create_hdr_measured(args.argc, args.argv, payload, label);
    unsigned char raw[CWE_HEADER_SIZE];
    read_header_file(c, gptmpmbn_hdr, raw);
    write_at(c, raw, sizeof raw, 0);
    output_remove_old(c->staged.path.c_str());
    output_commit(&c->staged);
}

std::vector<MeasuredFile> measure_files(const std::vector<std::string>& paths)
{
    std::vector<MeasuredFile> measured(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); i++) {
        threads.emplace_back([&, i] {
            run_block_signals_in_this_thread();
            // A plain open: what the file operations would refuse or report
            // is left to the copy, which reports it in the main thread.
            const int fd = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat st;
            MeasuredFile& m = measured[i];
            m.ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   crc_of_descriptor(fd, &m.reg, &m.count);
            close(fd);
        });
    }
    for (std::thread& t : threads)
        t.join();
    return measured;
}

void cwe_output_spill(CweOutput* c, const char* dst)
{
    join_digests(c->digests.get());
    fileops_check(copy_data(c, dst));
    output_abandon(&c->staged);
}
