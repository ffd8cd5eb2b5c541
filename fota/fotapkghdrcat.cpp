// FOTA package header generator ("fotapkghdrcat"): each call adds the
// descriptor of one component file to a package header file, in the first
// free slot, so that successive calls describe a whole package in component
// order. Everything it prints goes through the standard output stream; it
// prints nothing when it succeeds.
#include "fota/fotapkghdrcat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/size_field.h"
#include "fota/bcpkg.h"

namespace {

const char toolVersion[] = "1.11";

constexpr size_t kHdrFileNameMax = 255;   // characters of -OH that are used
constexpr size_t kDefaultNameMax = 250;   // longest component name given a ".hdr" name
constexpr size_t kCodeWordMax = 4;        // -IT, -GT and -D values
constexpr size_t kVersionMax = FOTAPKG_VERSION_BUFSIZE - 1;  // 84
constexpr size_t kExtBase = BCPKG_HEADER_SLOTS;  // first slot of the extension header

void print_usage()
{
    std::cout << std::endl
              << std::endl
              << "FOTA package header generator, version " << toolVersion << std::endl
              << std::endl
              << "Source code at $Source: $" << std::endl
              << std::endl
              << "-----------------------------------------" << std::endl
              << "USAGE:" << std::endl
              << "   fotapkghdrcat <input image file>" << std::endl
              << "          -OH  output package header file  " << std::endl
              << "          -IT  Image Type                  " << std::endl
              << "               (OSBL/FSBL/BOOT/APPL/AMSS/DSP1/DSP2/GNRC(Generic)/HDATA/SWOC/DSP3 or a hex value)"
              << std::endl
              << "          -GT  Generator Type (DIFF/FULL)  " << std::endl
              << "          -V   Version                     " << std::endl
              << "          -D   Direction (FWD/RVS)         " << std::endl
              << "          -R   Need reset (YES/NO)         " << std::endl
              << std::endl;
}

// An error of the tool: an empty line, then the message line.
void print_error(const std::string& message)
{
    std::cout << std::endl << message << std::endl;
}

// One bit per option word in the `seen` set of fotapkg_descriptor_option.
enum OptionBit : unsigned {
    kSeenOh = 1u << 0,
    kSeenIt = 1u << 1,
    kSeenGt = 1u << 2,
    kSeenD = 1u << 3,
    kSeenV = 1u << 4,
};

// True (after its message) when the option of `bit` was applied before;
// else marks it.
bool repeated(unsigned* seen, unsigned bit, const char* message)
{
    if (seen == nullptr)
        return false;
    if ((*seen & bit) != 0) {
        print_error(message);
        return true;
    }
    *seen |= bit;
    return false;
}

// A value of at most four characters (-IT, -GT, -D), upper case; false
// after its message.
bool code_word_fits(const std::string& value, const char* refused)
{
    if (value.size() > kCodeWordMax) {
        print_error(refused + value);
        return false;
    }
    return true;
}

// The component type code of the descriptor (`comptype`).
uint8_t component_type_code(const PackageDescriptor& d)
{
    uint8_t code = BCPKG_COMPTYPE_FULL;
    if (d.imagetype && d.imagetype->compare(0, 2, "0X") == 0) {
        // Hexadecimal form: the digits come from the -GT text after its first
        // two characters; the -IT text supplies none.
        const std::string gentype = d.gentype.value_or("");
        const uint32_t value = gentype.size() > 2 ? StrToULongHex(gentype.c_str() + 2) : 0;
        code = static_cast<uint8_t>(value & 0xFF);
    } else if (d.imagetype && d.gentype) {
        static const struct {
            const char* imagetype;
            uint8_t code;
        } kDiffCodes[] = {
            {"AMSS", 8}, {"DSP1", 9},  {"DSP2", 10}, {"HDAT", 11}, {"SWOC", 12},
            {"APPS", 13}, {"SYST", 14}, {"USER", 15}, {"DSP3", 16},
        };
        if (*d.gentype == "FULL") {
            if (*d.imagetype == "BOOT")
                code = BCPKG_COMPTYPE_FULL_BOOT;
            else if (*d.imagetype == "GNRC")
                code = BCPKG_COMPTYPE_FULL_GENERIC;
        } else if (*d.gentype == "DIFF") {
            for (const auto& row : kDiffCodes)
                if (*d.imagetype == row.imagetype)
                    code = row.code;
        }
    }
    if (d.reverse)
        code |= BCPKG_COMPTYPE_REVERSE;
    return code;
}

enum class WriteResult { ok, notCreated, failed };

// Creates `name` anew (a symlink in its place is refused) and writes `len`
// bytes. A write that fails after the file was created is reported here with
// the system's reason.
WriteResult write_new_file(const std::string& name, const uint8_t* data, size_t len)
{
    const int fd = fileops_open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0)
        return WriteResult::notCreated;
    const int err = fileops_write_and_close(fd, data, len);
    if (err != 0) {
        print_cannot("write", name.c_str(), err);
        return WriteResult::failed;
    }
    return WriteResult::ok;
}

