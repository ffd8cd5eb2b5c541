// Full-FOTA builds (-F, -R): the component CWE of a build mode, and with -R
// its reverse twin, wrapped as FULL components into one FOTO package.
#include <cstdio>
#include <cstring>

#include "builder/component_build.h"
#include "cwe/fileops.h"
#include "builder/operations.h"
#include "builder/tools.h"
#include "cwe/common.h"

namespace {

const char* const kForwardCwe = gpoutput_fota[0];  // "./full-fota.cwe"
const char* const kReverseCwe = gpoutput_fota[1];  // "./full-fota-reverse.cwe"

// A component CWE left behind by an earlier run must never enter this
// run's package.
void remove_stale_components()
{
    file_remove(kForwardCwe);
    file_remove(kReverseCwe);
}

// Adds one FULL descriptor for `component` to the package header file.
void add_full_descriptor(const char* component, const char* type, const char* version,
                         bool reverse)
{
    ToolArgs args;
    tool_args_add_all(&args, {"fota", component, "-OH", gptmpFota_psb, "-IT", type, "-GT",
                              "FULL", "-V", version});
    if (reverse)
        tool_args_add_all(&args, {"-D", "RVS"});
    create_fota_psb(args.argc, args.argv, "filetype");
}

}  // namespace

int make_full_fota_cwe(Run& run, const char* out, const char* type)
{
    char host[HOST_NAME_SIZE] = {0};
    char md5[VERSION_TEXT_SIZE] = {0};
    char now[VERSION_TEXT_SIZE] = {0};
    char descVersion[VERSION_TEXT_SIZE] = {0};
    char pkgVersion[VERSION_TEXT_SIZE] = {0};
    host_name(host);
    // The data of the component CWE built last.
    generate_md5_str(gptmpmbn_data, md5);

    get_system_timestamp(now);
    internal_version_text(descVersion, run.opt.spVersion, nullptr, host, now, true);
    internal_version_text(pkgVersion, run.opt.spVersion, md5, host, now, false);

    if (FileExist(&kForwardCwe)) {
        add_full_descriptor(kForwardCwe, type, descVersion, false);
        file_copy(kForwardCwe, gptmpfullFota_data);
    }
    if (FileExist(&kReverseCwe)) {
        add_full_descriptor(kReverseCwe, type, descVersion, true);
        file_append(kReverseCwe, gptmpfullFota_data);
    }

    ToolArgs args;
    tool_args_add_all(&args, {"hdr", gptmpfullFota_data, "-OH", gptmpmbn_hdr, "-IT", "FOTO",
                              "-PT", run.opt.spPid, "-V", pkgVersion, "-B", "00000001", "-PSB",
                              gptmpFota_psb});
    create_hdr(args.argc, args.argv, "FOTO");

    file_write_output(out, {gptmpmbn_hdr, gptmpfullFota_data});
    return 0;
}

int make_forward_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                              const char* outer)
{
    remove_stale_components();
    for (int i = 0; i < n; i++) {
        printf("##### make cwe: %s to partition: %s #####\n", list[i].file, list[i].type);
        // Every product takes an SBL2 or DSP2 input of a forward package as
        // a finished CWE.
        const bool finished =
            std::strcmp(list[i].type, "SBL2") == 0 || std::strcmp(list[i].type, "DSP2") == 0;
        make_temp_cwe(run, list[i].file, list[i].type, finished ? 0 : 1, 0);
    }
    if (outer != nullptr) {
        make_boot_modem_appl_cwe(run, kForwardCwe, outer);
        make_full_fota_cwe(run, out, outer);
    }
    run.isRemoveFlag = 1;
    return 0;
}

int make_reverse_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, tMakeCweAttr* revlist,
                              int revn, const char* out, const char* outer)
{
    remove_stale_components();
    make_boot_yocto_vortle_modem_cwe(run, list, n, kForwardCwe, outer, 0);
    // "./full-fota.cwe" survives: no full-FOTA build has finished yet.
    delete_all_tmp_files(run, TMP_ALL);
    make_boot_yocto_vortle_modem_cwe(run, revlist, revn, kReverseCwe, outer, 0);
    if (outer != nullptr)
        make_full_fota_cwe(run, out, outer);
    run.isRemoveFlag = 1;
    return 0;
}
