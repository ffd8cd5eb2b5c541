// --cat: the pre-scan of the inputs and their classification by kind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/package/muted_output.h"
#include "builder/package/operation_inputs.h"
#include "builder/operations/cat/concat.h"
#include "builder/package/kind_checks.h"
#include "builder/operations/build/component_build.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_open.h"
#include "cwe/output_safety.h"
#include "cwe/run_end.h"
#include "cwe/run_inputs.h"

namespace {

constexpr int kCatMaxInputs = 10;

void set_flags(CatScan& s, bcimagetype t)
{
    switch (t) {
    case CWE_MODM: case CWE_BOOT: case CWE_APPL: case CWE_FILE: case CWE_FOTO: case CWE_TAOP:
    case CWE_SPKG:
        s.container = true;
        return;
    default:
        break;
    }
    s.single = true;
    switch (t) {
    case CWE_DSP2: s.dsp2 = true; break;
    case CWE_SBL1: s.sbl1 = true; break;
    case CWE_SBL2: s.sbl2 = true; break;
    case CWE_SYST: s.syst = true; break;
    case CWE_APBL: s.apbl = true; break;
    case CWE_APPS: s.apps = true; break;
    case CWE_USER: s.user = true; break;
    case CWE_META: s.meta = true; break;
    case CWE_CUSG: s.cusg = true; break;
    case CWE_TZON: s.tzon = true; break;
    default: break;
    }
}

// The pre-scan: the first header of every input. Returns BLOCK_CONTINUE or
// -22. An input shorter than a header is reported and the scan goes on.
int prescan(Run& run)
{
    for (int i = run.firstInput; i < run.argc; i++) {
        const char* path = run.argv[i];
        FILE* f = fileops_fopen_read(path);
        if (f == nullptr) {
            puts("input file not found");
            continue;
        }
        uint8_t raw[CWE_HEADER_SIZE];
        const size_t got = fread(raw, 1, sizeof raw, f);
        input_require_unchanged(path, fileno(f));
        fclose(f);
        if (got < sizeof raw) {
            // Every path that goes on to its end packs such an input as it is.
            printf("input file %s is shorter than a CWE header\n", path);
            run_fell_short();
            continue;
        }
        bcImageHeader hdr;
        if (bccwe_header_load(raw, &hdr) == 0) {
            puts("loading header failed");
            return -22;
        }
        bcimagetype type;
        if (bccwe_image_type_validate(hdr.imagetype, &type) == 0) {
            puts("Invalid image type");
            return -22;
        }
        printf("input image type is %s\n", imagestring[type]);
        set_flags(run.catScan, type);
    }
    return BLOCK_CONTINUE;
}

// Whether slot 0 is the reserved place of the one META or CUSG image.

// Enters `path` as the META or CUSG image of slot 0. Without a reserved
// slot, the entries move up one place so that none is lost.
void enter_slot0(Run& run, const char* path, const char* type)
{
    if (!run.catSlot0Held) {
        list_append(run.list, &run.count, tMakeCweAttr{nullptr, nullptr}, "list of --cat inputs");
        std::memmove(&run.list[1], &run.list[0],
                     static_cast<size_t>(run.count - 1) * sizeof run.list[0]);
        run.catSlot0Held = true;
    }
    run.list[0] = {path, type};
}

void enter_next(Run& run, const char* path, const char* type)
{
    list_append(run.list, &run.count, tMakeCweAttr{path, type}, "list of --cat inputs");
}

// One probe of the kind table: its checks, its line and what it enters.
struct Probe {
    int (*checks[4])(const char*);
    const char* line;
    const char* type;
    bool slot0;
};

const Probe kProbes[] = {
    {{check_yocto_image_type, check_vortle_image_type, check_vortleyocto_image_type,
      check_LK_image_type},
     "Parsed image is Vortle/Linux", "APPL", false},
    {{check_modem_image_type}, "Parsed image is Modem Firmware", "MODM", false},
    {{check_boot_image_type}, "Parsed image is System Bootloader", "BOOT", false},
    {{check_FILE_image_type}, "Parsed image is FILE", "FILE", false},
    {{check_HASH_image_type}, "Parsed image is HASH", "HASH", false},
    {{check_META_image_type}, "Parsed image is META", "META", true},
    {{check_CUSG_image_type}, "Parsed image is CUSG", "CUSG", true},
    {{check_taop_image_type}, "Parsed image is TAOP", "TAOP", false},
};

void classify(Run& run, const char* path)
{
    int muted = supress_printf();
    if (check_spkg_image_type(path) == 1) {
        resume_printf(muted);
        if (find_spkg_subcomponents(run.subs, path, &run.subcount) == 0) {
            puts("Parsing spkg subcomponents failed");
            fflush(stdout);
            run_exit(1);
        }
        return;
    }
    for (const Probe& p : kProbes) {
        bool passed = false;
        for (int (*check)(const char*) : p.checks) {
            if (check != nullptr && check(path) == 1) {
                passed = true;
                break;
            }
        }
        if (!passed)
            continue;
        resume_printf(muted);
        puts(p.line);
        if (p.slot0)
            enter_slot0(run, path, p.type);
        else
            enter_next(run, path, p.type);
        return;
    }
    run.addPSBinfo = 0;
    resume_printf(muted);
    puts("Parsed image is UNKNOWN");
    enter_next(run, path, "UNKNOWN");
}

// The image wrapped from --META or --CUSG beside --cat, while slot 0 has
// no image yet.
void fill_slot0_from_wrapped(Run& run)
{
    struct Wrapped {
        const char* option;
        const char* file;
        int (*check)(const char*);
        const char* line;
        const char* type;
    };
    const Wrapped wrapped[] = {
        {run.opt.spImageName_META, "meta.cwe", check_META_image_type, "Parsed image is META", "META"},
        {run.opt.spImageName_CUSG, "cusg.cwe", check_CUSG_image_type, "Parsed image is CUSG", "CUSG"},
    };
    for (const Wrapped& w : wrapped) {
        if (w.option == nullptr || run.list[0].type != nullptr || !run.catSlot0Held)
            continue;
        if (w.check(w.file) == 1) {
            puts(w.line);
            run.list[0] = {w.file, w.type};
        }
    }
}

}  // namespace

