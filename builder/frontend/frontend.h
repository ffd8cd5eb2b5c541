// The front end of pemtar: the command line, the option table, the mode
// table and the dispatch of the one operation of a run.
#pragma once

#include "builder/run.h"

// The version of pemtar itself.
extern const char pemtarVersion[];

// The front end: parses the command line into a Run through the option
// table, runs the reports that act when met (help, --version, -X, -x), the
// product-id rule, the -P report and the blocks and tail of the mode's row.
// Returns the value of the process's main (taken modulo 256 as the exit
// status: 0, 234 for -22, 255 for -1); the operations may end the process
// themselves with status 1. A run that goes on to its end without doing all
// that was asked (an unknown or ambiguous option or a missing option
// argument, a report of a file that it could not read, an input left out, a
// replacement that replaced nothing) is marked where that is found
// (run_fell_short), so that run_result turns its 0 into -22. Runs past the
// reports hold the lock on the temporary files (lock_temporary_files).
int pemtar_main(int argc, char** argv);

// 0 after "Please input the right version string of output cwe." when `s`
// begins with "-", else 1.
int versionstr_check(const char* s);

// Prints "\npemtar version v<pemtarVersion>.\n" and one more newline.
void print_pemtar_tool_version();
