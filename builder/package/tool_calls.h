// The builder's calls of the embedded tools. Each call prints what the tool
// prints; when the tool fails it has printed its reason, and the call then
// names what failed ("Unable to create header for '<label>'", "Unable to zip
// '<label>'") and ends the process with exit status 1.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "builder/package/package_header.h"
#include "builder/run.h"
#include "cwe/hdrcnv.h"
#include "fota/fotapkghdrcat.h"

// The header generator over the request `r` (hdr_generate): with
// `measured` not null over the payload the caller measured (the image only
// named); the 400 bytes written go into `header` when it is not null.
void create_header(const HeaderRequest& r, const HdrPayload* measured, uint8_t* header,
                   const char* label);

// The header `h` over the data named `data`, whose payload the caller
// measured: the request of cwe_header_request, then create_header; the 400
// bytes into `raw`. A value that the header generator refuses ends the run
// as the generator's refusal does (its message, its closing lines, "Unable
// to create header for '<label>'", status 1).
void create_cwe_header(const char* data, const CweHeader& h, const HdrPayload& payload,
                       uint8_t* raw, const char* label);

// Ends the run for a compression that failed (the compressor has printed
// its reason): "Unable to zip '<label>'", status 1.
[[noreturn]] void zip_failed(const char* label);

// Adds the descriptor `d` to the package header through the package header
// generator (fotapkg_add; a failure prints "Unable to zip '<label>'" and
// ends the run with status 1). A package header has eight slots and a ninth
// descriptor would leave every offset pointing at the wrong bytes: the ninth
// removes the temporary files, prints "Too many components for one package:
// at most 8. Nothing happened!" and ends the process with status 1, before
// any output is written. Counts the descriptor in `pw`.
void package_add_descriptor(const Run& run, PackageWriter* pw, const PackageDescriptor& d,
                            const char* label);
