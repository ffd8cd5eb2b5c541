// Duplicate-component check. Every CWE that the concatenation or the FOTO
// link is about to pack is indexed by its headers; its first-level component
// images and the delta name it is packed under are added to the counts of
// the package, and the CWE is refused when a count of its group goes past
// the limit (one of each partition, two in the reverse part of a FOTO
// package). A refused CWE is left out of the package, so it adds nothing:
// one refusal does not make every later CWE of its group fail.
#include "builder/package/duplicate_check.h"
#include "builder/package/image_index.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cwe/common.h"
#include "cwe/cwe_image.h"

namespace
{

// A component image and the count it adds to.
struct Component {
    bcimagetype type;
    int DuplicateCounts::*count;
};

constexpr Component kBootGroup[] = {
    {CWE_SBL1, &DuplicateCounts::sbl1},
    {CWE_SBL2, &DuplicateCounts::sbl2},
    {CWE_QRPM, &DuplicateCounts::rpm},
    {CWE_QPAR, &DuplicateCounts::qpar},
};
constexpr Component kApplGroup[] = {
    {CWE_APBL, &DuplicateCounts::apbl}, {CWE_APPS, &DuplicateCounts::apps},
    {CWE_SYST, &DuplicateCounts::syst}, {CWE_USER, &DuplicateCounts::user},
    {CWE_UAPP, &DuplicateCounts::uapp},
};
constexpr Component kModemGroup[] = {
    {CWE_DSP1, &DuplicateCounts::dsp1},
    {CWE_DSP2, &DuplicateCounts::dsp2},
    {CWE_DSP3, &DuplicateCounts::dsp3},
};

// A delta name and its count.
struct Delta {
    char name[5];
    int DuplicateCounts::*count;
};
constexpr Delta kDeltas[] = {
    {"DSP1", &DuplicateCounts::dsp1_diff}, {"DSP2", &DuplicateCounts::dsp2_diff},
    {"DSP3", &DuplicateCounts::dsp3_diff}, {"AMSS", &DuplicateCounts::amss_diff},
    {"HDAT", &DuplicateCounts::hdat_diff}, {"SWOC", &DuplicateCounts::swoc_diff},
    {"APPS", &DuplicateCounts::apps_diff}, {"SYST", &DuplicateCounts::syst_diff},
    {"USER", &DuplicateCounts::user_diff},
};

// Adds the images of `group` that the CWE holds to their counts.
template <size_t N>
void add_found(DuplicateCounts& counts, const Component (&group)[N], const FirstLevelImages& images)
{
    for (const Component& c : group) {
        if (images.found[c.type])
            (counts.*c.count)++;
    }
}

// Adds what a CWE packed as `type` holds: the component images of the group
// that `type` names exactly (none for any other type), then `type` as a
// delta name. A full component whose own code is DSP2 counts as a delta too.
void add_cwe(DuplicateCounts& counts, const char* type, const FirstLevelImages& images)
{
    if (std::strcmp(type, "BOOT") == 0)
        add_found(counts, kBootGroup, images);
    else if (std::strcmp(type, "APPL") == 0)
        add_found(counts, kApplGroup, images);
    else if (std::strcmp(type, "MODM") == 0)
        add_found(counts, kModemGroup, images);
    for (const Delta& d : kDeltas) {
        if (std::strcmp(type, d.name) == 0) {
            (counts.*d.count)++;
            break;
        }
    }
}

template <size_t N>
bool any_over(const DuplicateCounts& counts, const Component (&group)[N], int limit)
{
    for (const Component& c : group) {
        if (counts.*c.count > limit)
            return true;
    }
    return false;
}

// A full image and a delta of the same DSP partition, both at the limit.
bool full_and_delta(const DuplicateCounts& c, int limit)
{
    return (c.dsp1 == limit && c.dsp1_diff == limit) || (c.dsp2 == limit && c.dsp2_diff == limit) ||
           (c.dsp3 == limit && c.dsp3_diff == limit);
}

// The message line of a CWE whose counts go past the limit of the group
// that `type` names, or nullptr when it passes.
const char* refusal(const DuplicateCounts& counts, const char* type, int reverse)
{
    const int limit = reverse != 0 ? 2 : 1;
    if (std::strcmp(type, "BOOT") == 0) {
        if (any_over(counts, kBootGroup, limit))
            return reverse != 0 ? "There are more than two sbl1/sbl2/rpm/qpar(boot) in reverse "
                                  "cwe. Please check!"
                                : "There are more than one sbl1/sbl2/rpm/qpar(boot). Please check!";
        return nullptr;
    }
    if (std::strcmp(type, "APPL") == 0) {
        if (any_over(counts, kApplGroup, limit))
            return reverse != 0 ? "There are more than two apbl/apps/syst/user(vortle/yocto) in "
                                  "reverse cwe. Please check!"
                                : "There are more than one apbl/apps/syst/user(vortle/yocto). "
                                  "Please check!";
        return nullptr;
    }
    if (any_over(counts, kModemGroup, limit))
        return reverse != 0 ? "There are more than two dsp1/dsp2/dsp3. Please check!"
                            : "There are more than one dsp1/dsp2/dsp3. Please check!";
    if (full_and_delta(counts, limit))
        return reverse != 0 ? "There are more than two dsp1/dsp2/dsp3(including diff "
                              "dsp1/dsp2/dsp3) in reverse cwe. Please check!"
                            : "There are more than one dsp1/dsp2/dsp3(including diff "
                              "dsp1/dsp2/dsp3). Please check!";
    return nullptr;
}

// The type check and the count of an indexed CWE (see
// boot_modem_appl_component_count).
int count_indexed(DuplicateCounts* counts, const FirstLevelImages& images, const char* type,
                  int reverse)
{
    if (type == nullptr) {
        printf("Error in function: boot_modem_appl_component_count. The input parameter "
               "filetype is NULL..\n");
        return 0;
    }

    // Counted on a copy, kept only when the CWE passes.
    DuplicateCounts with = *counts;
    add_cwe(with, type, images);
    if (const char* line = refusal(with, type, reverse)) {
        printf("%s\n", line);
        return 0;
    }
    *counts = with;
    return 1;
}

} // namespace

int boot_modem_appl_component_count(const Run& run, DuplicateCounts* counts, const char* file,
                                    const char* type, int reverse)
{
    FirstLevelImages images;
    if (!index_existing_image(run, file, "Could not stat image file.\n", &images))
        return 0;
    return count_indexed(counts, images, type, reverse);
}

int boot_modem_appl_component_count_range(DuplicateCounts* counts,
                                          const char* name, const char* src, uint64_t offset,
                                          uint64_t length, const char* type, int reverse)
{
    FirstLevelImages images;
    if (!index_image_range(src, name, offset, length, "Could not stat image file.\n", &images))
        return 0;
    return count_indexed(counts, images, type, reverse);
}

