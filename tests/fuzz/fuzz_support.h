// Shared by the fuzz targets: the libFuzzer entry points, the scratch file
// that each input is written to (the readers take a path), muting of
// standard output and the contract check.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace fuzzsupport
