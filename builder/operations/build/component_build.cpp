// Component CWE builds (--LCWE, --YCWE, --ACWE, --BCWE, --MCWE): collecting
// the input images of a mode, wrapping each into an inner CWE (compressed
// with -Z) written straight into the output, and putting the outer APPL,
// BOOT or MODM header over them.
#include "builder/operations/build/component_build.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/operations/build/full_fota.h"
#include "builder/frontend/output_names.h"
#include "builder/package/cwe_output.h"
#include "builder/package/operation_inputs.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "cwe/common.h"
#include "cwe/file_copy.h"
#include "cwe/input_file.h"
#include "cwe/cwezip.h"
#include "cwe/run_end.h"

namespace {

// One candidate input of a build mode: its option variable and image type.
struct Candidate {
    OptionField var;
    const char* type;
};

struct CandidateLists {
    std::vector<Candidate> normal;
    std::vector<Candidate> reverse;
};

Candidate hash_candidate()
{
    return {&Options::spImageName_HASH, "HASH"};
}

Candidate meta_candidate()
{
    return {&Options::spImageName_META, "META"};
}

CandidateLists vortle_candidates(const Run& run)
{
    CandidateLists c{{{&Options::spImageName_UDATA, "USER"}, {&Options::spImageName_UAPP, "UAPP"}},
                     {{&Options::spImageName_UDATA_rev, "USER"}, {&Options::spImageName_UAPP_rev, "UAPP"}}};
    if (run.isOflag) {
        c.normal.push_back({&Options::spImageName_CUS0, "CUS0"});
        c.normal.push_back({&Options::spImageName_CUS1, "CUS1"});
        c.normal.push_back({&Options::spImageName_CUS2, "CUS2"});
    }
    c.normal.push_back(hash_candidate());
    c.normal.push_back(meta_candidate());
    return c;
}

CandidateLists yocto_candidates(const Run& run)
{
    CandidateLists c{{{&Options::spImageName_LK, "APBL"},
                      {&Options::spImageName_FS, "SYST"},
                      {&Options::spImageName_KERNEL, "APPS"},
                      hash_candidate(),
                      meta_candidate()},
                     {}};
    if (run.isAflag)
        c.reverse = {{&Options::spImageName_LK_rev, "APBL"},
                     {&Options::spImageName_FS_rev, "SYST"},
                     {&Options::spImageName_KERNEL_rev, "APPS"}};
    return c;
}

CandidateLists yocto_vortle_candidates(const Run& run)
{
    if (!run.isAflag)
        return {};
    // Kernel before rootfs here, rootfs before kernel in the reverse list.
    return {{{&Options::spImageName_LK, "APBL"},
             {&Options::spImageName_KERNEL, "APPS"},
             {&Options::spImageName_FS, "SYST"},
             {&Options::spImageName_UDATA, "USER"},
             {&Options::spImageName_UAPP, "UAPP"},
             hash_candidate(),
             meta_candidate()},
            {{&Options::spImageName_LK_rev, "APBL"},
             {&Options::spImageName_FS_rev, "SYST"},
             {&Options::spImageName_KERNEL_rev, "APPS"},
             {&Options::spImageName_UDATA_rev, "USER"},
             {&Options::spImageName_UAPP_rev, "UAPP"}}};
}

CandidateLists boot_candidates(const Run&)
{
    return {{{&Options::spImageName_TZON, "TZON"},
             {&Options::spImageName_RPM, "QRPM"},
             {&Options::spImageName_SBL1, "SBL1"},
             {&Options::spImageName_QPAR, "QPAR"},
             {&Options::spImageName_SBL2, "SBL2"},
             {&Options::spImageName_LK, "APBL"},
             hash_candidate(),
             meta_candidate()},
            {{&Options::spImageName_QPAR_rev, "QPAR"},
             {&Options::spImageName_RPM_rev, "QRPM"},
             {&Options::spImageName_SBL1_rev, "SBL1"},
             {&Options::spImageName_SBL2_rev, "SBL2"}}};
}

CandidateLists modem_candidates(const Run&)
{
    return {{{&Options::spImageName_DSP1, "DSP1"},
             {&Options::spImageName_DSP2, "DSP2"},
             {&Options::spImageName_DSP3, "DSP3"},
             hash_candidate(),
             meta_candidate()},
            {{&Options::spImageName_DSP1_rev, "DSP1"},
             {&Options::spImageName_DSP2_rev, "DSP2"},
             {&Options::spImageName_DSP3_rev, "DSP3"}}};
}

// Without -o on the 9X40/9X28 platforms: refuse, take a fixed name, or leave
// the output unnamed for the tail to refuse.
enum class PlatformNaming { refuse, fixed, leave };

// One component build mode: its outer image type, its inputs and how its
// default output name is found.
struct BuildKind {
    int mode;
    const char* outer;
    CandidateLists (*candidates)(const Run&);
    int (*name)(Run&);     // the default-name routine of the other products
    const char* missing;   // its line when it finds no name
    PlatformNaming platform;
    const char* platformName;
};

const BuildKind kBuildKinds[] = {
    {TOOL_LCWE, "APPL", vortle_candidates, generate_vortle_ouput_filename,
     "missing vortle component.", PlatformNaming::refuse, nullptr},
    {TOOL_YCWE, "APPL", yocto_candidates, generate_yocto_ouput_filename,
     "missing yocto component.", PlatformNaming::fixed, "yocto.cwe"},
    {TOOL_ACWE, "APPL", yocto_vortle_candidates, generate_yocto_vortle_ouput_filename,
     "missing yocto-vortle component.", PlatformNaming::leave, nullptr},
    {TOOL_BCWE, "BOOT", boot_candidates, generate_boot_ouput_filename,
     "missing boot component.", PlatformNaming::refuse, nullptr},
    {TOOL_MCWE, "MODM", modem_candidates, generate_modem_ouput_filename,
     "missing modem component.", PlatformNaming::refuse, nullptr},
};

const BuildKind* build_kind_of_mode(int mode)
{
    for (const BuildKind& k : kBuildKinds) {
        if (k.mode == mode)
            return &k;
    }
    return nullptr;
}

// Appends every candidate whose file exists to a list; a default that is
// absent is passed over, as the build takes what is present. An image named
// on the command line that cannot be read (or a pattern that matches
// nothing) is left out and reported; so is a named reverse image in a build
// without -R, which is listed but not built. `reverse`: the candidates are
// the reverse images.
template <size_t N>
void take_existing(const Run& run, const std::vector<Candidate>& candidates,
                   tMakeCweAttr (&list)[N], int* count, const char* what, bool reverse)
{
    for (const Candidate& c : candidates) {
        const char* value = run.opt.*c.var;
        if (value == nullptr)
            continue;
        const char* const option = option_naming(run, c.var);
        const std::string written = option != nullptr ? std::string("--") + option : "";
        if (!FileExist(&value)) {
            if (option != nullptr)
                report_left_out(value, written.c_str(), nullptr);
            continue;
        }
        if (reverse && !run.opt.siReverseFlag && option != nullptr)
            report_left_out(value, written.c_str(), "is used only with -R");
        list_append(list, count, tMakeCweAttr{value, c.type}, what);
    }
}

// Without -o: the default output name of the mode, or the run ends (-22).
int settle_output_name(Run& run, const BuildKind& kind)
{
    if (run.isOflag) {
        switch (kind.platform) {
        case PlatformNaming::fixed:
            run.opt.gpoutput = kind.platformName;
            return BLOCK_CONTINUE;
        case PlatformNaming::leave:
            return BLOCK_CONTINUE;
        case PlatformNaming::refuse:
            puts("Output file not specified, nothing happened!");
            return -22;
        }
    }
    if (kind.name(run) == 0) {
        puts(kind.missing);
        return -22;
    }
    return BLOCK_CONTINUE;
}

// A -v text as the header's version field holds it: its first 84
// characters. `out` has room for them and a NUL.
void user_version(char* out, const char* version)
{
    snprintf(out, CWE_VERSION_SIZE + 1, "%s", version);
}

// Compresses the whole image `in` into `c` (zip_compress_stream); a
// compression that fails ends the run: a read that failed with "Cannot read
// '<path>': ...", any other failure as a failing compressor.
ZipStreamed compress_into(CweOutput* c, const InputFile& in, bool header, const char* label)
{
    ZipSource src;
    src.name = gptmpmbn_cwe;
    src.file = &in;
    src.length = in.size;
    ZipStreamed z;
    // cwe_output_add_bytes ends the run when it cannot write: the sink never refuses.
    const int rc = zip_compress_stream(
        src, header,
        [c](const uint8_t* p, size_t n) {
            cwe_output_add_bytes(c, p, n);
            return true;
        },
        &z);
    if (rc != 0 && z.readErr != 0)
        fileops_fail("read", in.path.c_str(), z.readErr);
    if (rc != 0)
        zip_failed(label);
    return z;
}

// Whether a list entry is taken as a finished CWE, without a header of its
// own.
bool taken_as_finished(const Run& run, const tMakeCweAttr& entry, bool finishedAlways)
{
    return (std::strcmp(entry.type, "SBL2") == 0 || std::strcmp(entry.type, "DSP2") == 0) &&
           (finishedAlways || run.isAflag == 1);
}

// A finished CWE appended as it is, or with -Z compressed: its header (read
// with the rest) goes into a room in front of the stream once the stream's
// length is known.
void add_finished_cwe(const Run& run, CweOutput* c, const std::string& source, const char* type)
{
    const InputFile in = input_open_packable(source.c_str(), source.c_str());
    if (run.opt.siCompressFlag != 1) {
        cwe_output_add_input(c, in);
        return;
    }
    zip_print_start(gptmpmbn_cwe);
    const size_t room = cwe_output_add_room(c);
    const ZipStreamed z = compress_into(c, in, true, type);
    cwe_output_fill_room(c, room, z.header);
    zip_print_done(z.outputSize, z.inputSize);
}

// One inner CWE of a raw image appended to `c`: room for its header, then
// the image (or with -Z its zlib stream) made from the image as it is read
// once, then the header made over the image as read (its size and CRC) and
// put into its room, marked as compressed with -Z.
void add_wrapped_image(const Run& run, CweOutput* c, const std::string& source, const char* type,
                       int core)
{
    const Options& o = run.opt;
    char version[CWE_VERSION_SIZE + 1];
    if (o.spVersion != nullptr)
        user_version(version, o.spVersion);
    else
        generate_version_text(version, core == 1 ? "CORE" : str_INTERNAL, nullptr);
    const InputFile in = input_open_packable(source.c_str(), source.c_str());
    CweHeader h;
    h.type = type;
    h.product = o.spPid;
    h.version = version;
    unsigned char raw[CWE_HEADER_SIZE];
    const size_t room = cwe_output_add_room(c);
    if (o.siCompressFlag != 1) {
        cwe_output_add_input(c, in);
        create_cwe_header(gptmpmbn, h, cwe_output_payload_after(c, room), raw, type);
        cwe_output_fill_room(c, room, raw);
        return;
    }
    const ZipStreamed z = compress_into(c, in, false, type);
    create_cwe_header(gptmpmbn, h, HdrPayload{static_cast<uint32_t>(in.size), z.payloadCrc}, raw,
                      type);
    // The compressor's lines for the inner CWE it would have read whole.
    zip_print_start(gptmpmbn_cwe);
    if (!zip_mark_compressed(raw, z.streamSize, gptmpmbn_cwe))
        zip_failed(type);
    cwe_output_fill_room(c, room, raw);
    zip_print_done(CWE_HEADER_SIZE + z.streamSize, CWE_HEADER_SIZE + in.size);
}

}  // namespace

