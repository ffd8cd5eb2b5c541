// Component CWE builds: inner CWEs of raw images and the outer component
// header over them.
#pragma once

#include "builder/frontend.h"

// Version text of the last outer header made: a -v text keeps the 84
// characters that the header's field holds, so the buffer has room for them
// and a NUL.
extern char pVersion[CWE_VERSION_SIZE + 1];

// Wraps one input into an inner CWE (a header first when `needhdr` is 1,
// compressed with -Z) and appends it to "/tmp/temp.mbn.data", then removes
// the other inner files (TMP_INNER_CWE). `core` starts a generated version
// with "CORE" instead of "INTERNAL". An input of 4 GiB or more is refused
// ("Cannot pack ...") before it is copied. Returns 0; prints the tools'
// lines; can end the process with exit status 1.
int make_temp_cwe(const char* input, const char* type, int needhdr, int core);

// Writes `out` anew: a header of `type` over "/tmp/temp.mbn.data", then the
// data. The version is the -v text, else "INTERNAL", the MD5 string of the
// data (not for a full-FOTA component), the host name and the time; it is
// kept in pVersion. Returns 0; can end the process with exit status 1.
int make_boot_modem_appl_cwe(const char* out, const char* type);

// "APPL", "BOOT" or "MODM" for the component build modes, else nullptr
// (reads siToolFunctions).
const char* component_type_of_mode();
