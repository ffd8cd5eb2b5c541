// Default output names of the component builds: one family of naming
// routines that look at which image inputs exist and at -F, -R and -Z.
#include "builder/output_names.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "builder/frontend.h"
#include "cwe/common.h"

namespace {

// The plain and the compressed name of an output.
struct NamePair {
    const char* plain;
    const char* zipped;
};

// What the rule of a build kind decided: a pair of names, a refusal (its
// line already printed), or nothing.
struct Choice {
    const NamePair* pair;
    bool refused;
};

constexpr Choice kNothing{nullptr, false};
constexpr Choice kRefused{nullptr, true};

Choice choose(const NamePair& pair)
{
    return {&pair, false};
}

Choice refuse(const char* line)
{
    puts(line);
    return kRefused;
}

// Present: the variable's current value names a file that FileExist finds.
// Every check asks FileExist again, so a pattern is resolved (and reported)
// at each check.
bool present(const char* value)
{
    return value != nullptr && FileExist(&value);
}

bool any_present(std::initializer_list<const char*> values)
{
    for (const char* v : values) {
        if (present(v))
            return true;
    }
    return false;
}

bool all_present(std::initializer_list<const char*> values)
{
    for (const char* v : values) {
        if (!present(v))
            return false;
    }
    return true;
}

// Every input that is present has its reverse twin present too.
bool paired(std::initializer_list<std::pair<const char*, const char*>> inputs)
{
    for (const auto& [input, twin] : inputs) {
        if (present(input) && !present(twin))
            return false;
    }
    return true;
}

// One routine of the family: the inputs it looks at, its rules per build
// kind and its lines.
struct NamingRoutine {
    bool (*any_input)();
    const char* nothing_present;
    Choice (*plain)();
    Choice (*forward)();
    Choice (*reverse)();
    const char* no_name;
};

int name_output(const NamingRoutine& r)
{
    if (!r.any_input()) {
        puts(r.nothing_present);
        return 0;
    }
    Choice choice = kNothing;
    if (!sifullfotaFlag && !siReverseFlag)
        choice = r.plain();
    else if (sifullfotaFlag && !siReverseFlag)
        choice = r.forward();
    else if (!sifullfotaFlag && siReverseFlag)
        choice = r.reverse();
    if (choice.refused)
        return 0;
    if (choice.pair != nullptr && gpoutput == nullptr)
        gpoutput = siCompressFlag ? choice.pair->zipped : choice.pair->plain;
    if (gpoutput != nullptr) {
        printf("outputfile: %s\n", gpoutput);
        return 1;
    }
    puts(r.no_name);
    return 0;
}

const char kNoNameFamily[] = "failed to generate output file name ";

// ---- bootloader ----
const NamePair kBoot{"boot.cwe", "bootz.cwe"};
const NamePair kSbl1{"sbl1.cwe", "sbl1z.cwe"};
const NamePair kFullBoot{"full-boot.cwe", "full-bootz.cwe"};
const NamePair kFullBootReverse{"full-boot-reverse.cwe", "full-bootz-reverse.cwe"};

bool boot_any()
{
    return any_present({spImageName_QPAR, spImageName_SBL1, spImageName_SBL2, spImageName_RPM});
}

const NamingRoutine kBootNames{
    boot_any,
    "missing qpar, sbl1, sbl2, rpm. Please check!",
    [] {
        if (all_present({spImageName_RPM, spImageName_SBL2}))
            return choose(kBoot);
        if (present(spImageName_SBL1))
            return choose(kSbl1);
        return refuse("missing rpm, sbl2. Please check!");
    },
    [] { return boot_any() ? choose(kFullBoot) : kNothing; },
    [] {
        if (paired({{spImageName_QPAR, spImageName_QPAR_rev},
                    {spImageName_SBL1, spImageName_SBL1_rev},
                    {spImageName_SBL2, spImageName_SBL2_rev},
                    {spImageName_RPM, spImageName_RPM_rev}}))
            return choose(kFullBootReverse);
        return refuse("missing all pairs of QPAR/QPAR_rev, SBL1/SBL1_rev, SBL2/SBL2_rev or its "
                      "pairs, RPM/RPM_rev, Please check!");
    },
    "failed to name output file",
};

// ---- Yocto and Vortle together ----
const NamePair kYoctoVortle{"yocto-vortle.cwe", "yocto-vortle-z.cwe"};
const NamePair kFullYoctoVortle{"full-yocto-vortle.cwe", "full-yocto-vortle-z.cwe"};
const NamePair kFullYoctoVortleReverse{"full-yocto-vortle-reverse.cwe",
                                       "full-yocto-vortle-reverse-z.cwe"};

bool yocto_any()
{
    return any_present({spImageName_LK, spImageName_KERNEL, spImageName_FS});
}

bool yocto_paired()
{
    return paired({{spImageName_LK, spImageName_LK_rev},
                   {spImageName_KERNEL, spImageName_KERNEL_rev},
                   {spImageName_FS, spImageName_FS_rev}});
}

bool vortle_any()
{
    return any_present({spImageName_UDATA, spImageName_UAPP});
}

bool vortle_paired()
{
    return paired({{spImageName_UDATA, spImageName_UDATA_rev},
                   {spImageName_UAPP, spImageName_UAPP_rev}});
}

const NamingRoutine kYoctoVortleNames{
    [] {
        return any_present({spImageName_LK, spImageName_KERNEL, spImageName_FS,
                            spImageName_UDATA, spImageName_UAPP});
    },
    "missing lk, sbl1, kernel, fs, udata, uapp. Please check!",
    [] {
        if (all_present({spImageName_LK, spImageName_KERNEL, spImageName_FS, spImageName_UDATA}))
            return choose(kYoctoVortle);
        return refuse("missing lk, kernel, fs, udata.Please check.");
    },
    [] { return yocto_any() && vortle_any() ? choose(kFullYoctoVortle) : kNothing; },
    [] {
        if (!yocto_paired())
            return refuse("missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev and "
                          "UDATA/UDATA_rev, UAPP/UAPP_rev, Please check!");
        return vortle_paired() ? choose(kFullYoctoVortleReverse) : kNothing;
    },
    kNoNameFamily,
};

// ---- Yocto ----
const NamePair kYocto{"yocto.cwe", "yoctoz.cwe"};
const NamePair kFullYocto{"full-yocto.cwe", "full-yoctoz.cwe"};
const NamePair kFullYoctoReverse{"full-yocto-reverse.cwe", "full-yoctoz-reverse.cwe"};

const NamingRoutine kYoctoNames{
    yocto_any,
    "missing lk, kernel, sbl2, fs. Please check!",
    [] {
        if (all_present({spImageName_LK, spImageName_KERNEL, spImageName_FS}))
            return choose(kYocto);
        return refuse("missing lk, kernel, fs. Please check.");
    },
    [] { return yocto_any() ? choose(kFullYocto) : kNothing; },
    [] {
        if (yocto_paired())
            return choose(kFullYoctoReverse);
        return refuse(
            "missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev, Please check!");
    },
    kNoNameFamily,
};

// ---- Vortle ----
const NamePair kVortle{"vortle.cwe", "vortlez.cwe"};
const NamePair kFullVortle{"full-vortle.cwe", "full-vortlez.cwe"};
const NamePair kFullVortleReverse{"full-vortle-reverse.cwe", "full-vortlez-reverse.cwe"};

const NamingRoutine kVortleNames{
    vortle_any,
    "missing of udata,uapp, Please check!",
    [] {
        if (present(spImageName_UDATA))
            return choose(kVortle);
        return refuse("missing of udata, Please check!");
    },
    [] { return vortle_any() ? choose(kFullVortle) : kNothing; },
    [] {
        if (vortle_paired())
            return choose(kFullVortleReverse);
        return refuse("missing all pairs of  UDATA/UDATA_rev, UAPP/UAPP_rev, Please check!");
    },
    kNoNameFamily,
};

// ---- modem ----
const NamePair kModem{"modem.cwe", "modemz.cwe"};
const NamePair kFotaModem{"fota-modem.cwe", "fota-modemz.cwe"};
const NamePair kFotaModemReverse{"fota-modem-reverse.cwe", "fota-modemz-reverse.cwe"};

bool modem_any()
{
    return any_present({spImageName_DSP1, spImageName_DSP2, spImageName_DSP3});
}

const NamingRoutine kModemNames{
    modem_any,
    "missing of one of dsp1, dsp2, dsp3, Please check!",
    [] {
        if (all_present({spImageName_DSP1, spImageName_DSP2, spImageName_DSP3}))
            return choose(kModem);
        return refuse("missing of dsp1, dsp2, dsp3, Please check!");
    },
    [] { return modem_any() ? choose(kFotaModem) : kNothing; },
    [] {
        if (paired({{spImageName_DSP1, spImageName_DSP1_rev},
                    {spImageName_DSP2, spImageName_DSP2_rev},
                    {spImageName_DSP3, spImageName_DSP3_rev}}))
            return choose(kFotaModemReverse);
        return refuse("missing all pairs of DSP1/DSP1_rev, DSP2/DSP2_rev, DSP3/DSP3_rev, Please "
                      "check!");
    },
    kNoNameFamily,
};

}  // namespace

int generate_boot_ouput_filename()
{
    return name_output(kBootNames);
}

int generate_yocto_vortle_ouput_filename()
{
    return name_output(kYoctoVortleNames);
}

int generate_yocto_ouput_filename()
{
    return name_output(kYoctoNames);
}

int generate_vortle_ouput_filename()
{
    return name_output(kVortleNames);
}

int generate_modem_ouput_filename()
{
    return name_output(kModemNames);
}
