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

// The FOTO package being built (fota_link.cpp): the output it streams into
// and the components of the package last read, read where they lie.
struct FotoStream;

// Adds component `index` of the package last read to the FOTO package being
// built ("temp.fota.psb" gets its descriptor; its bytes, read where they lie
// in the package, go into the package's data, which stands for
// "/tmp/temp.mbn"): a delta by its pITDiffTable name with "-GT DIFF", a full
// component by the type of its first header with "-GT FULL"; the reverse twin
// adds "-D RVS" and checks duplicates with the reverse limit. The tools see
// the component under its separate image's name, run.separate[index], which
// is written only when the link stops short (status 234). Returns 1, or 0
// when the duplicate check refuses it. Ends the process (status 1) when the
// package would get a ninth descriptor, when the component's headers run
// past its end ("Cannot read '<separate image>': unexpected end of file"),
// or through a failed tool or file operation.
int make_fota_forward_separate_images(Run& run, FotoStream& s, int index, const char* label);
int make_fota_reverse_separate_images(Run& run, FotoStream& s, int index, const char* label);

// The passes of the FOTO link over the --CONT list: the normal CWEs whole,
// the forward components of forward packages, then the forward and the
// reverse components of reverse packages. The normal pass returns 1; an entry
// that it leaves out (--lk_cwe and --file, which have no place in a FOTO
// package, or a CWE that the duplicate check refuses) makes the run fall
// short (run_fell_short). The others return 0 after "Get fota separate images
// fail", "input images exceed max number!" or a refused component, else 1.
int concatenate_normal_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n);
int concatenate_fota_forward_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n);
int concatenate_fota_reverse_cwe(Run& run, FotoStream& s, tMakeCweAttr* list, unsigned n);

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
