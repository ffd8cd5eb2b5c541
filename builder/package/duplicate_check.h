// Duplicate-component check: a package must not carry one partition image
// twice. The operation that builds the package owns one DuplicateCounts for
// it, so every CWE is measured against everything packed before it.
#pragma once

#include "builder/run.h"

// The counts of a package live in its PackageWriter (builder/run.h).

// Checks the CWE `file` that the caller is about to pack under the
// four-character `type` against `counts`. It finds the first first-level
// SBL1/SBL2/QRPM/QPAR (type "BOOT"), APBL/APPS/SYST/USER/UAPP ("APPL") or
// DSP1/DSP2/DSP3 ("MODM") images of the file, counts them and `type` as a
// delta name (DSP1, DSP2, DSP3, AMSS, HDAT, SWOC, APPS, SYST, USER), and
// tests the group of `type` (any type but BOOT and APPL: the modem group)
// against the limit: 1, or 2 when `reverse` is nonzero.
// Returns 1 when the CWE passes: its counts are added to `counts`. Returns 0
// with `counts` as it was when it is refused, after one line ("There are
// more than one sbl1/sbl2/rpm/qpar(boot). Please check!" and the like), or
// when it cannot be read, after "file %s is not exist\n", "Could not stat
// image file.\n<path>\n", "input file[%s] invalid!\n" or "read file
// error!\n", or when `type` is null ("Error in function: boot_modem_appl_
// component_count. The input parameter filetype is NULL..\n"). Ends the
// process (status 1) for a path that is not a regular file or a file too
// large for a 32-bit size field (index_image_file).
int boot_modem_appl_component_count(const Run& run, DuplicateCounts* counts, const char* file,
                                    const char* type, int reverse);

// The same check for a CWE that lies as the `length` bytes of `src` from
// byte `offset` (a component of a package read where it lies), taken as the
// file `name` that a cut would have made of it: its headers are indexed in
// place (index_image_range, whose lines name `name`). Returns, prints and
// ends the process as boot_modem_appl_component_count does for that file;
// the caller knows the range lies inside `src`, so the existence and size
// lines of a missing file do not occur.
int boot_modem_appl_component_count_range(DuplicateCounts* counts,
                                          const char* name, const char* src, uint64_t offset,
                                          uint64_t length, const char* type, int reverse);
