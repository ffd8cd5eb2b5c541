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

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

// Opens `path` once and measures it (input_open_core). Returns 0, or the
// errno of an ordinary failure (a missing file, no permission). The
// FILEOPS_* reasons of input_open_core are what fileops_open_read refuses
// (a file of another kind, an input changed since the run first read it):
// "Cannot read '<path>': <reason>", and the process ends with status 1.
int open_payload(const char* path, InputFile* in)
{
    const int err = input_open_core(path, in);
    if (err < 0)
        fileops_fail("read", path, err);
    return err;
}

// Runs the bytes of `in` from byte `skip` to its measured end through the
// CRC register `*crc`, `*count` the bytes run through, then looks at the
// file once more (input_check): one that changed since its open ends the
// process with "Cannot read '<path>': it changed while it was read", status
// 1. Returns true when those bytes were read whole and the file gives none
// past them; false when a read failed or the file reads other than its
// measured size without having changed (files under /proc say 0).
bool crc_payload(const InputFile& in, uint64_t skip, uint32_t* crc, uint64_t* count)
{
    *count = 0;
    const uint64_t end = std::max(in.size, skip);
    std::vector<uint8_t> buf(kCrcChunk);
    bool whole = true;
    for (uint64_t pos = skip; pos < end;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), end - pos));
        const ssize_t n = pread(in.fd, buf.data(), want, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = false;
            break;
        }
        *crc = Crc32(buf.data(), static_cast<uint32_t>(n), *crc);
        *count += static_cast<uint64_t>(n);
        pos += static_cast<uint64_t>(n);
    }
    // One byte more than measured is a file longer than it says.
    uint8_t more;
    ssize_t past;
    do {
        past = pread(in.fd, &more, 1, static_cast<off_t>(end));
    } while (past < 0 && errno == EINTR);
    // A CRC of bytes that changed while they were read is no CRC of the file.
    const int err = input_check(in);
    if (err != 0)
        fileops_fail("read", in.path.c_str(), err);
    return whole && past == 0;
}

}  // namespace

uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader)
{
    *crc = 0xFFFFFFFFu;
    InputFile in;
    if (open_payload(path, &in) != 0)
        return 0;
    uint64_t count = 0;
    (void)crc_payload(in, skipheader ? CWE_HEADER_SIZE : 0, crc, &count);
    return static_cast<uint32_t>(count);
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

// One bit per option word in the `seen` set of hdr_request_option.
enum OptionBit : unsigned {
    kSeenPsb = 1u << 0,
    kSeenOh = 1u << 1,
    kSeenIt = 1u << 2,
    kSeenPt = 1u << 3,
    kSeenV = 1u << 4,
    kSeenRd = 1u << 5,
    kSeenB = 1u << 6,
    kSeenRa = 1u << 7,
    kSeenSa = 1u << 8,
    kSeenPr = 1u << 9,
    kSeenEp = 1u << 10,
    kSeenS = 1u << 11,
};

std::array<char, 4> four_chars(const std::string& s)
{
    return {s[0], s[1], s[2], s[3]};
}

}  // namespace

