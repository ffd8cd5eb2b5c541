// --REPL: components of an SPKG replaced by given CWEs, or the LK and
// partition images of a boot CWE replaced.
#pragma once

#include <cstdint>

#include "builder/run.h"
#include "cwe/cwe_image.h"

// The --REPL block: checks each given input (-i, -b, -l, -y, -m, --lk_cwe,
// --part_cwe, in this order) for existence ("missing %s\n") and kind ("check
// file %s failed!\n"), lists them, sets isReplacelkFlag (-b with --lk_cwe or
// --part_cwe and no -i) and the default output ("boot-replace.cwe" or
// "spkg-replace.cwe"). Returns -22 on a refusal, else BLOCK_CONTINUE.
int repl_block(Run& run);

// The tail: replace_lk_part_cwes when isReplacelkFlag is set, else
// replace_spkg_cwes. Returns 0 whatever they did: what a replacement could
// not do shows in the run's exit status, through run_fell_short or by
// ending the process with status 1 (see each).
int repl_tail(Run& run);

// Replaces components of the SPKG of the list by the list's CWEs: the output
// is begun before any input is read (one that cannot be created ends the run
// there: "Cannot write '<out>': <reason>", status 1), the package's
// components are read where they lie by its descriptors, each CWE takes the
// first component that holds a kind of its group, and a new SPKG is written
// to gpoutput with every component in its old place, type and need-reset
// flag. A package without components: the digest and the header generator
// report the data missing (status 1, no output). Returns 0; after "Get fota
// separate images fail" nothing is written. The run falls short
// (run_fell_short) when nothing is written, when no CWE is given to replace
// anything, or when a given CWE is not in the new package (it matched no
// component, could not be read, or its match went to another option's CWE).
// Sets the run's --pid to the SPKG's product (run.spPid_buf). Ends the process with status 1 when the
// SPKG's product cannot be read or its descriptors have a gap (after a
// message), or through a failed tool or file operation.
uint32_t replace_spkg_cwes(Run& run, tMakeCweAttr* list, unsigned n);

// Replaces the APBL and QPAR images of the -b boot CWE by those of the
// --lk_cwe and --part_cwe CWEs and writes a BOOT CWE of the QPAR, SBL1, TZON,
// QRPM and APBL images to gpoutput, each read where it lies in its CWE. The
// output is begun before any input is read (one that cannot be created ends
// the run there: "Cannot write '<out>': <reason>", status 1); a boot CWE
// with none of those images: the header generator reports the data missing
// (status 1, no output). Returns 1, or 0 when an input cannot be parsed
// (nothing written). The run falls short (run_fell_short) when an
// input cannot be parsed, when a -l, -y or -m CWE is given (it has no place
// in a boot CWE: "pemtar: 'NAME' given to -m is not used beside --lk_cwe: it
// is left out" on standard error, --part_cwe named when no --lk_cwe is
// given), or when the LK or partition image finds no APBL or QPAR slot in
// the boot CWE. Ends the process with status 1 when the LK or
// partition CWE holds no APBL or QPAR image (nothing written), or through a
// failed tool or file operation.
uint32_t replace_lk_part_cwes(Run& run, tMakeCweAttr* list, unsigned n);

