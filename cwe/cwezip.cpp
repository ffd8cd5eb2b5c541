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
    FILE* infile = nullptr;   // the input image, opened "rb"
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

// Size of an open file, found by seeking to its end; the stream is rewound
// afterwards. Returns -1 (errno set) when the size cannot be known, as for
// a directory.
int64_t fsizeof(FILE* stream)
{
    struct stat st;
    if (fstat(fileno(stream), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(stream);
    rewind(stream);
    if (size < 0)
        return -1;
    return static_cast<int64_t>(size);
}

// Reads the 400 header bytes of `in` into `hdr`; false, after its message,
// when the input ends first.
bool bccopy(FILE* in, uint8_t hdr[CWE_HEADER_SIZE])
{
    if (fread(hdr, 1, CWE_HEADER_SIZE, in) != CWE_HEADER_SIZE) {
        printf("\n**** INVALID FILE - NO HEADER ****\n");
        return false;
    }
    return true;
}

void print_read_error(const char* name, FILE* in)
{
    print_cannot("read", name, ferror(in) ? errno : FILEOPS_SHORT);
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
// the file, into `payload`; `size` is the input file's size.
bool readimage(const lzctl_s& ctl, uint8_t* hdr, std::unique_ptr<uint8_t[]>& payload,
               uint64_t& len, int64_t& size)
{
    size = fsizeof(ctl.infile);
    if (size < 0) {
        print_cannot("read", ctl.inname, errno);
        return false;
    }
    const uint64_t s = static_cast<uint64_t>(size);
    if (ctl.hascweheader) {
        // A file shorter than a header fails the copy; the size test also
        // covers a file that grew after its size was taken.
        if (!bccopy(ctl.infile, hdr))
            return false;
        if (s < CWE_HEADER_SIZE) {
            printf("\n**** INVALID FILE - NO HEADER ****\n");
            return false;
        }
    }
    len = ctl.hascweheader ? s - CWE_HEADER_SIZE : s;
    payload = allocate(len);
    if (!payload) {
        printf("Failed to allocate memory. \n");
        return false;
    }
    if (len > 0 && fread(payload.get(), 1, len, ctl.infile) != len) {
        print_read_error(ctl.inname, ctl.infile);
        return false;
    }
    return true;
}

// Deflates what `read` gives (read(buf, cap, &n, &last): false when the
// read failed) into `write` (write(bytes, n): false when it failed), as one
// `compress` call over the same bytes would (deflate's output does not
// depend on how its input and output are split). Returns 0; 1 when a read
// failed and 2 when a write failed (the caller reports them); 3 after
// "file compression error" for a zlib error.
template <typename Read, typename Write>
int deflate_stream(Read read, Write write, uint64_t* streamlen)
{
    z_stream zs{};
    int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        printf("file compression error %d\n", rc);
        return 3;
    }
    std::vector<uint8_t> in(kStreamBlock);
    std::vector<uint8_t> out(kStreamBlock);
    *streamlen = 0;
    int flush = Z_NO_FLUSH;
    int result = 0;
    while (result == 0 && flush != Z_FINISH) {
        size_t n = 0;
        bool last = false;
        if (!read(in.data(), in.size(), &n, &last)) {
            result = 1;
            break;
        }
        flush = last ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                printf("file compression error %d\n", rc);
                result = 3;
                break;
            }
            const size_t have = out.size() - zs.avail_out;
            if (!write(out.data(), have)) {
                result = 2;
                break;
            }
            *streamlen += have;
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return result;
}

// Compresses the input block by block into the output, so that the image is
// never held whole in memory; the header, when there is one, is kept with
// the compressed flag, the stream's length and revision 3. It goes first
// and is completed in place once the stream's length is known; an output
// that cannot be written at any offset (a device, a pipe) gets the header
// and then the stream, held in memory until then. Returns the output
// file's size, or -1 on failure.
int64_t compressfile(const lzctl_s& ctl, int64_t& insize)
{
    uint8_t hdr[CWE_HEADER_SIZE] = {};
    insize = fsizeof(ctl.infile);
    if (insize < 0) {
        print_cannot("read", ctl.inname, errno);
        return -1;
    }
    const bool inplace = ctl.outregular || !ctl.hascweheader;
    if (ctl.hascweheader && (!bccopy(ctl.infile, hdr) ||
                             (inplace && !writechunk(ctl, hdr, CWE_HEADER_SIZE))))
        return -1;

    std::vector<uint8_t> held;
    uint64_t streamlen = 0;
    const int rc = deflate_stream(
        [&](uint8_t* buf, size_t cap, size_t* n, bool* last) {
            *n = fread(buf, 1, cap, ctl.infile);
            *last = feof(ctl.infile) != 0;
            return ferror(ctl.infile) == 0;
        },
        [&](const uint8_t* p, size_t n) {
            if (inplace)
                return writechunk(ctl, p, n);
            held.insert(held.end(), p, p + n);
            return true;
        },
        &streamlen);
    if (rc == 1)
        print_read_error(ctl.inname, ctl.infile);
    if (rc != 0 || (ctl.hascweheader && !zip_mark_compressed(hdr, streamlen, ctl.inname)))
        return -1;
    if (!inplace) {
        if (!writeimage(ctl, hdr, held.data(), held.size()))
            return -1;
    } else if (!flushoutput(ctl)) {
        return -1;
    } else if (ctl.hascweheader) {
        errno = 0;
        if (pwrite(fileno(ctl.outfile), hdr, CWE_HEADER_SIZE, 0) != CWE_HEADER_SIZE) {
            print_write_error(ctl);
            return -1;
        }
    }
    return static_cast<int64_t>(streamlen) + (ctl.hascweheader ? CWE_HEADER_SIZE : 0);
}

// Expands the input's zlib stream into the output; the header, when there
// is one, loses the compressed flag and gets the expanded length and
// revision 3.
bool uncompressfile(const lzctl_s& ctl)
{
    uint8_t hdr[CWE_HEADER_SIZE] = {};
    std::unique_ptr<uint8_t[]> src;
    uint64_t srclen = 0;
    int64_t insize = 0;
    if (!readimage(ctl, hdr, src, srclen, insize))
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
bool sameasinput(FILE* in, const char* name)
{
    struct stat ist, ost;
    return fstat(fileno(in), &ist) == 0 && fileops_stat(name, &ost) == 0 &&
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
    if (sameasinput(ctl.infile, name))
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
    ctl.infile = fileops_fopen_read(r.input);
    if (ctl.infile == nullptr) {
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
    if (ctl.infile != nullptr) {
        fclose(ctl.infile);
        ctl.infile = nullptr;
    }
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
    printf("Compressing %s...\n", name);
}

void zip_print_done(uint64_t outputSize, uint64_t inputSize)
{
    printf("Compressed size: %lu (%lu%%)\n", static_cast<unsigned long>(outputSize),
           percentof(outputSize, inputSize));
    printf("\n");
}

int zip_compress_stream(const ZipSource& src, bool header, const ZipSink& sink, ZipStreamed* r)
{
    *r = ZipStreamed{};
    r->inputSize = src.length;
    uint64_t pos = 0;  // bytes of the source read so far
    // Reads up to `cap` bytes of the source into `buf`.
    const auto read = [&](uint8_t* buf, size_t cap, size_t* n, bool* last) {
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
        *last = pos >= r->inputSize;
        if (*last && (r->readErr = input_check(*src.file)) != 0)
            return false;
        return true;
    };

    if (header) {
        size_t n = 0;
        bool last = false;
        if (!read(r->header, CWE_HEADER_SIZE, &n, &last))
            return -3;
        if (n < CWE_HEADER_SIZE) {
            printf("\n**** INVALID FILE - NO HEADER ****\n");
            return -3;
        }
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    const int rc = deflate_stream(
        [&](uint8_t* buf, size_t cap, size_t* n, bool* last) {
            if (!read(buf, cap, n, last))
                return false;
            crc = crc32(crc, buf, static_cast<uInt>(*n));
            return true;
        },
                                  [&](const uint8_t* p, size_t n) {
                                      if (n > 0)
                                          sink(p, n);
                                      return true;
                                  },
                                  &r->streamSize);
    if (rc != 0)
        return -3;
    if (header && !zip_mark_compressed(r->header, r->streamSize, src.name))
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
        printf("Compressing %s...\n", ctl.inname);
        int64_t insize = 0;
        const int64_t outsize = compressfile(ctl, insize);
        ok = outsize >= 0;
        if (ok)
            printf("Compressed size: %lu (%lu%%)\n", static_cast<unsigned long>(outsize),
                   percentof(static_cast<uint64_t>(outsize), static_cast<uint64_t>(insize)));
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
    if (argc <= 1) {
        r.tool = argv != nullptr && argv[0] != nullptr ? argv[0] : "(null)";
        return zip_run(r);
    }
    r.tool = argv[0];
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
