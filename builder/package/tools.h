// Calls of the embedded tools, the pieces of generated version texts, the
// muting of standard output and the fixed temporary files of the package
// builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "builder/run.h"
#include "cwe/fixed_names.h"
#include "cwe/hdrcnv.h"

// ---- Tool argument vector ----

// At most 20 words; word 0 names the tool ("hdr", "zip", "fota", "nand").
// Each word is held at its full length (a path is never cut) in a slot of its
// own, and the tools may rewrite a word in place (they upper-case option
// words). argv[argc] is null.
constexpr int TOOL_ARGV_WORDS = 20;

struct ToolArgs {
    std::string words[TOOL_ARGV_WORDS];
    char* argv[TOOL_ARGV_WORDS + 1] = {};
    int argc = 0;

    ToolArgs() = default;
    ToolArgs(const ToolArgs&) = delete;  // argv points into words
    ToolArgs& operator=(const ToolArgs&) = delete;
};

// Appends one word. A 21st word is refused: the run ends with a message and
// exit status 1.
void tool_args_add(ToolArgs* args, const char* word);
void tool_args_add_all(ToolArgs* args, std::initializer_list<const char*> words);

// Run main_hdr, main_zip, main_fotapkg. A nonzero result prints
// "Unable to create header for '%s'\n" (create_hdr) or "Unable to zip '%s'\n"
// (create_zip, create_fota_psb) with `label` and ends the process with exit
// status 1; zero returns to the caller.
void create_hdr(int argc, char** argv, const char* label);
void create_zip(int argc, char** argv, const char* label);
void create_fota_psb(int argc, char** argv, const char* label);
// create_hdr over a payload that the caller has measured (main_hdr_measured).
void create_hdr_measured(int argc, char** argv, const HdrPayload& payload, const char* label);

// ---- Version text pieces ----

constexpr int VERSION_TEXT_SIZE = 84;
constexpr int HOST_NAME_SIZE = 64;
constexpr int MD5_STR_LEN = 16;

extern const char str_INTERNAL[9];

// Local time "%Y/%m/%d %X" into `out` (84 bytes); 1 when written, else 0
// after a message.
int get_system_timestamp(char* out);

// The first 16 lower-case hexadecimal digits of the MD5 digest of `path`
// (a "*" pattern is resolved as FileExist resolves it) into `out`, without a
// NUL; 1 on success, -1 after a message.
int generate_md5_str(const char* path, char* out);

// The MD5 string of `digest`: its first 16 lower-case hexadecimal digits
// into `out`, without a NUL.
void md5_hex(const unsigned char* digest, char* out);

// The host name into `out` (64 bytes), always NUL-terminated (a longer name
// keeps its first 63 characters).
void host_name(char* out);