bool hdr_request_option(HeaderRequest* r, const char* word_text, const char* value_text,
                        unsigned* seen)
{
    const std::string word = upper_case(word_text);
    const std::string value = value_text != nullptr ? value_text : "";
    // An option given a second time is refused whatever its value.
    auto repeated = [seen](unsigned bit, const char* msg) {
        if (seen == nullptr)
            return false;
        if ((*seen & bit) != 0) {
            printf("\n%s\n", msg);
            return true;
        }
        *seen |= bit;
        return false;
    };

    if (word == "-PSB") {
        if (repeated(kSeenPsb, "Input PSB File Already Specified"))
            return false;
        r->psb = value.substr(0, kMaxPsbName);
    } else if (word == "-OH") {
        if (repeated(kSeenOh, "Output CWE Header File Already Specified"))
            return false;
        r->out = value;
    } else if (word == "-IT" || word == "-PT") {
        const bool it = word == "-IT";
        if (repeated(it ? kSeenIt : kSeenPt,
                     it ? "Image Type already found" : "Product Type already found"))
            return false;
        const std::string code = upper_case(value.c_str());
        if (code.size() != 4) {
            option_message(it ? "Incorrect Image Type: " : "Incorrect Product Type: ", code);
            return false;
        }
        (it ? r->type : r->product) = four_chars(code);
    } else if (word == "-V") {
        if (repeated(kSeenV, "Version/Time already found"))
            return false;
        r->version = value;
    } else if (word == "-RD") {
        if (repeated(kSeenRd, "Release Date already found"))
            return false;
        if (value.size() != CWE_RELDATE_SIZE) {
            option_message("Incorrect Release Date: ", value);
            return false;
        }
        std::array<char, 8> date;
        memcpy(date.data(), value.data(), date.size());
        r->reldate = date;
    } else if (word == "-B") {
        if (repeated(kSeenB, "Backward Compatibility already found"))
            return false;
        const uint32_t compat = value.size() == 8 ? StrToULongHex(value.c_str()) : 0;
        if (compat == 0) {
            option_message("Incorrect Backward Compatibility: ", value);
            return false;
        }
        r->compat = compat;
    } else if (word == "-RA") {
        if (repeated(kSeenRa, "Reserved already found"))
            return false;
        if (value.size() != 4) {
            option_message("Incorrect Reserved : ", value);
            return false;
        }
        // miscopts takes the first character, the reserved bytes the others.
        r->reserved = four_chars(upper_case(value.c_str()));
    } else if (word == "-SA" || word == "-PR" || word == "-EP") {
        unsigned bit;
        const char* again;
        AddressMessages msgs;
        uint32_t* field;
        if (word == "-SA") {
            bit = kSeenSa;
            again = "Storage Address already found";
            msgs = {"Storage Address : ", "Incorrect Storage Address: "};
            field = &r->storeaddr;
        } else if (word == "-PR") {
            bit = kSeenPr;
            again = "Program Relocation Address already found";
            msgs = {"Incorrect Program Relocation Address: ",
                    "Incorrect Program Relocation Address: "};
            field = &r->progreloc;
        } else {
            bit = kSeenEp;
            again = "Entry Point already found";
            msgs = {"Incorrect Entry Point: ", "Incorrect Load Address: "};
            field = &r->entrypoint;
        }
        if (repeated(bit, again))
            return false;
        uint32_t addr;
        if (!parse_address(value, msgs, &addr))
            return false;
        *field = addr;
    } else if (word == "-S") {
        if (repeated(kSeenS, "Signature already found"))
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
        r->signature = static_cast<uint32_t>(sum);
    } else if (word == "-WB") {
        r->writeback = true;
    }
    // Any other word is skipped together with its value.
    return true;
}

int hdr_refused()
{
    printf("\nThere was an ERROR\n\n");
    return -1;
}

namespace {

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
// with -WB, whose header the write-back replaces), read through one open of
// it: exactly the bytes measured there. False after a message: the image
// cannot be opened, its payload does not fit the 32-bit size field (a block
// device as well as a file), or a read fails or disagrees with the size.
// Ends the process (crc_payload, open_payload) for an image of another kind
// or one that changes while it is read.
bool measure_payload(const char* image, bool writeback, uint32_t* size, uint32_t* crc)
{
    InputFile in;
    const int err = open_payload(image, &in);
    if (err != 0) {
        io_failure("read", image, err);
        return false;
    }
    const uint64_t skip = writeback ? CWE_HEADER_SIZE : 0;
    // The size field has 32 bits: a larger payload is refused, never wrapped.
    if (!fits_size_field(in.size > skip ? in.size - skip : 0)) {
        print_too_large(image);
        return false;
    }
    *crc = 0xFFFFFFFFu;
    uint64_t count = 0;
    if (!crc_payload(in, skip, crc, &count)) {
        // Reported as a failed read, whatever the file said.
        io_failure("read", image, EIO);
        return false;
    }
    *size = static_cast<uint32_t>(count);
    return true;
}

// The header of `r` over the payload `payload` of `r.image`: the fields of
// the request, the release date, the package area and the header CRC.
// Returns false after a message.
bool fill_header(const HeaderRequest& r, const HdrPayload& payload, HdrBuild* hdr)
{
    uint8_t* raw = hdr->raw;
    memset(raw, 0, sizeof hdr->raw);
    writeuint32nbo(3, raw + CWE_OFF_HDRREV);
    writeuint32nbo(0xFFFFFFFFu, raw + CWE_OFF_CRCIND);
    memcpy(raw + CWE_OFF_IMAGETYPE, r.type.data(), r.type.size());
    memcpy(raw + CWE_OFF_PRODUCT, r.product.data(), r.product.size());
    strncpy(raw + CWE_OFF_VERSION, r.version.c_str(), CWE_VERSION_SIZE);
    writeuint32nbo(r.compat, raw + CWE_OFF_COMPAT);
    memcpy(raw + CWE_OFF_MISCOPTS, r.reserved.data(), r.reserved.size());
    writeuint32le(r.storeaddr, raw + CWE_OFF_STOREADDR);
    writeuint32le(r.progreloc, raw + CWE_OFF_PROGRELOC);
    writeuint32le(r.entrypoint, raw + CWE_OFF_ENTRY);
    writeuint32nbo(r.signature, raw + CWE_OFF_SIGNATURE);
    writeuint32nbo(payload.size, raw + CWE_OFF_IMAGESIZE);
    writeuint32nbo(payload.crc, raw + CWE_OFF_IMAGECRC);

    if (r.reldate) {
        memcpy(raw + CWE_OFF_RELDATE, r.reldate->data(), CWE_RELDATE_SIZE);
    } else {
        const time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local) == nullptr) {
            printf("Failed to obtain localtime \n");
            return false;
        }
        char date[64];
        snprintf(date, sizeof date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                 local.tm_year % 100);
        memcpy(raw + CWE_OFF_RELDATE, date, CWE_RELDATE_SIZE);
    }

    if (r.psb) {
        FILE* psb = fileops_fopen_read(r.psb->c_str());
        if (psb == nullptr) {
            printf("\nERROR: Cannot open PSB file %s\n", r.psb->c_str());
            return false;
        }
        // A shorter file leaves the rest of the area zero.
        const size_t got = fread(raw, 1, CWE_PSB_SIZE, psb);
        (void)got;
        const bool bad = ferror(psb) != 0;
        const int err = errno;
        fclose(psb);
        if (bad) {
            io_failure("read", *r.psb, err != 0 ? err : EIO);
            return false;
        }
    }

    writeuint32nbo(Crc32(raw, CWE_PSB_SIZE, 0xFFFFFFFFu), raw + CWE_OFF_HDRCRC);
    return true;
}

