// The headers of the CWEs and packages that the builder writes, as records
// for the header generator and the package header generator.
#pragma once

#include "builder/run.h"
#include "cwe/hdrcnv.h"
#include "fota/fotapkghdrcat.h"

// The header of a CWE to write: its type (-IT, a code of the builder's own),
// then the values that the header generator checks as it checks them on its
// command line, in this order: the product (-PT; left out when null), the
// version (-V; left out when null), the
// backward compatibility (-B; left out when `compat` is null) and the release
// date (-RD; when `releaseDate` is not null); with `psb` the package header
// "temp.fota.psb" goes into the header's package area (-PSB).
struct CweHeader {
    const char* type;
    const char* product;
    const char* version;
    const char* compat = "00000001";
    const char* releaseDate = nullptr;
    bool psb = false;
};

// Fills `r` with the header generator's request for the header `h` over the
// data named `data`, into "/tmp/temp.mbn.hdr". Returns false after the
// generator's message for a value it refuses (the caller then ends the run
// as the generator's refusal ends it: create_cwe_header).
bool cwe_header_request(const char* data, const CweHeader& h, HeaderRequest* r);

// The header of a package of `type` with its table of descriptors: product
// --pid, version run.pVersion (held by `run`, which must outlive the
// header), compat "00000001", the package header "temp.fota.psb".
CweHeader package_header(const Run& run, const char* type);

// The descriptor of `component` for the package header "temp.fota.psb":
// image type `type` and generator type `gentype` (upper-case codes of at
// most 4 characters, as the builder makes them), the version `version` as
// the package header generator takes a version (upper-cased, at most 84
// characters).
PackageDescriptor package_descriptor(const char* component, const char* type,
                                     const char* gentype, const char* version);

// Removes the package header "temp.fota.psb" and its ".ext" companion where
// they exist (file_remove_quiet). Prints nothing.
void package_header_remove();

// Starts a package: package_header_remove, then "/tmp/temp.mbn" removed
// where it exists, and `pw` reset to a package of no descriptors (limited
// to the eight slots). Prints nothing.
void package_begin(PackageWriter* pw);
