// Front end of pemtar: the command line, the option variables, the modes and
// the dispatch of the one operation of a run.
#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/frontend/frontend.h"
#include "builder/frontend/help.h"
#include "builder/operations/build/component_build.h"
#include "builder/operations/cat/concat.h"
#include "builder/operations/fota_listing.h"
#include "builder/operations/link/link.h"
#include "builder/operations/metacusg.h"
#include "builder/operations/nand_cwe.h"
#include "builder/operations/replace/replace.h"
#include "builder/operations/split.h"
#include "builder/package/temp_files.h"
#include "cwe/output_safety.h"
#include "cwe/run_end.h"
#include "fota/bcpkg.h"

const char pemtarVersion[] = "1.29";

namespace {

bool tmp_directory_usable()
{
    struct stat st;
    return stat("/tmp", &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

int package_dump_report(Run& run, const char* path);
int fota_listing_report(Run& run, const char* path);
int help_report(Run&, const char*);
int full_help_report(Run&, const char*);
int tool_version_report(Run&, const char*);
int check_version(Run& run);
int note_parse(Run& run);
int note_unparsed(Run& run);

// ---- The option table ----
//
// One row per option, in the order of the parser's long-option list (its
// complaints about an ambiguous option list the candidates in this order).
// The parser's data (short-option string and long-option list) is made from
// it. A new option is one row; a new mode is one row here and one in the
// mode table below.
enum class Kind {
    mode,    // selects `mode` (the last mode option wins); its argument, if
             // any, goes to `field`
    text,    // its argument goes to `field`; then `then` runs, if any
    flag,    // sets `flag` to 1
    report,  // acts when met: `act` runs and its value ends the run
};

struct OptionRow {
    const char* name;  // long name, or nullptr for a short-only option
    int letter;        // short letter, or 0 for a long-only option
    int arg;           // no_argument or required_argument
    Kind kind;
    int mode = TOOL_NONE;
    OptionField field = nullptr;
    int Options::*flag = nullptr;
    int (*then)(Run&) = nullptr;                // BLOCK_CONTINUE or main's value
    int (*act)(Run&, const char*) = nullptr;  // main's value
};

constexpr OptionRow mode_option(const char* name, int letter, int mode,
                                OptionField field = nullptr)
{
    return {name, letter, field != nullptr ? required_argument : no_argument, Kind::mode, mode,
            field};
}

constexpr OptionRow text_option(const char* name, int letter, OptionField field,
                                int (*then)(Run&) = nullptr)
{
    return {name, letter, required_argument, Kind::text, TOOL_NONE, field, nullptr, then};
}

constexpr OptionRow flag_option(const char* name, int letter, int Options::*flag)
{
    return {name, letter, no_argument, Kind::flag, TOOL_NONE, nullptr, flag};
}

constexpr OptionRow report_option(const char* name, int letter, int arg,
                                  int (*act)(Run&, const char*))
{
    return {name, letter, arg, Kind::report, TOOL_NONE, nullptr, nullptr, nullptr, act};
}

const OptionRow kOptionTable[] = {
    mode_option("LCWE", 0, TOOL_LCWE),
    mode_option("YCWE", 0, TOOL_YCWE),
    mode_option("ACWE", 0, TOOL_ACWE),
    mode_option("BCWE", 0, TOOL_BCWE),
    mode_option("MCWE", 0, TOOL_MCWE),
    mode_option("CONT", 0, TOOL_CONT),
    mode_option("REPL", 0, TOOL_REPL),
    mode_option("cat", 'c', TOOL_CAT),
    mode_option("NAND", 0, TOOL_NAND),
    mode_option("splitlevel1", '!', TOOL_SPLIT1, &Options::spSplit_File_cwe),
    mode_option("splitlevel2", '@', TOOL_SPLIT2, &Options::spSplit_File_cwe),
    flag_option("comp", 'Z', &Options::siCompressFlag),
    text_option("pid", 0, &Options::spPid),
    text_option("output", 'o', &Options::gpoutput),
    text_option("parse", 'P', &Options::spImageName_PARSE, note_parse),
    text_option("framework", 0, &Options::spImageName_UDATA),
    text_option("application", 0, &Options::spImageName_UAPP),
    text_option("lk", 0, &Options::spImageName_LK),
    text_option("kernel", 0, &Options::spImageName_KERNEL),
    text_option("rootfs", 0, &Options::spImageName_FS),
    text_option("part", 0, &Options::spImageName_QPAR),
    text_option("sbl1", 0, &Options::spImageName_SBL1),
    text_option("sbl2", 0, &Options::spImageName_SBL2),
    text_option("rpm", 'p', &Options::spImageName_RPM),
    text_option("dsp1", 0, &Options::spImageName_DSP1),
    text_option("dsp2", 0, &Options::spImageName_DSP2),
    text_option("dsp3", 0, &Options::spImageName_DSP3),
    text_option("tz", 0, &Options::spImageName_TZON),
    text_option("cus0", 0, &Options::spImageName_CUS0),
    text_option("cus1", 0, &Options::spImageName_CUS1),
    text_option("cus2", 0, &Options::spImageName_CUS2),
    text_option("META", 0, &Options::spImageName_META),
    text_option("HASH", 0, &Options::spImageName_HASH),
    text_option("CUSG", 0, &Options::spImageName_CUSG),
    text_option("framework_rev", 'd', &Options::spImageName_UDATA_rev),
    text_option("application_rev", 0, &Options::spImageName_UAPP_rev),
    text_option("lk_rev", 0, &Options::spImageName_LK_rev),
    text_option("kernel_rev", 0, &Options::spImageName_KERNEL_rev),
    text_option("rootfs_rev", 0, &Options::spImageName_FS_rev),
    text_option("part_rev", 0, &Options::spImageName_QPAR_rev),
    text_option("sbl1_rev", 0, &Options::spImageName_SBL1_rev),
    text_option("sbl2_rev", 0, &Options::spImageName_SBL2_rev),
    text_option("rpm_rev", 0, &Options::spImageName_RPM_rev),
    text_option("dsp1_rev", 0, &Options::spImageName_DSP1_rev),
    text_option("dsp2_rev", 0, &Options::spImageName_DSP2_rev),
    text_option("dsp3_rev", 0, &Options::spImageName_DSP3_rev),
    text_option("file", 0, &Options::spLink_File_cwe),
    text_option("lk_cwe", 0, &Options::spLink_LK_cwe),
    text_option("part_cwe", 0, &Options::spLink_Part_cwe),
    text_option("lf", 0, &Options::spLink_Vortle_cwe_forward),
    text_option("yf", 0, &Options::spLink_Yocto_cwe_forward),
    text_option("mf", 0, &Options::spLink_Modem_cwe_forward),
    text_option("bf", 0, &Options::spLink_Boot_cwe_forward),
    text_option("af", 0, &Options::spLink_Vortle_Yocto_cwe_forward),
    text_option("lr", 0, &Options::spLink_Vortle_cwe_reverse),
    text_option("yr", 0, &Options::spLink_Yocto_cwe_reverse),
    text_option("mr", 0, &Options::spLink_Modem_cwe_reverse),
    text_option("br", 0, &Options::spLink_Boot_cwe_reverse),
    text_option("ar", 0, &Options::spLink_Vortle_Yocto_cwe_reverse),
    text_option("fr", 0, &Options::spLink_Fota_cwe_reverse),
    report_option("help", 'h', no_argument, help_report),
    report_option("full-help", 0, no_argument, full_help_report),
    report_option("version", 0, no_argument, tool_version_report),
    // Short-only options.
    flag_option(nullptr, 'R', &Options::siReverseFlag),
    flag_option(nullptr, 'F', &Options::sifullfotaFlag),
    text_option(nullptr, 'l', &Options::spLink_Vortle_cwe),
    text_option(nullptr, 'm', &Options::spLink_Modem_cwe),
    text_option(nullptr, 'y', &Options::spLink_Yocto_cwe),
    text_option(nullptr, 'b', &Options::spLink_Boot_cwe),
    text_option(nullptr, 'a', &Options::spLink_Vortle_Yocto_cwe),
    text_option(nullptr, 'f', &Options::spLink_Fota_cwe),
    text_option(nullptr, 'v', &Options::spVersion, check_version),
    report_option(nullptr, 'X', required_argument, package_dump_report),
    report_option(nullptr, 'x', required_argument, fota_listing_report),
    text_option(nullptr, 'i', &Options::spImageName_SPKG),
    text_option(nullptr, '%', &Options::release_date_ptr),
    // Also the parser's answer to an unknown or ambiguous option or a missing
    // argument (its argument is then NULL).
    text_option(nullptr, '?', &Options::backwards_comp_ptr, note_unparsed),
};
constexpr size_t kOptionRows = sizeof kOptionTable / sizeof kOptionTable[0];
static_assert(kOptionRows == 77, "63 long options and 14 short-only ones");

// The code that the parser returns for row `i`: its letter, else one past
// the byte values.
int code_of_row(size_t i)
{
    return kOptionTable[i].letter != 0 ? kOptionTable[i].letter : 256 + static_cast<int>(i);
}

// The parser's data, made from the option table.
struct ParserData {
    std::string shortOptions;
    std::vector<struct option> longOptions;
};

ParserData parser_data()
{
    ParserData d;
    for (size_t i = 0; i < kOptionRows; i++) {
        const OptionRow& row = kOptionTable[i];
        if (row.letter != 0) {
            d.shortOptions += static_cast<char>(row.letter);
            if (row.arg == required_argument)
                d.shortOptions += ':';
        }
        if (row.name != nullptr)
            d.longOptions.push_back({row.name, row.arg, nullptr, code_of_row(i)});
    }
    d.longOptions.push_back({nullptr, 0, nullptr, 0});
    return d;
}

const OptionRow* row_of_code(int code)
{
    for (size_t i = 0; i < kOptionRows; i++) {
        if (code_of_row(i) == code)
            return &kOptionTable[i];
    }
    return nullptr;
}

void remember_named(Run& run, OptionField field, const char* name)
{
    for (auto& named : run.named) {
        if (named.first == field) {
            named.second = name;
            return;
        }
    }
    run.named.emplace_back(field, name);
}

// Applies the row of one parsed option. Returns BLOCK_CONTINUE, or main's
// value when the option ends the run.
int apply_option(Run& run, const OptionRow& row, char* arg)
{
    switch (row.kind) {
    case Kind::mode:
        run.opt.siToolFunctions = row.mode;
        if (row.field != nullptr)
            run.opt.*row.field = arg;
        return BLOCK_CONTINUE;
    case Kind::text:
        run.opt.*row.field = arg;
        remember_named(run, row.field, row.name);
        return row.then != nullptr ? row.then(run) : BLOCK_CONTINUE;
    case Kind::flag:
        run.opt.*row.flag = 1;
        return BLOCK_CONTINUE;
    case Kind::report:
        return row.act(run, arg);
    }
    return BLOCK_CONTINUE;
}

int help_report(Run&, const char*)
{
    printusage();
    return 0;
}

int full_help_report(Run&, const char*)
{
    printusage_full();
    return 0;
}

int tool_version_report(Run&, const char*)
{
    print_pemtar_tool_version();
    return 0;
}

int check_version(Run& run)
{
    return versionstr_check(run.opt.spVersion) == 0 ? -22 : BLOCK_CONTINUE;
}

int note_parse(Run& run)
{
    run.parseFlag = 1;
    return BLOCK_CONTINUE;
}

// The parser has said what it could not take; the run goes on without it.
int note_unparsed(Run& run)
{
    if (run.opt.backwards_comp_ptr == nullptr)
        run_fell_short();
    return BLOCK_CONTINUE;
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
int parse_report(Run& run)
{
    // A file cut short is listed as far as it goes (a header file alone
    // is a common thing to look at).
    const int walked =
        parsecwefile_core(run.opt.spImageName_PARSE, run.headers, 1, 1, 0, nullptr, nullptr);
    if (walked == 0 || !counted(run.headers[0]) || counted(run.headers[CWE_MAX_HEADERS - 1]))
        run_fell_short();
    return 0;
}

// The -X report, acting when met; it falls short unless it read the 256
// bytes of a package header (the first bytes of any file serve as one).
int package_dump_report(Run&, const char* path)
{
    if (parsefotaheader(path) != 1)
        run_fell_short();
    return 0;
}

// The -x report, acting when met; it falls short unless the package was
// listed.
int fota_listing_report(Run& run, const char* path)
{
    if (parsefotacwefile(run, path, run.headers, 1) != 1)
        run_fell_short();
    return 0;
}

int nand_default_name(Run& run)
{
    if (run.opt.gpoutput == nullptr)
        run.opt.gpoutput = "boot_partition_nand.cwe";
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
// without a tail ends the run with the value its block returns. The option
// that selects a mode is its row in the option table.
struct Mode {
    int id;
    PidRule pid;
    int (*report)(Run&);  // -P in this mode; nullptr: -P is ignored
    int (*block)(Run&);   // BLOCK_CONTINUE or main's value; nullptr: none
    int (*tail)(Run&);    // the one operation; nullptr: none
    bool writesOutput;    // the tail writes the -o file
};

constexpr Mode kModes[] = {
    {TOOL_NONE, PidRule::never, parse_report, nullptr, build_tail, false},
    {TOOL_ACWE, PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_YCWE, PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_LCWE, PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_BCWE, PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_SPLIT1, PidRule::never, nullptr, split_run, nullptr, false},
    {TOOL_SPLIT2, PidRule::never, nullptr, split_run, nullptr, false},
    {TOOL_MCWE, PidRule::always, nullptr, build_lists_block, build_tail, true},
    {TOOL_CONT, PidRule::always, nullptr, cont_block, cont_tail, true},
    {TOOL_REPL, PidRule::unlessSpkg, nullptr, repl_block, repl_tail, true},
    {TOOL_CAT, PidRule::never, nullptr, cat_block, cat_tail, true},
    {TOOL_NAND, PidRule::unlessParse, nand_report, nand_default_name, nand_tail, true},
};
static_assert(sizeof kModes / sizeof kModes[0] == TOOL_NAND + 1, "one row per mode");

// The dispatch takes a mode's row by its number: each row must stand at the
// position of its id.
constexpr bool rows_in_mode_order()
{
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; i++) {
        if (kModes[i].id != static_cast<int>(i))
            return false;
    }
    return true;
}
static_assert(rows_in_mode_order(), "each mode's row stands at the position of its id");

bool needs_product_id(const Mode& mode, const Run& run)
{
    switch (mode.pid) {
    case PidRule::always: return true;
    case PidRule::unlessSpkg: return run.opt.spImageName_SPKG == nullptr;
    case PidRule::unlessParse: return !run.parseFlag;
    case PidRule::never: break;
    }
    return false;
}

// The inputs that an output may not be.
std::vector<const char*> run_inputs(const Run& run)
{
    std::vector<const char*> inputs;
    for (int i = 0; i < run.count; i++)
        inputs.push_back(run.list[i].file);
    for (int i = 0; i < run.revcount; i++)
        inputs.push_back(run.revlist[i].file);
    for (int i = 0; i < run.subcount && i < SUBCOMP_LIST_SIZE; i++)
        inputs.push_back(run.subs[i].file);
    inputs.push_back(run.opt.spImageName_SPKG);
    return inputs;
}

int run_tail(const Mode& mode, Run& run)
{
    if (run.opt.gpoutput == nullptr) {
        printf("Output file not specified, nothing happened!\n");
        return -22;
    }
    if (mode.writesOutput)
        require_safe_output(run.opt.gpoutput, run_inputs(run));
    return mode.tail(run);
}

// Parses the command line into `run`. Returns BLOCK_CONTINUE, or main's
// value when an option ends the run.
int parse_command_line(Run& run, int argc, char** argv)
{
    const ParserData parser = parser_data();
    // Options may stand anywhere: the inputs of --cat are moved behind them
    // whatever the environment asks of the parser.
    unsetenv("POSIXLY_CORRECT");
    optind = 0;
    int code;
    while ((code = getopt_long(argc, argv, parser.shortOptions.c_str(), parser.longOptions.data(),
                               nullptr)) != -1) {
        const OptionRow* row = row_of_code(code);
        if (row == nullptr)
            continue;
        const int status = apply_option(run, *row, optarg);
        if (status != BLOCK_CONTINUE)
            return status;
    }
    run.argc = argc;
    run.argv = argv;
    run.firstInput = optind;
    return BLOCK_CONTINUE;
}

}  // namespace

const char* option_naming(const Run& run, OptionField field)
{
    for (const auto& named : run.named) {
        if (named.first == field)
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

    // The header table and the lists make the run value large: it lives on
    // the heap.
    const std::unique_ptr<Run> owned(new Run());
    Run& run = *owned;
    int status = parse_command_line(run, argc, argv);
    if (status != BLOCK_CONTINUE)
        return status;

    const Mode& mode = kModes[run.opt.siToolFunctions];
    if (needs_product_id(mode, run)) {
        if (run.opt.spPid == nullptr) {
            printf("Please input project type by using --pid.\n");
            return -22;
        }
        run.isOflag =
            std::strcmp(run.opt.spPid, "9X40") == 0 || std::strcmp(run.opt.spPid, "9X28") == 0;
        run.isAflag = !run.isOflag;
    }

    if (run.parseFlag && mode.report != nullptr) {
        mode.report(run);
        return 0;
    }

    // From here on the run uses the fixed temporary names.
    lock_temporary_files();

    status = meta_cusg_block(run);
    if (status != BLOCK_CONTINUE)
        return status;
    if (mode.block != nullptr) {
        status = mode.block(run);
        if (status != BLOCK_CONTINUE || mode.tail == nullptr)
            return status == BLOCK_CONTINUE ? 0 : status;
    }
    return run_tail(mode, run);
}
