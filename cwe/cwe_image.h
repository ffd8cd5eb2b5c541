// CWE image header: the on-disk layout, the decoded record, the image-type
// table, the byte-order and cursor routines, the nested-image walker, the
// header printer, the sub-image search and the package version of a run.
#pragma once

#include <cstddef>
#include <cstdint>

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
uint32_t piget32(const uint8_t** cursor);
// The C library's strncpy on an unsigned-char destination.
uint8_t* strncpy(uint8_t* dst, const char* src, unsigned n);

// ---- Walker, printer, sub-image search ----

enum pidtype { pidPlatform = 0, pidProduct = 1 };
extern char catPidPlatform[5];
extern char catPidProduct[5];

// Package version folded from the FILE headers printed in this run.
extern char fileVersion[CWE_VERSION_SIZE];
extern char* fiVersion;
extern int fiVersionType;

// Scratch header of the sub-image search: the last header it visited.
extern bcImageHeader temphdr;

int parsecwefile(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print, int title,
                 int pidcheck);
int printheader(const bcImageHeader* hdr);
void find_image_product(const bcImageHeader* hdr, char* out);
void setcatpid(const bcImageHeader* hdr, pidtype kind);
int check_cwe_zip_flag(const char* path);
uint8_t* blSearchCWEImage(bcimagetype type, uint8_t* buf, uint32_t len, uint32_t* outsize);
int cwefiletype(const char* verstr);
void updatepkgversion(const bcImageHeader* hdr);

// ---- Package version of a FILE file, split file names ----

int get_sku_verstr_from_file(const char* path);
constexpr size_t SPLIT_NAME_SIZE = 98;
int generate_split_file_name(const bcImageHeader* hdr, char* out);
