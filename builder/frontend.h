// The front end's option variables, modes and the input lists of a run.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "cwe/cwe_image.h"

// Modes (`siToolFunctions`); the last mode option given wins.
enum ToolFunction {
    TOOL_NONE = 0,
    TOOL_ACWE = 1,
    TOOL_YCWE = 2,
    TOOL_LCWE = 3,
    TOOL_BCWE = 4,
    TOOL_SPLIT1 = 5,
    TOOL_SPLIT2 = 6,
    TOOL_MCWE = 7,
    TOOL_CONT = 8,
    TOOL_REPL = 9,
    TOOL_CAT = 10,
    TOOL_NAND = 11,
};

// One input of an operation: a path and the image-type code it is packed as.
struct tMakeCweAttr {
    const char* file;
    const char* type;
};

// One component (or image) found inside an SPKG file.
struct subcompdesc {
    int offset;
    int size;
    int count;
    int skip;
    int blocksize;
    const char* type;
    const char* file;
};

constexpr int NORMAL_LIST_SIZE = 18;
constexpr int REVERSE_LIST_SIZE = 10;
constexpr int SUBCOMP_LIST_SIZE = 10;

// What one run of main holds and hands to its blocks and operations.
struct RunLists {
    int parseFlag;
    // The command line: the inputs of --cat are argv[firstInput] to
    // argv[argc - 1] once the options are parsed.
    int argc;
    char** argv;
    int firstInput;
    // The option of the run's mode, for "pemtar: %s is not available in
    // this build".
    const char* modeName;
    tMakeCweAttr list[NORMAL_LIST_SIZE];
    int count;
    tMakeCweAttr revlist[REVERSE_LIST_SIZE];
    int revcount;
    subcompdesc subs[SUBCOMP_LIST_SIZE];
    int subcount;
    bcImageHeader headers[CWE_MAX_HEADERS];
};

// Prints "pemtar: too many entries for the <what> (at most <limit>)" and ends
// the process with exit status 1.
[[noreturn]] void list_overflow(const char* what, size_t limit);

// Appends `entry` to a run list of N slots whose count is `*count`. A list
// that is full is never written past: the run ends through list_overflow.
// The normal, reverse and subcomponent lists and the header table are filled
// only through this.
template <typename T, size_t N>
void list_append(T (&list)[N], int* count, const T& entry, const char* what)
{
    if (*count < 0 || static_cast<size_t>(*count) >= N)
        list_overflow(what, N);
    list[(*count)++] = entry;
}

// A block of main returns BLOCK_CONTINUE to go on, or the value that main
// returns.
constexpr int BLOCK_CONTINUE = INT_MIN;

// The version of pemtar itself.
extern const char pemtarVersion[];

// ---- Option variables ----
extern int siToolFunctions;
extern int siCompressFlag;
extern int sifullfotaFlag;
extern int siReverseFlag;
extern const char* spPid;
extern const char* spVersion;
extern const char* gpoutput;
extern const char* release_date_ptr;
extern const char* backwards_comp_ptr;
extern const char* spSplit_File_cwe;
extern int isAflag;
extern int isOflag;
extern int isReplacelkFlag;
extern uint8_t addPSBinfo;

extern const char* spImageName_LK;
extern const char* spImageName_KERNEL;
extern const char* spImageName_FS;
extern const char* spImageName_UDATA;
extern const char* spImageName_UAPP;
extern const char* spImageName_QPAR;
extern const char* spImageName_SBL1;
extern const char* spImageName_SBL2;
extern const char* spImageName_RPM;
extern const char* spImageName_TZON;
extern const char* spImageName_DSP1;
extern const char* spImageName_DSP2;
extern const char* spImageName_DSP3;
extern const char* spImageName_CUS0;
extern const char* spImageName_CUS1;
extern const char* spImageName_CUS2;
extern const char* spImageName_HASH;
extern const char* spImageName_META;
extern const char* spImageName_CUSG;
extern const char* spImageName_LK_rev;
extern const char* spImageName_KERNEL_rev;
extern const char* spImageName_FS_rev;
extern const char* spImageName_UDATA_rev;
extern const char* spImageName_UAPP_rev;
extern const char* spImageName_QPAR_rev;
extern const char* spImageName_SBL1_rev;
extern const char* spImageName_SBL2_rev;
extern const char* spImageName_RPM_rev;
extern const char* spImageName_DSP1_rev;
extern const char* spImageName_DSP2_rev;
extern const char* spImageName_DSP3_rev;
extern const char* spImageName_PARSE;
extern const char* spImageName_SPKG;

extern const char* spLink_Vortle_cwe;
extern const char* spLink_Yocto_cwe;
extern const char* spLink_Modem_cwe;
extern const char* spLink_Boot_cwe;
extern const char* spLink_Vortle_Yocto_cwe;
extern const char* spLink_Fota_cwe;
extern const char* spLink_File_cwe;
extern const char* spLink_LK_cwe;
extern const char* spLink_Part_cwe;
extern const char* spLink_Vortle_cwe_forward;
extern const char* spLink_Yocto_cwe_forward;
extern const char* spLink_Modem_cwe_forward;
extern const char* spLink_Boot_cwe_forward;
extern const char* spLink_Vortle_Yocto_cwe_forward;
extern const char* spLink_Vortle_cwe_reverse;
extern const char* spLink_Yocto_cwe_reverse;
extern const char* spLink_Modem_cwe_reverse;
extern const char* spLink_Boot_cwe_reverse;
extern const char* spLink_Vortle_Yocto_cwe_reverse;
extern const char* spLink_Fota_cwe_reverse;

// The long name (without "--") of the option that set the option variable
// `var` on the command line, whichever spelling was typed (the last such
// option when several set it); nullptr when the command line did not set it,
// so that the variable holds its default, or set it through an option that
// has only a short form (-l, -y, -m, -b, -a, -f). Tells an image input that
// the user named from a default one.
const char* option_naming(const char* const* var);

// The front end: parses the command line into the option variables, runs
// the reports that act when met, the product-id rule, the -P report and the
// blocks and tail of the mode's row. Returns the value of the process's main
// (taken modulo 256 as the exit status: 0, 234 for -22, 255 for -1); the
// operations may end the process themselves with status 1. A run that goes on
// to its end without doing all that was asked (an unknown or ambiguous option
// or a missing option argument, a report of a file that it could not read,
// an input left out, a replacement that replaced nothing) is marked where
// that is found (run_fell_short), so that run_result turns its 0 into -22.
// Runs past the reports hold the lock on the temporary files
// (lock_temporary_files).
int pemtar_main(int argc, char** argv);

// 0 after "Please input the right version string of output cwe." when `s`
// begins with "-", else 1.
int versionstr_check(const char* s);

// Prints "\npemtar version v<pemtarVersion>.\n" and one more newline.
void print_pemtar_tool_version();
