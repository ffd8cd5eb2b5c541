// --cat over single-image CWEs: every input, whole, behind one MODM, BOOT,
// APPL or TAOP header.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/operations/cat/concat.h"
#include "builder/package/cwe_output.h"
#include "builder/package/package_header.h"
#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/old_output.h"
#include "cwe/output_safety.h"

namespace {

// One block: its outer type, default name and key image types (the first
// `nkeys` of `keys`).
struct SingleBlock {
    char outer[5];
    char fallback[10];
    bcimagetype keys[4];
    int nkeys;
    bool taop;
};

constexpr SingleBlock kModem{"MODM", "modem.cwe", {CWE_DSP2}, 1, false};
constexpr SingleBlock kBoot{"BOOT", "boot.cwe", {CWE_SBL1, CWE_SBL2}, 2, false};
constexpr SingleBlock kAppl{"APPL", "appl.cwe", {CWE_SYST, CWE_APBL, CWE_APPS, CWE_USER}, 4, false};
constexpr SingleBlock kTaop{"TAOP", "taop.cwe", {CWE_TZON}, 1, true};

// The block that the pre-scan's kind flags choose, or nullptr.
const SingleBlock* choose_block(const CatScan& s)
{
    if (s.dsp2)
        return &kModem;
    if (s.sbl1 || s.sbl2)
        return &kBoot;
    if (s.syst || s.apbl || s.apps || s.user)
        return &kAppl;
    if (s.tzon)
        return &kTaop;
    return nullptr;
}

// The first header of an input. `*opened` false when it cannot be opened;
// a short input decodes as far as its bytes go (the rest reads as zero), so
// its type is no known one.
struct Head {
    bool opened = false;
    bool loaded = false;
    bcImageHeader hdr{};
    bcimagetype type = CWE_TYPE_NONE;
};

Head read_head(const char* path)
{
    Head h;
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr)
        return h;
    h.opened = true;
    uint8_t raw[CWE_HEADER_SIZE] = {};
    const size_t got = fread(raw, 1, sizeof raw, f);
    fclose(f);
    h.loaded = bccwe_header_load(raw, &h.hdr) == 1;
    if (got == sizeof raw)
        bccwe_image_type_validate(h.hdr.imagetype, &h.type);
    return h;
}

bool is_key(const SingleBlock& b, bcimagetype t)
{
    for (int i = 0; i < b.nkeys; i++) {
        if (b.keys[i] == t)
            return true;
    }
    return false;
}

struct Key {
    char product[5] = {};
    std::string version;
};

void take_key(const bcImageHeader& hdr, Key* key)
{
    find_image_product(&hdr, key->product);
    const std::string v(hdr.version, strnlen(hdr.version, CWE_VERSION_SIZE));
    char padded[CWE_VERSION_SIZE + 11];
    snprintf(padded, sizeof padded, "%-10s", v.c_str());
    key->version = padded;
}

// The output: the header of the block over the inputs taken.
void write_output(const Options& o, const SingleBlock& b, const Key& key, CweOutput* out)
{
    CweHeader h;
    h.type = b.outer;
    h.product = o.spPid != nullptr ? o.spPid : key.product;
    h.version = o.spVersion != nullptr ? o.spVersion : key.version.c_str();
    h.compat = o.backwards_comp_ptr;
    h.releaseDate = o.release_date_ptr;
    cwe_output_finish(out, h, b.outer);
}

// A wrap refused after some inputs were taken leaves them joined in
// "/tmp/temp.mbn", and no output.
int refuse(CweOutput* out)
{
    cwe_output_abandon_leaving_data(out);
    return -22;
}

// The output may be neither an input (cat_named_inputs) nor "meta.cwe", nor
// a working name.
void check_output(const Run& run)
{
    const std::vector<std::string> named = cat_named_inputs(run);
    std::vector<const char*> inputs;
    for (const std::string& file : named)
        inputs.push_back(file.c_str());
    inputs.push_back("meta.cwe");
    require_safe_output(run.opt.gpoutput, inputs);
}

int wrap_taop(const SingleBlock& b, Run& run, CweOutput* out)
{
    Key key;
    for (int i = run.firstInput; i < run.argc; i++) {
        const char* path = run.argv[i];
        const Head h = read_head(path);
        if (!h.opened) {
            printf("Error, could not open file %s! \n", path);
            return refuse(out);
        }
        if (!h.loaded) {
            printf("Failed to load image header for %s, bailing out! \n", path);
            return refuse(out);
        }
        switch (h.type) {
        case CWE_QRPM: case CWE_TZON: case CWE_DCFG: case CWE_AOPM: case CWE_HYPM: case CWE_UEFI:
        case CWE_MULT: case CWE_SECE: case CWE_META: case CWE_HASH:
            break;
        default:
            puts("Received unknown image type, bailing out!");
            return refuse(out);
        }
        if (h.type == CWE_TZON)
            take_key(h.hdr, &key);
    }
    file_remove_quiet(gptmpmbn);
    for (int i = run.firstInput; i < run.argc; i++)
        cwe_output_add_file(out, run.argv[i]);
    write_output(run.opt, b, key, out);
    return BLOCK_CONTINUE;
}

// The payload: the --META image, the META inputs, then every other input,
// in command-line order.
int wrap_container(const SingleBlock& b, Run& run, CweOutput* out)
{
    file_remove_quiet(gptmpmbn);
    if (run.opt.spImageName_META != nullptr) {
        if (std::strcmp(b.outer, "MODM") == 0)
            printf("dd if=%s >> %s\n", "meta.cwe", gptmpmbn);
        cwe_output_add_file(out, "meta.cwe");
    }
    if (run.catScan.meta) {
        for (int i = run.firstInput; i < run.argc; i++) {
            const Head h = read_head(run.argv[i]);
            if (!h.opened) {
                puts("Error in function: main. The parameter input is NULL..");
                return refuse(out);
            }
            if (h.type == CWE_META)
                cwe_output_add_file(out, run.argv[i]);
        }
    }
    Key key;
    bool found = false;
    for (int i = run.firstInput; i < run.argc; i++) {
        const Head h = read_head(run.argv[i]);
        if (!h.opened) {
            puts("Error in function: main. The parameter input is NULL..");
            return refuse(out);
        }
        if (h.type != CWE_META)
            cwe_output_add_file(out, run.argv[i]);
        if (!found && is_key(b, h.type)) {
            take_key(h.hdr, &key);
            found = true;
        }
    }
    write_output(run.opt, b, key, out);
    return BLOCK_CONTINUE;
}

}  // namespace

int cat_single_block(Run& run)
{
    const SingleBlock* b = choose_block(run.catScan);
    if (b == nullptr) {
        puts("ERROR: Cannot determine output image type");
        return -22;
    }
    if (run.opt.gpoutput == nullptr)
        run.opt.gpoutput = b->fallback;
    check_output(run);
    CweOutput out;
    cwe_output_begin(&out, run.opt.gpoutput, gptmpmbn, false);
    output_remove_old(run.opt.gpoutput);
    return b->taop ? wrap_taop(*b, run, &out) : wrap_container(*b, run, &out);
}
