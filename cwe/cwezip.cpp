// CWE image compression tool: compresses the payload of a CWE image into one
// zlib stream behind the image's 400-byte header (bit 0 of `miscopts` set,
// `imagesize` the stream's length, `hdrrev` 3, `imagecrc` still the CRC of the
// uncompressed payload), expands such an image again, and does the same for
// a bare file without a header (-b).
#include "cwe/cwezip.h"

#include "cwe/cwe_image.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/input_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

const char toolVersion[] = "1.01";

// Bytes read and written per step of a streamed compression.
constexpr size_t kStreamBlock = 1 << 20;

// Largest payload that an expansion may produce.
constexpr uLong kMaxExpandedSize = 100000000;

// Largest payload or stream that the 32-bit `imagesize` field can describe.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFu;

// Largest buffer the tool asks for: keeps compressBound and the size
// arithmetic far from overflow whatever size a file reports.
constexpr uint64_t kMaxBuffer = uint64_t(1) << 46;

struct lzctl_s {
    InputFile in;             // the input image, opened once and measured
    FILE* outfile = nullptr;  // the output file, opened "wb"
    bool docompress = true;   // true: compress (default, -c); false: expand (-u)
    bool hascweheader = true; // false with -b: no 400-byte header on either side
    // Names for the messages, and the identity of the output file, so that a
    // failed run removes exactly the file that it created.
    const char* inname = nullptr;
    std::string outname;
    bool outregular = false;
    dev_t outdev = 0;
    ino_t outino = 0;
};

