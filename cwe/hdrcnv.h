// CWE header generator tool ("hdr") and the CRC-32 of the system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Reflected CRC-32 table of the polynomial 0xEDB88320.
extern const uint32_t crc32table[256];

// Runs `len` bytes through the CRC register `crc`; no seeding, no final
// inversion (callers start with 0xFFFFFFFF).
uint32_t Crc32(const uint8_t* buf, uint32_t len, uint32_t crc);

// CRC of a file's bytes as measured when it is opened (after a 400-byte
// header when `skipheader`), read through that one open; returns the number
// of bytes run through the CRC (fewer when a read fails) and leaves the
// register in *crc. A file that does not open counts 0 bytes and leaves
// 0xFFFFFFFF. Ends the process (status 1, one line) for a path that is not
// a regular file or a block device and for a file that changes while it is
// read.
uint32_t ComputeCRC32(const char* path, uint32_t* crc, bool skipheader);

// What one call of the header generator is asked to do: the image and the
// values of its options, already checked (hdr_request_option checks them as
// the command line gives them). Fields left as they are start with the
// header generator's defaults.
struct HeaderRequest {
    // The image whose payload the header describes: its size and CRC are
    // taken from it (unless the caller measured the payload), and without
    // `out` it names the header file.
    std::string image;
    // -PSB: the file whose first 256 bytes become the package area (a
    // shorter file leaves the rest zero); absent: the area is zero.
    std::optional<std::string> psb;
    // -OH: the header file; absent: the image's name followed by ".hdr", or
    // "outputHdrFileName.hdr" for an image name of more than 251 characters.
    std::optional<std::string> out;
    // -IT and -PT: 4 characters each, as they go into the header.
    std::array<char, 4> type = {'B', 'O', 'O', 'T'};
    std::array<char, 4> product = {'K', '3', '5', '2'};
    // -V: its first 84 characters (up to a NUL), NUL-padded when shorter.
    std::string version;
    // -RD: the 8 characters of the release date; absent: today's local date
    // as "MM/DD/YY".
    std::optional<std::array<char, 8>> reldate;
    // -B: the backward compatibility word (big-endian in the header).
    uint32_t compat = 0;
    // -RA: the miscellaneous options byte and the three reserved bytes.
    std::array<char, 4> reserved = {0, 0, 0, 0};
    // -SA, -PR, -EP: addresses (little-endian in the header).
    uint32_t storeaddr = 0;
    uint32_t progreloc = 0;
    uint32_t entrypoint = 0;
    // -S: the signature word (big-endian in the header).
    uint32_t signature = 1;
    // -WB: the header also replaces the first 400 bytes of the image, whose
    // payload is then the bytes after them.
    bool writeback = false;
};

// A payload measured by the caller: its byte count and CRC register.
struct HdrPayload {
    uint32_t size;
    uint32_t crc;
};

// Size of the header that hdr_generate writes.
constexpr size_t HDR_HEADER_BYTES = 400;

// The header generator after its command line: fills the header that `r`
// asks for, writes it to the header file (removed first, created anew) and
// prints the tool's report; with `r.writeback` it then puts the header in
// place of the image's first 400 bytes. Without `measured` the image must
// exist (a "*" pattern is resolved as FileExist resolves it, then opened as
// written) and its payload is read for the size and CRC; with `measured`
// the image is only a name, neither tested nor opened (not for -WB, which
// rewrites the image). When it returns 0 and `header` is not null, the 400
// bytes written are copied to `header`. Returns 0, or -1 after the tool's
// message; nothing but the report and the files is kept. The report leaves
// std::cout in hexadecimal. The image is opened once for its payload and
// exactly the bytes measured there are read; a payload of 4 GiB or more, of
// a file or a block device, is refused before it is read ("Cannot pack
// '<image>': too large for a 32-bit size field (more than 4294967295
// bytes)", -1). Ends the process (status 1, one line) for an image or PSB
// file that is not a regular file (or a block device), or an image that
// changes while it is read.
int hdr_generate(const HeaderRequest& r, const HdrPayload* measured, uint8_t* header = nullptr);

// Applies one option pair of the command line to `r`: `word` is matched
// after upper-casing ("-oh" is -OH), `value` is checked as the tool checks
// it. `seen`, when not null, holds the option words already applied to
// this request (one bit per word, start with 0): each but -WB may be given
// once. A word that names no option is skipped. Returns false after printing the option's
// message (an empty line, then the message line) when the value is refused
// or the option repeated; the command line then prints hdr_refused().
bool hdr_request_option(HeaderRequest* r, const char* word, const char* value,
                        unsigned* seen = nullptr);

// Prints the line that ends a refused command line ("There was an ERROR"
// between empty lines) and returns -1.
int hdr_refused();

// Prints the header generator's line for an image that does not exist
// ("\nERROR: Application file <image> does not exist"), as hdr_generate
// prints it before it refuses such an image.
void hdr_print_missing_image(const char* image);

// The header generator: an argument vector whose word 0 names the tool,
// word 1 the image, then pairs of an option word and its value. Parses them
// into a HeaderRequest (the usage screen for fewer than two words, the
// missing image, a word without a value, refused and repeated options each
// print their message and return -1) and runs hdr_generate.
int main_hdr(int argc, char** argv);

