// Image-kind and product checks. A kind of CWE file is defined by the image
// types it must hold (the required list) and those it may hold besides (the
// allowed list); one walk of the file's nested headers collects its types and
// compares them with both lists. The thirteen kinds are rows of one table.
#include "builder/package/kind_checks.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/run_inputs.h"

namespace
{

using TypeList = std::array<int, KIND_LIST_SLOTS>;

// A type list in list order, the unused slots holding the end value. More
// than KIND_LIST_SLOTS types do not compile (the table is constexpr).
constexpr TypeList types(std::initializer_list<bcimagetype> codes)
{
    TypeList list{};
    for (size_t i = 0; i < list.size(); i++)
        list[i] = KIND_LIST_END;
    size_t i = 0;
    for (bcimagetype code : codes)
        list[i++] = static_cast<int>(code);
    return list;
}

struct KindRow {
    TypeList required;
    TypeList allowed;
    int toplevel; // nonzero: SPKG, FOTO and FILE payloads are passed over
};

enum Kind {
    KIND_YOCTO,
    KIND_VORTLE,
    KIND_MODEM,
    KIND_BOOT,
    KIND_VORTLEYOCTO,
    KIND_LK,
    KIND_SPKG,
    KIND_FOTA,
    KIND_FILE,
    KIND_META,
    KIND_HASH,
    KIND_CUSG,
    KIND_TAOP,
    KIND_COUNT
};

// The kinds, in the order of enum Kind. The order within a required list
// decides which missing type is reported first.
constexpr KindRow kKinds[KIND_COUNT] = {
    // yocto
    {types({CWE_APPL}),
     types({CWE_SYST, CWE_APPS, CWE_APBL, CWE_FOTO, CWE_META, CWE_HASH, CWE_ACDB}), 0},
    // vortle
    {types({CWE_APPL, CWE_USER}),
     types({CWE_UAPP, CWE_FOTO, CWE_CUS0, CWE_CUS1, CWE_CUS2, CWE_META, CWE_HASH}), 0},
    // modem: its allowed list fills every slot and has no end value
    {types({CWE_MODM}),
     types({CWE_DSP1, CWE_DSP2, CWE_DSP3, CWE_FOTO, CWE_HASH, CWE_TZON, CWE_QRPM, CWE_META,
            CWE_DCFG, CWE_QMBA, CWE_DSPP, CWE_DSPT}),
     0},
    // boot
    {types({CWE_BOOT}),
     types({CWE_QRPM, CWE_SBL2, CWE_SBL1, CWE_QPAR, CWE_FOTO, CWE_APBL, CWE_TZON, CWE_HASH,
            CWE_META, CWE_XBLC}),
     0},
    // vortle and yocto together
    {types({CWE_APPL}),
     types({CWE_SYST, CWE_USER, CWE_APPS, CWE_APBL, CWE_UAPP, CWE_FOTO, CWE_META, CWE_HASH,
            CWE_ACDB}),
     0},
    // LK bootloader
    {types({CWE_BOOT, CWE_APBL}), types({CWE_META, CWE_HASH}), 0},
    // SPKG package
    {types({CWE_SPKG}), types({CWE_META, CWE_HASH}), 1},
    // FOTA package
    {types({CWE_FOTO}), types({CWE_META, CWE_HASH}), 1},
    // FILE image
    {types({CWE_FILE}), types({CWE_META, CWE_HASH}), 1},
    // META, HASH and CUSG images alone
    {types({CWE_META}), types({}), 1},
    {types({CWE_HASH}), types({}), 1},
    {types({CWE_CUSG}), types({}), 1},
    // TAOP
    {types({CWE_TAOP}),
     types({CWE_TZON, CWE_DCFG, CWE_AOPM, CWE_HYPM, CWE_UEFI, CWE_MULT, CWE_SECE, CWE_META,
            CWE_HASH}),
     0},
};
static_assert(KIND_MAX_COLLECTED == 20, "the too-many-images line names the limit");
static_assert(kKinds[KIND_MODEM].allowed[KIND_LIST_SLOTS - 1] != KIND_LIST_END,
              "the modem kind allows twelve types");

int check_kind(const char* path, Kind kind)
{
    const KindRow& row = kKinds[kind];
    return check_image_type(path, row.required.data(), row.allowed.data(), row.toplevel);
}

// Whether `type` is in `list`; a scan stops at the end value or after the
// last slot. A null list is empty.
bool in_list(const int* list, int type)
{
    if (list == nullptr)
        return false;
    for (int i = 0; i < KIND_LIST_SLOTS && list[i] != KIND_LIST_END; i++) {
        if (list[i] == type)
            return true;
    }
    return false;
}

// The four-character code of a type, "" for one that the table does not hold.
const char* type_name(int type)
{
    return type >= 0 && type < CWE_TYPE_COUNT ? imagestring[type] : "";
}

// Whether the walk goes on into the payload of a `type` header instead of
// passing over it.
bool walk_enters(bcimagetype type, int toplevel)
{
    switch (type) {
    case CWE_BOOT:
    case CWE_APPL:
    case CWE_MODM:
    case CWE_TAOP:
        return true;
    case CWE_SPKG:
    case CWE_FOTO:
    case CWE_FILE:
        return toplevel == 0;
    default:
        return false;
    }
}

// Moves `f` over a payload of `size` bytes. The size comes from the file and
// may point past its end: the next header read then comes back short. False
// when the stream cannot be moved there; the walk then ends.
bool pass_over(FILE* f, uint32_t size)
{
    const off_t here = ftello(f);
    if (here < 0)
        return false;
    const uint64_t target = static_cast<uint64_t>(here) + size;
    if (target > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return fseeko(f, static_cast<off_t>(target), SEEK_SET) == 0;
}

} // namespace

int check_image_type(const char* path, const int* required, const int* allowed, int toplevel)
{
    int collected[KIND_MAX_COLLECTED];
    for (int& slot : collected)
        slot = KIND_LIST_END;
    int count = 0;

    FILE* f = open_reader_input(path, "file %s is not exist\n");
    if (f == nullptr)
        return 0;

    // One header after another until a read comes back short. Every read
    // moves forward by a whole header, and at most KIND_MAX_COLLECTED + 1
    // are read, so the walk ends on any input.
    uint8_t raw[CWE_HEADER_SIZE];
    while (fread(raw, 1, sizeof raw, f) == sizeof raw) {
        if (count == KIND_MAX_COLLECTED) {
            input_require_unchanged(path, fileno(f));
            fclose(f);
            printf("too many images in %s: at most 20\n", path);
            return 0;
        }
        // The loader's verdict does not matter here: an APPL header with a
        // signature it rejects is still an APPL image of the file.
        bcImageHeader hdr;
        std::memset(&hdr, 0, sizeof hdr);
        bccwe_header_load(raw, &hdr);
        bcimagetype type;
        bccwe_image_type_validate(hdr.imagetype, &type);
        collected[count++] = static_cast<int>(type);
        if (!walk_enters(type, toplevel) && !pass_over(f, hdr.imagesize))
            break;
    }
    input_require_unchanged(path, fileno(f));
    fclose(f);

    // Every required type must be there; the first missing one is reported.
    for (int i = 0; required != nullptr && i < KIND_LIST_SLOTS && required[i] != KIND_LIST_END;
         i++) {
        bool found = false;
        for (int j = 0; j < count && !found; j++)
            found = collected[j] == required[i];
        if (!found) {
            printf("cannot find partition: %s\n", type_name(required[i]));
            return 0;
        }
    }
    // Every collected type must be required or allowed; the first other one,
    // in file order, is reported.
    for (int j = 0; j < count; j++) {
        if (!in_list(required, collected[j]) && !in_list(allowed, collected[j])) {
            printf("redundant partition: %s\n", type_name(collected[j]));
            return 0;
        }
    }
    return 1;
}

int check_yocto_image_type(const char* path)
{
    return check_kind(path, KIND_YOCTO);
}

int check_vortle_image_type(const char* path)
{
    return check_kind(path, KIND_VORTLE);
}

int check_modem_image_type(const char* path)
{
    return check_kind(path, KIND_MODEM);
}

int check_boot_image_type(const char* path)
{
    return check_kind(path, KIND_BOOT);
}

int check_vortleyocto_image_type(const char* path)
{
    return check_kind(path, KIND_VORTLEYOCTO);
}

int check_LK_image_type(const char* path)
{
    return check_kind(path, KIND_LK);
}

int check_spkg_image_type(const char* path)
{
    return check_kind(path, KIND_SPKG);
}

int check_fota_image_type(const char* path)
{
    return check_kind(path, KIND_FOTA);
}

int check_FILE_image_type(const char* path)
{
    return check_kind(path, KIND_FILE);
}

int check_META_image_type(const char* path)
{
    return check_kind(path, KIND_META);
}

int check_HASH_image_type(const char* path)
{
    return check_kind(path, KIND_HASH);
}

int check_CUSG_image_type(const char* path)
{
    return check_kind(path, KIND_CUSG);
}

int check_taop_image_type(const char* path)
{
    return check_kind(path, KIND_TAOP);
}

int check_cwes_product_type(const tMakeCweAttr* list, int n)
{
    // The kinds whose product words must agree, in the order compared.
    static const bcimagetype kCompared[] = {CWE_SPKG, CWE_BOOT, CWE_APPL, CWE_MODM, CWE_FOTO};
    uint32_t reference = 0; // 0: no product word taken yet
    bcImageHeader headers[CWE_MAX_HEADERS];
    for (int i = 0; i < n; i++) {
        // A file that cannot be read leaves the table empty.
        std::memset(headers, 0, sizeof headers);
        parsecwefile(list[i].file, headers, 0, 0, 0, nullptr);
        for (bcimagetype kind : kCompared) {
            for (int j = 0; j < CWE_MAX_HEADERS && headers[j].imagetype != 0; j++) {
                bcimagetype type;
                if (bccwe_image_type_validate(headers[j].imagetype, &type) == 0)
                    return 0;
                if (type != kind)
                    continue;
                if (reference == 0)
                    reference = headers[j].producttype;
                else if (headers[j].producttype != reference)
                    return 0;
            }
        }
    }
    return 1;
}

int take_checked_input(Run& run, const char* path, int (*check)(const char*),
                       const char* type)
{
    if (!FileExist(&path)) {
        printf("missing %s\n", path);
        return -22;
    }
    if (check(path) != 1) {
        printf("check file %s failed!\n", path);
        return -22;
    }
    list_append(run.list, &run.count, tMakeCweAttr{path, type}, "list of named inputs");
    return BLOCK_CONTINUE;
}
