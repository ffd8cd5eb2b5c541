// The state of one run of pemtar: the options of its command line, its
// input lists, and what its operation finds and builds on the way. The front
// end fills one Run from the command line and hands it to the mode's block
// and tail; nothing else carries state between them.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cwe/cwe_image.h"
#include "cwe/fixed_names.h"
#include "fota/bcpkg.h"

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

// The option variables: one field per option of the command line, each with
// the value it has when the option is not given (the image inputs of the
// build modes default to names in the working directory).
struct Options {
    int siToolFunctions = TOOL_NONE;
    int siCompressFlag = 0;  // -Z
    int sifullfotaFlag = 0;  // -F
    int siReverseFlag = 0;   // -R
    const char* spPid = nullptr;
    const char* spVersion = nullptr;
    const char* gpoutput = nullptr;
    const char* release_date_ptr = nullptr;    // -%
    const char* backwards_comp_ptr = nullptr;  // -?
    const char* spSplit_File_cwe = nullptr;    // -! / -@

    const char* spImageName_LK = "./appsboot-yocto.mbn";
    const char* spImageName_KERNEL = "./kernel";
    const char* spImageName_FS = "./rootfs";
    const char* spImageName_UDATA = nullptr;
    const char* spImageName_UAPP = nullptr;
    const char* spImageName_QPAR = nullptr;
    const char* spImageName_SBL1 = nullptr;
    const char* spImageName_SBL2 = "./sbl2.mbn";
    const char* spImageName_RPM = "./rpm.mbn";
    const char* spImageName_TZON = nullptr;
    const char* spImageName_DSP1 = "./dsp1.mbn";
    const char* spImageName_DSP2 = "./dsp2.mbn";
    const char* spImageName_DSP3 = "./dsp3.mbn";
    const char* spImageName_CUS0 = nullptr;
    const char* spImageName_CUS1 = nullptr;
    const char* spImageName_CUS2 = nullptr;
    const char* spImageName_HASH = nullptr;
    const char* spImageName_META = nullptr;
    const char* spImageName_CUSG = nullptr;
    const char* spImageName_LK_rev = "./appsboot-yocto_rev.mbn";
    const char* spImageName_KERNEL_rev = "./kernel_rev";
    const char* spImageName_FS_rev = "./rootfs_rev";
    const char* spImageName_UDATA_rev = nullptr;
    const char* spImageName_UAPP_rev = nullptr;
    const char* spImageName_QPAR_rev = nullptr;
    const char* spImageName_SBL1_rev = nullptr;
    const char* spImageName_SBL2_rev = "./sbl2_rev.mbn";
    const char* spImageName_RPM_rev = "./rpm_rev.mbn";
    const char* spImageName_DSP1_rev = "./dsp1_rev.mbn";
    const char* spImageName_DSP2_rev = "./dsp2_rev.mbn";
    const char* spImageName_DSP3_rev = "./dsp3_rev.mbn";
    const char* spImageName_PARSE = nullptr;  // -P
    const char* spImageName_SPKG = nullptr;   // -i

    const char* spLink_Vortle_cwe = nullptr;        // -l
    const char* spLink_Yocto_cwe = nullptr;         // -y
    const char* spLink_Modem_cwe = nullptr;         // -m
    const char* spLink_Boot_cwe = nullptr;          // -b
    const char* spLink_Vortle_Yocto_cwe = nullptr;  // -a
    const char* spLink_Fota_cwe = nullptr;          // -f
    const char* spLink_File_cwe = nullptr;          // --file
    const char* spLink_LK_cwe = nullptr;            // --lk_cwe
    const char* spLink_Part_cwe = nullptr;          // --part_cwe
    const char* spLink_Vortle_cwe_forward = nullptr;
    const char* spLink_Yocto_cwe_forward = nullptr;
    const char* spLink_Modem_cwe_forward = nullptr;
    const char* spLink_Boot_cwe_forward = nullptr;
    const char* spLink_Vortle_Yocto_cwe_forward = nullptr;
    const char* spLink_Vortle_cwe_reverse = nullptr;
    const char* spLink_Yocto_cwe_reverse = nullptr;
    const char* spLink_Modem_cwe_reverse = nullptr;
    const char* spLink_Boot_cwe_reverse = nullptr;
    const char* spLink_Vortle_Yocto_cwe_reverse = nullptr;
    const char* spLink_Fota_cwe_reverse = nullptr;
};

// An option field of Options that holds a path or a text.
using OptionField = const char* Options::*;

// What the pre-scan of the --cat inputs saw in their first headers.
struct CatScan {
    bool container = false;  // MODM, BOOT, APPL, FILE, FOTO, TAOP or SPKG
    bool single = false;     // any other type of the table
    bool dsp2 = false, sbl1 = false, sbl2 = false, syst = false, apbl = false, apps = false,
         user = false, meta = false, cusg = false, tzon = false;
};

