// The blocks and operations that the front end runs, each reached through
// one row of the mode table in builder/main.cpp.
//
// Every operation takes the run (builder/run.h): its options, lists and the
// state the operation builds; it writes its files through the file operations (cwe/fileops.h),
// whose failures end the process with exit status 1. The tool wrappers
// (builder/tools.h) end it with status 1 when an embedded tool fails.
#pragma once

#include "builder/run.h"
#include "builder/tools.h"


// ---- Blocks ----
// A block runs before the tail in the modes of its row and returns
// BLOCK_CONTINUE to go on, or the value that main returns.

// Wraps the --META image, then the --CUSG image, each when given. In mode 0
// the first given one is the whole run: written to -o, else "meta.cwe" or
// "cusg.cwe", with the --pid and -v values; returns 0, or -22 when the output
// name is refused. Beside a mode it leaves "meta.cwe" / "cusg.cwe" in the
// working directory (both names checked before either is written; -22 when
// one is refused), removes every temporary file and returns BLOCK_CONTINUE.
// With both images given the run falls short (run_fell_short): the CUSG
// image reaches no output. Prints the header generator's lines; can end the
// process (exit status 1) through a failed tool or file operation.
int meta_cusg_block(Run& run);

// Input lists of the component build modes (--LCWE, --YCWE, --ACWE, --BCWE,
// --MCWE): appends every candidate image of the mode and platform flag whose
// file exists (FileExist, which prints "Get match file" for a pattern) to the
// normal and reverse lists, in the mode's order. An image named on the
// command line that cannot be read, or a pattern that matches nothing, is
// left out with "pemtar: cannot read 'NAME' given to --OPTION: it is left
// out" on standard error; a named reverse image in a build without -R with
// "pemtar: 'NAME' given to --OPTION is used only with -R: it is left out";
// either makes the run fall short (run_fell_short). Without -o it derives the
// default output name, or prints the reason ("missing boot component.",
// "Output file not specified, nothing happened!", ...) and returns -22.
// Otherwise returns BLOCK_CONTINUE. Changes `gpoutput`; can end the process
// (exit status 1) for an input that is not a regular file.
int build_lists_block(Run& run);

// ---- Operations of the tail ----

// The tail of modes 0 to 4 and 7 (and of --cat without a container): all
// temporary files removed, the component build (make_boot_yocto_vortle_
// modem_cwe), the forward (-F) or the reverse (-R) full-FOTA build, or
// nothing with both, then the temporary files removed again. The run falls
// short (run_fell_short) in mode 0, and in a build mode with both -F and -R:
// nothing is built. Returns 0; can end the process (status 1).
int build_tail(Run& run);
// Builds the component CWE `out`: one inner CWE per list entry (printing
// "##### make cwe: %s to partition: %s #####" first; SBL2 and DSP2 entries
// are taken as finished CWEs when the run's isAflag is 1, others get a
// header, with "CORE" as the generated version word when `core` is 1), then
// the outer header of type `outer` (APPL, BOOT or MODM) over
// "/tmp/temp.mbn.data" and the output written anew. Builds no outer header
// when `outer` is nullptr. Leaves "/tmp/temp.mbn.data" and
// "/tmp/temp.mbn.hdr"; the caller cleans up. Returns 0; can end the process
// (exit status 1).
int make_boot_yocto_vortle_modem_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                                     const char* outer, int core);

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

// ---- --CONT ----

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

// The SPKG link: prints the header table of each input (an input whose walk
// fails is reported and left out, and the run falls short), appends the others
// whole to "/tmp/temp.mbn" ("\nlink file %s\n"), and writes `gpoutput` anew as
// an SPKG header (no descriptors) followed by them. The version is the FILE
// package version, else the -v text ("INTERNAL_" prefixed after the NOTE line
// unless it begins with "INTERNAL") or "INTERNAL <md5> <host> <time>"; empty
// when no digest could be taken. Removes every temporary file at the end.
// Returns 0; can end the process (status 1) through a failed tool or file
// operation.
int link_temp_cwe(Run& run, tMakeCweAttr* list, int n);

// ---- FOTO link ----

// Whether `path` is, as text, one of the normal (-y, -l, -m, -b, -a), forward
// (--yf, --lf, --mf, --bf, --af, -f) or reverse (--yr, --lr, --mr, --br, --ar,
// --fr) link inputs. A match prints "in isnormalpacket, %s ret %d\n",
// "##### in forwardpacket, %s ret %d\n" or "in isreversepacket, %s ret %d\n"
// and returns 1; otherwise 0.
int isnormalpacket(const Options& o, const char* path);
int isforwardpacket(const Options& o, const char* path);
int isreversepacket(const Options& o, const char* path);

// Adds component `index` of the last package cut to the FOTO package being
// built ("temp.fota.psb" gets its descriptor, "/tmp/temp.mbn" its bytes): a
// delta by its pITDiffTable name with "-GT DIFF", a full component by the
// type of its first header with "-GT FULL"; the reverse twin adds "-D RVS"
// and checks duplicates with the reverse limit. Returns 1, or 0 when the
// duplicate check refuses it. Ends the process (status 1) when the package
// would get a ninth descriptor, or through a failed tool or file operation.
int make_fota_forward_separate_images(Run& run, int index, const char* label);
int make_fota_reverse_separate_images(Run& run, int index, const char* label);

// The passes of the FOTO link over the --CONT list: the normal CWEs whole,
// the forward components of forward packages, then the forward and the
// reverse components of reverse packages. The normal pass returns 1; an entry
// that it leaves out (--lk_cwe and --file, which have no place in a FOTO
// package, or a CWE that the duplicate check refuses) makes the run fall
// short (run_fell_short). The others return 0 after "Get fota separate images
// fail", "input images exceed max number!" or a refused component, else 1.
int concatenate_normal_cwe(Run& run, tMakeCweAttr* list, unsigned n);
int concatenate_fota_forward_cwe(Run& run, tMakeCweAttr* list, unsigned n);
int concatenate_fota_reverse_cwe(Run& run, tMakeCweAttr* list, unsigned n);

// The FOTO link: the three passes into "temp.fota.psb" and "/tmp/temp.mbn",
// with one duplicate count for the whole package, then the FOTO header over
// them and `gpoutput` written anew; every temporary file removed at the end.
// A pass that fails prints
// "concatenatation contains same forward|reverse fota partion, Please check."
// and nothing is written: the process then ends with status 1 when the pass
// stopped at "input images exceed max number!", else the run falls short
// (run_fell_short). Returns 0; can end the process (status 1).
int make_fota_cwe(Run& run, tMakeCweAttr* list, unsigned n);

// ---- -x ----

// Lists the components of the FOTO package `path`: the table line of its
// FOTO header, then per valid descriptor (up to the first invalid one) the
// header table of a full component or a "*DELTA" line and the delta's line.
// Reads the package in place; once listed, takes the lock on the temporary
// files and removes them all (delete_all_tmp_files(run, TMP_ALL)). Returns 1, 0 after "input
// file[%s] invalid!\n", a short file (no message), "cwe package type unique
// to FOTO, Please check." (no newline), "read file error!\n" or a component
// outside the file (then "Get fota separate images fail\n"), -1 after "file
// %s is not exist\n".
int parsefotacwefile(const Run& run, const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS],
                     int print);
