// A CWE written straight into its output, each byte once: room for the
// header first, then the data appended piece by piece into the output's
// temporary (the kernel copies files without a trip through user memory),
// while threads of their own take the data's CRC and, when asked, its MD5
// from the bytes already written. At the end the header generator makes the
// header over the measured data, the header goes into its room and the
// output is put in place: whole, or not at all.
//
// The data may hold rooms of its own: the inner header of an image, left
// empty while the image is copied and filled once the header can be made
// over the image as it was written. The CRC threads take the CRC of each
// stretch of data between rooms, the rooms' CRCs come from the headers that
// fill them, and the data's CRC is the stretches' and rooms' combined in
// order; the MD5 thread reads the data only as far as it is final (up to
// the first room not yet filled).
//
// Every CWE and package that pemtar writes goes through here: the data
// takes the place of the intermediates that the steps name ("/tmp/temp.mbn",
// "/tmp/temp.mbn.data", ...), which are written only where a run that goes
// on to its end leaves one (cwe_output_abandon_leaving_data), and the bytes
// of the output, the lines printed and the status of the run are those of
// the steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "builder/package/package_header.h"
#include "cwe/file_copy.h"
#include "cwe/hdrcnv.h"
#include "cwe/input_file.h"
#include "cwe/staged_output.h"

struct CweDigests;  // the threads that follow the writer

struct CweOutput {
    StagedOutput staged;
    const char* dataName = nullptr;  // what the header generator calls the data
    uint64_t size = 0;               // data bytes appended so far, rooms included
    // Something was appended (a file of no bytes counts), and with it the
    // room for the header written: an output without data stands for an
    // intermediate that was never written, which the digest and the header
    // generator report as missing (cwe_output_end_data, cwe_output_finish).
    bool hasData = false;
    std::unique_ptr<CweDigests> digests;

    CweOutput();
    ~CweOutput();
    CweOutput(const CweOutput&) = delete;
    CweOutput& operator=(const CweOutput&) = delete;
};

// Starts the output `out` (never one of the fixed intermediate names): its
// temporary is created (output_stage; the room for the header goes in with
// the first data), and the CRC threads (with an MD5 thread beside them when
// `md5` is true) start following the data; their stop is registered with
// run_exit (run_before_exit), so that every failure below only reports and
// ends the run. `dataName` is the name the header generator's request gives
// the data (the intermediate it stands for); nothing is written under it
// but by cwe_output_abandon_leaving_data. The old output is not touched
// yet. An output
// that cannot be created where it is to lie (a missing or read-only
// directory) prints "Cannot write '<out>': <reason>" and ends the process
// with status 1: the operations call this before they read any input.
void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5);

// Whether the MD5 of the data is taken, as cwe_output_begin's `md5` says,
// for a caller that learns it only after the output was begun. Only before
// any data is appended; later calls change nothing.
void cwe_output_want_md5(CweOutput* c, bool md5);

// Gives up an output that was begun and not finished: the digest threads
// are stopped (after they have read what was written) and the temporary is
// removed; the old output is not touched. Prints nothing.
void cwe_output_abandon(CweOutput* c);

// Gives up an output that was begun and not finished, for a run that goes
// on to its end (status 0 or 234) where the steps leave the data in its own
// file: the data appended so far is written under the data's name (the
// intermediate it stands for; created anew under the fixed names' rules),
// then the temporary is removed; the old output is not touched. Without
// data (hasData false) no file is written. Prints nothing; a
// copy that fails prints the file operations' line and ends the process
// with status 1.
void cwe_output_abandon_leaving_data(CweOutput* c);

// Appends `n` bytes from memory to the data (their CRC taken from memory).
// A write that fails removes the temporary and ends the process ("Cannot
// write '<out>': ...", status 1).
void cwe_output_add_bytes(CweOutput* c, const void* bytes, size_t n);