// Reads `len` bytes at byte `off` of `in` into `dst`. Returns 0, or the
// errno of a failed read, or FILEOPS_SHORT when the file ends first.
int read_at(const InputFile& in, uint8_t* dst, uint64_t off, uint64_t len)
{
    for (uint64_t pos = 0; pos < len;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(len - pos, kStreamBlock));
        const ssize_t n = pread(in.fd, dst + pos, want, static_cast<off_t>(off + pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : FILEOPS_SHORT;
        pos += static_cast<uint64_t>(n);
    }
    return 0;
}

// Buffer of `n` bytes, or null when it cannot be had.
std::unique_ptr<uint8_t[]> allocate(uint64_t n)
{
    if (n > kMaxBuffer || n > SIZE_MAX / 2 || n > ULONG_MAX / 2)
        return nullptr;
    // One byte at least, so that an empty payload still has an address.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
}

// Names the output and the system's reason of a failed write.
void print_write_error(const lzctl_s& ctl)
{
    if (errno != 0)
        print_cannot("write", ctl.outname.c_str(), errno);
    else
        print_cannot_text("write", ctl.outname.c_str(), "write failed");
}

// Writes `len` bytes; false after a message naming the output.
bool writechunk(const lzctl_s& ctl, const uint8_t* data, size_t len)
{
    errno = 0;
    if (len > 0 && fwrite(data, 1, len, ctl.outfile) != len) {
        print_write_error(ctl);
        return false;
    }
    return true;
}

// Pushes what was written to the file; false after a message.
bool flushoutput(const lzctl_s& ctl)
{
    errno = 0;
    if (fflush(ctl.outfile) != 0) {
        print_write_error(ctl);
        return false;
    }
    return true;
}

// Writes the header (when there is one) and `len` payload bytes, and pushes
// them to the file; false after a message naming the output.
bool writeimage(const lzctl_s& ctl, const uint8_t* hdr, const uint8_t* data, uint64_t len)
{
    return (!ctl.hascweheader || writechunk(ctl, hdr, CWE_HEADER_SIZE)) &&
           writechunk(ctl, data, len) && flushoutput(ctl);
}

// Reads the input's header (when it has one) and its payload, the rest of
// its bytes as measured at its open, into `payload` (`len` bytes). False
// after a message: an input shorter than a header, a buffer that cannot be
// had, a failed read of the payload (an input that ends before its measured
// size: "unexpected end of file").
bool readimage(const lzctl_s& ctl, uint8_t* hdr, std::unique_ptr<uint8_t[]>& payload,
               uint64_t& len)
{
    const uint64_t skip = ctl.hascweheader ? CWE_HEADER_SIZE : 0;
    if (ctl.hascweheader &&
        (ctl.in.size < CWE_HEADER_SIZE || read_at(ctl.in, hdr, 0, CWE_HEADER_SIZE) != 0)) {
        printf("\n**** INVALID FILE - NO HEADER ****\n");
        return false;
    }
    len = ctl.in.size - skip;
    payload = allocate(len);
    if (!payload) {
        printf("Failed to allocate memory. \n");
        return false;
    }
    const int err = read_at(ctl.in, payload.get(), skip, len);
    if (err != 0) {
        print_cannot("read", ctl.inname, err);
        return false;
    }
    return true;
}

// Compresses the input into the output through zip_compress_stream, so that
// the image is never held whole in memory. A regular output gets the stream
// from byte 400 on (with a header) as it is made, then the marked header in
// front of it once the stream's length is known; without a header any
// output gets the stream as it is made. An output that cannot be written at
// any offset (a device, a pipe) gets the marked header and then the stream,
// held in memory until then. Returns the output's size, or -1 after a
// message naming the input or the output.
int64_t compressfile(const lzctl_s& ctl)
{
    const bool inplace = ctl.outregular || !ctl.hascweheader;
    errno = 0;
    if (ctl.hascweheader && inplace && fseeko(ctl.outfile, CWE_HEADER_SIZE, SEEK_SET) != 0) {
        print_write_error(ctl);
        return -1;
    }
    ZipSource src;
    src.name = ctl.inname;
    src.file = &ctl.in;
    src.length = ctl.in.size;
    std::vector<uint8_t> held;
    ZipStreamed z;
    const int rc = zip_compress_stream(
        src, ctl.hascweheader,
        [&](const uint8_t* p, size_t n) {
            if (inplace)
                return writechunk(ctl, p, n);
            held.insert(held.end(), p, p + n);
            return true;
        },
        &z);
    if (rc != 0) {
        if (z.readErr != 0)
            print_cannot("read", ctl.inname, z.readErr);
        return -1;
    }
    if (!inplace) {
        if (!writeimage(ctl, z.header, held.data(), held.size()))
            return -1;
    } else if (!flushoutput(ctl)) {
        return -1;
    } else if (ctl.hascweheader) {
        errno = 0;
        if (pwrite(fileno(ctl.outfile), z.header, CWE_HEADER_SIZE, 0) != CWE_HEADER_SIZE) {
            print_write_error(ctl);
            return -1;
        }
    }
    return static_cast<int64_t>(z.outputSize);
}

// Expands the input's zlib stream into the output; the header, when there
// is one, loses the compressed flag and gets the expanded length and
// revision 3.
bool uncompressfile(const lzctl_s& ctl)
{
    uint8_t hdr[CWE_HEADER_SIZE] = {};
    std::unique_ptr<uint8_t[]> src;
    uint64_t srclen = 0;
    if (!readimage(ctl, hdr, src, srclen))
        return false;

    std::unique_ptr<uint8_t[]> dst = allocate(kMaxExpandedSize);
    if (!dst) {
        printf("Failed to allocate memory. \n");
        return false;
    }
    uLongf dstlen = kMaxExpandedSize;
    const int rc = uncompress(dst.get(), &dstlen, src.get(), static_cast<uLong>(srclen));
    if (rc != Z_OK) {
        printf("file decompression error %d\n", rc);
        return false;
    }
    src.reset();

    if (ctl.hascweheader) {
        hdr[CWE_OFF_MISCOPTS] &= static_cast<uint8_t>(~CWE_MISC_COMPRESSED);
        writeuint32nbo(static_cast<uint32_t>(dstlen), hdr + CWE_OFF_IMAGESIZE);
        writeuint32nbo(3, hdr + CWE_OFF_HDRREV);
    }
    return writeimage(ctl, hdr, dst.get(), dstlen);
}

void displayintro()
{
    printf("\nCWE image compression tool, version %s\n", toolVersion);
    printf("-------------------------------------");
}

void usage(const char* name)
{
    printf("\n");
    printf("Usage: %s filename <options>\n", name);
    printf("Options:\n");
    printf("         -o : Output File Name\n");
    printf("         -c : Compress images\n");
    printf("         -u : Uncompress a combined image\n");
    printf("         -b : Input image is NOT in CWE format\n");
    printf("\n");
}

// True when `name` is the file that `in` reads: opening it "wb" would
// destroy the input before it is read.
bool sameasinput(const InputFile& in, const char* name)
{
    struct stat ist, ost;
    return fstat(in.fd, &ist) == 0 && fileops_stat(name, &ost) == 0 &&
           ist.st_dev == ost.st_dev && ist.st_ino == ost.st_ino;
}

// Opens `name` as the output, in place of any output opened before it.
void openoutput(lzctl_s& ctl, const char* name)
{
    if (ctl.outfile != nullptr) {
        fclose(ctl.outfile);
        ctl.outfile = nullptr;
    }
    ctl.outname = name;
    ctl.outregular = false;
    if (sameasinput(ctl.in, name))
        return;
    ctl.outfile = fileops_fopen_write(name);
    struct stat st;
    if (ctl.outfile != nullptr && fstat(fileno(ctl.outfile), &st) == 0 && S_ISREG(st.st_mode)) {
        ctl.outregular = true;
        ctl.outdev = st.st_dev;
        ctl.outino = st.st_ino;
    }
}

// Opens the input and the outputs that `r` names. False, after the tool's
// message, when the input or the last output cannot be opened.
bool openfiles(const ZipRequest& r, lzctl_s& ctl)
{
    printf("\n");
    ctl.docompress = r.compress;
    ctl.hascweheader = r.header;
    ctl.inname = r.input;
    const int err = input_open_core(r.input, &ctl.in);
    // The FILEOPS_* reasons of input_open_core are what fileops_open_read
    // refuses (a file of another kind, an input changed since the run first
    // read it): they end the run as they do there.
    if (err < 0)
        fileops_fail("read", r.input, err);
    if (err != 0) {
        printf("\n**** Error opening Image file ****");
        return false;
    }
    // "output.bin" stands in only when no output was named; a named output
    // that could not be created is an error.
    if (r.outputs.empty())
        openoutput(ctl, "output.bin");
    for (const char* name : r.outputs)
        openoutput(ctl, name);
    if (ctl.outfile == nullptr) {
        printf("\n**** OUTPUT FILE OPEN ERROR ****");
        return false;
    }
    return true;
}

// Removes the output that a failed run created, so that nothing that looks
// complete is left; only the regular file that was opened, never a device
// or a file that has since replaced it.
void discardoutput(lzctl_s& ctl)
{
    if (ctl.outfile != nullptr) {
        fclose(ctl.outfile);
        ctl.outfile = nullptr;
    }
    struct stat st;
    if (ctl.outregular && fileops_lstat(ctl.outname.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == ctl.outdev && st.st_ino == ctl.outino)
        fileops_remove_core(ctl.outname.c_str());
}

void closeall(lzctl_s& ctl)
{
    ctl.in = InputFile();
    if (ctl.outfile != nullptr) {
        fclose(ctl.outfile);
        ctl.outfile = nullptr;
    }
}

// Output size times 100 divided by the input size, without overflow; an
// empty input (possible only without a header) gives 0.
unsigned long percentof(uint64_t out, uint64_t in)
{
    if (in == 0)
        return 0;
    return static_cast<unsigned long>((out / in) * 100 + (out % in) * 100 / in);
}

// "Compressing NAME..." on its own line.
void print_compressing(const char* name)
{
    printf("Compressing %s...\n", name);
}

// "Compressed size: OUT (PERCENT%)" on its own line (percentof).
void print_compressed_size(uint64_t outputSize, uint64_t inputSize)
{
    printf("Compressed size: %lu (%lu%%)\n", static_cast<unsigned long>(outputSize),
           percentof(outputSize, inputSize));
}

}  // namespace

bool zip_mark_compressed(uint8_t* hdr, uint64_t streamSize, const char* name)
{
    if (streamSize > kMaxImageSize) {
        printf("Compressed payload of '%s' does not fit the CWE header\n", name);
        return false;
    }
    hdr[CWE_OFF_MISCOPTS] |= CWE_MISC_COMPRESSED;
    writeuint32nbo(static_cast<uint32_t>(streamSize), hdr + CWE_OFF_IMAGESIZE);
    writeuint32nbo(3, hdr + CWE_OFF_HDRREV);
    return true;
}

void zip_print_start(const char* name)
{
    displayintro();
    printf("\n");
    print_compressing(name);
}

void zip_print_done(uint64_t outputSize, uint64_t inputSize)
{
    print_compressed_size(outputSize, inputSize);
    printf("\n");
}

int zip_compress_stream(const ZipSource& src, bool header, const ZipSink& sink, ZipStreamed* r)
{
    *r = ZipStreamed{};
    r->inputSize = src.length;
    uint64_t pos = 0;  // bytes of the source read so far
    // Reads up to `cap` bytes of the source into `buf` (`*n` of them; fewer
    // only at the source's end) and, once the source is read to its end,
    // looks at the file once more. False with r->readErr set when a read
    // fails or the file changed.
    const auto read = [&](uint8_t* buf, size_t cap, size_t* n) {
        *n = 0;
        while (*n < cap && pos < r->inputSize) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(cap - *n, r->inputSize - pos));
            const ssize_t got =
                pread(src.file->fd, buf + *n, want, static_cast<off_t>(src.offset + pos));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // A file that ends before the size measured at its open
                // changed since.
                r->readErr = got < 0 ? errno : FILEOPS_CHANGED;
                return false;
            }
            *n += static_cast<size_t>(got);
            pos += static_cast<uint64_t>(got);
        }
        return pos < r->inputSize || (r->readErr = input_check(*src.file)) == 0;
    };

    if (header) {
        size_t n = 0;
        if (!read(r->header, CWE_HEADER_SIZE, &n))
            return -3;
        if (n < CWE_HEADER_SIZE) {
            printf("\n**** INVALID FILE - NO HEADER ****\n");
            return -3;
        }
    }

    // The source block by block through deflate, as one `compress` call over
    // the same bytes would (deflate's output does not depend on how its input
    // and output are split).
    z_stream zs{};
    int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        printf("file compression error %d\n", rc);
        return -3;
    }
    std::vector<uint8_t> in(kStreamBlock);
    std::vector<uint8_t> out(kStreamBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ok = true;
    for (int flush = Z_NO_FLUSH; ok && flush != Z_FINISH;) {
        size_t n = 0;
        if (!read(in.data(), in.size(), &n)) {
            ok = false;
            break;
        }
        crc = crc32(crc, in.data(), static_cast<uInt>(n));
        flush = pos >= r->inputSize ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                printf("file compression error %d\n", rc);
                ok = false;
                break;
            }
            const size_t have = out.size() - zs.avail_out;
            if (have > 0 && !sink(out.data(), have)) {
                ok = false;
                break;
            }
            r->streamSize += have;
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    if (!ok || (header && !zip_mark_compressed(r->header, r->streamSize, src.name)))
        return -3;
    r->payloadCrc = ~static_cast<uint32_t>(crc);
    r->outputSize = r->streamSize + (header ? CWE_HEADER_SIZE : 0);
    return 0;
}

