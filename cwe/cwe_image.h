// CWE image header: the on-disk layout, the decoded record, the image-type
// table, the byte-order and cursor routines, the nested-image walker, the
// header printer, the sub-image search and the package version of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t CWE_HEADER_SIZE = 400;
constexpr uint32_t CWE_PSB_SIZE = 256;
constexpr uint32_t CWE_VERSION_SIZE = 84;
constexpr uint32_t CWE_RELDATE_SIZE = 8;
constexpr int CWE_MAX_HEADERS = 25;  // slots of a walker's header table

// Offsets of the header fields in the file.
constexpr size_t CWE_OFF_HDRCRC = 256;
constexpr size_t CWE_OFF_HDRREV = 260;
constexpr size_t CWE_OFF_CRCIND = 264;
constexpr size_t CWE_OFF_IMAGETYPE = 268;
constexpr size_t CWE_OFF_PRODUCT = 272;
constexpr size_t CWE_OFF_IMAGESIZE = 276;
constexpr size_t CWE_OFF_IMAGECRC = 280;
constexpr size_t CWE_OFF_VERSION = 284;
constexpr size_t CWE_OFF_RELDATE = 368;
constexpr size_t CWE_OFF_COMPAT = 376;
constexpr size_t CWE_OFF_MISCOPTS = 380;
constexpr size_t CWE_OFF_STOREADDR = 384;
constexpr size_t CWE_OFF_PROGRELOC = 388;
constexpr size_t CWE_OFF_ENTRY = 392;
constexpr size_t CWE_OFF_SIGNATURE = 396;

// Index of an image-type code in `imagestring`; CWE_TYPE_NONE (57) is no type.
enum bcimagetype : uint32_t {
    CWE_QPAR, CWE_SBL1, CWE_SBL2, CWE_DSP1, CWE_DSP2, CWE_DSP3, CWE_QRPM, CWE_BOOT,
    CWE_APPL, CWE_OSBL, CWE_AMSS, CWE_APPS, CWE_APBL, CWE_NVBF, CWE_NVBO, CWE_NVBU,
    CWE_EXEC, CWE_SWOC, CWE_FOTO, CWE_FILE, CWE_SPKG, CWE_MODM, CWE_SYST, CWE_USER,
    CWE_HDAT, CWE_NVBC, CWE_SPLA, CWE_NVUP, CWE_UAPP, CWE_TZON, CWE_CUS0, CWE_CUS1,
    CWE_CUS2, CWE_QSDI, CWE_ARCH, CWE_HASH, CWE_KEYS, CWE_META, CWE_CUSG, CWE_DCFG,
    CWE_QMBA, CWE_ACDB, CWE_XBLC, CWE_TAOP, CWE_AOPM, CWE_HYPM, CWE_UEFI, CWE_MULT,
    CWE_SECE, CWE_DSPP, CWE_DSPT, CWE_CEFS, CWE_APDP, CWE_DBGP, CWE_MULQ, CWE_IPAF,
    CWE_IKSF,
    CWE_TYPE_NONE = 57
};
constexpr int CWE_TYPE_COUNT = 57;
extern const char imagestring[CWE_TYPE_COUNT][5];

// A decoded header: the file's fields at the file's offsets, words held as
// host integers.
struct bcImageHeader {
    uint8_t psb[CWE_PSB_SIZE];
    uint32_t hdrcrc;
    uint32_t hdrrev;
    uint32_t crcindicator;
    uint32_t imagetype;
    uint32_t producttype;
    uint32_t imagesize;
    uint32_t imagecrc;
    char version[CWE_VERSION_SIZE];
    char reldate[CWE_RELDATE_SIZE];
    uint32_t compat;
    uint8_t miscopts;
    uint8_t reserved[3];
    uint32_t storeaddr;
    uint32_t progreloc;
    uint32_t entrypoint;
    uint32_t signature;
};
static_assert(sizeof(bcImageHeader) == CWE_HEADER_SIZE, "a CWE header is 400 bytes");
static_assert(offsetof(bcImageHeader, hdrcrc) == CWE_OFF_HDRCRC, "header layout");
static_assert(offsetof(bcImageHeader, version) == CWE_OFF_VERSION, "header layout");
static_assert(offsetof(bcImageHeader, miscopts) == CWE_OFF_MISCOPTS, "header layout");
static_assert(offsetof(bcImageHeader, signature) == CWE_OFF_SIGNATURE, "header layout");

