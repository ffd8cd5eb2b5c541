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
#include <vector>

#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "cwe/cwe_image.h"
#include "cwe/file_open.h"
#include "cwe/fixed_names.h"
#include "cwe/old_output.h"
#include "cwe/run_end.h"
#include "cwe/size_field.h"

namespace {

// Bytes a digest thread reads per step.
constexpr size_t kFollowBlock = 1 << 20;
// Bytes a file piece adds before the digest threads hear of them: small
// enough that they follow closely (the CRC of an image is known soon after
// its last byte is written), large enough that the copies stay cheap.
constexpr uint64_t kPiece = 4u << 20;
// Towards the end of a file the pieces halve down to this size, so that the
// CRC of the last one (read once its copy ends) takes little time.
constexpr uint64_t kLastPiece = 256u << 10;
// Threads that take the CRCs of the pieces, side by side: together they keep
// ahead of the kernel's copy, so that an image's CRC is known soon after its
// last piece is written.
constexpr int kCrcThreads = 2;

}  // namespace

// One stretch of the data as the writer added it: a piece of a file or of
// memory, or a room for a header that is filled later.
struct DataPiece {
    uint64_t at = 0;  // where it starts in the data
    uint64_t len = 0;
    bool room = false;
    bool known = false;  // `crc` is the piece's CRC (a room: it has been filled)
    uLong crc = 0;       // zlib's running value over the piece alone
};

// The digest threads and what they share with the writer: the pieces
// written so far, how far the data is final, and whether it has ended.
struct CweDigests {
    int fd = -1;  // the temporary, opened for reading
    std::mutex m;
    std::condition_variable more;   // for the threads: a piece added, a room filled, the end
    std::condition_variable known;  // for the writer: a piece's CRC taken
    std::vector<DataPiece> pieces;
    size_t nextCrc = 0;    // the first piece that no CRC thread has taken
    size_t firstOpen = 0;  // the first room not filled (pieces.size(): none)
    uint64_t written = 0;  // data bytes written, rooms included
    uint64_t settled = 0;  // data bytes that are final: up to the first room not filled
    bool ended = false;
    bool crcOk = true;
    std::vector<std::thread> crcThreads;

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

// Moves `settled` up to the first room not filled (the lock held).
void settle(CweDigests* d)
{
    while (d->firstOpen < d->pieces.size() &&
           !(d->pieces[d->firstOpen].room && !d->pieces[d->firstOpen].known))
        d->firstOpen++;
    d->settled = d->firstOpen < d->pieces.size() ? d->pieces[d->firstOpen].at : d->written;
}

// Reads `len` bytes of the data from `at` back from the temporary `fd`,
// block by block through `buf` (kFollowBlock bytes), into `use`. False when
// a read fails or the file ends sooner.
template <typename Use>
bool read_data(int fd, unsigned char* buf, uint64_t at, uint64_t len, Use use)
{
    uint64_t pos = 0;
    while (pos < len) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kFollowBlock, len - pos));
        const ssize_t n = pread(fd, buf, want, static_cast<off_t>(CWE_HEADER_SIZE + at + pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        use(buf, static_cast<size_t>(n));
        pos += static_cast<uint64_t>(n);
    }
    return true;
}

// The MD5 of what `ctx` has read into `digest` (EVP_MAX_MD_SIZE bytes);
// false when it cannot be taken.
bool md5_final(EVP_MD_CTX* ctx, unsigned char* digest)
{
    unsigned int len = 0;
    return EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len >= MD5_STR_LEN / 2;
}

// The MD5 string of `digest` into `md5`: 16 lower-case hexadecimal digits
// and a NUL.
void md5_string(const unsigned char* digest, char* md5)
{
    md5_hex(digest, md5);
    md5[MD5_STR_LEN] = '\0';
}

// Ends the run for an MD5 that cannot be taken: "Generate md5sum string
// failed!", status 1; run_exit stops the digest threads and removes the
// temporary.
[[noreturn]] void fail_md5()
{
    run_flush_stdout();
    printf("Generate md5sum string failed!\n");
    run_exit(1);
}

// Ends the run for data of 4 GiB or more, as the header generator refuses
// it ("Cannot pack '<dataName>': ...", status 1); run_exit stops the digest
// threads and removes the temporary.
[[noreturn]] void fail_too_large(const CweOutput* c)
{
    print_too_large(c->dataName);
    run_exit(1);
}

