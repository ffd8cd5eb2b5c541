// Component CWE builds: inner CWEs of raw images and the outer component
// header over them.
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
