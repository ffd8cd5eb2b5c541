// File-existence test with "*" patterns, hexadecimal text, upper-casing.
#include "cwe/common.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include "cwe/file_open.h"

// A pattern is matched against the working directory the way
// "find -maxdepth 1 -name PATTERN" lists it: the directory itself as ".",
// then every entry as "./NAME" in directory order, dot-files included.
static std::vector<std::string> matches_in_working_directory(const char* pattern)
{
    std::vector<std::string> matches;
    if (fnmatch(pattern, ".", 0) == 0)
        matches.push_back(".");
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return matches;
    while (const struct dirent* ent = readdir(dir)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0)
            continue;
        if (fnmatch(pattern, ent->d_name, 0) == 0)
            matches.push_back(std::string("./") + ent->d_name);
    }
    closedir(dir);
    return matches;
}

// The last match wins.
std::string FileExistMatch(const char* name)
{
    if (std::strchr(name, '*') != nullptr) {
        std::vector<std::string> matches = matches_in_working_directory(name);
        if (!matches.empty())
            return matches.back();
    }
    return name;
}

std::vector<std::string> FileExistMatches(const char* name)
{
    std::vector<std::string> all = {name};
    if (std::strchr(name, '*') != nullptr) {
        const std::vector<std::string> matches = matches_in_working_directory(name);
        all.insert(all.end(), matches.begin(), matches.end());
    }
    return all;
}

bool FileExist(const char* const* name)
{
    if (name == nullptr || *name == nullptr)
        return false;
    // A match is always "./NAME" or ".", never the pattern text itself.
    const std::string chosen = FileExistMatch(*name);
    if (chosen != *name)
        printf("Get match file: %s from %s\n", chosen.c_str(), *name);
    // A FIFO, device or directory is refused here, before anything reads it.
    const int fd = fileops_open_read(chosen.c_str());
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

FILE* open_reader_input(const char* path, const char* missing, bool* absent)
{
    if (absent != nullptr)
        *absent = false;
    if (!FileExist(&path)) {
        printf(missing, path);
        if (absent != nullptr)
            *absent = true;
        return nullptr;
    }
    FILE* f = fileops_fopen_read(path);
    if (f == nullptr)
        printf("input file[%s] invalid!\n", path);
    return f;
}

uint32_t StrToULongHex(const char* s)
{
    uint32_t value = 0;
    for (; *s != '\0'; s++) {
        const unsigned char c = static_cast<unsigned char>(*s);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

std::string upper_case(const char* s)
{
    std::string out = s != nullptr ? s : "";
    for (char& c : out)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return out;
}