// The duplicate-component check of a package: what the CWEs accepted so
// far hold, as counts. A plain record that starts value-initialised ({},
// all zero) and that only the check (builder/duplicate_check.h) changes.
struct DuplicateCounts {
    // First-level component images, at most one of each kind per CWE.
    int sbl1, sbl2, rpm, qpar;        // boot group (SBL1, SBL2, QRPM, QPAR)
    int apbl, apps, syst, user, uapp; // application group
    int dsp1, dsp2, dsp3;             // modem group
    // CWEs packed under a delta name (only the DSP ones are ever tested).
    int dsp1_diff, dsp2_diff, dsp3_diff, amss_diff, hdat_diff, swoc_diff, apps_diff, syst_diff,
        user_diff;
};

// The package being built: its descriptors go to "temp.fota.psb" through
// the package header generator, its components straight into the output's
// data (builder/package/cwe_output.h); the duplicate check counts what it
// holds.
struct PackageWriter {
    unsigned descriptors = 0;
    DuplicateCounts counts{};
    // The descriptors count against the eight slots of the package header
    // (false for a package written without its descriptor table).
    bool limited = true;
};

// What one run of pemtar holds.
struct Run {
    Options opt;
    // Platform flags of the product id: "9X40" and "9X28" set isOflag, any
    // other product isAflag (only in the modes that need a product id).
    int isAflag = 0;
    int isOflag = 0;
    int parseFlag = 0;  // -P given
    // The option fields that the command line set, each with the long name
    // of the option that set it last (nullptr for a short-only option): an
    // image the user named, as opposed to a default.
    std::vector<std::pair<OptionField, const char*>> named;

    // The command line: the inputs of --cat are argv[firstInput] to
    // argv[argc - 1] once the options are parsed.
    int argc = 0;
    char** argv = nullptr;
    int firstInput = 0;

    // The input lists of the operation.
    tMakeCweAttr list[NORMAL_LIST_SIZE] = {};
    int count = 0;
    tMakeCweAttr revlist[REVERSE_LIST_SIZE] = {};
    int revcount = 0;
    subcompdesc subs[SUBCOMP_LIST_SIZE] = {};
    int subcount = 0;
    // The header table that the walks of the front end fill, and what the
    // walks of the run found (product ids, the FILE package version).
    bcImageHeader headers[CWE_MAX_HEADERS] = {};
    WalkFindings walk;

    // ---- What the operations find and build ----
    // The version text of the last outer header made (84 characters and a NUL).
    char pVersion[CWE_VERSION_SIZE + 1] = {};
    // A full-FOTA build has finished: the clean-up may remove its component
    // CWEs ("./full-fota.cwe", "./full-fota-reverse.cwe", "/tmp/temp.fota.cwe").
    int isRemoveFlag = 0;
    // --REPL replaces the LK or partition image of a boot CWE.
    int isReplacelkFlag = 0;
    // --cat gives its package a table of component descriptors.
    uint8_t addPSBinfo = 1;
    // --REPL: the product of the SPKG input, which becomes the run's --pid.
    char spPid_buf[10] = {};
    // The generated default name of a --CONT package.
    char spLink_output[92] = {};
    // --cat: what its pre-scan saw, and whether slot 0 of the normal list is
    // held for a META or CUSG image.
    CatScan catScan;
    bool catSlot0Held = false;
    // The package whose descriptors were read last
    // (read_package_descriptors; its components are read where they lie in
    // it): descriptor i, pointing into the buffer that the caller of the
    // read passed (all eight set once a package header was read, valid or
    // not), and the number of valid descriptors.
    const bcpkgcompdescs* gcompdescpp[BCPKG_HEADER_SLOTS] = {};
    int siFota_image_cnt = 0;
    // The package that the link, the FOTO link or --cat builds.
    PackageWriter package;
    // The separate images: by descriptor, the name under which the tools
    // know a component of the package read last, the fixed names
    // "/tmp/temp.fota.separate.N" (written only where a run that goes on to
    // its end leaves a component there); the SPKG replacement then points
    // entries at the CWEs that replace those components, and the clean-up
    // of the package bit removes the names they hold at that time.
    const char* separate[BCPKG_HEADER_SLOTS] = {
        gptempFota_separate[0], gptempFota_separate[1], gptempFota_separate[2],
        gptempFota_separate[3], gptempFota_separate[4], gptempFota_separate[5],
        gptempFota_separate[6], gptempFota_separate[7],
    };
};

// The long name of the option that set `field` on the command line (the last
// one that did), or nullptr when it holds its default or was set by an
// option that has only a short form.
const char* option_naming(const Run& run, OptionField field);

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
