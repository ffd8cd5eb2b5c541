// Full-FOTA builds (-F, -R): the component CWE of a build mode, and with -R
// its reverse twin, wrapped as FULL components into one FOTO package.
#pragma once

#include "builder/run.h"

// -F: builds the component CWE of type `outer` as "./full-fota.cwe" (every
// SBL2 or DSP2 entry taken as a finished CWE) and wraps it as the one FULL
// component of the FOTO package `out`. Sets run.isRemoveFlag. Returns 0; can
// end the process (exit status 1).
int make_forward_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                              const char* outer);

// -R: builds "./full-fota.cwe" from `list` and "./full-fota-reverse.cwe" from
// `revlist` (all temporary files removed between them) and wraps both into
// the FOTO package `out`, the reverse one with its reverse flag; the
// component CWEs are of type `outer`. Sets run.isRemoveFlag. Returns 0; can
// end the process (exit status 1).
int make_reverse_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, tMakeCweAttr* revlist,
                              int revn, const char* out, const char* outer);

// Wraps "./full-fota.cwe" (and "./full-fota-reverse.cwe" when present) as
// FULL components of `type` into the FOTO package `out`, written anew; a -v
// text that does not begin with "INTERNAL" is written as "INTERNAL_<text>
// ..." after the NOTE line. Returns 0; can end the process (exit status 1).
int make_full_fota_cwe(Run& run, const char* out, const char* type);
