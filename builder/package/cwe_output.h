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
// What this replaces is the sequence of the intermediates ("/tmp/temp.mbn",
// "/tmp/temp.mbn.data"): the data joined in a file, digested, then copied
// behind its header into the output. The bytes of the output, the lines
// printed and the status of the run are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "builder/package/tools.h"
#include "cwe/fileops.h"
#include "cwe/hdrcnv.h"

struct CweDigests;  // the threads that follow the writer

struct CweOutput {
    StagedOutput staged;
    const char* dataName = nullptr;  // what the header generator calls the data
    uint64_t size = 0;               // data bytes appended so far, rooms included
    bool roomMade = false;           // the header's room has been written
    std::unique_ptr<CweDigests> digests;

    CweOutput();
    ~CweOutput();
    CweOutput(const CweOutput&) = delete;
    CweOutput& operator=(const CweOutput&) = delete;
};

// Starts the output `out` (never one of the fixed intermediate names): its
// temporary is created (output_stage; the room for the header goes in with
// the first data), and the CRC threads (with an MD5 thread beside them when
// `md5` is true) start following the data. `dataName` is the name the header
// generator's argument vector gives the data (the intermediate it stands
// for). The old output is not touched yet. Can end the process with status
// 1.
void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5);

// cwe_output_begin without the message: false, with errno set and nothing
// created, when the temporary cannot be created (the caller can take the way
// through the intermediates, which reports it where it always did).
bool cwe_output_try_begin(CweOutput* c, const char* out, const char* dataName, bool md5);

// For a run that is about to fail: writes the data that is final so far (up
// to the first room not yet filled) under the data's name (the intermediate
// it stands for), as the steps through the intermediates would have left
// it. Nothing when there is no such data; reports nothing.
void cwe_output_leave_data(const CweOutput* c);

// Gives up an output that was begun and not finished: the digest threads
// are stopped (after they have read what was written) and the temporary is
// removed; the old output is not touched. Prints nothing.
void cwe_output_abandon(CweOutput* c);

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

// The data appended since the room `room` ended (no room among it), as the
// header generator measures a payload: its byte count and CRC register,
// taken from the bytes as they were written (waits until the CRC threads
// have read them). A CRC that cannot be taken ends the process ("Cannot
// read '<out>': ...", status 1, the temporary removed).
HdrPayload cwe_output_payload_after(CweOutput* c, size_t room);

// Fills the room `room` with the 400-byte header that the header generator
// wrote into `path`, read from it once: the bytes go into their place, their
// CRC joins the data's and the MD5 thread may read past them. A header that
// cannot be read or written ends the process with status 1 ("Cannot read
// '<path>': ...", "Cannot write '<out>': ..."), the temporary removed.
void cwe_output_fill_room(CweOutput* c, size_t room, const char* path);

// Ends the data and waits for its digests. With `md5` (at least 17 bytes;
// only when asked for at the start) the MD5 string of the data: 16
// lower-case hexadecimal digits and a NUL. A digest that cannot be taken
// prints "Generate md5sum string failed!" (the MD5) or "Cannot read
// '<out>': ..." (the CRC), removes the temporary and ends the process with
// status 1. Data of 4 GiB or more is refused as the header generator
// refuses it ("Cannot pack ...", status 1). Every room must have been
// filled.
void cwe_output_end_data(CweOutput* c, char* md5);

// Finishes the output: the header generator makes the header `h` over the
// data ("hdr", the data's name, "-OH" "/tmp/temp.mbn.hdr", then the fields as
// write_cwe gives them) and prints its report; the header goes into its
// room, the old output is removed and the output put in place. A header
// that cannot be made prints "Unable to create header for '<label>'" and
// ends the process with status 1. Whenever the run ends from here on (the
// header refused, or a failure of the file operations that follow),
// `before_failing` runs first (RunExitHook): it leaves the working files as
// the run is to leave them; without it the data is left under its name
// (cwe_output_leave_data). Calls cwe_output_end_data first when the caller
// has not.
void cwe_output_finish(CweOutput* c, const CweHeader& h, const char* label,
                       const std::function<void()>& before_failing = {});

// For a run that stops before the output is finished and must leave behind
// the intermediate that the data stands for: waits for the digest threads,
// writes the data that is final so far into the file `dst` (created or
// truncated; the file operations' rules of the fixed names apply), then
// closes and removes the temporary; the old output is not touched. Prints
// nothing; a copy that fails prints the file operations' line and ends the
// process with status 1 (the temporary is removed by the end of the run).
void cwe_output_spill(CweOutput* c, const char* dst);

// ---- Components written in one pass: rooms within rooms, raw headers ----

// The data appended since the room `room` ended, as the header generator
// measures a payload: its byte count and CRC register. Rooms among it must
// have been filled (a component's inner headers); waits until the CRC
// threads have read the rest. A CRC that cannot be taken ends the process
// ("Cannot read '<out>': ...", status 1, the temporary removed); so does
// data of 4 GiB or more, as cwe_output_end_data refuses it.
HdrPayload cwe_output_payload_since(CweOutput* c, size_t room);

// Fills the room `room` with the 400 bytes `raw` (a header made and then
// changed by its caller, such as the marked header of a compressed image):
// as cwe_output_fill_room does with the bytes of a header file.
void cwe_output_fill_room_bytes(CweOutput* c, size_t room, const unsigned char* raw);

// The 400-byte header that the header generator wrote into `path`, read
// once into `raw`. A header that cannot be read ends the process ("Cannot
// read '<path>': ...", status 1, the temporary removed).
void cwe_output_read_header(CweOutput* c, const char* path, unsigned char* raw);

// The MD5 string (16 lower-case hexadecimal digits and a NUL, into `md5`,
// at least 17 bytes) of the data appended since the room `room` ended, read
// back from the output's temporary; every room among it must have been
// filled. A read that fails prints "Generate md5sum string failed!",
// removes the temporary and ends the process with status 1.
void cwe_output_md5_since(CweOutput* c, size_t room, char* md5);

// Finishes the output as cwe_output_finish does, with the header
// generator's argument vector `args` built by the caller (its argv[1] names
// the data, its -OH is "/tmp/temp.mbn.hdr"): the header made over the data
// as measured, put into its room, the old output removed and the output put
// in place. A header that cannot be made prints "Unable to create header
// for '<label>'" and ends the process with status 1, the temporary removed;
// nothing is left for a failing run.
void cwe_output_finish_args(CweOutput* c, ToolArgs* args, const char* label);
