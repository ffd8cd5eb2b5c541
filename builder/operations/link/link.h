// --CONT: the link inputs with their checks, the default package names, and
// the SPKG link that puts component CWEs one after another behind an SPKG
// header.
#pragma once

#include "builder/run.h"

// The --CONT block: refuses -a beside -y or -l ("parameter -a & -l/-y cannot
// be used synchronously."), then takes the link inputs in their fixed order
// (-b, --bf, --br, -m, --mf, --mr, -y, --yf, --yr, -l, --lf, --lr, -a, --af,
// --ar, -f, --fr, --lk_cwe, --file): each must exist ("missing %s\n") and
// pass its kind check ("check file %s failed!\n" after the check's line), and
// is appended to the normal list with its list type. Then the product check
// ("Nothing happened! Cwe files product IDs dismatch!") and, without -o, the
// default name. Returns -22 on any refusal, else BLOCK_CONTINUE. Writes no
// file; changes the normal list and gpoutput.
int cont_block(Run& run);

// The tail of --CONT: the FOTO link when a forward, reverse or FOTA package
// input was given, else the SPKG link. Returns 0.
int cont_tail(Run& run);

// True when any of -f, --fr, --bf, --br, --mf, --mr, --yf, --yr, --lf, --lr,
// --af, --ar was given.
bool fota_link_requested(const Options& o);

// The default name of a --CONT package by the link inputs given (the first
// matching rule of spkg..., foto...-forward, foto...-reverse, a sequence
// error, or the mixed foto... name), formatted into run.spLink_output and printed
// as "outputfile: %s\n". Returns spLink_output, or nullptr after "ERROR:
// Package normal/forward/reverse sequence error.". Walks each named input
// once for its compressed bit.
const char* generate_spkg_or_foto_ouput_filename(Run& run);

// The SPKG link: removes the old output, begins the new one (an output that
// cannot be created ends the run there: "Cannot write '<out>': <reason>",
// status 1), prints the header table of each input (an input whose walk
// fails is reported and left out, and the run falls short), copies the
// others whole into the package's data, which the messages call
// "/tmp/temp.mbn" ("\nlink file %s\n"), and puts `gpoutput` in place as an
// SPKG header (no descriptors) followed by them. The version is the FILE
// package version, else the -v text ("INTERNAL_" prefixed after the NOTE
// line unless it begins with "INTERNAL") or "INTERNAL <md5> <host> <time>".
// Nothing linked at all: the digest and the header generator report the
// data missing and the process ends with status 1, no output written.
// Removes every temporary file at the end. Returns 0; can end the process
// (status 1) through a failed tool or file operation.
int link_temp_cwe(Run& run, tMakeCweAttr* list, int n);
