// Duplicate-component check. Every CWE that the concatenation or the FOTO
// link is about to pack is read whole; its first-level component images and
// the delta name it is packed under are added to run-long counters, and the
// CWE is refused when a counter of its group goes past the limit (one of each
// partition, two in the reverse part of a FOTO package). A refused CWE is
// left out of the package, so its counts are taken back: one refusal does not
// make every later CWE of its group fail.
#include "builder/duplicate_check.h"
#include "builder/image_index.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "cwe/common.h"
#include "cwe/cwe_image.h"
#include "cwe/fileops.h"

int sbl1_cnt = 0, sbl2_cnt = 0, rpm_cnt = 0, qpar_cnt = 0;
int apbl_cnt = 0, apps_cnt = 0, syst_cnt = 0, user_cnt = 0, uapp_cnt = 0;
int dsp1_cnt = 0, dsp2_cnt = 0, dsp3_cnt = 0;
int dsp1_diff_cnt = 0, dsp2_diff_cnt = 0, dsp3_diff_cnt = 0, amss_diff_cnt = 0, hdat_diff_cnt = 0,
    swoc_diff_cnt = 0, apps_diff_cnt = 0, syst_diff_cnt = 0, user_diff_cnt = 0;

uint8_t *bufp_SBL1 = nullptr, *bufp_SBL2 = nullptr, *bufp_RPM = nullptr, *bufp_QPAR = nullptr,
        *bufp_APBL = nullptr, *bufp_APPS = nullptr, *bufp_SYST = nullptr, *bufp_USER = nullptr,
        *bufp_UAPP = nullptr, *bufp_DSP1 = nullptr, *bufp_DSP2 = nullptr, *bufp_DSP3 = nullptr,
        *bufp_TZON = nullptr;

namespace
{

// Mask bits of count_boot_modem_vortle_yocto.
constexpr int COUNT_BOOT = 1 << 0;
constexpr int COUNT_APPL = 1 << 1;
constexpr int COUNT_MODEM = 1 << 2;
constexpr int COUNT_DELTA = 1 << 3;

// A component image: where its lookup lands and what it adds to.
struct Component {
    bcimagetype type;
    uint8_t** found;
    int* counter;
};

const Component kBootGroup[] = {
    {CWE_SBL1, &bufp_SBL1, &sbl1_cnt},
    {CWE_SBL2, &bufp_SBL2, &sbl2_cnt},
    {CWE_QRPM, &bufp_RPM, &rpm_cnt},
    {CWE_QPAR, &bufp_QPAR, &qpar_cnt},
};
const Component kApplGroup[] = {
    {CWE_APBL, &bufp_APBL, &apbl_cnt}, {CWE_APPS, &bufp_APPS, &apps_cnt},
    {CWE_SYST, &bufp_SYST, &syst_cnt}, {CWE_USER, &bufp_USER, &user_cnt},
    {CWE_UAPP, &bufp_UAPP, &uapp_cnt},
};
const Component kModemGroup[] = {
    {CWE_DSP1, &bufp_DSP1, &dsp1_cnt},
    {CWE_DSP2, &bufp_DSP2, &dsp2_cnt},
    {CWE_DSP3, &bufp_DSP3, &dsp3_cnt},
};

// Delta names and their counters.
struct Delta {
    const char* name;
    int* counter;
};
const Delta kDeltas[] = {
    {"DSP1", &dsp1_diff_cnt}, {"DSP2", &dsp2_diff_cnt}, {"DSP3", &dsp3_diff_cnt},
    {"AMSS", &amss_diff_cnt}, {"HDAT", &hdat_diff_cnt}, {"SWOC", &swoc_diff_cnt},
    {"APPS", &apps_diff_cnt}, {"SYST", &syst_diff_cnt}, {"USER", &user_diff_cnt},
};

// Every counter, for taking back the counts of a refused CWE.
int* const kAllCounters[] = {
    &sbl1_cnt,      &sbl2_cnt,      &rpm_cnt,       &qpar_cnt,      &apbl_cnt,      &apps_cnt,
    &syst_cnt,      &user_cnt,      &uapp_cnt,      &dsp1_cnt,      &dsp2_cnt,      &dsp3_cnt,
    &dsp1_diff_cnt, &dsp2_diff_cnt, &dsp3_diff_cnt, &amss_diff_cnt, &hdat_diff_cnt, &swoc_diff_cnt,
    &apps_diff_cnt, &syst_diff_cnt, &user_diff_cnt,
};
using CounterSnapshot = std::array<int, sizeof kAllCounters / sizeof kAllCounters[0]>;

CounterSnapshot take_snapshot()
{
    CounterSnapshot s{};
    for (size_t i = 0; i < s.size(); i++)
        s[i] = *kAllCounters[i];
    return s;
}

void restore_snapshot(const CounterSnapshot& s)
{
    for (size_t i = 0; i < s.size(); i++)
        *kAllCounters[i] = s[i];
}

// A CWE held in memory.
struct Buffer {
    uint8_t* buf;
    uint32_t len;
};

template <size_t N> void look_up(const Component (&group)[N], const Buffer& b)
{
    for (const Component& c : group)
        *c.found = blSearchCWEImage(c.type, b.buf, b.len, nullptr);
}

// What a found-image pointer holds for an image found in a file that was
// indexed rather than read into memory: it is only ever tested for NULL.
uint8_t gFoundInFile;

template <size_t N> void look_up(const Component (&group)[N], const FirstLevelImages& idx)
{
    for (const Component& c : group)
        *c.found = idx.found[c.type] ? &gFoundInFile : nullptr;
}

// The lookups of the group that `type` names, then the counting.
template <typename Source> void look_up_and_count(const Source& src, const char* type)
{
    if (std::strcmp(type, "BOOT") == 0)
        look_up(kBootGroup, src);
    else if (std::strcmp(type, "APPL") == 0)
        look_up(kApplGroup, src);
    else if (std::strcmp(type, "MODM") == 0)
        look_up(kModemGroup, src);
    count_boot_modem_vortle_yocto(-1, type);
}

// Adds the found images of `group` to their counters and forgets them.
template <size_t N> void count_found(const Component (&group)[N])
{
    for (const Component& c : group) {
        if (*c.found != nullptr) {
            (*c.counter)++;
            *c.found = nullptr;
        }
    }
}

template <size_t N> bool any_over(const Component (&group)[N], int limit)
{
    for (const Component& c : group) {
        if (*c.counter > limit)
            return true;
    }
    return false;
}

// A full image and a delta of the same DSP partition, both at the limit.
bool full_and_delta(int limit)
{
    return (dsp1_cnt == limit && dsp1_diff_cnt == limit) ||
           (dsp2_cnt == limit && dsp2_diff_cnt == limit) ||
           (dsp3_cnt == limit && dsp3_diff_cnt == limit);
}

// The message line of a CWE that goes past the limit of the group that `type`
// names, or nullptr when it passes. Reads the counters only.
const char* refusal(const char* type, int reverse)
{
    const int limit = reverse != 0 ? 2 : 1;
    if (std::strcmp(type, "BOOT") == 0) {
        if (any_over(kBootGroup, limit))
            return reverse != 0 ? "There are more than two sbl1/sbl2/rpm/qpar(boot) in reverse "
                                  "cwe. Please check!"
                                : "There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!";
        return nullptr;
    }
    if (std::strcmp(type, "APPL") == 0) {
        if (any_over(kApplGroup, limit))
            return reverse != 0 ? "There are more than two apbl/apps/syst/user(vortle/yocto) in "
                                  "reverse cwe. Please check!"
                                : "There are more than one apbl/apps/syst/user(vortle/yocto). "
                                  "Please check!";
        return nullptr;
    }
    if (any_over(kModemGroup, limit))
        return reverse != 0 ? "There are more than two dsp1/dsp2/dsp3. Please check!"
                            : "There are more than one dsp1/dsp2/dsp3. Please check!";
    if (full_and_delta(limit))
        return reverse != 0 ? "There are more than two dsp1/dsp2/dsp3(including diff "
                              "dsp1/dsp2/dsp3) in reverse cwe. Please check!"
                            : "There are more than one dsp1/dsp2/dsp3(including diff "
                              "dsp1/dsp2/dsp3). Please check!";
    return nullptr;
}

} // namespace

