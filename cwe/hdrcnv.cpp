// CWE header generator tool and the CRC-32 of the system.
#include "cwe/hdrcnv.h"

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/input_file.h"
#include "cwe/run_inputs.h"
#include "cwe/size_field.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t make_crc_entry(uint32_t i)
{
    for (int bit = 0; bit < 8; bit++)
        i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
}

static_assert(make_crc_entry(1) == 0x77073096u, "reflected CRC-32 table");

// Bytes read per step; the CRC does not depend on the chunk size.
constexpr size_t kCrcChunk = 1 << 20;

}  // namespace

const uint32_t crc32table[256] = {
#define E(i) make_crc_entry(i)
#define R8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef E
};

// The register is the complement of zlib's running CRC, so the table-driven
// register update is zlib's crc32 between two inversions.
uint32_t Crc32(const uint8_t* buf, uint32_t len, uint32_t crc)
{
    if (len == 0)
        return crc;
    return ~static_cast<uint32_t>(crc32(static_cast<uLong>(~crc), buf, len));
}

namespace {

// The one file whose CRC is remembered, as it was then.
struct RememberedCrc {
    bool set = false;
    struct stat st;
    uint32_t reg = 0;
    uint32_t count = 0;
};
RememberedCrc gRemembered;

bool same_state(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void remember_file_crc(int fd, uint32_t reg, uint32_t count)
{
    gRemembered.set = fstat(fd, &gRemembered.st) == 0 && S_ISREG(gRemembered.st.st_mode);
    gRemembered.reg = reg;
    gRemembered.count = count;
}

bool crc_of_descriptor(int fd, uint32_t* reg, uint32_t* count)
{
    std::vector<uint8_t> buf(kCrcChunk);
    uLong z = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf.data(), buf.size(), static_cast<off_t>(total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        z = crc32(z, buf.data(), static_cast<uInt>(n));
        total += static_cast<uint64_t>(n);
    }
    *reg = ~static_cast<uint32_t>(z);
    *count = static_cast<uint32_t>(total);
    return true;
}

uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader)
{
    uint32_t reg = 0xFFFFFFFFu;
    uint32_t count = 0;
    FILE* f = fileops_fopen_read(path);
    if (f != nullptr) {
        struct stat st;
        if (!skipheader && gRemembered.set && fstat(fileno(f), &st) == 0 &&
            same_state(st, gRemembered.st)) {
            fclose(f);
            *crc = gRemembered.reg;
            return gRemembered.count;
        }
        std::vector<uint8_t> buf(kCrcChunk);
        if (skipheader) {
            // The old header in front of the payload is neither counted nor CRCed.
            const size_t skipped = fread(buf.data(), 1, 400, f);
            (void)skipped;
        }
        for (;;) {
            const size_t n = fread(buf.data(), 1, buf.size(), f);
            if (n > 0) {
                reg = Crc32(buf.data(), static_cast<uint32_t>(n), reg);
                count += static_cast<uint32_t>(n);
            }
            // End of file or a read error (a directory, a failing disk) ends the loop.
            if (n < buf.size())
                break;
        }
        // A CRC of bytes that changed while they were read is no CRC of the file.
        input_require_unchanged(path, fileno(f));
        fclose(f);
    }
    *crc = reg;
    return count;
}

// ---------------------------------------------------------------------------
// The header generator ("hdr"): fills a 400-byte CWE header for an image file
// and writes it to a header file, and on request over the image's own header.
// ---------------------------------------------------------------------------

namespace {

const char toolVersion[] = "3.01";

// Names longer than this get a fixed replacement name (".hdr" or ".tmp" must
// fit a 256-byte name buffer together with the image name).
constexpr size_t kMaxDerivedBase = 251;
// The PSB file name keeps at most this many characters.
constexpr size_t kMaxPsbName = 255;
// Bytes copied per step of the write-back.
constexpr size_t kCopyChunk = 1 << 20;

// Header being built: the psb area and the 144 bytes after it, both laid out
// as they go to the file.
struct HdrBuild {
    uint8_t raw[CWE_HEADER_SIZE];
};

// What the option pairs asked for, besides the header fields themselves.
struct HdrOptions {
    std::string psbname;
    std::string outname;
    bool psb_seen = false;
    bool oh_seen = false;
    bool it_seen = false;
    bool pt_seen = false;
    bool v_seen = false;
    bool rd_seen = false;
    bool b_seen = false;
    bool ra_seen = false;
    bool sa_seen = false;
    bool pr_seen = false;
    bool ep_seen = false;
    bool s_seen = false;
    bool writeback = false;
};

void print_usage()
{
    printf("\n\nCWE header generator, version %s\n\n\n", toolVersion);
    printf("-----------------------------------------\n");
    printf("USAGE:\n");
    printf("   hdrcnv <input image file>\n");
    printf("          -PSB input PSB file\n");
    printf("          -OH  output CWE header file\n");
    printf("          -IT  Image Type                  -- 4 bytes\n");
    printf("          -PT  Product Type                -- 4 bytes\n");
    printf("          -V   Version                     -- 84 char max\n");
    printf("          -RD  Release Date (MM/DD/YY)     -- 8 bytes\n");
    printf("          -B   Backward Compatibility      -- Hex Value (8 char)\n");
    printf("          -RA  Reserved                    -- 4 bytes\n");
    printf("          -SA  Storage Address             -- Hex Value (8 char)\n");
    printf("          -PR  Program Relocation Address  -- Hex Value (8 char)\n");
    printf("          -EP  Entry Point                 -- Hex Value (8 char)\n");
    printf("          -S   Signature                   -- 4 bytes\n");
    printf("          -WB  dummy                       -- Write back CWE header\n");
    printf("\n");
}

// Every message of the option table is an empty line and the message line.
void option_message(const char* text, const std::string& value)
{
    printf("\n%s%s\n", text, value.c_str());
}

void io_failure(const char* what, const std::string& name, int err)
{
    print_cannot(what, name.c_str(), err);
}

// Messages of one address option (-SA, -PR, -EP).
struct AddressMessages {
    const char* length;  // empty or longer than 8 characters
    const char* value;   // zero or not hexadecimal
};

// An address value: 1 to 8 characters, a two-character prefix dropped when
// the second one is 'x' or 'X', the rest a nonzero hexadecimal number.
bool parse_address(const std::string& value, const AddressMessages& msgs, uint32_t* out)
{
    if (value.empty() || value.size() > 8) {
        option_message(msgs.length, value);
        return false;
    }
    std::string digits = value;
    if (value.size() >= 2 && (value[1] == 'x' || value[1] == 'X'))
        digits = value.substr(2);
    const uint32_t v = StrToULongHex(digits.c_str());
    if (v == 0) {
        option_message(msgs.value, digits);
        return false;
    }
    *out = v;
    return true;
}

std::string upper(const std::string& s)
{
    std::string u = s;
    if (!u.empty())
        UpperCase(&u[0]);
    return u;
}

// Reads one option pair into the header; false (after its message) when the
// value is refused or the option was given before.
bool read_option(const std::string& word, const std::string& value, HdrBuild* hdr,
                 HdrOptions* opts)
{
    uint8_t* raw = hdr->raw;
    // An option given a second time is refused whatever its value.
    auto repeated = [](bool* seen, const char* msg) {
        if (*seen) {
            printf("\n%s\n", msg);
            return true;
        }
        *seen = true;
        return false;
    };

    if (word == "-PSB") {
        if (repeated(&opts->psb_seen, "Input PSB File Already Specified"))
            return false;
        opts->psbname = value.substr(0, kMaxPsbName);
    } else if (word == "-OH") {
        if (repeated(&opts->oh_seen, "Output CWE Header File Already Specified"))
            return false;
        opts->outname = value;
    } else if (word == "-IT" || word == "-PT") {
        const bool it = word == "-IT";
        if (repeated(it ? &opts->it_seen : &opts->pt_seen,
                     it ? "Image Type already found" : "Product Type already found"))
            return false;
        const std::string code = upper(value);
        if (code.size() != 4) {
            option_message(it ? "Incorrect Image Type: " : "Incorrect Product Type: ", code);
            return false;
        }
        strncpy(raw + (it ? CWE_OFF_IMAGETYPE : CWE_OFF_PRODUCT), code.c_str(), 4);
    } else if (word == "-V") {
        if (repeated(&opts->v_seen, "Version/Time already found"))
            return false;
        strncpy(raw + CWE_OFF_VERSION, value.c_str(), CWE_VERSION_SIZE);
    } else if (word == "-RD") {
        if (repeated(&opts->rd_seen, "Release Date already found"))
            return false;
        if (value.size() != CWE_RELDATE_SIZE) {
            option_message("Incorrect Release Date: ", value);
            return false;
        }
        memcpy(raw + CWE_OFF_RELDATE, value.data(), CWE_RELDATE_SIZE);
    } else if (word == "-B") {
        if (repeated(&opts->b_seen, "Backward Compatibility already found"))
            return false;
        const uint32_t compat = value.size() == 8 ? StrToULongHex(value.c_str()) : 0;
        if (compat == 0) {
            option_message("Incorrect Backward Compatibility: ", value);
            return false;
        }
        writeuint32nbo(compat, raw + CWE_OFF_COMPAT);
    } else if (word == "-RA") {
        if (repeated(&opts->ra_seen, "Reserved already found"))
            return false;
        if (value.size() != 4) {
            option_message("Incorrect Reserved : ", value);
            return false;
        }
        // miscopts takes the first character, the reserved bytes the others.
        memcpy(raw + CWE_OFF_MISCOPTS, upper(value).data(), 4);
    } else if (word == "-SA" || word == "-PR" || word == "-EP") {
        bool* seen;
        const char* again;
        AddressMessages msgs;
        size_t offset;
        if (word == "-SA") {
            seen = &opts->sa_seen;
            again = "Storage Address already found";
            msgs = {"Storage Address : ", "Incorrect Storage Address: "};
            offset = CWE_OFF_STOREADDR;
        } else if (word == "-PR") {
            seen = &opts->pr_seen;
            again = "Program Relocation Address already found";
            msgs = {"Incorrect Program Relocation Address: ",
                    "Incorrect Program Relocation Address: "};
            offset = CWE_OFF_PROGRELOC;
        } else {
            seen = &opts->ep_seen;
            again = "Entry Point already found";
            msgs = {"Incorrect Entry Point: ", "Incorrect Load Address: "};
            offset = CWE_OFF_ENTRY;
        }
        if (repeated(seen, again))
            return false;
        uint32_t addr;
        if (!parse_address(value, msgs, &addr))
            return false;
        writeuint32le(addr, raw + offset);
    } else if (word == "-S") {
        if (repeated(&opts->s_seen, "Signature already found"))
            return false;
        if (value.size() != 4) {
            option_message("Incorrect Signature: ", value);
            return false;
        }
        // One character per byte: '0'..'9' give 0..9, other characters wrap
        // as signed bytes do.
        int64_t sum = 0;
        for (int i = 0; i < 4; i++)
            sum += static_cast<int64_t>(static_cast<signed char>(value[i]) - '0') *
                   (int64_t{1} << (24 - 8 * i));
        writeuint32nbo(static_cast<uint32_t>(sum), raw + CWE_OFF_SIGNATURE);
    } else if (word == "-WB") {
        opts->writeback = true;
    }
    // Any other word is skipped together with its value.
    return true;
}

// The image must be readable for its size and CRC to mean anything. A
// directory opens as a stream but gives no bytes, so it is refused here.
bool check_readable(const char* path, struct stat* st)
{
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr) {
        io_failure("read", path, errno);
        return false;
    }
    const int rc = fstat(fileno(f), st);
    const int err = errno;
    fclose(f);
    if (rc != 0) {
        io_failure("read", path, err);
        return false;
    }
    if (S_ISDIR(st->st_mode)) {
        io_failure("read", path, EISDIR);
        return false;
    }
    return true;
}

// Writes the whole buffer and closes the stream; false after an I/O failure.
bool write_and_close(FILE* f, const uint8_t* buf, size_t len, int* err)
{
    errno = 0;
    bool ok = fwrite(buf, 1, len, f) == len && fflush(f) == 0;
    if (!ok)
        *err = errno != 0 ? errno : EIO;
    if (fclose(f) != 0 && ok) {
        ok = false;
        *err = errno != 0 ? errno : EIO;
    }
    return ok;
}

// Writes the new header followed by the image's bytes after its first 400
// into `tmpname`, then puts that file in place of the image.
int write_back(const char* image, const HdrBuild& hdr)
{
    FILE* in = fileops_fopen_read(image);
    const std::string base = image;
    std::string tmpname;
    if (base.size() <= kMaxDerivedBase) {
        tmpname = base + ".tmp";
    } else {
        printf("Output file name is too long, must <= 256 characters");
        tmpname = "outputimgFileName.tmp";
    }
    FILE* out = fileops_fopen_write(tmpname.c_str());
    if (in == nullptr || out == nullptr) {
        printf("\nERROR: Cannot write back header%s\n", image);
        if (in != nullptr)
            fclose(in);
        if (out != nullptr)
            fclose(out);
        return -1;
    }

    // Any failure from here on leaves the image as it was and no temporary file.
    auto fail = [&](const char* what, const std::string& name, int err) {
        io_failure(what, name, err);
        if (in != nullptr)
            fclose(in);
        if (out != nullptr)
            fclose(out);
        remove(tmpname.c_str());
        return -1;
    };

    if (fwrite(hdr.raw, 1, CWE_HEADER_SIZE, out) != CWE_HEADER_SIZE)
        return fail("write", tmpname, errno != 0 ? errno : EIO);

    std::vector<uint8_t> buf(kCopyChunk);
    // The old header is dropped; an image shorter than a header leaves nothing.
    const size_t skipped = fread(buf.data(), 1, CWE_HEADER_SIZE, in);
    (void)skipped;
    if (ferror(in))
        return fail("read", image, errno != 0 ? errno : EIO);
    if (skipped == CWE_HEADER_SIZE) {
        for (;;) {
            const size_t n = fread(buf.data(), 1, buf.size(), in);
            if (n > 0 && fwrite(buf.data(), 1, n, out) != n)
                return fail("write", tmpname, errno != 0 ? errno : EIO);
            if (n < buf.size())
                break;
        }
        if (ferror(in))
            return fail("read", image, errno != 0 ? errno : EIO);
    }
    fclose(in);
    in = nullptr;
    errno = 0;
    const bool flushed = fflush(out) == 0;
    const int flush_err = errno;
    const bool closed = fclose(out) == 0;
    const int close_err = errno;
    out = nullptr;
    if (!flushed || !closed)
        return fail("write", tmpname, !flushed ? flush_err : close_err);

    // rename replaces the image in one step, so a failure never loses it.
    if (rename(tmpname.c_str(), image) != 0)
        return fail("write", image, errno);
    inputs_forget(image);
    return 0;
}

}  // namespace

