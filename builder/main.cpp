// Front end of pemtar: the command line, the option variables, the modes and
// the dispatch of the one operation of a run.
#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "builder/frontend.h"
#include "builder/help.h"
#include "builder/nand_cwe.h"
#include "builder/concat.h"
#include "builder/operations.h"
#include "builder/replace.h"
#include "cwe/fileops.h"
#include "fota/bcpkg.h"
#include "cwe/run_end.h"

const char pemtarVersion[] = "1.29";

int siToolFunctions = 0;
int siCompressFlag = 0;
int sifullfotaFlag = 0;
int siReverseFlag = 0;
const char* spPid = nullptr;
const char* spVersion = nullptr;
const char* gpoutput = nullptr;
const char* release_date_ptr = nullptr;
const char* backwards_comp_ptr = nullptr;
const char* spSplit_File_cwe = nullptr;
int isAflag = 0;
int isOflag = 0;
int isReplacelkFlag = 0;
uint8_t addPSBinfo = 1;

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
const char* spImageName_PARSE = nullptr;
const char* spImageName_SPKG = nullptr;

const char* spLink_Vortle_cwe = nullptr;
const char* spLink_Yocto_cwe = nullptr;
const char* spLink_Modem_cwe = nullptr;
const char* spLink_Boot_cwe = nullptr;
const char* spLink_Vortle_Yocto_cwe = nullptr;
const char* spLink_Fota_cwe = nullptr;
const char* spLink_File_cwe = nullptr;
const char* spLink_LK_cwe = nullptr;
const char* spLink_Part_cwe = nullptr;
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

