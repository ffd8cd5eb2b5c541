// The builder's calls of the embedded tools.
#include "builder/package/tool_calls.h"

#include <cstdio>

#include "builder/package/temp_files.h"
#include "cwe/run_end.h"

namespace {

// The tool has printed its own messages; the call names what failed and
// ends the run.
[[noreturn]] void tool_failed(const char* format, const char* label)
{
    run_flush_stdout();
    printf(format, label);
    run_flush_stdout();
    run_exit(1);
}

}  // namespace

void create_header(const HeaderRequest& r, const HdrPayload* measured, uint8_t* header,
                   const char* label)
{
    if (hdr_generate(r, measured, header) != 0)
        tool_failed("Unable to create header for '%s'\n", label);
}

void create_cwe_header(const char* data, const CweHeader& h, const HdrPayload& payload,
                       uint8_t* raw, const char* label)
{
    HeaderRequest request;
    if (!cwe_header_request(data, h, &request)) {
        hdr_refused();
        tool_failed("Unable to create header for '%s'\n", label);
    }
    create_header(request, &payload, raw, label);
}

void zip_failed(const char* label)
{
    tool_failed("Unable to zip '%s'\n", label);
}

void package_add_descriptor(const Run& run, PackageWriter* pw, const PackageDescriptor& d,
                            const char* label)
{
    constexpr unsigned kSlots = 8;
    if (pw->limited && pw->descriptors >= kSlots) {
        delete_all_tmp_files(run, TMP_ALL);
        run_flush_stdout();
        printf("Too many components for one package: at most %u. Nothing happened!\n", kSlots);
        run_exit(1);
    }
    pw->descriptors++;
    if (fotapkg_add(d) != 0)
        zip_failed(label);
}