// A CRC thread: takes the next piece of data whose CRC is not known, reads
// it back from the temporary and records its CRC, until the data has ended
// and no piece is left. Rooms are left to the bytes that fill them.
void take_crcs(CweDigests* d)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kFollowBlock]);
    for (;;) {
        size_t i;
        uint64_t at;
        uint64_t len;
        {
            std::unique_lock<std::mutex> lock(d->m);
            for (;;) {
                while (d->nextCrc < d->pieces.size() &&
                       (d->pieces[d->nextCrc].room || d->pieces[d->nextCrc].known))
                    d->nextCrc++;
                if (d->nextCrc < d->pieces.size())
                    break;
                if (d->ended)
                    return;
                d->more.wait(lock);
            }
            i = d->nextCrc++;
            at = d->pieces[i].at;
            len = d->pieces[i].len;
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        const bool ok = read_data(d->fd, buf.get(), at, len, [&](const unsigned char* p, size_t n) {
            crc = crc32(crc, p, static_cast<uInt>(n));
        });
        {
            std::lock_guard<std::mutex> lock(d->m);
            d->pieces[i].crc = crc;
            d->pieces[i].known = true;
            d->crcOk = d->crcOk && ok;
        }
        d->known.notify_all();
    }
}

// Reads the data behind the writer, block by block, into `use`, as far as
// it is final, until the data has ended and all of it has been read. False
// when a read fails.
template <typename Use> bool follow_settled(CweDigests* d, Use use)
{
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kFollowBlock]);
    uint64_t pos = 0;
    for (;;) {
        uint64_t avail;
        bool ended;
        {
            std::unique_lock<std::mutex> lock(d->m);
            d->more.wait(lock, [&] { return d->settled > pos || d->ended; });
            avail = d->settled;
            ended = d->ended;
        }
        if (pos >= avail && ended)
            return true;
        if (!read_data(d->fd, buf.get(), pos, avail - pos, use))
            return false;
        pos = avail;
    }
}

void start_crc_threads(CweDigests* d)
{
    for (int i = 0; i < kCrcThreads; i++) {
        d->crcThreads.push_back(run_start_thread([d] { take_crcs(d); }));
    }
}

void start_md5_thread(CweDigests* d)
{
    d->md5Thread = run_start_thread([d] {
        EVP_MD_CTX* const ctx = d->md5ctx.get();
        bool ok = d->md5Init;
        // Follows to the end even after a failure, so that the writer's
        // progress never waits on it.
        const bool read = follow_settled(d, [&](const unsigned char* p, size_t n) {
            ok = ok && EVP_DigestUpdate(ctx, p, n) == 1;
        });
        d->md5Ok = ok && read && md5_final(ctx, d->md5);
    });
}

// Made and initialised by the thread that begins the output or asks for
// the MD5, never by the MD5 thread.
void init_md5(CweDigests* d)
{
    if (d->md5ctx)
        return;
    d->md5ctx.reset(EVP_MD_CTX_new());
    d->md5Init = d->md5ctx && EVP_DigestInit_ex(d->md5ctx.get(), EVP_md5(), nullptr) == 1;
}

// Tells the digest threads of `len` bytes just written at the end of the
// data: a piece whose CRC is `crc` when `known`, else one for the CRC
// threads to read; or a room.
size_t add_piece(CweOutput* c, uint64_t len, bool room, bool known, uLong crc)
{
    CweDigests* d = c->digests.get();
    DataPiece p;
    p.at = c->size;
    p.len = len;
    p.room = room;
    p.known = known;
    p.crc = crc;
    c->size += len;
    size_t index;
    {
        std::lock_guard<std::mutex> lock(d->m);
        index = d->pieces.size();
        d->pieces.push_back(p);
        d->written = c->size;
        settle(d);
    }
    d->more.notify_all();
    return index;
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
    }
    d->more.notify_all();
    for (std::thread& t : d->crcThreads)
        t.join();
    if (d->md5Thread.joinable())
        d->md5Thread.join();
    if (d->fd >= 0)
        close(d->fd);
    d->fd = -1;
    d->joined = true;
}

// Reports `e` (err not 0) and ends the process with status 1; run_exit
// stops the digest threads (registered by cwe_output_begin) and removes the
// temporary.
[[noreturn]] void fail(const FileopsError& e)
{
    fileops_fail(e.verb, e.path.c_str(), e.err);
}

