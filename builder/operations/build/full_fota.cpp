// Full-FOTA builds (-F, -R): the component CWE of a build mode, and with -R
// its reverse twin, wrapped as FULL components into one FOTO package.
#include <cstdio>
#include <cstring>

#include "builder/operations/build/component_build.h"
#include "builder/operations/build/full_fota.h"
#include "builder/package/tools.h"
#include "cwe/common.h"
#include "cwe/file_copy.h"
#include "cwe/file_remove.h"

namespace {

// The component CWEs of the package: "./full-fota.cwe" and
// "./full-fota-reverse.cwe".
const char* forward_cwe()
{
    return gpoutput_fota[0];
}

const char* reverse_cwe()
{
    return gpoutput_fota[1];
}

// A component CWE left behind by an earlier run must never enter this
// run's package.
void remove_stale_components()
{
    file_remove(forward_cwe());
    file_remove(reverse_cwe());
}

// Adds one FULL descriptor for `component` to the package header file.
void add_full_descriptor(Run& run, const char* component, const char* type,
                         const char* version, bool reverse)
{
    ToolArgs args;
    tool_args_add_all(&args, {"fota", component, "-OH", gptmpFota_psb, "-IT", type, "-GT",
                              "FULL", "-V", version});
    if (reverse)
        tool_args_add_all(&args, {"-D", "RVS"});
    package_add_descriptor(run, &run.package, &args, "filetype");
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

    const char* forward = forward_cwe();
    const char* reverse = reverse_cwe();
    run.package = PackageWriter();
    if (FileExist(&forward)) {
        add_full_descriptor(run, forward, type, descVersion, false);
        file_copy(forward, gptmpfullFota_data);
    }
    if (FileExist(&reverse)) {
        add_full_descriptor(run, reverse, type, descVersion, true);
        file_append(reverse, gptmpfullFota_data);
    }

    CweHeader h;
    h.type = "FOTO";
    h.product = run.opt.spPid;
    h.version = pkgVersion;
    h.psb = true;
    write_cwe(out, gptmpfullFota_data, h, "FOTO");
    return 0;
}

int make_forward_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, const char* out,
                              const char* outer)
{
    remove_stale_components();
    // Every product takes an SBL2 or DSP2 input of a forward package as a
    // finished CWE.
    make_inner_cwes(run, list, n, true, 0);
    if (outer != nullptr) {
        make_boot_modem_appl_cwe(run, forward_cwe(), outer);
        make_full_fota_cwe(run, out, outer);
    }
    run.isRemoveFlag = 1;
    return 0;
}

int make_reverse_fullfota_cwe(Run& run, tMakeCweAttr* list, int n, tMakeCweAttr* revlist,
                              int revn, const char* out, const char* outer)
{
    remove_stale_components();
    make_boot_yocto_vortle_modem_cwe(run, list, n, forward_cwe(), outer, 0);
    // "./full-fota.cwe" survives: no full-FOTA build has finished yet.
    delete_all_tmp_files(run, TMP_ALL);
    make_boot_yocto_vortle_modem_cwe(run, revlist, revn, reverse_cwe(), outer, 0);
    if (outer != nullptr)
        make_full_fota_cwe(run, out, outer);
    run.isRemoveFlag = 1;
    return 0;
}
