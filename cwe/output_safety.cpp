// The checks that an output name is safe to write (see output_safety.h).
#include "cwe/output_safety.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "cwe/common.h"
#include "cwe/fixed_names.h"
#include "cwe/output_dirs.h"
#include "cwe/run_end.h"

namespace {

// Same device and inode, following symbolic links; false when either name
// does not exist.
bool same_file(const char* a, const char* b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string real_path(const std::string& path)
{
    std::unique_ptr<char, decltype(&free)> p(realpath(path.c_str(), nullptr), &free);
    return p ? std::string(p.get()) : std::string();
}

// The resolved directory and the last component of a name.
std::pair<std::string, std::string> split_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return {real_path("."), path};
    const std::string dir(path, static_cast<size_t>(slash - path));
    return {real_path(dir.empty() ? "/" : dir), slash + 1};
}

bool names_fixed_intermediate(const char* output)
{
    const auto [dir, base] = split_name(output);
    if (dir.empty())
        return false;
    // Both where the name says and where the file lies (they differ only
    // under roots of a test's own).
    for (size_t i = 0; i < kFixedNameCount; i++) {
        for (const std::string& name :
             {std::string(kFixedNames[i].path), fixed_name_file(kFixedNames[i].path)}) {
            const auto [fdir, fbase] = split_name(name.c_str());
            if (base == fbase && dir == fdir)
                return true;
        }
    }
    return false;
}

}  // namespace

bool output_is_safe(const char* output, const std::vector<const char*>& inputs)
{
    const char* problem = nullptr;
    struct stat st;
    if (names_fixed_intermediate(output))
        problem = "is the name of a temporary file";
    else if (lstat(output, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        problem = "is not a regular file";
    for (size_t i = 0; problem == nullptr && i < inputs.size(); i++) {
        if (inputs[i] != nullptr && same_file(output, FileExistMatch(inputs[i]).c_str()))
            problem = "is also an input file";
    }
    if (problem == nullptr) {
        // From here on the output stays in the directory it names now.
        (void)output_directory(directory_of(output));
        return true;
    }
    run_flush_stdout();
    printf("Output file '%s' %s, nothing happened!\n", output, problem);
    return false;
}

void require_safe_output(const char* output, const std::vector<const char*>& inputs)
{
    if (!output_is_safe(output, inputs))
        run_exit(234);
}
