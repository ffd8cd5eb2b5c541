// The blocks and operations that the front end runs, each reached through
// one row of the mode table in builder/main.cpp.
//
// Every operation reads the front end's option variables (builder/frontend.h)
// directly and writes its files through the file operations (cwe/fileops.h),
// whose failures end the process with exit status 1. The tool wrappers
// (builder/tools.h) end it with status 1 when an embedded tool fails.
#pragma once

#include "builder/frontend.h"
#include "builder/tools.h"

// ---- Blocks ----
// A block runs before the tail in the modes of its row and returns
// BLOCK_CONTINUE to go on, or the value that main returns.

// Wraps the --META image, then the --CUSG image, each when given. In mode 0
// the first given one is the whole run: written to -o, else "meta.cwe" or
// "cusg.cwe", with the --pid and -v values; returns 0, or -22 when the output
// name is refused. Beside a mode it leaves "meta.cwe" / "cusg.cwe" in the
// working directory (both names checked before either is written; -22 when
// one is refused), removes every temporary file and returns BLOCK_CONTINUE.
// Prints the header generator's lines; can end the process (exit status 1)
// through a failed tool or file operation.
int meta_cusg_block(RunLists* run);

// Input lists of the component build modes (--LCWE, --YCWE, --ACWE, --BCWE,
// --MCWE): appends every candidate image of the mode and platform flag whose
// file exists (FileExist, which prints "Get match file" for a pattern) to the
// normal and reverse lists, in the mode's order. Without -o it derives the
// default output name, or prints the reason ("missing boot component.",
// "Output file not specified, nothing happened!", ...) and returns -22.
// Otherwise returns BLOCK_CONTINUE. Changes `gpoutput`; can end the process
// (exit status 1) for an input that is not a regular file.
int build_lists_block(RunLists* run);

// ---- Operations of the tail ----
// Each returns 0 whatever happened and reports its failures by message,
// unless its contract says otherwise.

// Removes the fixed temporary files of `mask` (declared in builder/tools.h).
//   int delete_all_tmp_files(int mask);

// Builds the component CWE `out` of the current mode: one inner CWE per list
// entry (printing "##### make cwe: %s to partition: %s #####" first; SBL2 and
// DSP2 entries are taken as finished CWEs when isAflag is 1, others get a
// header, with "CORE" as the generated version word when `core` is 1), then
// the outer APPL, BOOT or MODM header over "/tmp/temp.mbn.data" and the
// output written anew. Builds nothing in a mode without an outer type (0,
// 10). Leaves "/tmp/temp.mbn.data" and "/tmp/temp.mbn.hdr"; the caller
// cleans up. Can end the process (exit status 1).
int make_boot_yocto_vortle_modem_cwe(tMakeCweAttr* list, int n, const char* out, int core);

// -F: builds the component CWE as "./full-fota.cwe" (every SBL2 or DSP2 entry
// taken as a finished CWE) and wraps it as the one FULL component of the
// FOTO package `out`. Sets isRemoveFlag. Can end the process (exit status 1).
int make_forward_fullfota_cwe(tMakeCweAttr* list, int n, const char* out);

// -R: builds "./full-fota.cwe" from `list` and "./full-fota-reverse.cwe" from
// `revlist` (all temporary files removed between them) and wraps both into
// the FOTO package `out`, the reverse one with its reverse flag. Sets
// isRemoveFlag. Can end the process (exit status 1).
int make_reverse_fullfota_cwe(tMakeCweAttr* list, int n, tMakeCweAttr* revlist, int revn,
                              const char* out);

// Wraps "./full-fota.cwe" (and "./full-fota-reverse.cwe" when present) as
// FULL components of `type` into the FOTO package `out`, written anew; a -v
// text that does not begin with "INTERNAL" is written as "INTERNAL_<text>
// ..." after the NOTE line. Can end the process (exit status 1).
int make_full_fota_cwe(const char* out, const char* type);
