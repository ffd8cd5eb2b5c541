// FOTA package header: the 32-byte component descriptor, the rule by which a
// descriptor counts as valid, and the descriptor dump of "-X".
//
// A package header is 256 bytes: descriptors 0 to 7, descriptor i at byte
// 32 x i. In a package it is the `psb` area of the outer CWE header, so a
// package file and a package header file start with the same 256 bytes. The
// generator (main_fotapkg) continues the table past slot 7 in an extension
// header, the companion file whose name is the header file's name followed by
// ".ext" (slot k at byte 32 x (k - 8)).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t BCPKG_DESC_SIZE = 32;
constexpr uint32_t BCPKG_HEADER_SLOTS = 8;                                 // slots of a package header
constexpr uint32_t BCPKG_HEADER_SIZE = BCPKG_HEADER_SLOTS * BCPKG_DESC_SIZE;  // 256
constexpr uint32_t BCPKG_TABLE_SLOTS = 48;  // slots 0-7 and the extension header's 8-47
constexpr uint32_t BCPKG_MAX_DESCS = 46;    // the generator fills slots 0 to 45 only
constexpr uint32_t BCPKG_EXT_MAX_SIZE = (BCPKG_TABLE_SLOTS - BCPKG_HEADER_SLOTS) * BCPKG_DESC_SIZE;  // 1,280
constexpr uint32_t BCPKG_FIRST_OFFSET = 400;  // a package's first component follows its CWE header
constexpr uint32_t BCPKG_COMPVER_SIZE = 20;
constexpr uint32_t BCPKG_COMPVER_WRITTEN = 16;  // bytes of `compver` that the generator writes

// `despver` of a used descriptor; a free slot holds 0.
constexpr uint8_t BCPKG_DESPVER = 1;
// `comptype`: the low 7 bits hold the code, bit 7 marks the reverse direction.
constexpr uint8_t BCPKG_COMPTYPE_REVERSE = 0x80;
constexpr uint8_t BCPKG_COMPTYPE_CODE_MASK = 0x7F;
constexpr uint8_t BCPKG_COMPTYPE_MAX = 16;
constexpr uint8_t BCPKG_COMPTYPE_FULL_BOOT = 1;
constexpr uint8_t BCPKG_COMPTYPE_FULL = 2;
constexpr uint8_t BCPKG_COMPTYPE_FULL_GENERIC = 3;
// `compflag` bits.
constexpr uint8_t BCPKG_COMPFLAG_EXT = 0x01;    // the extension header is in use
constexpr uint8_t BCPKG_COMPFLAG_RESET = 0x02;  // the device resets after this component

// One component descriptor exactly as it lies in the package header. The two
// words are big-endian byte quadruples (read and write them with the accessors
// below), so the record has no padding and can overlay any byte of a table.
struct bcpkgcompdescs {
    uint8_t despver;
    uint8_t comptype;
    uint8_t compflag;
    uint8_t flagreserverd;
    uint8_t compoffset[4];  // byte offset of the component in the package file
    uint8_t compsize[4];    // size of the component, its own CWE header included
    uint8_t compver[BCPKG_COMPVER_SIZE];  // short version text, NUL-ended inside the field
};
static_assert(sizeof(bcpkgcompdescs) == BCPKG_DESC_SIZE, "a component descriptor is 32 bytes");
static_assert(alignof(bcpkgcompdescs) == 1, "descriptors overlay unaligned bytes");
static_assert(offsetof(bcpkgcompdescs, compoffset) == 4, "descriptor layout");
static_assert(offsetof(bcpkgcompdescs, compsize) == 8, "descriptor layout");
static_assert(offsetof(bcpkgcompdescs, compver) == 12, "descriptor layout");

uint32_t bcpkggetcompoffset(const bcpkgcompdescs* desc);
uint32_t bcpkggetcompsize(const bcpkgcompdescs* desc);
void bcpkgsetcompoffset(bcpkgcompdescs* desc, uint32_t offset);
void bcpkgsetcompsize(bcpkgcompdescs* desc, uint32_t size);

// Descriptor i of the table at `pkghdr`, which must hold at least i + 1 slots.
const bcpkgcompdescs* bcpkgdescriptor(const uint8_t* pkghdr, unsigned i);

// 1 when descriptor i of the table at `pkghdr` is valid, else 0. Slots of 8
// and more are looked at only when descriptor 0 has the extension bit set,
// and never past slot 47; for such a slot the table must hold all its slots.
// The address of descriptor i is stored in *desc (when desc is not NULL) as
// soon as i is in range, even for an invalid descriptor; its `comptype` byte
// is stored in *comptype (when not NULL) once the descriptor has a version,
// a known code and a non-empty `compver`. The chain check uses the 32-bit sum
// of the previous descriptor's offset and size, as the generator wrote it.
int bcpkgverifydescriptor(const uint8_t* pkghdr, unsigned i, uint8_t* comptype,
                          const bcpkgcompdescs** desc);

// The "-X" report: prints every valid descriptor of the first 256 bytes of a
// package header file or package. Returns 1 after the dump, 0 when the file
// cannot be read (or is shorter than 256 bytes), -1 when it does not exist.
int parsefotaheader(const char* path);
