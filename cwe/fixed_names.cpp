// The table of the builder's fixed intermediate names (see fixed_names.h).
#include "cwe/fixed_names.h"

#include <cstring>

const FixedName kFixedNames[] = {
    {gptmpmbn, TMP_BIT_MBN, -1},
    {gptmpmbn_hdr, TMP_BIT_HDR, -1},
    {gptmpmbn_cwe, TMP_BIT_CWE, -1},
    {gptmpmbn_cwe_zip, TMP_BIT_ZIP, -1},
    {gptmpmbn_data, TMP_BIT_DATA, -1},
    {gptmpFota_psb, TMP_BIT_PACKAGE, -1},
    {gptmpFota_psb_ext, TMP_BIT_PACKAGE, -1},
    {gptempFota_separate[0], TMP_BIT_PACKAGE, 0},
    {gptempFota_separate[1], TMP_BIT_PACKAGE, 1},
    {gptempFota_separate[2], TMP_BIT_PACKAGE, 2},
    {gptempFota_separate[3], TMP_BIT_PACKAGE, 3},
    {gptempFota_separate[4], TMP_BIT_PACKAGE, 4},
    {gptempFota_separate[5], TMP_BIT_PACKAGE, 5},
    {gptempFota_separate[6], TMP_BIT_PACKAGE, 6},
    {gptempFota_separate[7], TMP_BIT_PACKAGE, 7},
    {gpoutput_fota[0], TMP_BIT_FULLFOTA, -1},
    {gpoutput_fota[1], TMP_BIT_FULLFOTA, -1},
    {gptmpfullFota_data, TMP_BIT_FULLFOTA, -1},
    {temp_boot_mbn, TMP_BIT_NAND, -1},
    {temp_spkg_comp, TMP_ALWAYS, -1},
    {temp_lk_user, TMP_NEVER, -1},
    {temp_part_user, TMP_NEVER, -1},
    {temp_boot_separate[0], TMP_NEVER, -1},
    {temp_boot_separate[1], TMP_NEVER, -1},
    {temp_boot_separate[2], TMP_NEVER, -1},
    {temp_boot_separate[3], TMP_NEVER, -1},
    {temp_boot_separate[4], TMP_NEVER, -1},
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
