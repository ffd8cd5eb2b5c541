// Walking the nested images of a CWE file, printing its header table,
// searching a container for a sub-image, and the package version that the
// FILE images of a run yield.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>
#include <string>

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/file_errors.h"
#include "cwe/run_inputs.h"


namespace {

// Containers whose payload a walker enters instead of passing over it.
bool parse_enters(bcimagetype t)
{
    return t == CWE_SPKG || t == CWE_APPL || t == CWE_MODM || t == CWE_BOOT || t == CWE_TAOP;
}

bool zipcheck_enters(bcimagetype t)
{
    return t == CWE_SPKG || t == CWE_APPL || t == CWE_MODM || t == CWE_BOOT;
}

// Reads the next 400-byte header; false at the end of the file or on a
// partial header.
bool read_header(FILE* f, uint8_t* raw)
{
    return fread(raw, 1, CWE_HEADER_SIZE, f) == CWE_HEADER_SIZE;
}

// Passes over a payload. Sizes come from the file: the move is unsigned and
// may go past the end, where the next read comes back short.
void skip_payload(FILE* f, uint32_t imagesize)
{
    const off_t here = ftello(f);
    const uint64_t target = static_cast<uint64_t>(here) + imagesize;
    if (here >= 0 && target <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()) &&
        fseeko(f, static_cast<off_t>(target), SEEK_SET) == 0)
        return;
    // A stream that cannot seek (a pipe): read past the payload, up to the
    // end of the stream.
    uint8_t block[8192];
    uint64_t left = imagesize;
    while (left > 0) {
        const size_t want = left < sizeof block ? static_cast<size_t>(left) : sizeof block;
        const size_t got = fread(block, 1, want, f);
        left -= got;
        if (got < want)
            break;
    }
}

void product_chars(const bcImageHeader* hdr, char out[4])
{
    out[0] = static_cast<char>(hdr->producttype >> 24);
    out[1] = static_cast<char>(hdr->producttype >> 16);
    out[2] = static_cast<char>(hdr->producttype >> 8);
    out[3] = static_cast<char>(hdr->producttype);
}

void check_product_id(const bcImageHeader* hdr, bcimagetype type, WalkFindings* found)
{
    char* const catPidProduct = found->catPidProduct;
    char* const catPidPlatform = found->catPidPlatform;
    char pid[4];
    product_chars(hdr, pid);
    const pidtype kind = (pid[0] >= 'A' && pid[0] <= 'Z') ? pidProduct : pidPlatform;
    char* collected = kind == pidProduct ? catPidProduct : catPidPlatform;
    if (collected[0] == '\0') {
        setcatpid(hdr, kind, found);
    } else if (std::memcmp(collected, pid, 4) != 0) {
        printf("Warning - PID mismatch: %s and %c%c%c%c \n", collected, pid[0], pid[1], pid[2],
               pid[3]);
    }
    // Every modem header replaces the collected id of its kind.
    if (type == CWE_MODM)
        setcatpid(hdr, kind, found);
}

// The version field as a terminated text (it has no NUL at 84 characters).
std::string version_text(const char* field)
{
    return std::string(field, strnlen(field, CWE_VERSION_SIZE));
}

// Fields of a version text: maximal runs of characters other than "_".
std::string version_field(const std::string& text, int index)
{
    size_t pos = 0;
    for (int i = 0;; i++) {
        pos = text.find_first_not_of('_', pos);
        if (pos == std::string::npos)
            return std::string();
        size_t end = text.find('_', pos);
        if (end == std::string::npos)
            end = text.size();
        if (i == index)
            return text.substr(pos, end - pos);
        pos = end;
    }
}

bool field_significant(const std::string& field)
{
    return !field.empty() && field.size() <= 10 && field.find_first_not_of('9') != std::string::npos;
}

void store_file_version(WalkFindings* found, const std::string& text)
{
    snprintf(found->fileVersion, sizeof found->fileVersion, "%s", text.c_str());
}

// The text from its first "_" on (that "_" included).
std::string from_first_underscore(const std::string& text)
{
    const size_t pos = text.find('_');
    return pos == std::string::npos ? std::string() : text.substr(pos);
}

}  // namespace

