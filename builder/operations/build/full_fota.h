// Full-FOTA builds (-F, -R): the component CWE of a build mode, and with -R
// its reverse twin, wrapped as FULL components into one FOTO package.
#pragma once

#include "builder/run.h"

// Builds the FOTO package `gpoutput` (begun before any image is read; one
// that cannot be created ends the run at once: "Cannot write '<out>':
// <reason>", status 1). With -F: one FULL component, the component CWE of
// type `outer` over the normal list (every SBL2 or DSP2 entry taken as a
// finished CWE). With -R: that component over the normal list (SBL2 and DSP2
// taken as finished only on isAflag), then its reverse twin over the reverse
// list, its descriptor flagged reverse. Each component is written straight
// into the package, where it stands for "./full-fota.cwe" and
// "./full-fota-reverse.cwe"; its version is -v or "INTERNAL <host> <time>".
// Then the package versions (a -v text that does not begin with "INTERNAL"
// is written "INTERNAL_<text> ..." after the NOTE line; the package
// version carries the MD5 of the last component's data), one FULL
// descriptor per component, and the FOTO header. A component without
// images fails as the header generator fails over data that does not exist
// (status 1). Without `outer` (no build mode) nothing is built. Sets
// run.isRemoveFlag. Prints the tools' lines; can end the process (exit
// status 1).
void make_fullfota_cwe(Run& run, const char* outer);
