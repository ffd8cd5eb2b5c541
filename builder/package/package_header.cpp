// The headers of the CWEs and packages that the builder writes.
#include "builder/package/package_header.h"

#include <cstring>

#include "cwe/file_remove.h"
#include "cwe/fixed_names.h"

bool cwe_header_request(const char* data, const CweHeader& h, HeaderRequest* r)
{
    r->image = data;
    r->out = gptmpmbn_hdr;
    r->type.fill('\0');
    std::strncpy(r->type.data(), h.type, r->type.size());
    if (h.product != nullptr && !hdr_request_option(r, "-PT", h.product))
        return false;
    if (h.version != nullptr && !hdr_request_option(r, "-V", h.version))
        return false;
    if (h.compat != nullptr && !hdr_request_option(r, "-B", h.compat))
        return false;
    if (h.releaseDate != nullptr && !hdr_request_option(r, "-RD", h.releaseDate))
        return false;
    if (h.psb)
        r->psb = gptmpFota_psb;
    return true;
}

CweHeader package_header(const Run& run, const char* type)
{
    CweHeader h;
    h.type = type;
    h.product = run.opt.spPid;
    h.version = run.pVersion;
    h.psb = true;
    return h;
}

PackageDescriptor package_descriptor(const char* component, const char* type,
                                     const char* gentype, const char* version)
{
    PackageDescriptor d;
    d.component = component;
    d.header = gptmpFota_psb;
    d.imagetype = type;
    d.gentype = gentype;
    (void)fotapkg_descriptor_option(&d, "-V", version);
    return d;
}

void package_header_remove()
{
    file_remove_quiet(gptmpFota_psb);
    file_remove_quiet(gptmpFota_psb_ext);
}

void package_begin(PackageWriter* pw)
{
    package_header_remove();
    file_remove_quiet(gptmpmbn);
    *pw = PackageWriter();
}