// Reads up to `len` bytes of `name` into `dst`; a file that does not open
// (or a directory, which reads nothing) leaves `dst` as it was.
void read_existing(const std::string& name, uint8_t* dst, size_t len)
{
    // Only a regular file holds descriptors; anything else in its place is
    // left for the write to report.
    struct stat st;
    if (fileops_stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    FILE* f = fileops_fopen_read(name.c_str());
    if (f == nullptr)
        return;
    const size_t got = fread(dst, 1, len, f);
    (void)got;
    fclose(f);
}

}  // namespace

void convertshortver(const char* ver, char* out)
{
    const size_t len = std::strlen(ver);
    if (std::strncmp(ver, "KVQ", 3) == 0 || std::strncmp(ver, "ZUR", 3) == 0) {
        static const size_t kPositions[] = {7, 10, 12, 13, 15, 16, 18, 19};
        size_t k = 0;
        // Positions past the end of the text read as NUL, which ends the result.
        for (size_t pos : kPositions) {
            if (pos >= len)
                break;
            out[k++] = ver[pos];
        }
        out[k] = '\0';
        return;
    }
    size_t k = 0;
    while (k < BCPKG_COMPVER_WRITTEN && k < len && !(ver[k] == ' ' && k >= 4)) {
        out[k] = ver[k];
        k++;
    }
    out[k] = '\0';
}

namespace {

// fotapkg_add once the component has been found (or needs not be).
int add(const PackageDescriptor& d)
{
    const char* component = d.component.c_str();
    std::string hdrfile;
    if (d.header)
        hdrfile = *d.header;
    else
        hdrfile = d.component.size() <= kDefaultNameMax ? d.component + ".hdr"
                                                        : std::string("OutputHdrFileName.hdr");
    const std::string extfile = hdrfile + ".ext";

    // The table being edited: slots 0-7 from the header file, 8-47 from the
    // extension header; whatever is missing stays zero.
    bcpkgcompdescs table[BCPKG_TABLE_SLOTS] = {};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(table);
    read_existing(hdrfile, bytes, BCPKG_HEADER_SIZE);
    read_existing(extfile, bytes + BCPKG_HEADER_SIZE, BCPKG_EXT_MAX_SIZE);

    uint64_t size = 0;
    if (d.measured_size) {
        size = *d.measured_size;
    } else {
        struct stat st;
        if (fileops_stat(component, &st) != 0) {
            std::cout << "Could not stat image file " << component << std::endl;
            return -1;
        }
        size = static_cast<uint64_t>(st.st_size);
    }
    // Sizes and offsets are 32-bit fields: a component that would not fit is
    // refused, never wrapped.
    if (!fits_size_field(size)) {
        print_too_large(component);
        return -1;
    }
    const uint32_t compsize = static_cast<uint32_t>(size);

    const uint8_t code = component_type_code(d);

    char version[FOTAPKG_VERSION_BUFSIZE] = {};
    std::memcpy(version, d.version.data(), std::min(d.version.size(), kVersionMax));
    char shortver[FOTAPKG_SHORTVER_SIZE] = {};
    convertshortver(version, shortver);

    int n = 0;
    while (n < static_cast<int>(BCPKG_MAX_DESCS) && table[n].despver != 0)
        n++;
    if (n == static_cast<int>(BCPKG_MAX_DESCS)) {
        // The count goes through the stream's current integer format.
        std::cout << std::endl << "ERROR: Package header already full " << n << std::endl;
        return -1;
    }

    bcpkgcompdescs& desc = table[n];
    desc.despver = BCPKG_DESPVER;
    desc.comptype = code;
    if (d.reset)
        desc.compflag |= BCPKG_COMPFLAG_RESET;
    const uint64_t offset64 =
        n == 0 ? BCPKG_FIRST_OFFSET
               : uint64_t{bcpkggetcompoffset(&table[n - 1])} + bcpkggetcompsize(&table[n - 1]);
    const uint64_t shift64 = n >= static_cast<int>(kExtBase)
                                 ? uint64_t{static_cast<uint32_t>(n - 5) * BCPKG_DESC_SIZE}
                                 : 0;
    if (!fits_size_field(offset64 + compsize + shift64)) {
        print_too_large(component);
        return -1;
    }
    const uint32_t offset = static_cast<uint32_t>(offset64);
    bcpkgsetcompoffset(&desc, offset);
    bcpkgsetcompsize(&desc, compsize);
    std::memcpy(desc.compver, shortver, BCPKG_COMPVER_WRITTEN);

    if (n >= static_cast<int>(kExtBase)) {
        // The extension block of (n - 5) x 32 bytes lies between the CWE
        // header and the components: move every offset past it.
        const uint32_t extsize = static_cast<uint32_t>(n - 5) * BCPKG_DESC_SIZE;
        const uint32_t shift = extsize - bcpkggetcompoffset(&table[0]) + BCPKG_FIRST_OFFSET;
        for (int i = 0; i <= n; i++) {
            bcpkgsetcompoffset(&table[i], bcpkggetcompoffset(&table[i]) + shift);
            table[i].compflag |= BCPKG_COMPFLAG_EXT;
        }
        switch (write_new_file(extfile, bytes + BCPKG_HEADER_SIZE, extsize)) {
        case WriteResult::ok:
            break;
        case WriteResult::notCreated:
            print_error("ERROR: Cannot create ext output header file " + extfile);
            return -1;
        case WriteResult::failed:
            return -1;
        }
    }

    switch (write_new_file(hdrfile, bytes, BCPKG_HEADER_SIZE)) {
    case WriteResult::ok:
        break;
    case WriteResult::notCreated:
        print_error("ERROR: Cannot create output header file " + hdrfile);
        return -1;
    case WriteResult::failed:
        return -1;
    }
    return 0;
}

// The component of an addition from its own file must exist; false after
// the tool's message.
bool component_exists(const char* component)
{
    if (FileExist(&component))
        return true;
    print_error(std::string("ERROR: Application file ") + component + " does not exist");
    return false;
}

}  // namespace

