// --cat: the classification of its inputs, the wrapping of single images
// into one component CWE, and the SPKG concatenation of containers.
#pragma once

#include <string>
#include <vector>

#include "builder/run.h"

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
// "boot.cwe", "appl.cwe", "taop.cwe": the old output is removed and the new
// one begun before the inputs are read (one that cannot be created ends the
// run there: "Cannot write '<out>': <reason>", status 1), the inputs go
// straight into it and the header generator's lines name "/tmp/temp.mbn",
// which the data stands for. Returns BLOCK_CONTINUE once the output is
// written, -22 after "ERROR: Cannot determine output image type" or an
// input that cannot be opened or (TAOP) is refused (no output; the inputs
// taken before it are left joined in "/tmp/temp.mbn"); can end the process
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
// "9999999_9999999_?_?_?_?_?". The output is begun first (one that cannot be
// created ends the run there: "Cannot write '<out>': <reason>", status 1);
// each component goes straight into it after its descriptor, a component
// of an SPKG input read where it lies (the tools call it
// "/tmp/temp_spkg_sub_comp.cwe", which is not written). Nothing taken at
// all: the header generator reports the data missing (status 1, no
// output). The working files are removed at the end. Returns 0; ends the
// process (status 1) when the package would get more than eight
// descriptors, or through a failed tool or file operation.
int cat_all_spkg(Run& run, tMakeCweAttr* list, unsigned n, subcompdesc* subs, unsigned subn);