int boot_modem_appl_component_count(const Run& run, const char* file, const char* type,
                                    int reverse)
{
    if (!FileExist(&file)) {
        printf("file %s is not exist\n", file);
        return 0;
    }
    FirstLevelImages images;
    if (!index_image_file(run, file, "Could not stat image file.\n", &images))
        return 0;
    if (type == nullptr) {
        printf("Error in function: boot_modem_appl_component_count. The input parameter "
               "filetype is NULL..\n");
        return 0;
    }

    const CounterSnapshot before = take_snapshot();
    look_up_and_count(images, type);
    if (const char* line = refusal(type, reverse)) {
        printf("%s\n", line);
        restore_snapshot(before);
        return 0;
    }
    return 1;
}

int search_and_count_cweimage(uint8_t* buf, uint32_t len, const char* type)
{
    if (type == nullptr) {
        printf("Error in function: search_and_count_cweimage. The input parameter filetype is "
               "NULL..\n");
        return 0;
    }
    look_up_and_count(Buffer{buf, len}, type);
    return 0;
}

int count_boot_modem_vortle_yocto(int mask, const char* type)
{
    if ((mask & COUNT_BOOT) != 0)
        count_found(kBootGroup);
    if ((mask & COUNT_APPL) != 0)
        count_found(kApplGroup);
    if ((mask & COUNT_MODEM) != 0)
        count_found(kModemGroup);
    if (type == nullptr) {
        printf("Error in function: count_boot_modem_vortle_yocto. The input parameter filetype "
               "is NULL..\n");
        return 1;
    }
    if ((mask & COUNT_DELTA) != 0) {
        for (const Delta& d : kDeltas) {
            if (std::strcmp(type, d.name) == 0) {
                (*d.counter)++;
                break;
            }
        }
    }
    return 0;
}