void add_inner_cwes(const Run& run, CweOutput* c, const tMakeCweAttr* list, int n,
                    bool finishedAlways, int core)
{
    for (int i = 0; i < n; i++) {
        printf("##### make cwe: %s to partition: %s #####\n", list[i].file, list[i].type);
        const std::string source = FileExistMatch(list[i].file);
        if (taken_as_finished(run, list[i], finishedAlways))
            add_finished_cwe(run, c, source, list[i].type);
        else
            add_wrapped_image(run, c, source, list[i].type, core);
    }
}

CweHeader component_header(const Run& run, const char* outer)
{
    CweHeader h;
    h.type = outer;
    h.product = run.opt.spPid;
    h.version = run.pVersion;
    return h;
}

bool component_wants_md5(const Options& o)
{
    return o.spVersion == nullptr && !o.sifullfotaFlag && !o.siReverseFlag;
}

void component_version(Run& run, const char* md5)
{
    if (run.opt.spVersion != nullptr)
        user_version(run.pVersion, run.opt.spVersion);
    else
        generate_version_text(run.pVersion, str_INTERNAL, md5);
}

void finish_component_cwe(Run& run, CweOutput* c, const char* outer)
{
    // Without images the data's digest and the header generator report the
    // data missing, and the run ends with status 1.
    const bool withMd5 = component_wants_md5(run.opt);
    char md5[MD5_STR_LEN + 1] = {0};
    cwe_output_end_data(c, withMd5 ? md5 : nullptr);
    component_version(run, withMd5 ? md5 : nullptr);
    cwe_output_finish(c, component_header(run, outer), outer);
}

