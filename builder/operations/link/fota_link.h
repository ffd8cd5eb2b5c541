// The FOTO link of --CONT: normal component CWEs taken whole and the
// components cut out of forward and reverse packages, each announced by a
// descriptor, behind one FOTO header.
#pragma once

#include "builder/run.h"

// Whether `path` is, as text, one of the normal (-y, -l, -m, -b, -a), forward
// (--yf, --lf, --mf, --bf, --af, -f) or reverse (--yr, --lr, --mr, --br, --ar,
// --fr) link inputs. A match prints "in isnormalpacket, %s ret %d\n",
// "##### in forwardpacket, %s ret %d\n" or "in isreversepacket, %s ret %d\n"
// and returns 1; otherwise 0.
int isnormalpacket(const Options& o, const char* path);
int isforwardpacket(const Options& o, const char* path);
int isreversepacket(const Options& o, const char* path);

// The FOTO link: the output begun first (one that cannot be created ends the
// run there: "Cannot write '<out>': <reason>", status 1), then the three
// passes, each component's descriptor into "temp.fota.psb" and its bytes
// straight into the output's temporary (MD5 and CRC taken beside the copy),
// with one duplicate count for the whole package, then the FOTO header over
// them and `gpoutput` put in place; every temporary file removed at the end.
// Prints what the steps through "/tmp/temp.mbn" printed, the header
// generator's report included. No component at all: the digest and the
// header generator report the data missing (status 1, no output).
// A pass that fails prints
// "concatenatation contains same forward|reverse fota partion, Please check."
// and no output is written. At "input images exceed max number!" the process
// ends with status 1; otherwise the run falls short (run_fell_short) and
// leaves "/tmp/temp.mbn" (the components added so far, when any was),
// "temp.fota.psb" and the components of the package last read under their
// separate names. Returns 0; can end the process (status 1).
int make_fota_cwe(Run& run, tMakeCweAttr* list, unsigned n);
