// Duplicate-component check: a package must not carry one partition image
// twice. The counters run over the whole process, so every CWE is measured
// against everything packed before it in the same run.
#pragma once

#include <cstdint>

#include "builder/run.h"

// Run-long counters (start at zero, only grow). A CWE that a check refuses is
// not counted: its counts are committed only when it passes.
extern int sbl1_cnt, sbl2_cnt, rpm_cnt, qpar_cnt;
extern int apbl_cnt, apps_cnt, syst_cnt, user_cnt, uapp_cnt;
extern int dsp1_cnt, dsp2_cnt, dsp3_cnt;
extern int dsp1_diff_cnt, dsp2_diff_cnt, dsp3_diff_cnt, amss_diff_cnt, hdat_diff_cnt,
    swoc_diff_cnt, apps_diff_cnt, syst_diff_cnt, user_diff_cnt;

// Found-image pointers of the CWE under test (NULL between checks); the SPKG
// replacement uses them and bufp_TZON for its own lookups.
extern uint8_t *bufp_SBL1, *bufp_SBL2, *bufp_RPM, *bufp_QPAR, *bufp_APBL, *bufp_APPS, *bufp_SYST,
    *bufp_USER, *bufp_UAPP, *bufp_DSP1, *bufp_DSP2, *bufp_DSP3, *bufp_TZON;

// Reads the CWE `file` (packed under the four-character `type`), counts its
// first-level SBL1/SBL2/QRPM/QPAR (type "BOOT"), APBL/APPS/SYST/USER/UAPP
// ("APPL") or DSP1/DSP2/DSP3 ("MODM") images and its delta name, and tests
// the group of `type` against the limit (1, or 2 when `reverse` is nonzero).
// Returns 1 when it passes (the counts are kept), 0 when it is refused (one
// message line, the counts as they were) or cannot be read ("file %s is not
// exist\n", "Could not stat image file.\n<path>\n", "input file[%s]
// invalid!\n", "read file error!\n"). Ends the process (status 1) for a path
// that is not a regular file or a file too large for a 32-bit size field
// (index_image_file).
int boot_modem_appl_component_count(const Run& run, const char* file, const char* type,
                                    int reverse);

// Looks up the first first-level component images of the CWE in `buf` by
// `type` into the found-image pointers and counts them
// (count_boot_modem_vortle_yocto(-1, type)). Returns 0.
int search_and_count_cweimage(uint8_t* buf, uint32_t len, const char* type);

// Adds the set found-image pointers of the groups in `mask` (bit 0 boot, 1
// application, 2 modem) to their counters and clears them; with bit 3 adds
// `type` to its delta counter. Returns 0, or 1 after a message when `type` is
// NULL.
int count_boot_modem_vortle_yocto(int mask, const char* type);
