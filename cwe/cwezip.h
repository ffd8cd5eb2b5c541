// CWE compressor tool ("zip"): compresses or expands the payload behind a
// CWE header with zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cwe/cwe_image.h"

struct InputFile;

// What the compressor is asked to do: its command line as a record.
struct ZipRequest {
    const char* tool = "zip";           // named in the usage screen (null: "(null)")
    const char* input = nullptr;        // null: the usage screen
    // Each output named, in order: every one is created (truncated) in turn
    // and the last one is written. None: "output.bin".
    std::vector<const char*> outputs;
    bool compress = true;  // false: expand (-u)
    bool header = true;    // false: no 400-byte CWE header on either side (-b)
};

// Runs the compressor as `r` says: prints the banner, then the usage screen
// (no input; -1), or "Compressing NAME..." / "Uncompressing NAME..." and the
// result. The input is opened once and measured there; a compression reads
// it through zip_compress_stream, an expansion reads the bytes measured.
// Returns 0; -1 when the input cannot be opened or no output can be
// created; -3 when the compression fails and -5 when the expansion fails
// (after the tool's message; the output it created is removed). An input
// that changes while it is compressed fails with "Cannot read '<input>': it
// changed while it was read". Ends the process (status 1, one line) for an
// input that is not a regular file or a block device, or that differs from
// what it was at the run's first open of it.
int zip_run(const ZipRequest& r);

// Parses argv into a ZipRequest (argv[0] the tool, argv[1] the input; then
// each word by its second character: c compress, u expand, b no header, o
// the next word names an output) and runs it (zip_run). Returns what
// zip_run returns.
int main_zip(int argc, char** argv);

// ---- Streamed compression (-c) for a caller that holds its bytes ----

// The bytes to compress: `length` bytes of the open `file` from byte
// `offset`, standing for the file `name` that the tool would compress (the
// name its messages give).
struct ZipSource {
    const char* name = "";
    const InputFile* file = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Takes each piece of the compressed output as it is made (n > 0); false
// stops the compression (the sink has reported its own failure).
using ZipSink = std::function<bool(const uint8_t* bytes, size_t n)>;

// What a streamed compression made.
struct ZipStreamed {
    uint8_t header[CWE_HEADER_SIZE] = {};  // with a header: the marked header
    uint64_t inputSize = 0;    // bytes of the source
    uint64_t outputSize = 0;   // header (when there is one) and stream
    uint64_t streamSize = 0;   // bytes of the zlib stream
    uint32_t payloadCrc = 0;   // CRC register (Crc32) of the bytes compressed
    int readErr = 0;           // a failed read of the file: its errno or FILEOPS_*
};

// Compresses the source as "-c" compresses a file of the same bytes: with
// `header`, its first 400 bytes are the CWE header, kept (marked as
// compressed, zip_mark_compressed with the source's name) in `r->header` and
// not given to `sink`,
// which gets the zlib stream of the rest; without, the whole source is
// compressed. The file is read once, as it was measured at its open, and
// checked once more at the end (input_check). Returns 0, or -3: after the
// tool's message for a source shorter than a header, a zlib error or a
// stream too long for the header; without a message when the file could not
// be read or changed (r->readErr) or `sink` returned false. Prints nothing
// else.
int zip_compress_stream(const ZipSource& src, bool header, const ZipSink& sink, ZipStreamed* r);

// Marks `hdr` as the header of a compressed image whose zlib stream is
// `streamSize` bytes long: bit 0 of `miscopts` set, `imagesize` the
// stream's length, `hdrrev` 3. False (nothing changed) when the length does
// not fit the field, after the tool's line naming the input `name`:
// "Compressed payload of '<name>' does not fit the CWE header".
bool zip_mark_compressed(uint8_t* hdr, uint64_t streamSize, const char* name);

// The lines the tool prints before compressing the file `name`: the banner,
// a line end and "Compressing NAME...".
void zip_print_start(const char* name);

// The lines the tool prints after a compression: "Compressed size: OUT
// (PERCENT%)" (OUT times 100 divided by IN) and a line end.
void zip_print_done(uint64_t outputSize, uint64_t inputSize);
