// The table of the builder's fixed intermediate names (see fixed_names.h).
#include "cwe/fixed_names.h"

#include <cstring>

const char* const gptmpmbn = "/tmp/temp.mbn";
const char* const gptmpmbn_hdr = "/tmp/temp.mbn.hdr";
const char* const gptmpmbn_cwe = "/tmp/temp.mbn.cwe";
const char* const gptmpmbn_cwe_zip = "temp.mbn.cwe.z";
const char* const gptmpmbn_data = "/tmp/temp.mbn.data";
const char* const gptmpFota_psb = "temp.fota.psb";
const char* const gptmpFota_psb_ext = "temp.fota.psb.ext";
const char* const gptempFota_separate[8] = {
    "/tmp/temp.fota.separate.0", "/tmp/temp.fota.separate.1", "/tmp/temp.fota.separate.2",
    "/tmp/temp.fota.separate.3", "/tmp/temp.fota.separate.4", "/tmp/temp.fota.separate.5",
    "/tmp/temp.fota.separate.6", "/tmp/temp.fota.separate.7",
};
const char* const gpoutput_fota[2] = {"./full-fota.cwe", "./full-fota-reverse.cwe"};
const char* const gptmpfullFota_data = "/tmp/temp.fota.cwe";
const char* const temp_boot_mbn = "/tmp/boot_partition_mbn_temp.mbn";
const char* const temp_spkg_comp = "/tmp/temp_spkg_sub_comp.cwe";
const char* const temp_lk_user = "/tmp/lk_user.cwe";
const char* const temp_part_user = "/tmp/part_user.cwe";
const char* const temp_boot_separate[5] = {
    "/tmp/temp.boot.separate.0", "/tmp/temp.boot.separate.1", "/tmp/temp.boot.separate.2",
    "/tmp/temp.boot.separate.3", "/tmp/temp.boot.separate.4",
};

// The literals, not the pointers above: this table is constant-initialised
// and may be read before any other unit's dynamic initialisation.
const FixedName kFixedNames[] = {
    {"/tmp/temp.mbn", TMP_BIT_MBN, -1},
    {"/tmp/temp.mbn.hdr", TMP_BIT_HDR, -1},
    {"/tmp/temp.mbn.cwe", TMP_BIT_CWE, -1},
    {"temp.mbn.cwe.z", TMP_BIT_ZIP, -1},
    {"/tmp/temp.mbn.data", TMP_BIT_DATA, -1},
    {"temp.fota.psb", TMP_BIT_PACKAGE, -1},
    {"temp.fota.psb.ext", TMP_BIT_PACKAGE, -1},
    {"/tmp/temp.fota.separate.0", TMP_BIT_PACKAGE, 0},
    {"/tmp/temp.fota.separate.1", TMP_BIT_PACKAGE, 1},
    {"/tmp/temp.fota.separate.2", TMP_BIT_PACKAGE, 2},
    {"/tmp/temp.fota.separate.3", TMP_BIT_PACKAGE, 3},
    {"/tmp/temp.fota.separate.4", TMP_BIT_PACKAGE, 4},
    {"/tmp/temp.fota.separate.5", TMP_BIT_PACKAGE, 5},
    {"/tmp/temp.fota.separate.6", TMP_BIT_PACKAGE, 6},
    {"/tmp/temp.fota.separate.7", TMP_BIT_PACKAGE, 7},
    {"./full-fota.cwe", TMP_BIT_FULLFOTA, -1},
    {"./full-fota-reverse.cwe", TMP_BIT_FULLFOTA, -1},
    {"/tmp/temp.fota.cwe", TMP_BIT_FULLFOTA, -1},
    {"/tmp/boot_partition_mbn_temp.mbn", TMP_BIT_NAND, -1},
    {"/tmp/temp_spkg_sub_comp.cwe", TMP_ALWAYS, -1},
    {"/tmp/lk_user.cwe", TMP_NEVER, -1},
    {"/tmp/part_user.cwe", TMP_NEVER, -1},
    {"/tmp/temp.boot.separate.0", TMP_NEVER, -1},
    {"/tmp/temp.boot.separate.1", TMP_NEVER, -1},
    {"/tmp/temp.boot.separate.2", TMP_NEVER, -1},
    {"/tmp/temp.boot.separate.3", TMP_NEVER, -1},
    {"/tmp/temp.boot.separate.4", TMP_NEVER, -1},
};
const size_t kFixedNameCount = sizeof kFixedNames / sizeof kFixedNames[0];

namespace {

const char* strip_dot_slash(const char* path)
{
    while (path[0] == '.' && path[1] == '/') {
        path += 2;
        while (*path == '/')
            path++;
    }
    return path;
}

}  // namespace

const FixedName* fixed_name_row(const char* path)
{
    const char* p = strip_dot_slash(path);
    for (const FixedName& row : kFixedNames) {
        // Most paths differ from every name in their first two characters.
        const char* name = strip_dot_slash(row.path);
        if (name[0] == p[0] && name[1] == p[1] && std::strcmp(p, name) == 0)
            return &row;
    }
    return nullptr;
}

bool is_fixed_intermediate(const char* path)
{
    return fixed_name_row(path) != nullptr;
}

// ---- Where the names lie ----

namespace {

constexpr char kTmpDefault[] = "/tmp";
constexpr char kWorkDefault[] = ".";
constexpr char kTmpPrefix[] = "/tmp/";

// Process-wide by nature: every file operation of the process reads it.
struct Roots {
    std::string tmp = kTmpDefault;
    std::string work = kWorkDefault;
} gRoots;

}  // namespace

void fixed_names_set_roots(const char* tmp_root, const char* work_root)
{
    gRoots.tmp = tmp_root != nullptr ? tmp_root : kTmpDefault;
    gRoots.work = work_root != nullptr ? work_root : kWorkDefault;
}

const char* fixed_names_tmp_root()
{
    return gRoots.tmp.c_str();
}

const char* fixed_names_work_root()
{
    return gRoots.work.c_str();
}

std::string fixed_name_file(const char* path)
{
    const FixedName* row = fixed_name_row(path);
    if (row == nullptr)
        return path;
    const size_t prefix = sizeof kTmpPrefix - 1;
    if (std::strncmp(row->path, kTmpPrefix, prefix) == 0) {
        if (gRoots.tmp == kTmpDefault)
            return path;
        return gRoots.tmp + "/" + (row->path + prefix);
    }
    if (gRoots.work == kWorkDefault)
        return path;
    return gRoots.work + "/" + strip_dot_slash(row->path);
}
