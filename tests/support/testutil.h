// Helpers shared by the unit and end-to-end tests: scratch directories,
// files, and running the pemtar binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory under the system's temporary directory that becomes the
// working directory for the lifetime of the object and is removed after.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, const std::string& text);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);

// Fields of a CWE header to write; the rest are zero.
struct HeaderSpec {
    std::string type = "BOOT";
    std::string product = "9X40";
    uint32_t imagesize = 0;
    uint32_t imagecrc = 0;
    std::string version;
    uint32_t revision = 3;
    uint8_t miscopts = 0;
    uint32_t signature = 1;
    uint32_t compat = 1;
};
// A 400-byte CWE header as the header generator lays it out.
std::vector<uint8_t> make_header(const HeaderSpec& spec);
// A header followed by `payload`; imagesize is the payload's size unless
// `spec.imagesize` is nonzero.
std::vector<uint8_t> make_image(HeaderSpec spec, const std::vector<uint8_t>& payload);
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);

// Captures what a function prints on standard output (stdio and iostreams).
std::string capture_stdout(void (*fn)(void*), void* ctx);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};
// Runs `program` with `args` in directory `cwd` (no shell), with optional
// extra environment entries "NAME=VALUE". A `file_size_limit` of 0 or more
// caps the size of every file the program writes (RLIMIT_FSIZE, with SIGXFSZ
// ignored, so a write past it fails with EFBIG as on a full disk); its
// standard output and error are files under the same cap.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env = {},
                      long long file_size_limit = -1);

}  // namespace testutil