[[noreturn]] void fail_errno(CweOutput* c, const char* verb, int err, const char* path = nullptr)
{
    fileops_fail(verb, path != nullptr ? path : c->staged.path.c_str(), err != 0 ? err : EIO);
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

// 400 zero bytes at the end of the temporary: the room for a header.
void write_room(CweOutput* c)
{
    const unsigned char room[CWE_HEADER_SIZE] = {};
    write_at(c, room, sizeof room, -1);
}

// Marks the data as begun before anything is appended. The room for the
// header goes in with the first bytes of data, so that a run that fails
// before any data (a header that cannot be made) has written nothing into
// its output; the MD5 thread follows from then on, once its caller can no
// longer change its mind about it (cwe_output_want_md5).
void begin_data(CweOutput* c)
{
    if (c->hasData)
        return;
    c->hasData = true;
    if (c->digests->wantMd5)
        start_md5_thread(c->digests.get());
    write_room(c);
}

// The CRC (zlib's running value) of the pieces from `first` on, combined in
// order; false while one of them is not known (the lock held).
bool combined_crc(const CweDigests* d, size_t first, uLong* crc)
{
    *crc = crc32(0L, Z_NULL, 0);
    for (size_t i = first; i < d->pieces.size(); i++) {
        const DataPiece& p = d->pieces[i];
        if (!p.known)
            return false;
        *crc = crc32_combine(*crc, p.crc, static_cast<z_off_t>(p.len));
    }
    return true;
}

// The data that is final so far (up to the first room not filled).
uint64_t settled_size(const CweOutput* c)
{
    CweDigests* d = c->digests.get();
    if (d == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(d->m);
    return d->settled;
}

}  // namespace

CweOutput::CweOutput() = default;

CweOutput::~CweOutput()
{
    join_digests(digests.get());
}


void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5)
{
    c->staged = output_stage(out);
    c->dataName = dataName;
    c->size = 0;
    c->hasData = false;
    c->digests.reset(new CweDigests);
    c->digests->wantMd5 = md5;
    if (md5)
        init_md5(c->digests.get());
    // The same file through a descriptor of its own, opened for reading.
    c->digests->fd = output_open_read(&c->staged);
    if (c->digests->fd < 0)
        fail_errno(c, "read", errno);
    start_crc_threads(c->digests.get());
    run_before_exit([](void* d) { join_digests(static_cast<CweDigests*>(d)); },
                    c->digests.get());
}

void cwe_output_want_md5(CweOutput* c, bool md5)
{
    if (c->hasData)
        return;
    c->digests->wantMd5 = md5;
    if (md5)
        init_md5(c->digests.get());
}

void cwe_output_abandon(CweOutput* c)
{
    join_digests(c->digests.get());
    output_abandon(&c->staged);
}

namespace {

// The data that is final so far copied into the file `dst`.
FileopsError copy_data(const CweOutput* c, const char* dst)
{
    uint64_t copied = 0;
    return fileops_copy_range_core(c->staged.temp.c_str(), dst, CWE_HEADER_SIZE, settled_size(c),
                                   &copied);
}

}  // namespace

void cwe_output_abandon_leaving_data(CweOutput* c)
{
    join_digests(c->digests.get());
    if (c->hasData)
        fileops_check(copy_data(c, c->dataName));
    output_abandon(&c->staged);
}

void cwe_output_add_bytes(CweOutput* c, const void* bytes, size_t n)
{
    begin_data(c);
    write_at(c, bytes, n, -1);
    if (n > 0)
        add_piece(c, n, false, true,
                  crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(bytes), static_cast<uInt>(n)));
}

uint64_t cwe_output_add_file(CweOutput* c, const char* src, uint64_t offset, uint64_t length)
{
    InputFile in;
    const int err = input_open_core(src, &in);
    if (err != 0)
        fail_errno(c, "read", err, src);
    return cwe_output_add_input(c, in, offset, length);
}

uint64_t cwe_output_add_input(CweOutput* c, const InputFile& in, uint64_t offset, uint64_t length)
{
    // A range past the size measured at the open: the file is not what its
    // caller read before.
    if (offset > in.size || (length != FILEOPS_TO_END && length > in.size - offset))
        fail_errno(c, "read", FILEOPS_CHANGED, in.path.c_str());
    if (length == FILEOPS_TO_END)
        length = in.size - offset;
    begin_data(c);
    if (length == 0) {
        const int err = input_check(in);
        if (err != 0)
            fail_errno(c, "read", err, in.path.c_str());
    }
    for (uint64_t done = 0; done < length;) {
        const uint64_t left = length - done;
        const uint64_t want = std::min(left, std::min(kPiece, std::max(kLastPiece, left / 2)));
        const FileopsError e = output_append_input_core(&c->staged, in, offset + done, want);
        if (e.err != 0)
            fail(e);
        add_piece(c, want, false, false, 0);
        done += want;
    }
    return length;
}

size_t cwe_output_add_room(CweOutput* c)
{
    begin_data(c);
    write_room(c);
    return add_piece(c, CWE_HEADER_SIZE, true, false, 0);
}