// hdr_generate once the image has been found (or needs not be).
int generate(const HeaderRequest& r, const HdrPayload* measured, uint8_t* header)
{
    HdrPayload payload{0, 0};
    if (measured != nullptr)
        payload = *measured;
    else if (!measure_payload(r.image.c_str(), r.writeback, &payload.size, &payload.crc))
        return -1;

    HdrBuild hdr;
    if (!fill_header(r, payload, &hdr))
        return -1;

    std::string outname;
    if (r.out)
        outname = *r.out;
    else if (r.image.size() <= kMaxDerivedBase)
        outname = r.image + ".hdr";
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

    if (r.writeback && write_back(r.image.c_str(), hdr) != 0)
        return -1;

    // The report leaves the stream in hexadecimal; later reports rely on it.
    std::cout << "\n"
              << "CWE Header Generator " << toolVersion << "\n"
              << "  Output CWE Header File " << outname << "\n"
              << "  Image size 0x" << std::hex << payload.size << ", crc32 0x" << payload.crc
              << "\n"
              << "\n";
    if (header != nullptr)
        memcpy(header, hdr.raw, CWE_HEADER_SIZE);
    return 0;
}

// The image of a generation from its own payload must exist; false after
// the tool's message.
bool image_exists(const char* image)
{
    if (FileExist(&image))
        return true;
    hdr_print_missing_image(image);
    return false;
}

}  // namespace

static_assert(HDR_HEADER_BYTES == CWE_HEADER_SIZE, "the generator writes one CWE header");

void hdr_print_missing_image(const char* image)
{
    printf("\nERROR: Application file %s does not exist\n", image);
}

int hdr_generate(const HeaderRequest& r, const HdrPayload* measured, uint8_t* header)
{
    if (measured == nullptr && !image_exists(r.image.c_str()))
        return -1;
    return generate(r, measured, header);
}

int main_hdr(int argc, char** argv)
{
    if (argc <= 1) {
        print_usage();
        return -1;
    }
    if (!image_exists(argv[1]))
        return -1;
    // The image is followed by pairs of an option word and its value.
    if (argc == 2 || argc % 2 != 0)
        return hdr_refused();
    HeaderRequest r;
    r.image = argv[1];
    unsigned seen = 0;
    for (int i = 2; i + 1 < argc; i += 2)
        if (!hdr_request_option(&r, argv[i], argv[i + 1], &seen))
            return hdr_refused();
    return generate(r, nullptr, nullptr);
}