namespace {

const char kShortOptions[] = "hZRF!:@:o:l:m:y:b:a:d:p:P:f:v:X:x:i:c%:?:";

// Codes of the long options that have no short form.
enum LongOnly {
    OPT_LCWE = 256, OPT_YCWE, OPT_ACWE, OPT_BCWE, OPT_MCWE, OPT_CONT, OPT_REPL, OPT_NAND,
    OPT_PID, OPT_FRAMEWORK, OPT_APPLICATION, OPT_LK, OPT_KERNEL, OPT_ROOTFS, OPT_PART,
    OPT_SBL1, OPT_SBL2, OPT_DSP1, OPT_DSP2, OPT_DSP3, OPT_TZ, OPT_CUS0, OPT_CUS1, OPT_CUS2,
    OPT_META, OPT_HASH, OPT_CUSG, OPT_APPLICATION_REV, OPT_LK_REV, OPT_KERNEL_REV,
    OPT_ROOTFS_REV, OPT_PART_REV, OPT_SBL1_REV, OPT_SBL2_REV, OPT_RPM_REV, OPT_DSP1_REV,
    OPT_DSP2_REV, OPT_DSP3_REV, OPT_FILE, OPT_LK_CWE, OPT_PART_CWE, OPT_LF, OPT_YF, OPT_MF,
    OPT_BF, OPT_AF, OPT_LR, OPT_YR, OPT_MR, OPT_BR, OPT_AR, OPT_FR, OPT_FULL_HELP,
    OPT_VERSION,
};

const struct option kLongOptions[] = {
    {"LCWE", no_argument, nullptr, OPT_LCWE},
    {"YCWE", no_argument, nullptr, OPT_YCWE},
    {"ACWE", no_argument, nullptr, OPT_ACWE},
    {"BCWE", no_argument, nullptr, OPT_BCWE},
    {"MCWE", no_argument, nullptr, OPT_MCWE},
    {"CONT", no_argument, nullptr, OPT_CONT},
    {"REPL", no_argument, nullptr, OPT_REPL},
    {"cat", no_argument, nullptr, 'c'},
    {"NAND", no_argument, nullptr, OPT_NAND},
    {"splitlevel1", required_argument, nullptr, '!'},
    {"splitlevel2", required_argument, nullptr, '@'},
    {"comp", no_argument, nullptr, 'Z'},
    {"pid", required_argument, nullptr, OPT_PID},
    {"output", required_argument, nullptr, 'o'},
    {"parse", required_argument, nullptr, 'P'},
    {"framework", required_argument, nullptr, OPT_FRAMEWORK},
    {"application", required_argument, nullptr, OPT_APPLICATION},
    {"lk", required_argument, nullptr, OPT_LK},
    {"kernel", required_argument, nullptr, OPT_KERNEL},
    {"rootfs", required_argument, nullptr, OPT_ROOTFS},
    {"part", required_argument, nullptr, OPT_PART},
    {"sbl1", required_argument, nullptr, OPT_SBL1},
    {"sbl2", required_argument, nullptr, OPT_SBL2},
    {"rpm", required_argument, nullptr, 'p'},
    {"dsp1", required_argument, nullptr, OPT_DSP1},
    {"dsp2", required_argument, nullptr, OPT_DSP2},
    {"dsp3", required_argument, nullptr, OPT_DSP3},
    {"tz", required_argument, nullptr, OPT_TZ},
    {"cus0", required_argument, nullptr, OPT_CUS0},
    {"cus1", required_argument, nullptr, OPT_CUS1},
    {"cus2", required_argument, nullptr, OPT_CUS2},
    {"META", required_argument, nullptr, OPT_META},
    {"HASH", required_argument, nullptr, OPT_HASH},
    {"CUSG", required_argument, nullptr, OPT_CUSG},
    {"framework_rev", required_argument, nullptr, 'd'},
    {"application_rev", required_argument, nullptr, OPT_APPLICATION_REV},
    {"lk_rev", required_argument, nullptr, OPT_LK_REV},
    {"kernel_rev", required_argument, nullptr, OPT_KERNEL_REV},
    {"rootfs_rev", required_argument, nullptr, OPT_ROOTFS_REV},
    {"part_rev", required_argument, nullptr, OPT_PART_REV},
    {"sbl1_rev", required_argument, nullptr, OPT_SBL1_REV},
    {"sbl2_rev", required_argument, nullptr, OPT_SBL2_REV},
    {"rpm_rev", required_argument, nullptr, OPT_RPM_REV},
    {"dsp1_rev", required_argument, nullptr, OPT_DSP1_REV},
    {"dsp2_rev", required_argument, nullptr, OPT_DSP2_REV},
    {"dsp3_rev", required_argument, nullptr, OPT_DSP3_REV},
    {"file", required_argument, nullptr, OPT_FILE},
    {"lk_cwe", required_argument, nullptr, OPT_LK_CWE},
    {"part_cwe", required_argument, nullptr, OPT_PART_CWE},
    {"lf", required_argument, nullptr, OPT_LF},
    {"yf", required_argument, nullptr, OPT_YF},
    {"mf", required_argument, nullptr, OPT_MF},
    {"bf", required_argument, nullptr, OPT_BF},
    {"af", required_argument, nullptr, OPT_AF},
    {"lr", required_argument, nullptr, OPT_LR},
    {"yr", required_argument, nullptr, OPT_YR},
    {"mr", required_argument, nullptr, OPT_MR},
    {"br", required_argument, nullptr, OPT_BR},
    {"ar", required_argument, nullptr, OPT_AR},
    {"fr", required_argument, nullptr, OPT_FR},
    {"help", no_argument, nullptr, 'h'},
    {"full-help", no_argument, nullptr, OPT_FULL_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof kLongOptions / sizeof kLongOptions[0] == 64, "63 long options");

bool tmp_directory_usable()
{
    struct stat st;
    return stat("/tmp", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// The option variable that a file-taking option sets, or nullptr.
const char** file_option_target(int code)
{
    switch (code) {
    case 'o': return &gpoutput;
    case 'i': return &spImageName_SPKG;
    case '%': return &release_date_ptr;
    case OPT_PID: return &spPid;
    case OPT_FRAMEWORK: return &spImageName_UDATA;
    case OPT_APPLICATION: return &spImageName_UAPP;
    case OPT_LK: return &spImageName_LK;
    case OPT_KERNEL: return &spImageName_KERNEL;
    case OPT_ROOTFS: return &spImageName_FS;
    case OPT_PART: return &spImageName_QPAR;
    case OPT_SBL1: return &spImageName_SBL1;
    case OPT_SBL2: return &spImageName_SBL2;
    case 'p': return &spImageName_RPM;
    case OPT_DSP1: return &spImageName_DSP1;
    case OPT_DSP2: return &spImageName_DSP2;
    case OPT_DSP3: return &spImageName_DSP3;
    case OPT_TZ: return &spImageName_TZON;
    case OPT_CUS0: return &spImageName_CUS0;
    case OPT_CUS1: return &spImageName_CUS1;
    case OPT_CUS2: return &spImageName_CUS2;
    case OPT_META: return &spImageName_META;
    case OPT_HASH: return &spImageName_HASH;
    case OPT_CUSG: return &spImageName_CUSG;
    case 'd': return &spImageName_UDATA_rev;
    case OPT_APPLICATION_REV: return &spImageName_UAPP_rev;
    case OPT_LK_REV: return &spImageName_LK_rev;
    case OPT_KERNEL_REV: return &spImageName_KERNEL_rev;
    case OPT_ROOTFS_REV: return &spImageName_FS_rev;
    case OPT_PART_REV: return &spImageName_QPAR_rev;
    case OPT_SBL1_REV: return &spImageName_SBL1_rev;
    case OPT_SBL2_REV: return &spImageName_SBL2_rev;
    case OPT_RPM_REV: return &spImageName_RPM_rev;
    case OPT_DSP1_REV: return &spImageName_DSP1_rev;
    case OPT_DSP2_REV: return &spImageName_DSP2_rev;
    case OPT_DSP3_REV: return &spImageName_DSP3_rev;
    case 'l': return &spLink_Vortle_cwe;
    case 'y': return &spLink_Yocto_cwe;
    case 'm': return &spLink_Modem_cwe;
    case 'b': return &spLink_Boot_cwe;
    case 'a': return &spLink_Vortle_Yocto_cwe;
    case 'f': return &spLink_Fota_cwe;
    case OPT_FILE: return &spLink_File_cwe;
    case OPT_LK_CWE: return &spLink_LK_cwe;
    case OPT_PART_CWE: return &spLink_Part_cwe;
    case OPT_LF: return &spLink_Vortle_cwe_forward;
    case OPT_YF: return &spLink_Yocto_cwe_forward;
    case OPT_MF: return &spLink_Modem_cwe_forward;
    case OPT_BF: return &spLink_Boot_cwe_forward;
    case OPT_AF: return &spLink_Vortle_Yocto_cwe_forward;
    case OPT_LR: return &spLink_Vortle_cwe_reverse;
    case OPT_YR: return &spLink_Yocto_cwe_reverse;
    case OPT_MR: return &spLink_Modem_cwe_reverse;
    case OPT_BR: return &spLink_Boot_cwe_reverse;
    case OPT_AR: return &spLink_Vortle_Yocto_cwe_reverse;
    case OPT_FR: return &spLink_Fota_cwe_reverse;
    default: return nullptr;
    }
}

// The option variables that the command line set, each with the long name of
// the option that set it last: a named input, as opposed to a default.
std::vector<std::pair<const char* const*, const char*>> gNamed;

// The long name of the option of `code`, whichever spelling was typed; nullptr
// for an option that has only its short form.
const char* long_name_of(int code)
{
    for (const struct option& o : kLongOptions) {
        if (o.name != nullptr && o.val == code)
            return o.name;
    }
    return nullptr;
}

void remember_named(const char* const* var, int code)
{
    for (auto& named : gNamed) {
        if (named.first == var) {
            named.second = long_name_of(code);
            return;
        }
    }
    gNamed.emplace_back(var, long_name_of(code));
}

// The mode that a mode option selects, or TOOL_NONE.
int mode_of_option(int code)
{
    switch (code) {
    case OPT_LCWE: return TOOL_LCWE;
    case OPT_YCWE: return TOOL_YCWE;
    case OPT_ACWE: return TOOL_ACWE;
    case OPT_BCWE: return TOOL_BCWE;
    case OPT_MCWE: return TOOL_MCWE;
    case OPT_CONT: return TOOL_CONT;
    case OPT_REPL: return TOOL_REPL;
    case 'c': return TOOL_CAT;
    case OPT_NAND: return TOOL_NAND;
    case '!': return TOOL_SPLIT1;
    case '@': return TOOL_SPLIT2;
    default: return TOOL_NONE;
    }
}

// ---- Steps of the mode table ----

// Whether the walk counted the header in `slot`: every header but an empty
// slot and an APPL header whose signature is not 1 (which the walk neither
// counts nor prints, and overwrites with the next header).
bool counted(const bcImageHeader& slot)
{
    return slot.imagetype != 0 &&
           !(slot.imagetype == bccwe_image_value_get(CWE_APPL) && slot.signature != 1);
}

// The -P report of mode 0: the header table of the file. The report falls
// short when the walk fails (a file missing, unreadable or holding a header of
// no known type), counts no header at all, or stops at the table's last slot
// with the rest of the file unread. The table is empty when the walk starts.
int parse_report(RunLists* run)
{
    // A file cut short is listed as far as it goes (a header file alone
    // is a common thing to look at).
    const int walked = parsecwefile_core(spImageName_PARSE, run->headers, 1, 1, 0, nullptr);
    if (walked == 0 || !counted(run->headers[0]) || counted(run->headers[CWE_MAX_HEADERS - 1]))
        run_fell_short();
    return 0;
}

// The -X report, acting when met; it falls short unless it read the 256
// bytes of a package header (the first bytes of any file serve as one).
int package_dump_report(const char* path)
{
    if (parsefotaheader(path) != 1)
        run_fell_short();
    return 0;
}

// The -x report, acting when met; it falls short unless the package was
// listed.
int fota_listing_report(const char* path, RunLists* run)
{
    if (parsefotacwefile(path, run->headers, 1) != 1)
        run_fell_short();
    return 0;
}

int nand_default_name(RunLists*)
{
    if (gpoutput == nullptr)
        gpoutput = "boot_partition_nand.cwe";
    return BLOCK_CONTINUE;
}

// When a mode needs a product id.
enum class PidRule {
    never,
    always,
    unlessSpkg,   // unless -i names the SPKG
    unlessParse,  // unless -P is given
};

// One row per mode: what it needs and what it runs. The front end walks the
// steps in this order: the -P report (ends the run), the --META/--CUSG
// wrapping, the block, then the tail, which first needs an output name and,
// when the row writes one, checks it (status 234 when refused). A row
// without a tail ends the run with the value its block returns.
struct Mode {
    int id;
    const char* name;
    PidRule pid;
    int (*report)(RunLists*);  // -P in this mode; nullptr: -P is ignored
    int (*block)(RunLists*);   // BLOCK_CONTINUE or main's value; nullptr: none
    int (*tail)(RunLists*);    // the one operation; nullptr: none
    bool writesOutput;         // the tail writes the -o file
};

const Mode kModes[] = {
    {TOOL_NONE, "", PidRule::never, parse_report, nullptr, build_tail, false},
    {TOOL_ACWE, "--ACWE", PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_YCWE, "--YCWE", PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_LCWE, "--LCWE", PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_BCWE, "--BCWE", PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_SPLIT1, "--splitlevel1", PidRule::never, nullptr, split_block, nullptr, false},
    {TOOL_SPLIT2, "--splitlevel2", PidRule::never, nullptr, split_block, nullptr, false},
    {TOOL_MCWE, "--MCWE", PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_CONT, "--CONT", PidRule::always, nullptr, cont_block, cont_tail, true},
    {TOOL_REPL, "--REPL", PidRule::unlessSpkg, nullptr, repl_block, repl_tail, true},
    {TOOL_CAT, "--cat", PidRule::never, nullptr, cat_block, cat_tail, true},
    {TOOL_NAND, "--NAND", PidRule::unlessParse, nand_report, nand_default_name, nand_tail, true},
};
static_assert(sizeof kModes / sizeof kModes[0] == TOOL_NAND + 1, "one row per mode");

bool needs_product_id(const Mode& mode, const RunLists& run)
{
    switch (mode.pid) {
    case PidRule::always: return true;
    case PidRule::unlessSpkg: return spImageName_SPKG == nullptr;
    case PidRule::unlessParse: return !run.parseFlag;
    case PidRule::never: break;
    }
    return false;
}

// The inputs that an output may not be.
std::vector<const char*> run_inputs(const RunLists& run)
{
    std::vector<const char*> inputs;
    for (int i = 0; i < run.count; i++)
        inputs.push_back(run.list[i].file);
    for (int i = 0; i < run.revcount; i++)
        inputs.push_back(run.revlist[i].file);
    for (int i = 0; i < run.subcount && i < SUBCOMP_LIST_SIZE; i++)
        inputs.push_back(run.subs[i].file);
    inputs.push_back(spImageName_SPKG);
    return inputs;
}

int run_tail(const Mode& mode, RunLists* run)
{
    if (gpoutput == nullptr) {
        printf("Output file not specified, nothing happened!\n");
        return -22;
    }
    if (mode.writesOutput)
        require_safe_output(gpoutput, run_inputs(*run));
    return mode.tail(run);
}

}  // namespace

const char* option_naming(const char* const* var)
{
    for (const auto& named : gNamed) {
        if (named.first == var)
            return named.second;
    }
    return nullptr;
}

void list_overflow(const char* what, size_t limit)
{
    fflush(stdout);
    printf("pemtar: too many entries for the %s (at most %zu)\n", what, limit);
    fflush(stdout);
    run_exit(1);
}

int versionstr_check(const char* s)
{
    if (s[0] == '-') {
        printf("Please input the right version string of output cwe.\n");
        return 0;
    }
    return 1;
}

void print_pemtar_tool_version()
{
    printf("\npemtar version v%s.\n", pemtarVersion);
    printf("\n");
}

int pemtar_main(int argc, char** argv)
{
    if (argc < 2) {
        printusage();
        return 0;
    }
    if (!tmp_directory_usable()) {
        printf("pemtar requires a writable temp directory /tmp\n");
        return -1;
    }

    static RunLists run;
    std::memset(&run, 0, sizeof run);

    // Options may stand anywhere: the inputs of --cat are moved behind them
    // whatever the environment asks of the parser.
    unsetenv("POSIXLY_CORRECT");
    optind = 0;
    int code;
    while ((code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        if (const int mode = mode_of_option(code); mode != TOOL_NONE) {
            siToolFunctions = mode;
            if (code == '!' || code == '@')
                spSplit_File_cwe = optarg;
            continue;
        }
        if (const char** target = file_option_target(code)) {
            *target = optarg;
            remember_named(target, code);
            continue;
        }
        switch (code) {
        case 'Z':
            siCompressFlag = 1;
            break;
        case 'F':
            sifullfotaFlag = 1;
            break;
        case 'R':
            siReverseFlag = 1;
            break;
        case 'v':
            spVersion = optarg;
            if (versionstr_check(spVersion) == 0)
                return -22;
            break;
        case 'P':
            run.parseFlag = 1;
            spImageName_PARSE = optarg;
            break;
        case '?':
            // Also the parser's answer to an unknown or ambiguous option or a
            // missing argument (optarg is then NULL): the parser has said so,
            // and the run goes on without it.
            backwards_comp_ptr = optarg;
            if (optarg == nullptr)
                run_fell_short();
            break;
        case 'h':
            printusage();
            return 0;
        case OPT_FULL_HELP:
            printusage_full();
            return 0;
        case OPT_VERSION:
            print_pemtar_tool_version();
            return 0;
        case 'X':
            return package_dump_report(optarg);
        case 'x':
            return fota_listing_report(optarg, &run);
        default:
            break;
        }
    }
    run.argc = argc;
    run.argv = argv;
    run.firstInput = optind;

    const Mode& mode = kModes[siToolFunctions];
    run.modeName = mode.name;
    if (needs_product_id(mode, run)) {
        if (spPid == nullptr) {
            printf("Please input project type by using --pid.\n");
            return -22;
        }
        isOflag = std::strcmp(spPid, "9X40") == 0 || std::strcmp(spPid, "9X28") == 0;
        isAflag = !isOflag;
    }

    if (run.parseFlag && mode.report != nullptr) {
        mode.report(&run);
        return 0;
    }

    // From here on the run uses the fixed temporary names.
    lock_temporary_files();

    int status = meta_cusg_block(&run);
    if (status != BLOCK_CONTINUE)
        return status;
    if (mode.block != nullptr) {
        status = mode.block(&run);
        if (status != BLOCK_CONTINUE || mode.tail == nullptr)
            return status == BLOCK_CONTINUE ? 0 : status;
    }
    return run_tail(mode, &run);
}
