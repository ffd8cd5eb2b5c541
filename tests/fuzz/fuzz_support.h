// Shared by the fuzz targets: the libFuzzer entry points, the harness's
// start (muted output, fixed names of its own), the input as a file held in
// memory, the scratch directory, the contract check and the rules that more
// than one target holds a reader to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

// What every target's LLVMFuzzerInitialize does first: standard output goes
// to /dev/null for the rest of the process (what the readers print would
// bury the fuzzer's log), and the fixed intermediate names lie in the
// scratch directory (fixed_names_set_roots), so that the harness shares no
// file and no lock with any other process.
void start();

// Sends standard output to /dev/null for the rest of the process.
void mute_stdout();

// A directory of the harness's own under $TMPDIR, else in memory where the
// machine has /dev/shm, else under /tmp; made on first use and removed with
// all it holds when the process exits normally. It holds "tmp" and "work",
// the roots of the fixed names once start() has run, and whatever a target
// makes in it.
const std::string& scratch_dir();

// Puts `size` bytes into the input file and returns its path. The file is a
// regular file held in memory (a memfd, named "/proc/self/fd/N"), the same
// one for every input, read through its name as the readers read any file.
const char* write_input(const uint8_t* data, size_t size);

// A broken contract is a finding like a crash: prints `what` on standard
// error and aborts when `ok` is false.
void check(bool ok, const char* what);

// The input's FNV-1a hash, from which a harness picks its own choices.
uint64_t fnv1a(const uint8_t* data, size_t size);

// The names in directory `dir` in ascending order, "." and ".." included (a
// broken contract when it cannot be listed).
using Names = std::vector<std::string>;
Names names_in(const std::string& dir);

// The bytes of the file `path` in one read; empty when it cannot be opened.
std::vector<uint8_t> read_all(const std::string& path);

// Reads the file `path` into `bytes` when it is a regular file (a symbolic
// link is not followed); false, `bytes` empty, for anything else.
bool read_regular(const std::string& path, std::vector<uint8_t>* bytes);

// Whether every valid descriptor of the package header `table` lies inside
// a file of `filesize` bytes, after the package's header and after the valid
// descriptors before it, all in 64 bits: the range rule of the cut and the
// listing.
bool ranges_ok(const uint8_t* table, uint64_t filesize);

}  // namespace fuzzsupport
