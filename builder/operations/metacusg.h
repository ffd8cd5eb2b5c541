// --META and --CUSG: an image wrapped into a CWE of its own, as the run or
// beside another operation.
#pragma once

#include "builder/run.h"

// Wraps the --META image, then the --CUSG image, each when given. In mode 0
// the first given one is the whole run: written to -o, else "meta.cwe" or
// "cusg.cwe", with the --pid and -v values; returns 0, or -22 when the output
// name is refused. Beside a mode it leaves "meta.cwe" / "cusg.cwe" in the
// working directory (both names checked before either is written; -22 when
// one is refused), removes every temporary file and returns BLOCK_CONTINUE.
// With both images given in mode 0 or beside --cat, the CUSG image reaches
// no output: once the wraps are written, "pemtar: 'NAME' given to --CUSG is
// not used beside --META: it is left out" on standard error, and the run
// falls short (report_left_out). Each wrapped file is written by the
// streamed writer, begun before its image is read (one that cannot be
// created ends the run at once: "Cannot write '<out>': <reason>", status
// 1), the image read once and the header made over it as read. Prints the
// header generator's lines; can end the process (exit status 1) through a
// failed tool or file operation.
int meta_cusg_block(Run& run);
