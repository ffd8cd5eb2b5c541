// Image-kind and product checks: which image types a CWE file must and may
// hold, and whether a set of inputs carries one product code.
#pragma once

#include "builder/run.h"

// Slots of a kind check's type lists; a shorter list ends with KIND_LIST_END.
constexpr int KIND_LIST_SLOTS = 12;
constexpr int KIND_LIST_END = 255;
// Image types that one walk of check_image_type collects.
constexpr int KIND_MAX_COLLECTED = 20;

// Walks the nested headers of `path` (into BOOT, APPL, MODM and TAOP
// payloads, and into SPKG, FOTO and FILE payloads unless `toplevel` is
// nonzero; over every other payload by its imagesize) and collects the image
// type of every header. Returns 1 when every type of `required` was collected
// and every collected type is in `required` or `allowed`, else 0 after one
// line: "file %s is not exist\n", "input file[%s] invalid!\n", "cannot find
// partition: %s\n" (the first missing required type) or "redundant
// partition: %s\n" (the first collected type in neither list; an unknown type
// prints as ""). A walk that meets more than KIND_MAX_COLLECTED headers
// fails with "too many images in %s: at most 20\n" and never writes past its
// list. A list scan stops at KIND_LIST_END or after KIND_LIST_SLOTS; a null
// list is empty. Reads only; ends the process (status 1) only for a path that
// is not a regular file.
int check_image_type(const char* path, const int* required, const int* allowed, int toplevel);

// The thirteen kind checks: check_image_type with the lists of the kind.
int check_yocto_image_type(const char* path);
int check_vortle_image_type(const char* path);
int check_modem_image_type(const char* path);
int check_boot_image_type(const char* path);
int check_vortleyocto_image_type(const char* path);
int check_LK_image_type(const char* path);
int check_spkg_image_type(const char* path);
int check_fota_image_type(const char* path);
int check_FILE_image_type(const char* path);
int check_META_image_type(const char* path);
int check_HASH_image_type(const char* path);
int check_CUSG_image_type(const char* path);
int check_taop_image_type(const char* path);

// One named input of --CONT or --REPL: it must exist ("missing %s\n") and
// pass `check` ("check file %s failed!\n" after the check's own line); it is
// then appended to the normal list as {path, type}. Returns BLOCK_CONTINUE,
// or -22 after the line.
int take_checked_input(Run& run, const char* path, int (*check)(const char*),
                       const char* type);

// 1 when every SPKG, BOOT, APPL, MODM and FOTO header of the files of
// list[0..n-1] carries the product word of the first such header met (kinds
// compared in that order, files in list order), else 0; an unknown type code
// among the walked headers is a mismatch. Prints nothing of its own.
int check_cwes_product_type(const tMakeCweAttr* list, int n);