void make_component_cwe(Run& run, CweOutput* c, const tMakeCweAttr* list, int n,
                        const char* outer, int core)
{
    add_inner_cwes(run, c, list, n, false, core);
    finish_component_cwe(run, c, outer);
}

int build_lists_block(Run& run)
{
    const BuildKind* kind = build_kind_of_mode(run.opt.siToolFunctions);
    if (kind == nullptr)
        return BLOCK_CONTINUE;
    const CandidateLists c = kind->candidates(run);
    take_existing(run, c.normal, run.list, &run.count, "list of images", false);
    take_existing(run, c.reverse, run.revlist, &run.revcount, "list of reverse images", true);
    if (run.opt.gpoutput == nullptr)
        return settle_output_name(run, *kind);
    return BLOCK_CONTINUE;
}

int build_tail(Run& run)
{
    const Options& o = run.opt;
    const char* const outer = component_type_of_mode(o.siToolFunctions);
    // Without a mode nothing is built, and a build mode with both -F and -R
    // builds nothing either: the run ends as specified, without its output.
    if (o.siToolFunctions == TOOL_NONE || (o.sifullfotaFlag && o.siReverseFlag && outer != nullptr))
        run_fell_short();
    delete_all_tmp_files(run, TMP_ALL);
    if (!o.sifullfotaFlag && !o.siReverseFlag && outer != nullptr) {
        CweOutput c;
        cwe_output_begin(&c, o.gpoutput, gptmpmbn_data, component_wants_md5(o));
        make_component_cwe(run, &c, run.list, run.count, outer, 0);
    } else if (o.sifullfotaFlag != o.siReverseFlag) {
        make_fullfota_cwe(run, outer);
    }
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}

const char* component_type_of_mode(int mode)
{
    const BuildKind* kind = build_kind_of_mode(mode);
    return kind != nullptr ? kind->outer : nullptr;
}