// Formats a version text into `out` (84 bytes), cut after 83 characters as
// the header's version buffer cuts it.
void format_version_text(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A generated version text into `out` (84 bytes, cut after 83 characters):
// "WORD HOST TIME", or "WORD MD5 HOST TIME" when `md5` is not null (an empty
// `md5` leaves its field empty).
void generate_version_text(char* out, const char* word, const char* md5);

// A package version from the -v text `version`: the text unchanged when it
// begins with "INTERNAL"; else "INTERNAL_<text>", then `md5` (when not null),
// `host` and `now`, after the line "NOTE: prepend string \"INTERNAL\" to the
// version of SPKG header" when `note` is true; without -v (`version` null)
// "INTERNAL", `md5` (when not null), `host` and `now`. Written into `out`
// (84 bytes, cut after 83 characters).
void internal_version_text(char* out, const char* version, const char* md5, const char* host,
                           const char* now, bool note);

// ---- Reading the inputs of an operation ----

// Walks the input `path` printing its header table (title line first) into
// the run's header table, with the product check when `pidcheck` is 1; what
// the walk finds goes to run.walk. When the walk fails, prints "Error
// processing file %s, not a valid image, skipping file \n" and returns false:
// the caller skips the input. Ends the process (status 1) for an input that
// is not a regular file or is cut short.
bool parse_input(Run& run, const char* path, int pidcheck);

// Says on standard error that the input `value`, given to the option
// `option` (as written on the command line: "--dsp2", "-m"), is left out of
// what the run writes, and makes the run fall short (run_fell_short). With
// `because` null the input could not be read: "pemtar: cannot read 'VALUE'
// given to OPTION: it is left out"; otherwise `because` says why the run does
// not use it: "pemtar: 'VALUE' given to OPTION BECAUSE: it is left out"
// (BECAUSE such as "is used only with -R"). Standard output is flushed first,
// so that the line follows what the run printed before it.
void report_left_out(const char* value, const char* option, const char* because);

// ---- Writing CWEs and packages ----

// The header of a CWE to write: the header generator's -IT, -PT, -V, then -B
// (left out when `compat` is null), -RD (when `releaseDate` is not null) and
// -PSB "temp.fota.psb" (when `psb` is true), in this order.
struct CweHeader {
    const char* type;
    const char* product;
    const char* version;
    const char* compat = "00000001";
    const char* releaseDate = nullptr;
    bool psb = false;
};

// The header generator's argument vector for the header `h` over the data
// named `data`, as write_cwe gives it; can end the process as
// tool_args_add does.
void cwe_header_args(ToolArgs* args, const char* data, const CweHeader& h);

// The one writer of a CWE: the header generator writes the header `h` over
// the data file `data` into "/tmp/temp.mbn.hdr" (a failure prints "Unable to
// create header for '<label>'"), then `out` is written anew as the header
// followed by the data (file_write_output: whole or not at all). Prints the
// header generator's lines; can end the process with status 1.
void write_cwe(const char* out, const char* data, const CweHeader& h, const char* label);

// Adds one descriptor through the package header generator with the
// argument vector `args` ("fota", the component, "-OH", "temp.fota.psb",
// ...; a failure prints "Unable to zip '<label>'" and ends the run with
// status 1). A package header has eight slots and a ninth descriptor would
// leave every offset pointing at the wrong bytes: the ninth removes the
// temporary files, prints "Too many components for one package: at most 8.
// Nothing happened!" and ends the process with status 1, before any output
// is written. With `measured` not null the component is one of *measured
// bytes that argv[1] only names (a component read in place from the file
// that holds it; main_fotapkg_measured).
void package_add_descriptor(const Run& run, PackageWriter* pw, ToolArgs* args, const char* label,
                            const uint64_t* measured = nullptr);

// The header of a package of `type` with its table of descriptors: product
// --pid, version run.pVersion (held by `run`, which must outlive the
// header), compat "00000001", the package header "temp.fota.psb".
CweHeader package_header(const Run& run, const char* type);

// ---- Muting standard output ----

// Sends descriptor 1 to "/dev/null"; returns a descriptor that refers to what
// it referred to before. Pending stdio and iostream output is flushed first.
int supress_printf();
// Flushes and points descriptor 1 back at `fd`, which is closed.
void resume_printf(int fd);

// ---- Temporary files ----
// The fixed names, their table and the clean-up masks: cwe/fixed_names.h.

// Removes, where they exist, the fixed temporary files whose bits are set in
// `mask` (TMP_* of cwe/fixed_names.h), in the table's order: bits 0 to 7,
// then "/tmp/temp_spkg_sub_comp.cwe" whatever the mask. The full-FOTA bit
// acts only once a full-FOTA build has finished in this run
// (run.isRemoveFlag). The package bit takes the names that the run's
// separate images hold at the time of the call (run.separate), except that
// a slot that a replacement points at the user's CWE (an input) has its own
// fixed name removed instead. Reports nothing: a file that cannot be removed
// stays. Returns 0.
int delete_all_tmp_files(const Run& run, int mask);

// Takes the run's exclusive locks on the fixed temporary names, held until
// the process ends: a flock on "/tmp" itself, then one on the working
// directory "." (unless it is "/tmp"), for the names that lie there; under
// roots of a test's own (fixed_names_set_roots), on those directories. A
// working directory that cannot be opened (one the run may use but not
// read) is passed over without a word: the run holds the /tmp lock alone.
// When another run holds one, prints one line on standard error naming the
// directory and waits. From then on the run owns the fixed names
// (fileops_own_fixed_names). Calls after the first do nothing. Ends the
// process with a message and exit status 1 when "/tmp" cannot be opened, or
// a directory that was opened cannot be locked.
void lock_temporary_files();

// Releases those locks and the run's hold on the fixed names; the next
// lock_temporary_files takes them again. For a process that runs one
// operation after another, such as a fuzz harness; pemtar itself keeps the
// lock until it ends.
void unlock_temporary_files();
