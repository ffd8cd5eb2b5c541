// Component CWE builds (--LCWE, --YCWE, --ACWE, --BCWE, --MCWE): the input
// lists of a mode, inner CWEs of raw images and the outer component header
// over them.
#pragma once

#include "builder/package/package_header.h"
#include "builder/run.h"

struct CweOutput;

// Appends one inner CWE per list entry to the output `c`, after printing
// "##### make cwe: %s to partition: %s #####" for it: an SBL2 or DSP2 entry
// is taken as a finished CWE (copied as it is) when `finishedAlways` is true
// or the run's isAflag is 1; any other gets a header of its type (product
// --pid, version -v or "<WORD> <host> <time>", WORD "CORE" when `core` is 1,
// else "INTERNAL") made over the image as it is copied. With -Z each inner
// CWE is compressed as the compressor's "-c" makes it, and the compressor's
// lines are printed as it prints them for "/tmp/temp.mbn.cwe". Each image is
// read once. Prints the tools' lines; can end the process (exit status 1):
// an image that cannot be read, that changes while it is read or that is
// 4 GiB or more, a header or compression that fails.
void add_inner_cwes(const Run& run, CweOutput* c, const tMakeCweAttr* list, int n,
                    bool finishedAlways, int core);

// Writes the component CWE of type `outer` (APPL, BOOT or MODM) into the
// output `c`, begun by the caller (cwe_output_begin, with the MD5 taken
// when component_wants_md5): the inner CWEs of the list (add_inner_cwes,
// never taking SBL2 or DSP2 as finished on the run's isAflag alone), then
// finish_component_cwe. An empty list fails as the header generator fails
// over data that does not exist ("Unable to create header for '<outer>'",
// status 1). Prints the tools' lines; can end the process (exit status 1).
void make_component_cwe(Run& run, CweOutput* c, const tMakeCweAttr* list, int n,
                        const char* outer, int core);

// The end of a component CWE of type `outer` (APPL, BOOT or MODM) whose
// data has been appended to `c` (begun with the MD5 taken when
// component_wants_md5): the data ended (cwe_output_end_data), the version
// -v, else "INTERNAL <md5 of the data> <host> <time>" (without the digest
// with -F or -R), kept in run.pVersion, then the outer header
// (component_header) over the data and the output put in place. Data that
// was never appended fails as the header generator fails over data that
// does not exist ("Unable to create header for '<outer>'", status 1).
// Prints the tools' lines; can end the process (exit status 1).
void finish_component_cwe(Run& run, CweOutput* c, const char* outer);

// The outer header of a component of type `outer`: product --pid, version
// run.pVersion (held by `run`, which must outlive the header).
CweHeader component_header(const Run& run, const char* outer);

// Whether the outer header's version of a component build carries the MD5
// of its data: no -v, neither -F nor -R.
bool component_wants_md5(const Options& o);

// The outer header's version of a component into run.pVersion: the -v text
// (its first 84 characters), else "INTERNAL <md5> <host> <time>", or
// without the digest when `md5` is null.
void component_version(Run& run, const char* md5);

// "APPL", "BOOT" or "MODM" for the component build modes, else nullptr.
const char* component_type_of_mode(int mode);

// Input lists of the component build modes (--LCWE, --YCWE, --ACWE, --BCWE,
// --MCWE): appends every candidate image of the mode and platform flag whose
// file exists (FileExist, which prints "Get match file" for a pattern) to the
// normal and reverse lists, in the mode's order. An image named on the
// command line that cannot be read, or a pattern that matches nothing, is
// left out with "pemtar: cannot read 'NAME' given to --OPTION: it is left
// out" on standard error; a named reverse image in a build without -R with
// "pemtar: 'NAME' given to --OPTION is used only with -R: it is left out";
// either makes the run fall short (run_fell_short). Without -o it derives the
// default output name, or prints the reason ("missing boot component.",
// "Output file not specified, nothing happened!", ...) and returns -22.
// Otherwise returns BLOCK_CONTINUE. Changes `gpoutput`; can end the process
// (exit status 1) for an input that is not a regular file.
int build_lists_block(Run& run);

// The tail of modes 0 to 4 and 7 (and of --cat without a container): all
// temporary files removed, the component build (each image read once and
// copied, or compressed with -Z, straight into the output behind its inner
// header; the output begun before any image is read, so that one that
// cannot be created ends the run at once: "Cannot write '<out>': <reason>",
// status 1), the forward (-F) or the reverse (-R) full-FOTA build, or
// nothing with both, then the temporary files removed again. The run falls
// short (run_fell_short) in mode 0, and in a build mode with both -F and -R:
// nothing is built. Returns 0; can end the process (status 1).
int build_tail(Run& run);
