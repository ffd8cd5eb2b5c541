// Helpers shared by the unit and end-to-end tests: scratch directories,
// files, header bytes, captured output, calls of the embedded tools and runs
// of the pemtar binary.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory under the system's temporary directory that becomes the
// working directory for the lifetime of the object and is removed after.
// The fixed intermediate names lie in it and beside it while it lives (the
// roots of cwe/fixed_names.h: "/tmp" names in a directory of their own, the
// working directory's names in it), so that what runs in this process shares
// no file and no lock with another test or run on the machine.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string base_;  // holds path_ and the "/tmp" root
    std::string path_;
    std::string previous_;
    std::string previousTmpRoot_;
    std::string previousWorkRoot_;
};

// Where the fixed name `name` lies in this process (fixed_name_file): the
// file to plant or inspect for it. Any other name as it is.
std::string fixed_file(const std::string& name);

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
    std::string reldate;  // "MM/DD/YY", or no date (zeros)
};
// A 400-byte CWE header as the header generator lays it out.
std::vector<uint8_t> make_header(const HeaderSpec& fields);
// A header followed by `payload`; imagesize is the payload's size unless
// `fields.imagesize` is nonzero.
std::vector<uint8_t> make_image(HeaderSpec fields, const std::vector<uint8_t>& payload);
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);

// Big-endian words at `off`, as the CWE header holds them.
void put_be32(std::vector<uint8_t>& bytes, size_t off, uint32_t v);
uint32_t be32(const std::vector<uint8_t>& bytes, size_t off);

// The header generator's CRC of `bytes`: register seeded 0xFFFFFFFF, never
// inverted.
uint32_t register_crc(const std::vector<uint8_t>& bytes);

// zlib's one-shot compress at the default level.
std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& raw);

// "MM/DD/YY" of the local date, as the header generator writes `reldate`.
std::string today_reldate();
// Whether `t` has the shape of a generated time text, "YYYY/MM/DD HH:MM:SS".
bool is_time_text(const std::string& t);

// The names in directory `dir` (the working directory by default), sorted.
std::set<std::string> listing(const std::string& dir = ".");

// The names that an output's temporary or an old output set aside takes
// (".pemtar-..."), sorted: in directory `dir` (the working directory by
// default), or anywhere under it when `recursive`, as paths relative to
// `dir`.
std::vector<std::string> leftover_temporaries(const std::string& dir = ".", bool recursive = false);

// Creates `path` as a file of `size` bytes with none of them written (a
// sparse file); false where the file system cannot hold one that large. A
// file that cannot be created at all fails the current test as well.
bool make_sparse(const std::string& path, uint64_t size);

// Whether the working directory's file system makes unnamed files that can
// be given a name later (O_TMPFILE, linked through "/proc/self/fd").
bool unnamed_files_here();

// The lines of `text` without their newlines; a last line without a newline
// counts, an empty text has none.
std::vector<std::string> split_lines(const std::string& text);
bool ends_with(const std::string& s, const std::string& tail);

// Captures what a function prints on standard output (stdio and iostreams).
std::string capture_stdout(void (*fn)(void*), void* ctx);
std::string capture(const std::function<void()>& fn);

// Runs `fn` in a child process that must end with `code` (a GoogleTest
// death-test expectation); returns what the child printed on standard
// output.
std::string output_of_exit(const std::function<void()>& fn, int code);

struct ToolRun {
    int status = 0;  // what the tool's entry returned
    std::string out;
};
// Calls an embedded tool's entry in this process with `words` as its
// argument vector (word 0 names the tool; no words gives argc 0) and
// captures what it prints. The tool may rewrite the words in place.
ToolRun run_tool(int (*tool)(int, char**), std::vector<std::string> words);
// The same without capturing: for a call that ends the process.
int call_tool(int (*tool)(int, char**), std::vector<std::string> words);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// How long one run of a program may take, in seconds, unless the call says
// otherwise: a run that hangs costs its case this long, not the whole suite.
constexpr int kRunTimeLimit = 60;

// Runs `program` with `args` in directory `cwd` (no shell), with optional
// extra environment entries "NAME=VALUE". A `file_size_limit` of 0 or more
// caps the size of every file the program writes (RLIMIT_FSIZE, with SIGXFSZ
// ignored, so a write past it fails with EFBIG as on a full disk); its
// standard output and error are files under the same cap. A run still going
// `time_limit` seconds after its start is killed with its process group
// (status 128 + SIGKILL) and the case fails, naming the command.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env = {},
                      long long file_size_limit = -1, int time_limit = kRunTimeLimit);

// run_program in two halves, for programs that run at the same time: the
// child is started (as user and group `uid` when it is 0 or more, in a
// process group of its own) and later waited for. The time limit runs from
// the start.
struct Spawned {
    int pid;
    int outfd;
    int errfd;
    std::string command;  // program and arguments, for the failure message
    int64_t deadline_ms;  // CLOCK_MONOTONIC milliseconds when it is killed
    int time_limit;
};
Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env = {},
                      long long file_size_limit = -1, int uid = -1,
                      int time_limit = kRunTimeLimit);
RunResult wait_program(const Spawned& s);

}  // namespace testutil
