// --splitlevel1 and --splitlevel2: a package taken apart into one file per
// top-level component, or per image inside its components.
#pragma once

#include "builder/run.h"

// Splits the package `path` into `outdir` (else "<path>-level-1-components"
// or "-level-2-components"): level 1 writes each top-level component whole,
// level 2 each image inside the containers. Returns 1, or 0 after its
// message; a split that stops at its limit of headers returns 1 with the
// rest of the package unwritten, and the run falls short (run_fell_short).
// Names made from header fields never leave the directory.
int split_spkg(subcompdesc* descs, const char* path, int* pcount, int level, const char* outdir);

// The whole run of modes 5 and 6 (their row has no tail, so the split needs
// no -o): 0 when split_spkg returns 1, else -22.
int split_run(Run& run);