bool fotapkg_descriptor_option(PackageDescriptor* d, const char* word_text, const char* value_text,
                               unsigned* seen)
{
    const std::string word = upper_case(word_text);
    const char* raw = value_text != nullptr ? value_text : "";
    const std::string value = upper_case(raw);
    if (word == "-OH") {
        if (repeated(seen, kSeenOh, "Output CWE Header File Already Specified"))
            return false;
        d->header = std::string(raw).substr(0, kHdrFileNameMax);
    } else if (word == "-IT") {
        if (repeated(seen, kSeenIt, "Image Type already found") ||
            !code_word_fits(value, "Incorrect Image Type: "))
            return false;
        d->imagetype = value;
    } else if (word == "-GT") {
        if (repeated(seen, kSeenGt, "Generator Type already found") ||
            !code_word_fits(value, "Incorrect Generator Type: "))
            return false;
        d->gentype = value;
    } else if (word == "-D") {
        if (repeated(seen, kSeenD, "Direction already found") ||
            !code_word_fits(value, "Incorrect Generator Type: "))
            return false;
        d->reverse = value == "RVS";
    } else if (word == "-V") {
        if (repeated(seen, kSeenV, "Version/Time already found"))
            return false;
        d->version = value.substr(0, kVersionMax);
    } else if (word == "-R") {
        // "YES" sets the flag; any other value leaves it as it was.
        if (value == "YES")
            d->reset = true;
    }
    return true;
}

int fotapkg_refused()
{
    std::cout << std::endl << "There was an ERROR" << std::endl << std::endl;
    return -1;
}

int fotapkg_add(const PackageDescriptor& d)
{
    if (!d.measured_size && !component_exists(d.component.c_str()))
        return -1;
    return add(d);
}

int main_fotapkg(int argc, char** argv)
{
    if (argc <= 1) {
        print_usage();
        return -1;
    }
    PackageDescriptor d;
    d.component = argv[1] != nullptr ? argv[1] : "";
    if (!component_exists(d.component.c_str()))
        return -1;
    // The component file is followed by pairs of an option word and its value.
    if (argc == 2 || argc % 2 != 0)
        return fotapkg_refused();
    unsigned seen = 0;
    for (int i = 2; i + 1 < argc; i += 2)
        if (!fotapkg_descriptor_option(&d, argv[i], argv[i + 1], &seen))
            return fotapkg_refused();
    return add(d);
}