// Bit 0 of `miscopts`: the payload is compressed.
constexpr uint8_t CWE_MISC_COMPRESSED = 0x01;

uint32_t bccwe_image_value_get(bcimagetype t);
int bccwe_image_type_validate(uint32_t code, bcimagetype* t);
int bccwe_header_load(const uint8_t* raw, bcImageHeader* hdr);

// Byte order and cursors.
void writeuint32nbo(uint32_t value, uint8_t* dst);
uint32_t readuint32nbo(const uint8_t* src);
void writeuint32le(uint32_t value, uint8_t* dst);
void pigetmulti(const uint8_t** cursor, uint8_t* dst, uint16_t n);
uint32_t piget32Be(const uint8_t** cursor);
// The C library's strncpy on an unsigned-char destination.
uint8_t* strncpy(uint8_t* dst, const char* src, unsigned n);

// ---- Walker, printer, sub-image search ----

enum pidtype { pidPlatform = 0, pidProduct = 1 };

// What the walks of a run find and hand back to their caller, which keeps it
// for the whole run: the product ids met while walking with the product
// check (the platform id, a product code that does not start with a capital
// letter, and the product id), and the package version folded from the FILE
// headers printed (updatepkgversion).
struct WalkFindings {
    char catPidPlatform[5] = {};
    char catPidProduct[5] = {};
    char fileVersion[CWE_VERSION_SIZE] = {};
    // 0 until a FILE header gave a version; then its kind (1 or 2, see
    // cwefiletype), 3 once both kinds were folded in.
    int fiVersionType = 0;
};

// The package version of the FILE headers walked so far, or nullptr when
// none gave one.
const char* file_version(const WalkFindings& found);

// Walks the headers of `path` from its start: each 400-byte block that
// decodes as a header is stored in the next slot of `hdrs` (at most
// CWE_MAX_HEADERS) and, with `print` 1, printed by printheader (after the
// title line " Type\t Size(Exclude Header)\t Product\t Compress\t Version"
// when `title` is 1 too). The walk enters the payload of SPKG, APPL, MODM,
// BOOT and TAOP images and passes over every other payload by its imagesize
// (unsigned: a size past the end of the file ends the walk at the next short
// read). With `pidcheck` 1 every header's product goes through the collected
// ids of `found` ("Warning - PID mismatch: ..." on a difference). Printing a
// FILE header folds its version into the package version of `found`
// (updatepkgversion). `found` may be null when neither is wanted.
// Returns 0 after "file %s does not exist" (missing file), "input file[%s]
// invalid!" (cannot be opened) or a header whose type the table does not hold
// while printing; 1 when the 25th header was stored; otherwise, at the end of
// the file, 2 when the first stored header is SPKG, else 1.
// Reads only; ends the process (exit status 1, "Cannot read '<path>': not a
// regular file") for a path that is a FIFO, device or directory.
// Every operation walks the CWE files it packs, links, cuts or replaces
// through here, so a file cut short is refused here: when the walk would
// return 1 or 2 but a header or a payload of a regular file runs past its
// end (parsecwefile_core), "Cannot read '<path>': unexpected end of file"
// after what the walk printed, exit status 1.
int parsecwefile(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print, int title,
                 int pidcheck, WalkFindings* found);

// The walk of parsecwefile without its refusal of a file cut short: what the
// -P report lists, as far as the file goes. Sets `*runs_past` (when not null;
// never cleared) when the regular file was cut short: a header of a known
// type that the walk visits announces a payload running past the end of the
// file, or the walk ends on 1 to 399 bytes that lie behind every such image
// (a header cut short). Bytes read as a header of no known type (a raw delta
// image in a package) are not measured, and a file without any header of a
// known type is no CWE, not one cut short. Returns and ends the process as
// parsecwefile otherwise does.
int parsecwefile_core(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print, int title,
                      int pidcheck, WalkFindings* found, bool* runs_past);

// The walk of parsecwefile (product check off) over the `length` bytes of
// the open stream `f` from byte `offset`, as if they were a file of their
// own: a component of a package read in place. Prints no title; returns as
// parsecwefile does. With `runs_past` given, sets it (never clears it) as
// parsecwefile_core does for a regular file of those `length` bytes cut
// short; the caller refuses the component then, as parsecwefile refuses a
// file.
int parsecwerange(FILE* f, uint64_t offset, uint64_t length, bcImageHeader hdrs[CWE_MAX_HEADERS],
                  int print, bool* runs_past = nullptr);

