// Shared by the fuzz targets: the libFuzzer entry points, the scratch file
// that each input is written to (the readers take a path), muting of
// standard output and the contract check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzsupport {

// Sends standard output to /dev/null for the rest of the process, so that
// what the readers print does not bury the fuzzer's log.
void mute_stdout();

// Writes `size` bytes over the scratch file and returns its path. The file is
// always a regular file, in a private directory made on first use under
// $TMPDIR (or /tmp) and removed when the process exits normally.
const char* write_input(const uint8_t* data, size_t size);

// A broken contract is a finding like a crash: prints `what` on standard
// error and aborts when `ok` is false.
void check(bool ok, const char* what);

// The input's FNV-1a hash, from which a harness picks its own choices.
uint64_t fnv1a(const uint8_t* data, size_t size);

// The names in directory `dir`, "." and ".." included (a broken contract when
// it cannot be listed).
std::set<std::string> names_in(const std::string& dir);

}  // namespace fuzzsupport
