// The inputs of an operation as the run reads them: the walk of an input's
// headers, and the line that says an input is left out.
#pragma once

#include "builder/run.h"

// Walks the input `path` printing its header table (title line first) into
// the run's header table, with the product check when `pidcheck` is 1; what
// the walk finds goes to run.walk. When the walk fails, prints "Error
// processing file %s, not a valid image, skipping file \n" and returns false:
// the caller skips the input. Ends the process (status 1) for an input that
// is not a regular file or is cut short.
bool parse_input(Run& run, const char* path, int pidcheck);

// Says on standard error that the input `value`, given to the option
// `option` (as written on the command line: "--dsp2", "-m"), is left out of
// what the run writes, and makes the run fall short (run_fell_short). With
// `because` null the input could not be read: "pemtar: cannot read 'VALUE'
// given to OPTION: it is left out"; otherwise `because` says why the run does
// not use it: "pemtar: 'VALUE' given to OPTION BECAUSE: it is left out"
// (BECAUSE such as "is used only with -R"). Standard output is flushed first,
// so that the line follows what the run printed before it.
void report_left_out(const char* value, const char* option, const char* because);