namespace {

// The walk of parsecwefile over the bytes of `f` from `start` up to `end`
// (exclusive; UINT64_MAX for the end of the file): headers that straddle
// `end` are not read. With `runs_past` given, sets it when the file, of
// `filesize` bytes, was cut short (see parsecwefile_core).
int walk_headers(FILE* f, uint64_t start, uint64_t end, bcImageHeader hdrs[CWE_MAX_HEADERS],
                 int print, int pidcheck, WalkFindings* found, uint64_t filesize = UINT64_MAX,
                 bool* runs_past = nullptr)
{
    if (start > 0 &&
        (start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
         fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0))
        return 1;
    int k = 0;
    bool spkg = false;
    // Where the images of known type visited so far end; 0 before the first.
    uint64_t covered = 0;
    uint8_t raw[CWE_HEADER_SIZE];
    for (;;) {
        const off_t here = ftello(f);
        if (here < 0 || static_cast<uint64_t>(here) > end ||
            end - static_cast<uint64_t>(here) < CWE_HEADER_SIZE || !read_header(f, raw)) {
            // Bytes left over behind every image, too few for a header.
            if (runs_past != nullptr && covered > 0 && here >= 0 &&
                static_cast<uint64_t>(here) >= covered && static_cast<uint64_t>(here) < filesize)
                *runs_past = true;
            return spkg ? 2 : 1;
        }
        bcImageHeader* slot = &hdrs[k];
        const int loaded = bccwe_header_load(raw, slot);
        bcimagetype type;
        // Bytes that are no header (a raw delta image inside a package) are
        // not measured.
        if (bccwe_image_type_validate(slot->imagetype, &type) == 1) {
            const uint64_t image_end =
                static_cast<uint64_t>(here) + CWE_HEADER_SIZE + slot->imagesize;
            covered = std::max(covered, image_end);
            if (runs_past != nullptr && image_end > filesize)
                *runs_past = true;
        }
        if (loaded == 1) {
            k++;
            if (k == CWE_MAX_HEADERS)
                return 1;
            if (print == 1 && printheader(slot, found) == 0)
                return 0;
        }
        if (pidcheck == 1 && found != nullptr)
            check_product_id(slot, type, found);
        if (type == CWE_SPKG && k == 1)
            spkg = true;
        if (!parse_enters(type))
            skip_payload(f, slot->imagesize);
    }
}

}  // namespace

int parsecwefile_core(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print, int title,
                      int pidcheck, WalkFindings* found, bool* runs_past)
{
    FILE* f = open_reader_input(path, "file %s does not exist\n");
    if (f == nullptr)
        return 0;
    if (print == 1 && title == 1)
        printf(" Type\t Size(Exclude Header)\t Product\t Compress\t Version\n");
    // The size of a regular file bounds its images; a block device's is not
    // measured.
    struct stat st;
    const uint64_t filesize = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)
                                  ? static_cast<uint64_t>(st.st_size)
                                  : UINT64_MAX;
    const int result = walk_headers(f, 0, UINT64_MAX, hdrs, print, pidcheck, found, filesize,
                                    runs_past);
    input_require_unchanged(path, fileno(f));
    fclose(f);
    return result;
}

int parsecwefile(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print, int title,
                 int pidcheck, WalkFindings* found)
{
    bool runs_past = false;
    const int result = parsecwefile_core(path, hdrs, print, title, pidcheck, found, &runs_past);
    if (result != 0 && runs_past)
        fileops_fail("read", path, FILEOPS_SHORT);
    return result;
}

int parsecwerange(FILE* f, uint64_t offset, uint64_t length, bcImageHeader hdrs[CWE_MAX_HEADERS],
                  int print, bool* runs_past)
{
    const uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
    // The end of the range stands for the end of a file of its own.
    return walk_headers(f, offset, end, hdrs, print, 0, nullptr, end, runs_past);
}

