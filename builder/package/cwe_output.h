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
#include <memory>

#include "builder/package/tools.h"
#include "cwe/fileops.h"

struct CweDigests;  // the threads that follow the writer

struct CweOutput {
    StagedOutput staged;
    const char* dataName = nullptr;  // what the header generator calls the data
    uint64_t size = 0;               // data bytes appended so far
    std::unique_ptr<CweDigests> digests;

    CweOutput();
    ~CweOutput();
    CweOutput(const CweOutput&) = delete;
    CweOutput& operator=(const CweOutput&) = delete;
};

// Starts the output `out` (never one of the fixed intermediate names): its
// temporary is created (output_stage) with room for the header, and the CRC
// thread (with an MD5 thread beside it when `md5` is true) starts following
// the data. `dataName` is the name the header generator's argument vector
// gives the data (the intermediate it stands for). The old output is not
// touched yet. Can end the process with status 1.
void cwe_output_begin(CweOutput* c, const char* out, const char* dataName, bool md5);
// The same, except that a temporary that cannot be created ends nothing:
// returns its errno with nothing printed, created or started (the caller may
// then take another way that reports it in its own place). Returns 0 once
// begun; a later failure ends the process as above.
int cwe_output_begin_core(CweOutput* c, const char* out, const char* dataName, bool md5);

// Appends `n` bytes from memory to the data. A write that fails removes the
// temporary and ends the process ("Cannot write '<out>': ...", status 1).
void cwe_output_add_bytes(CweOutput* c, const void* bytes, size_t n);

// Appends the file `src`, or at most `length` bytes of it from byte
// `offset`, to the data; returns the number of bytes appended. A failure
// removes the temporary and ends the process with the file operations' line
// and status 1.
uint64_t cwe_output_add_file(CweOutput* c, const char* src, uint64_t offset = 0,
                             uint64_t length = FILEOPS_TO_END);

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
// ends the process with status 1. Calls cwe_output_end_data first when the
// caller has not.
void cwe_output_finish(CweOutput* c, const CweHeader& h, const char* label);

// For a run that stops before the output is finished and must leave behind
// the intermediate that the data stands for: waits for the digest threads,
// writes the data appended so far into the file `dst` (created or truncated;
// the file operations' rules of the fixed names apply), then closes and
// removes the temporary; the old output is not touched. Prints nothing; a
// copy that fails prints the file operations' line and ends the process with
// status 1 (the temporary is removed by the end of the run).
void cwe_output_spill(CweOutput* c, const char* dst);