std::vector<std::string> cat_named_inputs(const Run& run)
{
    std::vector<std::string> inputs;
    for (int i = run.firstInput; i < run.argc; i++) {
        const std::vector<std::string> files = FileExistMatches(run.argv[i]);
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return inputs;
}

int cat_block(Run& run)
{
    const int status = prescan(run);
    if (status != BLOCK_CONTINUE)
        return status;
    if (!run.catScan.container)
        return cat_single_block(run);

    if (run.opt.gpoutput == nullptr)
        run.opt.gpoutput = "output.spk";
    if (run.catScan.meta || run.opt.spImageName_META != nullptr || run.catScan.cusg ||
        run.opt.spImageName_CUSG != nullptr) {
        run.count = 1;
        run.catSlot0Held = true;
    }
    if (run.catScan.single)
        puts("WARNING: attempting to concatenate level 2 image(s) with level 1 image(s)");

    for (int i = run.firstInput; i < run.argc; i++) {
        const char* path = run.argv[i];
        printf("Parsing input file %s \n", path);
        if (!parse_input(run, path, 1)) {
            run_fell_short();
            continue;
        }
        if (run.count >= kCatMaxInputs) {
            puts("Cannot use 'cat' option with more than 10 .cwe files ");
            fflush(stdout);
            run_exit(1);
        }
        classify(run, path);
        fill_slot0_from_wrapped(run);
    }
    // A reserved slot that no META or CUSG image filled is not passed on.
    if (run.catSlot0Held && run.list[0].file == nullptr) {
        std::memmove(&run.list[0], &run.list[1],
                     static_cast<size_t>(run.count - 1) * sizeof run.list[0]);
        run.count--;
        run.list[run.count] = {nullptr, nullptr};
    }
    // The tail checks the output against the inputs it packs; an input that
    // was skipped, or a file that a pattern also matches, may not be the
    // output either.
    const std::vector<std::string> named = cat_named_inputs(run);
    std::vector<const char*> inputs;
    for (const std::string& file : named)
        inputs.push_back(file.c_str());
    require_safe_output(run.opt.gpoutput, inputs);
    return BLOCK_CONTINUE;
}

int cat_tail(Run& run)
{
    if (run.catScan.container) {
        cat_all_spkg(run, run.list, static_cast<unsigned>(run.count), run.subs,
                     static_cast<unsigned>(run.subcount));
        return 0;
    }
    return build_tail(run);
}