int zip_run(const ZipRequest& r)
{
    lzctl_s ctl;
    displayintro();
    if (r.input == nullptr) {
        usage(r.tool != nullptr ? r.tool : "(null)");
        return -1;
    }
    if (!openfiles(r, ctl)) {
        closeall(ctl);
        return -1;
    }

    const int failure = ctl.docompress ? -3 : -5;
    bool ok;
    if (ctl.docompress) {
        print_compressing(ctl.inname);
        const int64_t outsize = compressfile(ctl);
        ok = outsize >= 0;
        if (ok)
            print_compressed_size(static_cast<uint64_t>(outsize), ctl.in.size);
    } else {
        printf("Uncompressing %s...\n", ctl.inname);
        ok = uncompressfile(ctl);
    }

    if (ok) {
        FILE* out = ctl.outfile;
        ctl.outfile = nullptr;
        errno = 0;
        if (fclose(out) != 0) {
            print_write_error(ctl);
            ok = false;
        }
    }
    if (!ok) {
        discardoutput(ctl);
        closeall(ctl);
        return failure;
    }
    closeall(ctl);
    printf("\n");
    return 0;
}

int main_zip(int argc, char** argv)
{
    ZipRequest r;
    r.tool = argv != nullptr ? argv[0] : nullptr;
    if (argc <= 1)
        return zip_run(r);
    r.input = argv[1];
    for (int i = 2; i < argc; i++) {
        const char* word = argv[i];
        if (word == nullptr || word[0] == '\0' || word[1] == '\0')
            continue;
        switch (word[1]) {
        case 'c':
            r.compress = true;
            break;
        case 'u':
            r.compress = false;
            break;
        case 'b':
            r.header = false;
            break;
        case 'o':
            if (i + 1 < argc && argv[i + 1] != nullptr)
                r.outputs.push_back(argv[++i]);
            break;
        default:
            break;
        }
    }
    return zip_run(r);
}
