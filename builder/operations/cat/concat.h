// --cat: the classification of its inputs, the wrapping of single images
// into one component CWE, and the SPKG concatenation of containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/package/tools.h"
#include "builder/run.h"
#include "cwe/file_copy.h"

// The --cat block: pre-scans the inputs (argv[firstInput..argc-1]),
// printing "input image type is %s\n" per input; without a container among
// them hands over to cat_single_block. Otherwise names the output
// "output.spk" without -o, reserves slot 0 of the normal list for a META or
// CUSG image, and per input prints "Parsing input file %s \n" and its header
// table, probes its kind with standard output muted and prints the result
// line ("Parsed image is ..."), entering it in the normal list or, for an
// SPKG, its components in the subcomponent list. An input shorter than a
// header (packed as it is) and an input skipped as "not a valid image" make
// the run fall short (run_fell_short). Returns -22 after "loading
// header failed" or "Invalid image type", else BLOCK_CONTINUE. Ends the
// process with status 1 after "Cannot use 'cat' option with more than 10
// .cwe files " or "Parsing spkg subcomponents failed", and with status 234
// (require_safe_output) when the output is one of cat_named_inputs. Changes
// the run's gpoutput, addPSBinfo, lists and catScan, and the collected
// product ids.
int cat_block(Run& run);

// The files that the output of --cat may not be: every input named on the
// command line (argv[firstInput..argc-1]), whether the run uses it or skips
// it, and for a pattern every file of the working directory that it matches
// (FileExistMatches). Reads the directory; prints nothing.
std::vector<std::string> cat_named_inputs(const Run& run);

// The wrapping of single-image CWEs: the MODM (a DSP2 seen), BOOT (SBL1 or
// SBL2), APPL (SYST, APBL, APPS or USER) or TAOP (TZON) block joins every
// input whole behind one header of that type, written to -o or "modem.cwe",
// "boot.cwe", "appl.cwe", "taop.cwe" (cat_write_package). Returns
// BLOCK_CONTINUE once the output is written, -22 after "ERROR: Cannot
// determine output image type" or an input that cannot be opened or (TAOP)
// is refused (the inputs taken before it left joined in "/tmp/temp.mbn",
// cat_leave_joined); can end the process
// (status 1) through a failed tool or file operation, or 234 when the
// output name is refused (one of cat_named_inputs, or "meta.cwe").
int cat_single_block(Run& run);

// The tail of --cat: cat_all_spkg over the lists when a container was seen,
// else the clean-ups of a build that builds nothing. Returns 0.
int cat_tail(Run& run);

// ---- SPKG concatenation ----

// Euclid's greatest common divisor; a when b is 0.
int greatest_common_divisor(int a, int b);

// Fills entry *pcount of `descs` (whose type the caller has set) for the
// image at `offset` of `size` bytes in `path`, with the copy parameters of
// its block size, prints "Found %s component\n" and adds 1 to *pcount. An
// entry past the list's 10 slots is printed but not recorded.
void add_spkg_component(subcompdesc* descs, const char* path, int* pcount, int offset, int size);

// Lists the APPL, MODM, BOOT, FILE and TAOP components of the SPKG `path`
// (descending into nested SPKG headers, passing over HASH images) after
// "Parsed image is SPKG, finding components". Returns 1, or 0 after "file %s
// does not exist\n", "input file[%s] invalid!\n", "Invalid SPKG component
// %d\n", "SKPG has over %d subcomponents\n" or a component that runs past the
// end of the file.
int find_spkg_subcomponents(subcompdesc* descs, const char* path, int* pcount);

// Builds the SPKG package `gpoutput`: the subcomponents cut out of their
// packages, then the normal-list entries that pass the duplicate check, each
// with a descriptor (unless addPSBinfo is 0), behind an SPKG header; an entry
// that the duplicate check refuses is left out and the run falls short
// (run_fell_short). Version -v, else the FILE package version, else
// "9999999_9999999_?_?_?_?_?". Every descriptor is made (and its lines
// printed) before the payload is written, once, straight into the output
// (cat_write_package); the working files are removed at the end.
// Returns 0; ends the process (status 1) when the package would get more
// than eight descriptors, or through a failed tool or file operation.
int cat_all_spkg(Run& run, tMakeCweAttr* list, unsigned n, subcompdesc* subs, unsigned subn);

// ---- Writing the payload ----

// One piece of a --cat payload: `length` bytes (FILEOPS_TO_END: the rest)
// of `file` from byte `offset`. A `cut` piece is a component of an SPKG
// input, which the step-by-step join copies out into
// "/tmp/temp_spkg_sub_comp.cwe" before appending it.
struct CatPiece {
    const char* file;
    uint64_t offset = 0;
    uint64_t length = FILEOPS_TO_END;
    bool cut = false;
};

// Adds `piece` to `pieces` where the step-by-step join appends it to
// "/tmp/temp.mbn": the file is opened for appending and closed
// (file_open_append), so that it exists, empty, while the payload goes
// straight into the output, and a name that cannot be written ends the run
// at this point as the append would. Can end the process with status 1.
void cat_take_piece(const CatPiece& piece, std::vector<CatPiece>* pieces);

// Joins `pieces` in "/tmp/temp.mbn" (appended to what it holds) as the
// step-by-step join does: a cut piece copied into
// "/tmp/temp_spkg_sub_comp.cwe", appended, and that file removed. For the
// runs that end before the output is written, which leave the joined
// payload behind, and for the package written through "/tmp/temp.mbn".
// Prints nothing; a file operation that fails ends the process with its
// line and status 1.
void cat_leave_joined(const std::vector<CatPiece>& pieces);

// Writes the CWE `out`: the header `h` (header generator lines and failure
// line with `label`, as package_write prints them) over `pieces` joined in
// order. The pieces are copied straight into the output behind the room for
// its header, their CRC taken beside the copy; "/tmp/temp.mbn", which the
// header generator's report names, is not written. Where that cannot give
// the same result (no piece at all, an output whose temporary cannot be
// created, a payload too large for the size field) the pieces are joined in
// "/tmp/temp.mbn" and package_write writes the output, meeting the failure
// where it always did. A header that cannot be made leaves the pieces
// joined in "/tmp/temp.mbn" (which cat_take_piece left empty) and ends the
// process with status 1; a piece that cannot be read removes it and ends
// the process with the file operations' line and status 1. The old output
// is removed only once the header is made.
void cat_write_package(const char* out, const CweHeader& h, const char* label,
                       const std::vector<CatPiece>& pieces);
