// Full-FOTA builds (-F, -R): the component CWE of a build mode, and with -R
// its reverse twin, written as FULL components straight into one FOTO
// package behind its header.
#include "builder/operations/build/full_fota.h"

#include <cstdint>
#include <cstring>

#include "builder/operations/build/component_build.h"
#include "builder/package/cwe_output.h"
#include "builder/package/package_header.h"
#include "builder/package/temp_files.h"
#include "builder/package/tool_calls.h"
#include "builder/package/version_text.h"
#include "cwe/common.h"
#include "cwe/file_copy.h"
#include "cwe/file_remove.h"

namespace {

// One component of the package: where its header's room lies in the data,
// its byte count (header included) and the name it stands for.
struct FotaComponent {
    size_t room = 0;
    uint64_t size = 0;
    const char* name = nullptr;
};

// Appends the component CWE of type `outer` over `list` to the package
// `c`: room for its header, its inner CWEs, then its header made over them
// and put into the room.
FotaComponent add_component(Run& run, CweOutput* c, const tMakeCweAttr* list, int n,
                            const char* outer, bool finishedAlways, const char* name)
{
    FotaComponent k;
    k.name = name;
    k.room = cwe_output_add_room(c);
    add_inner_cwes(run, c, list, n, finishedAlways, 0);
    if (n == 0)
        cwe_output_refuse_missing_data(gptmpmbn_data, outer);
    component_version(run, nullptr);
    const HdrPayload payload = cwe_output_payload_after(c, k.room);
    unsigned char raw[CWE_HEADER_SIZE];
    create_cwe_header(gptmpmbn_data, component_header(run, outer), payload, raw, outer);
    cwe_output_fill_room(c, k.room, raw);
    k.size = CWE_HEADER_SIZE + uint64_t(payload.size);
    return k;
}

// Adds one FULL descriptor for the component `k` to the package header file.
void add_full_descriptor(Run& run, const FotaComponent& k, const char* type,
                         const char* version, bool reverse)
{
    PackageDescriptor d = package_descriptor(k.name, type, "FULL", version);
    d.reverse = reverse;
    d.measured_size = k.size;
    package_add_descriptor(run, &run.package, d, "filetype");
}

}  // namespace

void make_fullfota_cwe(Run& run, const char* outer)
{
    const Options& o = run.opt;
    run.isRemoveFlag = 1;
    if (outer == nullptr)
        return;
    CweOutput c;
    cwe_output_begin(&c, o.gpoutput, gptmpfullFota_data, false);
    FotaComponent forward;
    FotaComponent reverse;
    if (o.sifullfotaFlag) {
        // Every product takes an SBL2 or DSP2 input of a forward package as
        // a finished CWE.
        forward = add_component(run, &c, run.list, run.count, outer, true, gpoutput_fota[0]);
    } else {
        forward = add_component(run, &c, run.list, run.count, outer, false, gpoutput_fota[0]);
        reverse = add_component(run, &c, run.revlist, run.revcount, outer, false, gpoutput_fota[1]);
    }

    char host[HOST_NAME_SIZE] = {0};
    char md5[MD5_STR_LEN + 1] = {0};
    char now[VERSION_TEXT_SIZE] = {0};
    char descVersion[VERSION_TEXT_SIZE] = {0};
    char pkgVersion[VERSION_TEXT_SIZE] = {0};
    host_name(host);
    // The package version carries the digest of the data of the component
    // built last, unless the -v text stands for it whole.
    if (o.spVersion == nullptr || std::strncmp(o.spVersion, str_INTERNAL, 8) != 0)
        cwe_output_md5_after(&c, reverse.name != nullptr ? reverse.room : forward.room, md5);
    get_system_timestamp(now);
    internal_version_text(descVersion, o.spVersion, nullptr, host, now, true);
    internal_version_text(pkgVersion, o.spVersion, md5, host, now, false);

    run.package = PackageWriter();
    add_full_descriptor(run, forward, outer, descVersion, false);
    if (reverse.name != nullptr)
        add_full_descriptor(run, reverse, outer, descVersion, true);

    CweHeader h;
    h.type = "FOTO";
    h.product = o.spPid;
    h.version = pkgVersion;
    h.psb = true;
    cwe_output_finish(&c, h, "FOTO");
}