void cwe_output_end_data(CweOutput* c, char* md5)
{
    // Without data the room is written all the same: a temporary that
    // cannot take it (a full disk, a file-size limit) ends the run with the
    // write's line before the data is reported missing.
    if (!c->hasData)
        write_room(c);
    CweDigests* d = c->digests.get();
    join_digests(d);
    if (!c->hasData) {
        // No data: its file was never written, and its digest is that of a
        // missing file.
        if (md5 != nullptr)
            printf("%s doesn't exist. Please check.\n", c->dataName);
        return;
    }
    if (d->wantMd5 && !d->md5Ok)
        fail_md5();
    uLong crc = 0;
    if (!d->crcOk || !combined_crc(d, 0, &crc))
        fail_errno(c, "read", EIO);
    if (md5 != nullptr && d->wantMd5)
        md5_string(d->md5, md5);
    if (!fits_size_field(c->size))
        fail_too_large(c);
}

void cwe_output_finish(CweOutput* c, const CweHeader& h, const char* label)
{
    if (c->digests == nullptr || !c->digests->joined)
        cwe_output_end_data(c, nullptr);
    if (!c->hasData)
        cwe_output_refuse_missing_data(c->dataName, label);
    uLong crc = 0;
    (void)combined_crc(c->digests.get(), 0, &crc);  // every piece known at the end of the data
    const HdrPayload payload{static_cast<uint32_t>(c->size), ~static_cast<uint32_t>(crc)};
    unsigned char raw[CWE_HEADER_SIZE];
    create_cwe_header(c->dataName, h, payload, raw, label);
    write_at(c, raw, sizeof raw, 0);
    output_remove_old(c->staged.path.c_str());
    output_commit(&c->staged);
}

HdrPayload cwe_output_payload_after(CweOutput* c, size_t room)
{
    CweDigests* d = c->digests.get();
    uLong crc = 0;
    uint64_t len = 0;
    bool ok;
    {
        std::unique_lock<std::mutex> lock(d->m);
        ok = room < d->pieces.size() && d->pieces[room].room;
        if (ok) {
            d->known.wait(lock, [&] { return combined_crc(d, room + 1, &crc) || !d->crcOk; });
            ok = d->crcOk;
            len = d->written - (d->pieces[room].at + d->pieces[room].len);
        }
    }
    if (!ok)
        fail_errno(c, "read", EIO);
    if (!fits_size_field(len))
        fail_too_large(c);
    return HdrPayload{static_cast<uint32_t>(len), ~static_cast<uint32_t>(crc)};
}

void cwe_output_fill_room(CweOutput* c, size_t room, const unsigned char* raw)
{
    CweDigests* d = c->digests.get();
    uint64_t at;
    {
        std::lock_guard<std::mutex> lock(d->m);
        if (room >= d->pieces.size() || !d->pieces[room].room || d->pieces[room].known)
            fail_errno(c, "write", EINVAL);
        at = d->pieces[room].at;
    }
    write_at(c, raw, CWE_HEADER_SIZE, static_cast<off_t>(CWE_HEADER_SIZE + at));
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->pieces[room].crc = crc32(crc32(0L, Z_NULL, 0), raw, CWE_HEADER_SIZE);
        d->pieces[room].known = true;
        settle(d);
    }
    d->more.notify_all();
}

void cwe_output_md5_after(CweOutput* c, size_t room, char* md5)
{
    CweDigests* d = c->digests.get();
    uint64_t from;
    uint64_t to;
    {
        std::lock_guard<std::mutex> lock(d->m);
        from = d->pieces[room].at + d->pieces[room].len;
        to = d->written;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool updated = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1 && d->fd >= 0;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kFollowBlock]);
    // The digest threads' descriptor, open until the data ends: each pread
    // names its own offset.
    const bool read = updated && read_data(d->fd, buf.get(), from, to - from,
                                           [&](const unsigned char* p, size_t n) {
                                               updated = updated &&
                                                         EVP_DigestUpdate(ctx.get(), p, n) == 1;
                                           });
    unsigned char digest[EVP_MAX_MD_SIZE];
    const bool ok = read && updated && md5_final(ctx.get(), digest);
    if (!ok)
        fail_md5();
    md5_string(digest, md5);
}

void cwe_output_refuse_missing_data(const char* data, const char* label)
{
    // The header generator finds no data to measure; run_exit stops the
    // digest threads and removes the temporary.
    hdr_print_missing_image(data);
    run_flush_stdout();
    printf("Unable to create header for '%s'\n", label);
    run_exit(1);
}