// The silent walk of parsecwefile_core (no printing, no product check) over
// the `length` bytes of the file `src` from byte `offset`, as if they were a
// file of their own: a component of a package read where it lies instead of
// cut into a file first. Sets `*runs_past` (never cleared) when that file of
// `length` bytes would be cut short, exactly as parsecwefile_core sets it for
// the cut file; the caller refuses it as parsecwefile would, naming the file
// the range stands for. `src` is opened as parsecwefile_core opens its path
// (its lines name `src`; a path that is not a regular file or block device
// ends the process). Returns as parsecwefile_core does (parsecwerange over
// the opened file).
int parsecwefile_range_core(const char* src, uint64_t offset, uint64_t length,
                            bcImageHeader hdrs[CWE_MAX_HEADERS], bool* runs_past);

// Prints one line of the -P table for `hdr`: a "*" for a container (APPL,
// SPKG, BOOT, MODM, FOTO, FILE, TAOP) or a blank, then type, payload size
// (as a signed int), product, compression flag and version, in the format
// "%-8s%-24d%-16s%-16x%-10s\n". A FILE header also folds its version into
// the package version of `found` (when not null). Returns 1, or 0 (printing
// nothing) when the type is not in the table.
int printheader(const bcImageHeader* hdr, WalkFindings* found = nullptr);

// The four product characters of `hdr` and a NUL into `out` (5 bytes).
// A null `out` prints the "Error in function: find_image_product..." line.
void find_image_product(const bcImageHeader* hdr, char* out);

// Stores the product of `hdr` as the collected platform or product id.
void setcatpid(const bcImageHeader* hdr, pidtype kind, WalkFindings* found);

// 1 when a header of `path` (walking into SPKG, APPL, MODM and BOOT payloads)
// has the compressed bit, 0 when none has or the file cannot be opened, -1
// after "file %s is not exist".
int check_cwe_zip_flag(const char* path);

// Searches the images that follow the first header of `buf` (`len` bytes)
// for one of `type`: returns its address and its size with header in
// `*outsize`, or nullptr when a header does not decode, names an unknown
// type, claims more bytes than `buf` holds, or no image matches. Never reads
// outside `buf`.
uint8_t* blSearchCWEImage(bcimagetype type, uint8_t* buf, uint32_t len, uint32_t* outsize);

// What blSearchCWEImage would find in a whole file, for every type at once,
// read header by header instead of holding the file in memory: for each
// image type, whether a first-level sub-image of it comes before the walk
// stops (a header of an unknown type, or one that claims more bytes than the
// file holds), and the offset and size (header included) of the first one.
struct FirstLevelImages {
    bool found[CWE_TYPE_COUNT];
    uint64_t offset[CWE_TYPE_COUNT];
    uint32_t size[CWE_TYPE_COUNT];
};

// Fills `out` for the `size` bytes of the open file `f` from byte `base`
// (at most 4 GiB, as blSearchCWEImage's length), as if they were a file of
// their own (a whole file: base 0; a component of a package read in place):
// the offsets in `out` count from `base`. Returns 1, or 0 when a read fails.
int index_first_level_images_at(FILE* f, uint64_t base, uint64_t size, FirstLevelImages* out);

// Kind of a version text for the package version: 2 when its first
// "_"-separated field is significant (1 to 10 characters, not all "9"), 1
// when its second is, else 0.
int cwefiletype(const char* verstr);

// Folds the version of a FILE header into the package version of `found`
// (nothing when `found` is null).
void updatepkgversion(const bcImageHeader* hdr, WalkFindings* found);

// ---- Package version of a FILE file, split file names ----

// Walks `path` silently; when its first header is a FILE image and `found`
// already holds a package version, that version becomes the FILE header's
// version text. Returns 1 (a file that cannot be walked changes nothing).
int get_sku_verstr_from_file(const char* path, WalkFindings* found);
// The same for the `length` bytes of the open stream `f` from byte
// `offset`, walked as a file of their own (parsecwerange).
int get_sku_verstr_from_range(FILE* f, uint64_t offset, uint64_t length, WalkFindings* found);
constexpr size_t SPLIT_NAME_SIZE = 98;
int generate_split_file_name(const bcImageHeader* hdr, char* out);