namespace {

// The size and CRC of the payload of `image` (after its first 400 bytes
// with -WB, whose header the write-back replaces); false after a message.
bool measure_payload(const char* image, bool writeback, uint32_t* size, uint32_t* crc)
{
    struct stat st;
    if (!check_readable(image, &st))
        return false;
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    const uint64_t skip = writeback ? CWE_HEADER_SIZE : 0;
    const uint64_t expected = total > skip ? total - skip : 0;
    // The size field has 32 bits: a larger payload is refused, never wrapped.
    if (S_ISREG(st.st_mode) && !fits_size_field(expected)) {
        print_too_large(image);
        return false;
    }
    *size = ComputeCRC32(image, crc, writeback);
    // A count other than the file's size means a read failed on the way.
    if (S_ISREG(st.st_mode) && expected != *size) {
        io_failure("read", image, EIO);
        return false;
    }
    return true;
}

int generate_header(int argc, char** argv, const HdrPayload* measured)
{
    if (argc <= 1) {
        print_usage();
        return -1;
    }
    if (measured == nullptr && !FileExist(&argv[1])) {
        printf("\nERROR: Application file %s does not exist\n", argv[1]);
        return -1;
    }

    HdrBuild hdr;
    memset(hdr.raw, 0, sizeof hdr.raw);
    writeuint32nbo(3, hdr.raw + CWE_OFF_HDRREV);
    writeuint32nbo(0xFFFFFFFFu, hdr.raw + CWE_OFF_CRCIND);
    strncpy(hdr.raw + CWE_OFF_IMAGETYPE, "BOOT", 4);
    strncpy(hdr.raw + CWE_OFF_PRODUCT, "K352", 4);
    writeuint32nbo(1, hdr.raw + CWE_OFF_SIGNATURE);

    HdrOptions opts;
    bool accepted = argc != 2 && argc % 2 == 0;
    for (int i = 2; accepted && i + 1 < argc; i += 2)
        accepted = read_option(upper(argv[i]), argv[i + 1], &hdr, &opts);
    if (!accepted) {
        printf("\nThere was an ERROR\n\n");
        return -1;
    }

    uint32_t imagecrc = 0;
    uint32_t imagesize = 0;
    if (measured != nullptr) {
        imagesize = measured->size;
        imagecrc = measured->crc;
    } else if (!measure_payload(argv[1], opts.writeback, &imagesize, &imagecrc)) {
        return -1;
    }
    writeuint32nbo(imagesize, hdr.raw + CWE_OFF_IMAGESIZE);
    writeuint32nbo(imagecrc, hdr.raw + CWE_OFF_IMAGECRC);

    if (!opts.rd_seen) {
        const time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local) == nullptr) {
            printf("Failed to obtain localtime \n");
            return -1;
        }
        char date[64];
        snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                 local.tm_year % 100);
        memcpy(hdr.raw + CWE_OFF_RELDATE, date, CWE_RELDATE_SIZE);
    }

    if (opts.psb_seen) {
        FILE* psb = fileops_fopen_read(opts.psbname.c_str());
        if (psb == nullptr) {
            printf("\nERROR: Cannot open PSB file %s\n", opts.psbname.c_str());
            return -1;
        }
        // A shorter file leaves the rest of the area zero.
        const size_t got = fread(hdr.raw, 1, CWE_PSB_SIZE, psb);
        (void)got;
        const bool bad = ferror(psb) != 0;
        const int err = errno;
        fclose(psb);
        if (bad) {
            io_failure("read", opts.psbname, err != 0 ? err : EIO);
            return -1;
        }
    }

    writeuint32nbo(Crc32(hdr.raw, CWE_PSB_SIZE, 0xFFFFFFFFu), hdr.raw + CWE_OFF_HDRCRC);

    std::string outname;
    if (opts.oh_seen)
        outname = opts.outname;
    else if (strlen(argv[1]) <= kMaxDerivedBase)
        outname = std::string(argv[1]) + ".hdr";
    else
        outname = "outputHdrFileName.hdr";

    file_remove_regular(outname.c_str());
    FILE* out = fileops_fopen_write(outname.c_str());
    if (out == nullptr) {
        printf("\nERROR: Cannot create output header file %s\n", outname.c_str());
        return -1;
    }
    int err = 0;
    if (!write_and_close(out, hdr.raw, CWE_HEADER_SIZE, &err)) {
        // A partial header must not be taken for a good one.
        file_remove_regular(outname.c_str());
        io_failure("write", outname, err);
        return -1;
    }

    if (opts.writeback && write_back(argv[1], hdr) != 0)
        return -1;

    // The report leaves the stream in hexadecimal; later reports rely on it.
    std::cout << "\n"
              << "CWE Header Generator " << toolVersion << "\n"
              << "  Output CWE Header File " << outname << "\n"
              << "  Image size 0x" << std::hex << imagesize << ", crc32 0x" << imagecrc << "\n"
              << "\n";
    return 0;
}

}  // namespace

int main_hdr(int argc, char** argv)
{
    return generate_header(argc, argv, nullptr);
}

int main_hdr_measured(int argc, char** argv, const HdrPayload& payload)
{
    return generate_header(argc, argv, &payload);
}
