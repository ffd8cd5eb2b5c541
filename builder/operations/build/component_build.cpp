// Component CWE builds (--LCWE, --YCWE, --ACWE, --BCWE, --MCWE): collecting
// the input images of a mode, wrapping each into an inner CWE and putting the
// outer APPL, BOOT or MODM header over them.
#include "builder/operations/build/component_build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "builder/operations/build/full_fota.h"
#include "builder/frontend/output_names.h"
#include "builder/package/cwe_output.h"
#include "builder/package/tools.h"
#include "cwe/common.h"
#include "cwe/file_copy.h"
#include "cwe/input_file.h"
#include "cwe/run_end.h"
#include "cwe/size_field.h"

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

// The inner version text: the -v text, else WORD, host name and local time
// (a generated text keeps at most 83 characters).
void inner_version(char* out, const char* version, const char* word)
{
    if (version != nullptr) {
        user_version(out, version);
        return;
    }
    generate_version_text(out, word, nullptr);
}

// The image's size goes into a 32-bit field: an image `source` of `size`
// bytes, 4 GiB or more, is refused ("Cannot pack ...", exit status 1) before
// it is copied.
void refuse_too_large(const std::string& source, uint64_t size)
{
    if (!fits_size_field(size)) {
        print_too_large(source.c_str());
        run_exit(1);
    }
}

// refuse_too_large for an image that is not open yet, as it lies now.
void refuse_too_large(const std::string& source)
{
    struct stat st;
    if (stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        refuse_too_large(source, static_cast<uint64_t>(st.st_size));
}

// An image opened for the copy into the output, refused by refuse_too_large
// when its size as measured at the open does not fit. A file that cannot be
// opened: "Cannot read '<source>': <reason>", exit status 1.
InputFile open_image(const std::string& source)
{
    InputFile in = input_open(source.c_str());
    refuse_too_large(source, in.size);
    return in;
}

// The header generator's argument vector for the inner header of an image
// of `type` (over "/tmp/temp.mbn", into "/tmp/temp.mbn.hdr") with the
// version text `version`.
void inner_header_args(const Run& run, const char* type, const char* version, ToolArgs* args)
{
    tool_args_add_all(args, {"hdr", gptmpmbn, "-OH", gptmpmbn_hdr, "-IT", type, "-PT",
                             run.opt.spPid, "-V", version, "-B", "00000001"});
}

// Whether a list entry is taken as a finished CWE, without a header of its
// own.
bool taken_as_finished(const Run& run, const tMakeCweAttr& entry, bool finishedAlways)
{
    return (std::strcmp(entry.type, "SBL2") == 0 || std::strcmp(entry.type, "DSP2") == 0) &&
           (finishedAlways || run.isAflag == 1);
}

// One inner CWE appended to the component `c`: room for its header, then
// the image `source` copied as it was measured when it was opened, then the
// header made over the image as it was written (its size and the CRC that
// the CRC threads took from the copy) and put into its room.
void stream_inner_cwe(const Run& run, CweOutput* c, const std::string& source, const char* type,
                      int core)
{
    char version[CWE_VERSION_SIZE + 1];
    inner_version(version, run.opt.spVersion, core == 1 ? "CORE" : str_INTERNAL);
    const InputFile in = open_image(source);
    ToolArgs args;
    inner_header_args(run, type, version, &args);
    // The intermediates' names are claimed where the steps through them
    // would write them, so that a name the run cannot write (a link or
    // another user's file planted there) fails the run where it always did;
    // nothing is written into them.
    file_open_append(gptmpmbn);
    const size_t room = cwe_output_add_room(c);
    cwe_output_add_input(c, in);
    const HdrPayload payload = cwe_output_payload_after(c, room);
    {
        // A header that cannot be made leaves the intermediates as the steps
        // through them would have: the image's copy and the data before it.
        const RunExitHook leave([&] {
            (void)fileops_copy_core(source.c_str(), gptmpmbn);
            cwe_output_leave_data(c);
        });
        create_hdr_measured(args.argc, args.argv, payload, type);
    }
    file_open_append(gptmpmbn_cwe);
    file_open_append(gptmpmbn_data);
    cwe_output_fill_room(c, room, gptmpmbn_hdr);
    delete_all_tmp_files(run, TMP_INNER_CWE);
}

// The component build without -Z: each image read once, copied into the
// output behind the room of its inner header; its CRC, the data's CRC and
// (for a generated version) the data's MD5 are taken from the bytes as they
// are written. Prints what the steps through the intermediates print.
void make_streamed_component(Run& run, tMakeCweAttr* list, int n, const char* out,
                             const char* outer, int core)
{
    const Options& o = run.opt;
    CweOutput c;
    if (!cwe_output_try_begin(&c, out, gptmpmbn_data, o.spVersion == nullptr)) {
        // The output cannot be started where it lies: the way through the
        // intermediates builds the data and reports it at the end.
        make_boot_yocto_vortle_modem_cwe(run, list, n, out, outer, core);
        return;
    }
    for (int i = 0; i < n; i++) {
        printf("##### make cwe: %s to partition: %s #####\n", list[i].file, list[i].type);
        const std::string source = FileExistMatch(list[i].file);
        if (taken_as_finished(run, list[i], false)) {
            const InputFile in = open_image(source);
            file_open_append(gptmpmbn_cwe);
            file_open_append(gptmpmbn_data);
            cwe_output_add_input(&c, in);
            delete_all_tmp_files(run, TMP_INNER_CWE);
        } else {
            stream_inner_cwe(run, &c, source, list[i].type, core);
        }
    }
    char md5[MD5_STR_LEN + 1] = {0};
    cwe_output_end_data(&c, md5);
    if (o.spVersion != nullptr)
        user_version(run.pVersion, o.spVersion);
    else
        generate_version_text(run.pVersion, str_INTERNAL, md5);
    CweHeader h;
    h.type = outer;
    h.product = o.spPid;
    h.version = run.pVersion;
    cwe_output_finish(&c, h, outer);
}

}  // namespace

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
    if (!o.sifullfotaFlag && !o.siReverseFlag && outer != nullptr && o.siCompressFlag != 1 &&
        run.count > 0)
        make_streamed_component(run, run.list, run.count, o.gpoutput, outer, 0);
    else if (!o.sifullfotaFlag && !o.siReverseFlag)
        make_boot_yocto_vortle_modem_cwe(run, run.list, run.count, o.gpoutput, outer, 0);
    else if (o.sifullfotaFlag && !o.siReverseFlag)
        make_forward_fullfota_cwe(run, run.list, run.count, o.gpoutput, outer);
    else if (!o.sifullfotaFlag && o.siReverseFlag)
        make_reverse_fullfota_cwe(run, run.list, run.count, run.revlist, run.revcount, o.gpoutput,
                                  outer);
    delete_all_tmp_files(run, TMP_ALL);
    return 0;
}

