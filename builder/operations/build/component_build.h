// Component CWE builds (--LCWE, --YCWE, --ACWE, --BCWE, --MCWE): the input
// lists of a mode, inner CWEs of raw images and the outer component header
// over them.
#pragma once

#include "builder/run.h"

// Wraps one input into an inner CWE (a header first when `needhdr` is 1,
// compressed with -Z) and appends it to "/tmp/temp.mbn.data", then removes
// the other inner files (TMP_INNER_CWE). `core` starts a generated version
// with "CORE" instead of "INTERNAL". An input of 4 GiB or more is refused
// ("Cannot pack ...") before it is copied. Reads the run's -v, --pid and -Z.
// Returns 0; prints the tools' lines; can end the process with exit status 1.
int make_temp_cwe(const Run& run, const char* input, const char* type, int needhdr, int core);

// Wraps each list entry into an inner CWE appended to "/tmp/temp.mbn.data"
// (make_temp_cwe), after printing "##### make cwe: %s to partition: %s #####".
// An SBL2 or DSP2 entry is taken as a finished CWE (no header of its own)
// when `finishedAlways` is true or the run's isAflag is 1; the others get a
// header, with "CORE" as the generated version word when `core` is 1. Can
// end the process with exit status 1.
void make_inner_cwes(const Run& run, const tMakeCweAttr* list, int n, bool finishedAlways,
                     int core);

// Writes `out` anew: a header of `type` over "/tmp/temp.mbn.data", then the
// data. The version is the -v text, else "INTERNAL", the MD5 string of the
// data (not for a full-FOTA component), the host name and the time; it is
// kept in run.pVersion. Returns 0; can end the process with exit status 1.
int make_boot_modem_appl_cwe(Run& run, const char* out, const char* type);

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
// temporary files removed, the component build (without -Z each image read
// for its CRC and copied once straight into the output behind its inner
// header; with -Z through the intermediates, make_boot_yocto_vortle_
// modem_cwe), the forward (-F) or the reverse (-R) full-FOTA build, or
// nothing with both, then the temporary files removed again. The run falls
// short (run_fell_short) in mode 0, and in a build mode with both -F and -R:
// nothing is built. Returns 0; can end the process (status 1).
int build_tail(Run& run);

// Builds the component CWE `out`: one inner CWE per list entry (printing
// "##### make cwe: %s to partition: %s #####" first; SBL2 and DSP2 entries
// are taken as finished CWEs when the run's isAflag is 1, others get a
// header, with "CORE" as the generated version word when `core` is 1), then
// the outer header of type `outer` (APPL, BOOT or MODM) over
// "/tmp/temp.mbn.data" and the output written anew. Builds no outer header
// when `outer` is nullptr. Leaves "/tmp/temp.mbn.data" and
// "/tmp/temp.mbn.hdr"; the caller cleans up. Returns 0; can end the process
// (exit status 1).
int make_boot_yocto_vortle_modem_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                                     const char* outer, int core);