int parsecwefile_range_core(const char* src, uint64_t offset, uint64_t length,
                            bcImageHeader hdrs[CWE_MAX_HEADERS], bool* runs_past)
{
    FILE* f = open_reader_input(src, "file %s does not exist\n");
    if (f == nullptr)
        return 0;
    // Positions stay those of `src`.
    const int result = parsecwerange(f, offset, length, hdrs, 0, runs_past);
    input_require_unchanged(src, fileno(f));
    fclose(f);
    return result;
}

int printheader(const bcImageHeader* hdr, WalkFindings* found)
{
    bcimagetype type;
    if (bccwe_image_type_validate(hdr->imagetype, &type) == 0)
        return 0;
    char product[10] = {0};
    find_image_product(hdr, product);
    if (type == CWE_FILE)
        updatepkgversion(hdr, found);
    const bool marked = type == CWE_APPL || type == CWE_SPKG || type == CWE_BOOT ||
                        type == CWE_MODM || type == CWE_FOTO || type == CWE_FILE ||
                        type == CWE_TAOP;
    putchar(marked ? '*' : ' ');
    printf("%-8s%-24d%-16s%-16x%-10s\n", imagestring[type], static_cast<int>(hdr->imagesize),
           product, static_cast<unsigned>(hdr->miscopts & CWE_MISC_COMPRESSED),
           version_text(hdr->version).c_str());
    return 1;
}

void find_image_product(const bcImageHeader* hdr, char* out)
{
    if (out == nullptr) {
        printf("Error in function: find_image_product. The input parameter product is NULL..\n");
        return;
    }
    product_chars(hdr, out);
    out[4] = '\0';
}

void setcatpid(const bcImageHeader* hdr, pidtype kind, WalkFindings* found)
{
    if (kind == pidProduct)
        find_image_product(hdr, found->catPidProduct);
    else if (kind == pidPlatform)
        find_image_product(hdr, found->catPidPlatform);
}

int check_cwe_zip_flag(const char* path)
{
    bool absent = false;
    FILE* f = open_reader_input(path, "file %s is not exist\n", &absent);
    if (f == nullptr)
        return absent ? -1 : 0;
    uint8_t raw[CWE_HEADER_SIZE];
    bcImageHeader hdr;
    int zipped = 0;
    while (read_header(f, raw)) {
        if (bccwe_header_load(raw, &hdr) == 1 && (hdr.miscopts & CWE_MISC_COMPRESSED) != 0) {
            zipped = 1;
            break;
        }
        bcimagetype type;
        bccwe_image_type_validate(hdr.imagetype, &type);
        if (!zipcheck_enters(type))
            skip_payload(f, hdr.imagesize);
    }
    input_require_unchanged(path, fileno(f));
    fclose(f);
    return zipped;
}

uint8_t* blSearchCWEImage(bcimagetype type, uint8_t* buf, uint32_t len, uint32_t* outsize)
{
    if (len < CWE_HEADER_SIZE)
        return nullptr;
    uint8_t* const end = buf + len;
    uint8_t* cur = buf + CWE_HEADER_SIZE;
    while (static_cast<size_t>(end - cur) >= CWE_HEADER_SIZE) {
        bcImageHeader temphdr;
        bccwe_header_load(cur, &temphdr);
        bcimagetype found;
        if (bccwe_image_type_validate(temphdr.imagetype, &found) == 0)
            return nullptr;
        if (temphdr.imagesize > static_cast<size_t>(end - (cur + CWE_HEADER_SIZE)))
            return nullptr;
        if (found == type) {
            if (outsize != nullptr)
                *outsize = temphdr.imagesize + CWE_HEADER_SIZE;
            return cur;
        }
        cur += CWE_HEADER_SIZE + temphdr.imagesize;
    }
    return nullptr;
}