int make_temp_cwe(const Run& run, const char* input, const char* type, int needhdr, int core)
{
    char version[CWE_VERSION_SIZE + 1];
    inner_version(version, run.opt.spVersion, core == 1 ? "CORE" : str_INTERNAL);
    const std::string source = FileExistMatch(input);
    refuse_too_large(source);

    if (needhdr == 1) {
        file_copy(source.c_str(), gptmpmbn);
        ToolArgs args;
        inner_header_args(run, type, version, &args);
        create_hdr(args.argc, args.argv, type);
        file_join(gptmpmbn_hdr, gptmpmbn, gptmpmbn_cwe);
    } else {
        file_copy(source.c_str(), gptmpmbn_cwe);
    }
    if (run.opt.siCompressFlag == 1) {
        ToolArgs args;
        tool_args_add_all(&args, {"zip", gptmpmbn_cwe, "-c", "-o", gptmpmbn_cwe_zip});
        create_zip(args.argc, args.argv, type);
        file_append(gptmpmbn_cwe_zip, gptmpmbn_data);
    } else {
        file_append(gptmpmbn_cwe, gptmpmbn_data);
    }
    delete_all_tmp_files(run, TMP_INNER_CWE);
    return 0;
}

int make_boot_modem_appl_cwe(Run& run, const char* out, const char* type)
{
    const Options& o = run.opt;
    if (o.spVersion != nullptr) {
        user_version(run.pVersion, o.spVersion);
    } else if (!o.sifullfotaFlag && !o.siReverseFlag) {
        char md5[CWE_VERSION_SIZE] = {0};
        generate_md5_str(gptmpmbn_data, md5);
        generate_version_text(run.pVersion, str_INTERNAL, md5);
    } else {
        // A full-FOTA component carries no digest.
        generate_version_text(run.pVersion, str_INTERNAL, nullptr);
    }
    CweHeader h;
    h.type = type;
    h.product = o.spPid;
    h.version = run.pVersion;
    write_cwe(out, gptmpmbn_data, h, type);
    return 0;
}

void make_inner_cwes(const Run& run, const tMakeCweAttr* list, int n, bool finishedAlways,
                     int core)
{
    for (int i = 0; i < n; i++) {
        printf("##### make cwe: %s to partition: %s #####\n", list[i].file, list[i].type);
        if (taken_as_finished(run, list[i], finishedAlways))
            make_temp_cwe(run, list[i].file, list[i].type, 0, 0);
        else
            make_temp_cwe(run, list[i].file, list[i].type, 1, core == 1 ? 1 : 0);
    }
}

int make_boot_yocto_vortle_modem_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                                     const char* outer, int core)
{
    make_inner_cwes(run, list, n, false, core);
    if (outer != nullptr)
        make_boot_modem_appl_cwe(run, out, outer);
    return 0;
}

const char* component_type_of_mode(int mode)
{
    const BuildKind* kind = build_kind_of_mode(mode);
    return kind != nullptr ? kind->outer : nullptr;
}
