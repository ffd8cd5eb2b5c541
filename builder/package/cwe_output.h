// A CWE written straight into its output, each byte once: room for the
// header first, then the data appended piece by piece into the output's
// temporary (the kernel copies files without a trip through user memory),
// while threads of their own take the data's CRC and, when asked, its MD5
// from the bytes already written. At the end the header generator makes the
// header over the measured data, the header goes into its room and the
// output is put in place: whole, or not at all.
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
#include <string>
#include <vector>

#include "builder/package/tools.h"
#include "cwe/fileops.h"

// The CRC register and byte count of a whole file, as the header generator
// would find them; `ok` is false when it cannot be opened or read or is not
// a regular file.
struct MeasuredFile {
    bool ok = false;
    uint32_t reg = 0;
    uint32_t count = 0;
};

struct CweDigests;  // the threads that follow the writer

struct CweOutput {
    StagedOutput staged;
    const char* dataName = nullptr;  // what the header generator calls the data
    uint64_t size = 0;               // data bytes appended so far
    bool roomMade = false;           // the header's room has been written
    std::unique_ptr<CweDigests> digests;

    CweOutput();
    ~CweOutput();
    CweOutput(const CweOutput&) = delete;
    CweOutput& operator=(const CweOutput&) = delete;
};

// Starts the output `out` (never one of the fixed intermediate names): its
// temporary is created (output_stage; the room for the header goes in with
// the first data), and the CRC
// thread (with an MD5 thread beside it when `md5` is true) starts following
// the data. `dataName` is the name the header generator's argument vector
// gives the data (the intermediate it stands for). The old output is not
// touched yet. Can end the process with status 1.
void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5);

// cwe_output_begin without the message: false, with errno set and nothing
// created, when the temporary cannot be created (the caller can take the way
// through the intermediates, which reports it where it always did).
bool cwe_output_try_begin(CweOutput* c, const char* out, const char* dataName, bool md5);

// For a run that is about to fail: writes the data appended so far under
// the data's name (the intermediate it stands for), as the steps through the
// intermediates would have left it for inspection. Nothing when no data was
// appended; reports nothing.
void cwe_output_leave_data(const CweOutput* c);

// Gives up an output that was begun and not finished: the digest threads
// are stopped (after they have read what was written) and the temporary is
// removed; the old output is not touched. Prints nothing.
void cwe_output_abandon(CweOutput* c);

// Appends `n` bytes from memory to the data. A write that fails removes the
// temporary and ends the process ("Cannot write '<out>': ...", status 1).
void cwe_output_add_bytes(CweOutput* c, const void* bytes, size_t n);

// Appends the file `src`, or at most `length` bytes of it from byte
// `offset`, to the data; returns the number of bytes appended. A failure
// removes the temporary and ends the process with the file operations' line
// and status 1.
uint64_t cwe_output_add_file(CweOutput* c, const char* src, uint64_t offset = 0,
                             uint64_t length = FILEOPS_TO_END);

// Appends the 400-byte header that the header generator wrote into `path`
// (an inner header), from memory. A header that cannot be read ends the
// process like a failing piece.
void cwe_output_add_header(CweOutput* c, const char* path);

// Appends the whole file `src`, measured before (measure_files) as `m`: its
// CRC joins the data's without a pass of its own. A file that gives other
// than m.count bytes (it changed since) ends the process with "Cannot read
// '<src>': ..." and status 1, like a failing piece.
void cwe_output_add_measured(CweOutput* c, const char* src, const MeasuredFile& m);

// Ends the data and waits for its digests. With `md5` (at least 17 bytes;
// only when asked for at the start) the MD5 string of the data: 16
// lower-case hexadecimal digits and a NUL. A digest that cannot be taken
// prints "Generate md5sum string failed!" (the MD5) or "Cannot read
// '<out>': ..." (the CRC), removes the temporary and ends the process with
// status 1. Data of 4 GiB or more is refused as the header generator
// refuses it ("Cannot pack ...", status 1).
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

// Measures every file of `paths`, each in a thread of its own, all at once:
// the header of an image can be made before the image is copied, and the
// images are read side by side. Prints nothing.
std::vector<MeasuredFile> measure_files(const std::vector<std::string>& paths);

// For a run that stops before the output is finished and must leave behind
// the intermediate that the data stands for: waits for the digest threads,
// writes the data appended so far into the file `dst` (created or truncated;
// the file operations' rules of the fixed names apply), then closes and
// removes the temporary; the old output is not touched. Prints nothing; a
// copy that fails prints the file operations' line and ends the process with
// status 1 (the temporary is removed by the end of the run).
void cwe_output_spill(CweOutput* c, const char* dst);
