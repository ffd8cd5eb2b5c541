// Fuzz target for the split of "--splitlevel1" and "--splitlevel2": the
// input is a package file, split at both levels into an output directory of
// the harness's own, which is emptied after each split. Every file the split
// leaves there must be one image of the input, byte for byte, header and
// payload; no name may appear in or vanish from the directory around it, the
// harness's scratch directory or the working directory (names come from
// header fields: one with a "/" is refused); and the subcomponent list (on
// the heap, exactly its 10 slots long) records the first images written and
// never more.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "builder/operations/cat/concat.h"
#include "builder/operations/split.h"
#include "builder/frontend/frontend.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"
#include "fuzz_support.h"

using fuzzsupport::check;
using fuzzsupport::fnv1a;
using fuzzsupport::names_in;
using fuzzsupport::read_all;

namespace {

// ---- Directories ----

// "split" in the harness's scratch directory, made on first use; the output
// directory is "out" inside it, and nothing else is ever there.
std::string work_dir;
std::string out_dir;

// Removes the output directory's files and the directory (or the file the
// harness put in its place).
void remove_output()
{
    struct stat st;
    if (lstat(out_dir.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        unlink(out_dir.c_str());
        return;
    }
    // Mostly emptied already by the check of the files.
    if (rmdir(out_dir.c_str()) == 0)
        return;
    for (const std::string& name : names_in(out_dir)) {
        if (name != "." && name != "..")
            unlink((out_dir + "/" + name).c_str());
    }
    rmdir(out_dir.c_str());
}

void remove_work_dir()
{
    remove_output();
    rmdir(work_dir.c_str());
}

void make_work_dir()
{
    work_dir = fuzzsupport::scratch_dir() + "/split";
    check(mkdir(work_dir.c_str(), 0700) == 0, "cannot make the output's directory");
    out_dir = work_dir + "/out";
    atexit(remove_work_dir);
}

bool is_regular(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- The list ----

struct List {
    std::unique_ptr<subcompdesc[]> slots{new subcompdesc[SUBCOMP_LIST_SIZE]};
    subcompdesc pattern;

    List()
    {
        std::memset(static_cast<void*>(&pattern), 0xA5, sizeof pattern);
        for (int i = 0; i < SUBCOMP_LIST_SIZE; i++)
            std::memcpy(static_cast<void*>(&slots[i]), &pattern, sizeof pattern);
    }

    bool untouched(int i) const
    {
        return std::memcmp(&slots[i], &pattern, sizeof pattern) == 0;
    }
};

// A recorded image: the input's bytes at its offset are its header, of its
// type and size, inside the file.
void check_entry(const subcompdesc& d, const subcompdesc& pattern, const char* path,
                 const uint8_t* data, size_t size)
{
    check(std::memcmp(&d.file, &pattern.file, sizeof d.file) != 0 &&
              std::memcmp(&d.type, &pattern.type, sizeof d.type) != 0,
          "an entry's file and type are set");
    check(d.file != nullptr && std::strcmp(d.file, path) == 0, "an entry names the split file");
    check(d.offset >= 0 && d.size >= static_cast<int>(CWE_HEADER_SIZE),
          "an entry holds a header at a non-negative offset");
    const uint64_t offset = static_cast<uint64_t>(d.offset);
    const uint64_t length = static_cast<uint64_t>(d.size);
    check(offset + length <= size, "an entry lies inside the file");
    const uint8_t* hdr = data + offset;
    bcimagetype type;
    check(bccwe_image_type_validate(readuint32nbo(hdr + CWE_OFF_IMAGETYPE), &type) == 1 &&
              d.type != nullptr && std::strcmp(d.type, imagestring[type]) == 0,
          "an entry's type is the one of its header");
    check(uint64_t{readuint32nbo(hdr + CWE_OFF_IMAGESIZE)} + CWE_HEADER_SIZE == length,
          "an entry's size is its header and payload");
    check(d.blocksize == std::gcd(d.offset, d.size) &&
              static_cast<int64_t>(d.count) * d.blocksize == d.size &&
              static_cast<int64_t>(d.skip) * d.blocksize == d.offset,
          "an entry's copy parameters are its offset and size in blocks");
}

// ---- The split ----

// How the output directory is found: there and empty, missing (the split
// makes it), or a regular file in its place (the split refuses).
enum class Place { Empty, Missing, File };

const char kPlaced[] = "not a directory";

void place_output(Place place)
{
    if (place == Place::Empty) {
        check(mkdir(out_dir.c_str(), 0700) == 0, "cannot make the output directory");
    } else if (place == Place::File) {
        const int fd = open(out_dir.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        check(fd >= 0, "cannot put a file in the output directory's place");
        check(write(fd, kPlaced, sizeof kPlaced) == static_cast<ssize_t>(sizeof kPlaced),
              "cannot write the file in the output directory's place");
        close(fd);
    }
}

// Every file in the output directory against the input, each removed once
// checked; returns how many.
int check_output(const uint8_t* data, size_t size)
{
    int files = 0;
    for (const std::string& name : names_in(out_dir)) {
        if (name == "." || name == "..")
            continue;
        const std::string file = out_dir + "/" + name;
        std::vector<uint8_t> bytes;
        check(fuzzsupport::read_regular(file, &bytes), "the split writes regular files only");
        unlink(file.c_str());
        files++;
        check(bytes.size() >= CWE_HEADER_SIZE, "a split image holds its header");
        bcImageHeader hdr;
        bccwe_header_load(bytes.data(), &hdr);
        check(uint64_t{hdr.imagesize} + CWE_HEADER_SIZE == bytes.size(),
              "a split image is its header and the payload its imagesize counts");
        // memmem: the C library's search, not the harness's instrumented code.
        check(memmem(data, size, bytes.data(), bytes.size()) != nullptr,
              "a split image is a byte range of the input");
    }
    return files;
}

void split(const char* path, const uint8_t* data, size_t size, int level, Place place)
{
    const fuzzsupport::Names work_before = names_in(work_dir);
    // Each split is a run of its own, and the output directory is made
    // anew for it.
    fileops_forget_output_directories();
    place_output(place);

    List list;
    int count = 0;
    const int rc = split_spkg(list.slots.get(), path, &count, level, out_dir.c_str());
    check(rc == 0 || rc == 1, "split_spkg returns 0 or 1");
    check(count >= 0, "the count only grows");

    if (place == Place::File) {
        check(rc == 0, "a file in the output directory's place is refused");
        check(count == 0, "a refused output directory records nothing");
        const std::vector<uint8_t> kept = read_all(out_dir);
        check(is_regular(out_dir) && kept.size() == sizeof kPlaced &&
                  std::memcmp(kept.data(), kPlaced, sizeof kPlaced) == 0,
              "the file in the output directory's place is left alone");
    } else {
        check(is_directory(out_dir), "the split makes its output directory");
        const int files = check_output(data, size);
        check(files <= count, "every file written is counted");
    }

    for (int i = 0; i < SUBCOMP_LIST_SIZE; i++) {
        if (i < count)
            check_entry(list.slots[i], list.pattern, path, data, size);
        else
            check(list.untouched(i), "no slot past the count is written");
    }

    remove_output();
    check(names_in(work_dir) == work_before, "the split writes nothing beside its directory");
}

void split_missing(const char* path)
{
    List list;
    int count = 0;
    const std::string missing = std::string(path) + ".missing";
    check(split_spkg(list.slots.get(), missing.c_str(), &count, 1, out_dir.c_str()) == 0,
          "a missing file is refused");
    check(count == 0 && list.untouched(0), "a missing file records nothing");
    check(!is_directory(out_dir) && !is_regular(out_dir),
          "a missing file makes no output directory");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzzsupport::write_input(data, size);
    if (work_dir.empty())
        make_work_dir();
    remove_output();
    // The input lies in memory; beside it stand the harness's other files
    // and the fixed names.
    const std::string& input_dir = fuzzsupport::scratch_dir();
    const fuzzsupport::Names cwd_before = names_in(".");
    const fuzzsupport::Names input_dir_before = names_in(input_dir);

    const uint64_t h = fnv1a(data, size);
    // A refused directory now and then: most splits should get to the input.
    const Place places[] = {Place::Empty, Place::Missing, Place::Empty, Place::Missing,
                            Place::Empty, Place::Missing, Place::Empty, Place::File};
    split(path, data, size, 1, places[h % 8]);
    split(path, data, size, 2, places[(h >> 8) % 8]);
    split_missing(path);
    // Once for the three splits: a name made or removed stays so.
    check(names_in(".") == cwd_before, "the split writes nothing in the working directory");
    check(names_in(input_dir) == input_dir_before, "the split writes nothing beside its input");
    check(read_all(path) == std::vector<uint8_t>(data, data + size), "the input is left alone");
    return 0;
}