int index_first_level_images_at(FILE* f, uint64_t base, uint64_t filesize, FirstLevelImages* out)
{
    *out = FirstLevelImages{};
    uint64_t cur = CWE_HEADER_SIZE;
    uint8_t raw[CWE_HEADER_SIZE];
    while (filesize >= cur && filesize - cur >= CWE_HEADER_SIZE) {
        const uint64_t at = base + cur;
        if (at < base || at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) ||
            fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 || !read_header(f, raw))
            return 0;
        bcImageHeader hdr;
        bccwe_header_load(raw, &hdr);
        bcimagetype type;
        if (bccwe_image_type_validate(hdr.imagetype, &type) == 0)
            break;
        if (hdr.imagesize > filesize - (cur + CWE_HEADER_SIZE))
            break;
        if (!out->found[type]) {
            out->found[type] = true;
            out->offset[type] = cur;
            out->size[type] = hdr.imagesize + CWE_HEADER_SIZE;
        }
        cur += CWE_HEADER_SIZE + uint64_t{hdr.imagesize};
    }
    return 1;
}

int cwefiletype(const char* verstr)
{
    const std::string text = version_text(verstr);
    if (field_significant(version_field(text, 0)))
        return 2;
    if (field_significant(version_field(text, 1)))
        return 1;
    return 0;
}

const char* file_version(const WalkFindings& found)
{
    return found.fiVersionType != 0 ? found.fileVersion : nullptr;
}

void updatepkgversion(const bcImageHeader* hdr, WalkFindings* found)
{
    if (found == nullptr)
        return;
    char product[5];
    find_image_product(hdr, product);
    const bool platform = std::strcmp(product, "9X40") == 0 || std::strcmp(product, "9X28") == 0;
    const std::string version = version_text(hdr->version);
    const int kind = cwefiletype(hdr->version);

    if (found->fiVersionType == 0) {
        if (kind == 0)
            return;
        if (kind == 1 || platform) {
            store_file_version(found, version);
        } else {
            const std::string second = version_field(version, 1);
            if (second.empty())
                store_file_version(found, version_field(version, 0) + "_");
            else
                store_file_version(found, version_field(version, 0) + "_" + second + "_?_?_?_?_?");
        }
        found->fiVersionType = kind;
        return;
    }
    if (found->fiVersionType == 1 && kind == 2) {
        const std::string stored = found->fileVersion;
        store_file_version(found, version_field(version, 0) + from_first_underscore(stored));
        found->fiVersionType = 3;
    } else if (found->fiVersionType == 2 && kind == 1) {
        const std::string stored = found->fileVersion;
        store_file_version(found, version_field(stored, 0) + from_first_underscore(version));
        found->fiVersionType = 3;
    }
}

namespace {

// What get_sku_verstr_from_file takes from a walk that returned `walked`.
int sku_verstr_of(int walked, const std::vector<bcImageHeader>& headers, WalkFindings* found)
{
    if (walked != 1)
        return 1;
    bcimagetype type;
    bccwe_image_type_validate(headers[0].imagetype, &type);
    if (type == CWE_FILE && file_version(*found) != nullptr)
        store_file_version(found, version_text(headers[0].version));
    return 1;
}

}  // namespace

int get_sku_verstr_from_file(const char* path, WalkFindings* found)
{
    std::vector<bcImageHeader> headers(CWE_MAX_HEADERS);
    return sku_verstr_of(parsecwefile(path, headers.data(), 0, 0, 0, nullptr), headers, found);
}

int get_sku_verstr_from_range(FILE* f, uint64_t offset, uint64_t length, WalkFindings* found)
{
    std::vector<bcImageHeader> headers(CWE_MAX_HEADERS);
    return sku_verstr_of(parsecwerange(f, offset, length, headers.data(), 0), headers, found);
}

int generate_split_file_name(const bcImageHeader* hdr, char* out)
{
    bcimagetype type;
    if (bccwe_image_type_validate(hdr->imagetype, &type) == 0) {
        printf("Invalid image type! Output file name not generated.\n");
        return -22;
    }
    char product[5];
    find_image_product(hdr, product);
    if (out == nullptr) {
        printf("Error in function: generate_split_file_name. The input parameter filename is "
               "NULL..\n");
        return -22;
    }
    snprintf(out, SPLIT_NAME_SIZE, "%s%s-%s", imagestring[type], product,
             version_text(hdr->version).c_str());
    char* blank = std::strchr(out, ' ');
    if (blank != nullptr)
        *blank = '\0';
    std::strcat(out, ".cwe");
    return 0;
}