// Appends the file `src`, or the `length` bytes of it from byte `offset`
// (FILEOPS_TO_END: the rest of it), to the data; returns the number of
// bytes appended. The file is opened once and copied as it was measured
// there: a range that does not lie inside that size (the file changed since
// its caller read its headers), or a file that ends sooner or changes while
// it is copied, ends the process with "Cannot read '<src>': it changed while
// it was read" and status 1, the temporary removed; so does any other
// failure, with the file operations' line.
uint64_t cwe_output_add_file(CweOutput* c, const char* src, uint64_t offset = 0,
                             uint64_t length = FILEOPS_TO_END);

// cwe_output_add_file over an input already open (input_open), as it was
// measured there; checked once more (input_check) when its bytes are copied.
uint64_t cwe_output_add_input(CweOutput* c, const InputFile& in, uint64_t offset = 0,
                              uint64_t length = FILEOPS_TO_END);

// Leaves room for an inner header at the end of the data: 400 bytes written
// now (zeros) and filled later (cwe_output_fill_room), once the header can
// be made over the data that follows. Returns the room's number. A write
// that fails ends the process like cwe_output_add_bytes.
size_t cwe_output_add_room(CweOutput* c);

// The data appended since the room `room` ended, as the header generator
// measures a payload: its byte count and CRC register, taken from the bytes
// as they were written. Rooms among it must have been filled (a component's
// inner headers); waits until the CRC threads have read the rest. A CRC
// that cannot be taken ends the process ("Cannot read '<out>': ...", status
// 1, the temporary removed); so does data of 4 GiB or more, as
// cwe_output_end_data refuses it.
HdrPayload cwe_output_payload_after(CweOutput* c, size_t room);

// Fills the room `room` with the 400-byte header `raw`: the bytes go into
// their place, their CRC joins the data's and the MD5 thread may read past
// them. A write that fails ends the process ("Cannot write '<out>': ...",
// status 1), the temporary removed.
void cwe_output_fill_room(CweOutput* c, size_t room, const unsigned char* raw);

// The MD5 string (16 lower-case hexadecimal digits and a NUL, into `md5`,
// at least 17 bytes) of the data appended since the room `room` ended, read
// back from the output's temporary through the digest threads' descriptor:
// only before the data has ended (cwe_output_end_data); every room among
// it must have been filled. A read that fails prints "Generate md5sum
// string failed!", removes the temporary and ends the process with status
// 1.
void cwe_output_md5_after(CweOutput* c, size_t room, char* md5);

// Ends the data and waits for its digests. With `md5` (at least 17 bytes;
// only when the MD5 was asked for, by cwe_output_begin or by
// cwe_output_want_md5 before the first data) the MD5 string of the data: 16
// lower-case hexadecimal digits and a NUL. A digest that cannot be taken
// prints "Generate md5sum string failed!" (the MD5) or "Cannot read
// '<out>': ..." (the CRC), removes the temporary and ends the process with
// status 1. Data of 4 GiB or more is refused as the header generator
// refuses it ("Cannot pack ...", status 1). Every room must have been
// filled. Without data (hasData false) the room for the header is written
// all the same (a write that fails ends the process like
// cwe_output_add_bytes), and with `md5` given it prints "<dataName> doesn't
// exist. Please check." as the digest of a missing file does and leaves
// `md5` as it was.
void cwe_output_end_data(CweOutput* c, char* md5);

// Finishes the output: the header generator makes the header `h` over the
// data (the request of cwe_header_request over the data's name) and prints
// its report; the header goes into its
// room, the old output is removed and the output put in place. A header
// that cannot be made prints "Unable to create header for '<label>'" and
// ends the process with status 1, the temporary removed and the old output
// untouched; so does an output without data, after the header generator's
// line for missing data ("\nERROR: Application file <dataName> does not
// exist"). A failure of the file operations that follow ends the process
// with their line and status 1. Nothing is left behind for a failing run.
// Calls cwe_output_end_data first when the caller has not.
void cwe_output_finish(CweOutput* c, const CweHeader& h, const char* label);

// Ends the run for data that was never written, as the header generator
// ends it over a data file `data` that does not exist: "\nERROR:
// Application file <data> does not exist" and "Unable to create header for
// '<label>'" are printed, status 1; run_exit removes the temporary of the
// output begun.
[[noreturn]] void cwe_output_refuse_missing_data(const char* data, const char* label);
