// Removing files by their path (see file_remove.h).
#include "cwe/file_remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cwe/file_open.h"
#include "cwe/fixed_names.h"
#include "cwe/run_inputs.h"

FileopsError fileops_remove_core(const char* path)
{
    std::string keep;
    const char* const file = fileops_where_lies(path, &keep);
    if (unlink(file) != 0 && errno != ENOENT)
        return fileops_error("remove", path, errno);
    if (is_fixed_intermediate(path))
        fileops_forget_created(path);
    else
        inputs_forget(path);
    return {};
}

void file_remove(const char* path)
{
    fileops_check(fileops_remove_core(path));
}

void file_remove_quiet(const char* path)
{
    if (path == nullptr)
        return;
    if (fileops_exists(path))
        fileops_remove_core(path);
}

void file_remove_regular(const char* path)
{
    struct stat st;
    if (fileops_lstat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        fileops_remove_core(path);
}
