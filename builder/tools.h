// Calls of the embedded tools, the pieces of generated version texts, the
// muting of standard output and the fixed temporary files of the package
// builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cwe/fixed_names.h"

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

// The MD5 string (16 characters and a NUL into `out`, at least 17 bytes) and
// the CRC register of the bytes of `files` taken one after another, as
// generate_md5_str and the header generator would find them in a file that
// joins them; the two run in threads of their own. Returns false (nothing
// printed) when a file cannot be read. For work beside the copy that joins
// the files.
bool digest_files(const std::vector<const char*>& files, char* out, uint32_t* reg,
                  uint64_t* count);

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

// A package version from the -v text: the text unchanged when it begins
// with "INTERNAL"; else "INTERNAL_<text>", then `md5` (when not null), `host`
// and `now`, after the line "NOTE: prepend string \"INTERNAL\" to the
// version of SPKG header" when `note` is true; without -v "INTERNAL", `md5`
// (when not null), `host` and `now`. Written into `out` (84 bytes, cut after
// 83 characters).
void internal_version_text(char* out, const char* md5, const char* host, const char* now,
                           bool note);

// Writes a package: a header of `type` (product spPid, version `version`,
// compat 1, with the package header "temp.fota.psb" when `psb` is true) over
// "/tmp/temp.mbn" through the header generator (label `label`), then the
// output `out` anew: the header, then the payload. Can end the process with
// status 1.
void write_package(const char* out, const char* type, const char* version, bool psb,
                   const char* label);

// Counts one more descriptor of the package being built in `*added`. A
// package header has eight slots and a ninth descriptor would leave every
// offset pointing at the wrong bytes: the ninth removes the temporary files,
// prints "Too many components for one package: at most 8. Nothing
// happened!" and ends the process with status 1, before any output is
// written.
void count_package_descriptor(unsigned* added);

// ---- Muting standard output ----

// Sends descriptor 1 to "/dev/null"; returns a descriptor that refers to what
// it referred to before. Pending stdio and iostream output is flushed first.
int supress_printf();
// Flushes and points descriptor 1 back at `fd`, which is closed.
void resume_printf(int fd);

// ---- Temporary files ----
// The fixed names, their table and the clean-up masks: cwe/fixed_names.h.

// Set by the full-FOTA builds; the TMP_BIT_FULLFOTA bit of a removal mask
// acts only while it is 1.
extern int isRemoveFlag;

// Removes, where they exist, the fixed temporary files whose bits are set in
// `mask` (TMP_* of cwe/fixed_names.h), in the table's order: bits 0 to 7,
// then "/tmp/temp_spkg_sub_comp.cwe" whatever the mask. The package bit
// takes the names that gptempFota_separate holds at the time of the call.
// Reports nothing: a file that cannot be removed stays. Returns 0.
int delete_all_tmp_files(int mask);

// Takes the run's exclusive locks on the fixed temporary names, held until
// the process ends: a flock on "/tmp" itself, then one on the working
// directory "." (unless it is "/tmp"), for the names that lie there; under
// roots of a test's own (fixed_names_set_roots), on those directories. When
// another run holds one, prints one line on standard error naming the
// directory and waits. From then on the run owns the fixed names
// (fileops_own_fixed_names). Calls after the first do nothing. Ends the
// process with a message and exit status 1 when a directory cannot be opened
// or locked.
void lock_temporary_files();

// Releases those locks and the run's hold on the fixed names; the next
// lock_temporary_files takes them again. For a process that runs one
// operation after another, such as a fuzz harness; pemtar itself keeps the
// lock until it ends.
void unlock_temporary_files();
