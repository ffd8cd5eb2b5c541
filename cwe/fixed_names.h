// The fixed names of the builder's intermediate files, in one table: where
// they lie, which bit of a clean-up mask removes them, and (through the file
// operations) how they are opened and refused as outputs.
//
// Every rule about these names reads this table: the clean-up
// (delete_all_tmp_files), the O_NOFOLLOW / O_EXCL opening of the file
// operations, and the refusal of an output that takes one of the names.
//
// The names are what the operations use and print. The files they stand for
// lie under two roots (see "Where the names lie" below), "/tmp" and "." in
// pemtar, so that there each name is the very file it says.
#pragma once

#include <cstddef>
#include <string>

// ---- Names ----

inline constexpr char gptmpmbn[] = "/tmp/temp.mbn";
inline constexpr char gptmpmbn_hdr[] = "/tmp/temp.mbn.hdr";
inline constexpr char gptmpmbn_cwe[] = "/tmp/temp.mbn.cwe";
inline constexpr char gptmpmbn_cwe_zip[] = "temp.mbn.cwe.z";
inline constexpr char gptmpmbn_data[] = "/tmp/temp.mbn.data";
inline constexpr char gptmpFota_psb[] = "temp.fota.psb";
inline constexpr char gptmpFota_psb_ext[] = "temp.fota.psb.ext";
// The files into which a package is cut, descriptor by descriptor (a run's
// separate images start with these names; see Run::separate).
inline constexpr const char* gptempFota_separate[8] = {
    "/tmp/temp.fota.separate.0", "/tmp/temp.fota.separate.1", "/tmp/temp.fota.separate.2",
    "/tmp/temp.fota.separate.3", "/tmp/temp.fota.separate.4", "/tmp/temp.fota.separate.5",
    "/tmp/temp.fota.separate.6", "/tmp/temp.fota.separate.7",
};
// The component CWEs of a full-FOTA build.
inline constexpr const char* gpoutput_fota[2] = {"./full-fota.cwe", "./full-fota-reverse.cwe"};
inline constexpr char gptmpfullFota_data[] = "/tmp/temp.fota.cwe";
inline constexpr char temp_boot_mbn[] = "/tmp/boot_partition_mbn_temp.mbn";
inline constexpr char temp_spkg_comp[] = "/tmp/temp_spkg_sub_comp.cwe";
// Working files of the LK and partition replacement: never in a clean-up.
inline constexpr char temp_lk_user[] = "/tmp/lk_user.cwe";
inline constexpr char temp_part_user[] = "/tmp/part_user.cwe";
inline constexpr const char* temp_boot_separate[5] = {
    "/tmp/temp.boot.separate.0", "/tmp/temp.boot.separate.1", "/tmp/temp.boot.separate.2",
    "/tmp/temp.boot.separate.3", "/tmp/temp.boot.separate.4",
};

// ---- Clean-up masks ----

// Bits of a delete_all_tmp_files mask.
constexpr int TMP_BIT_MBN = 1 << 0;
constexpr int TMP_BIT_HDR = 1 << 1;
constexpr int TMP_BIT_CWE = 1 << 2;
constexpr int TMP_BIT_ZIP = 1 << 3;
constexpr int TMP_BIT_DATA = 1 << 4;
constexpr int TMP_BIT_PACKAGE = 1 << 5;   // package header and cut components
constexpr int TMP_BIT_FULLFOTA = 1 << 6;  // only once a full-FOTA build has run
constexpr int TMP_BIT_NAND = 1 << 7;

// The masks in use.
constexpr int TMP_ALL = -1;
// The replacements: keep the package header and the cut components.
constexpr int TMP_ALL_BUT_PACKAGE = ~TMP_BIT_PACKAGE;

// Row bits that are not mask bits: removed whatever the mask, or never.
constexpr int TMP_ALWAYS = 0x100;
constexpr int TMP_NEVER = 0;

// ---- The table ----

struct FixedName {
    const char* path;  // as the operations name it ("./" kept)
    int bits;          // the mask bit that removes it, TMP_ALWAYS or TMP_NEVER
    int separate;      // index into gptempFota_separate, else -1
};

// Every fixed name, in the order in which a clean-up removes them.
extern const FixedName kFixedNames[];
extern const size_t kFixedNameCount;

// The row of `path` ("./" prefixes ignored), or nullptr.
const FixedName* fixed_name_row(const char* path);

// True when `path` is one of the fixed names.
bool is_fixed_intermediate(const char* path);

// ---- Where the names lie ----
//
// The names in "/tmp" lie in the temporary root, the others in the working
// root. pemtar keeps the roots "/tmp" and "."; an in-process test or a fuzz
// harness sets directories of its own, so that it shares neither the files
// nor their lock (lock_temporary_files) with any other run on the machine.
// The roots are process-wide: set them before an operation runs, never while
// one does.

// Sets the roots (copied); a nullptr root goes back to its default, "/tmp"
// or ".". Prints nothing.
void fixed_names_set_roots(const char* tmp_root, const char* work_root);

// The temporary root ("/tmp" unless set) and the working root ("." unless
// set).
const char* fixed_names_tmp_root();
const char* fixed_names_work_root();

// The file that `path` stands for: a fixed name (fixed_name_row) moved under
// its root, any other path as it is. Under the default roots it is always
// `path` itself, spelled as given.
std::string fixed_name_file(const char* path);
