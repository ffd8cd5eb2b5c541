// Default output names of the component builds: one family of naming
// routines that look at which image inputs exist and at -F, -R and -Z.
#include "builder/frontend/output_names.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "builder/run.h"
#include "cwe/common.h"

namespace {

// The plain and the compressed name of an output.
struct NamePair {
    char plain[32];
    char zipped[32];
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
    bool (*any_input)(const Options&);
    const char* nothing_present;
    Choice (*plain)(const Options&);
    Choice (*forward)(const Options&);
    Choice (*reverse)(const Options&);
    const char* no_name;
};

int name_output(Run& run, const NamingRoutine& r)
{
    Options& o = run.opt;
    if (!r.any_input(o)) {
        puts(r.nothing_present);
        return 0;
    }
    Choice choice = kNothing;
    if (!o.sifullfotaFlag && !o.siReverseFlag)
        choice = r.plain(o);
    else if (o.sifullfotaFlag && !o.siReverseFlag)
        choice = r.forward(o);
    else if (!o.sifullfotaFlag && o.siReverseFlag)
        choice = r.reverse(o);
    if (choice.refused)
        return 0;
    if (choice.pair != nullptr && o.gpoutput == nullptr)
        o.gpoutput = o.siCompressFlag ? choice.pair->zipped : choice.pair->plain;
    if (o.gpoutput != nullptr) {
        printf("outputfile: %s\n", o.gpoutput);
        return 1;
    }
    puts(r.no_name);
    return 0;
}

const char kNoNameFamily[] = "failed to generate output file name ";

// ---- bootloader ----
constexpr NamePair kBoot{"boot.cwe", "bootz.cwe"};
constexpr NamePair kSbl1{"sbl1.cwe", "sbl1z.cwe"};
constexpr NamePair kFullBoot{"full-boot.cwe", "full-bootz.cwe"};
constexpr NamePair kFullBootReverse{"full-boot-reverse.cwe", "full-bootz-reverse.cwe"};

bool boot_any(const Options& o)
{
    return any_present({o.spImageName_QPAR, o.spImageName_SBL1, o.spImageName_SBL2, o.spImageName_RPM});
}

const NamingRoutine kBootNames{
    boot_any,
    "missing qpar, sbl1, sbl2, rpm. Please check!",
    [](const Options& o) {
        if (all_present({o.spImageName_RPM, o.spImageName_SBL2}))
            return choose(kBoot);
        if (present(o.spImageName_SBL1))
            return choose(kSbl1);
        return refuse("missing rpm, sbl2. Please check!");
    },
    [](const Options& o) { return boot_any(o) ? choose(kFullBoot) : kNothing; },
    [](const Options& o) {
        if (paired({{o.spImageName_QPAR, o.spImageName_QPAR_rev},
                    {o.spImageName_SBL1, o.spImageName_SBL1_rev},
                    {o.spImageName_SBL2, o.spImageName_SBL2_rev},
                    {o.spImageName_RPM, o.spImageName_RPM_rev}}))
            return choose(kFullBootReverse);
        return refuse("missing all pairs of QPAR/QPAR_rev, SBL1/SBL1_rev, SBL2/SBL2_rev or its "
                      "pairs, RPM/RPM_rev, Please check!");
    },
    "failed to name output file",
};

// ---- Yocto and Vortle together ----
constexpr NamePair kYoctoVortle{"yocto-vortle.cwe", "yocto-vortle-z.cwe"};
constexpr NamePair kFullYoctoVortle{"full-yocto-vortle.cwe", "full-yocto-vortle-z.cwe"};
constexpr NamePair kFullYoctoVortleReverse{"full-yocto-vortle-reverse.cwe",
                                       "full-yocto-vortle-reverse-z.cwe"};

bool yocto_any(const Options& o)
{
    return any_present({o.spImageName_LK, o.spImageName_KERNEL, o.spImageName_FS});
}

bool yocto_paired(const Options& o)
{
    return paired({{o.spImageName_LK, o.spImageName_LK_rev},
                   {o.spImageName_KERNEL, o.spImageName_KERNEL_rev},
                   {o.spImageName_FS, o.spImageName_FS_rev}});
}

bool vortle_any(const Options& o)
{
    return any_present({o.spImageName_UDATA, o.spImageName_UAPP});
}

bool vortle_paired(const Options& o)
{
    return paired({{o.spImageName_UDATA, o.spImageName_UDATA_rev},
                   {o.spImageName_UAPP, o.spImageName_UAPP_rev}});
}

const NamingRoutine kYoctoVortleNames{
    [](const Options& o) {
        return any_present({o.spImageName_LK, o.spImageName_KERNEL, o.spImageName_FS,
                            o.spImageName_UDATA, o.spImageName_UAPP});
    },
    "missing lk, sbl1, kernel, fs, udata, uapp. Please check!",
    [](const Options& o) {
        if (all_present({o.spImageName_LK, o.spImageName_KERNEL, o.spImageName_FS, o.spImageName_UDATA}))
            return choose(kYoctoVortle);
        return refuse("missing lk, kernel, fs, udata.Please check.");
    },
    [](const Options& o) { return yocto_any(o) && vortle_any(o) ? choose(kFullYoctoVortle) : kNothing; },
    [](const Options& o) {
        if (!yocto_paired(o))
            return refuse("missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev and "
                          "UDATA/UDATA_rev, UAPP/UAPP_rev, Please check!");
        return vortle_paired(o) ? choose(kFullYoctoVortleReverse) : kNothing;
    },
    kNoNameFamily,
};

// ---- Yocto ----
constexpr NamePair kYocto{"yocto.cwe", "yoctoz.cwe"};
constexpr NamePair kFullYocto{"full-yocto.cwe", "full-yoctoz.cwe"};
constexpr NamePair kFullYoctoReverse{"full-yocto-reverse.cwe", "full-yoctoz-reverse.cwe"};

const NamingRoutine kYoctoNames{
    yocto_any,
    "missing lk, kernel, sbl2, fs. Please check!",
    [](const Options& o) {
        if (all_present({o.spImageName_LK, o.spImageName_KERNEL, o.spImageName_FS}))
            return choose(kYocto);
        return refuse("missing lk, kernel, fs. Please check.");
    },
    [](const Options& o) { return yocto_any(o) ? choose(kFullYocto) : kNothing; },
    [](const Options& o) {
        if (yocto_paired(o))
            return choose(kFullYoctoReverse);
        return refuse(
            "missing all pairs of  LK/LK_rev, KERNEL/KERNEL_rev, FS/FS_rev, Please check!");
    },
    kNoNameFamily,
};

// ---- Vortle ----
constexpr NamePair kVortle{"vortle.cwe", "vortlez.cwe"};
constexpr NamePair kFullVortle{"full-vortle.cwe", "full-vortlez.cwe"};
constexpr NamePair kFullVortleReverse{"full-vortle-reverse.cwe", "full-vortlez-reverse.cwe"};

const NamingRoutine kVortleNames{
    vortle_any,
    "missing of udata,uapp, Please check!",
    [](const Options& o) {
        if (present(o.spImageName_UDATA))
            return choose(kVortle);
        return refuse("missing of udata, Please check!");
    },
    [](const Options& o) { return vortle_any(o) ? choose(kFullVortle) : kNothing; },
    [](const Options& o) {
        if (vortle_paired(o))
            return choose(kFullVortleReverse);
        return refuse("missing all pairs of  UDATA/UDATA_rev, UAPP/UAPP_rev, Please check!");
    },
    kNoNameFamily,
};

// ---- modem ----
constexpr NamePair kModem{"modem.cwe", "modemz.cwe"};
constexpr NamePair kFotaModem{"fota-modem.cwe", "fota-modemz.cwe"};
constexpr NamePair kFotaModemReverse{"fota-modem-reverse.cwe", "fota-modemz-reverse.cwe"};

bool modem_any(const Options& o)
{
    return any_present({o.spImageName_DSP1, o.spImageName_DSP2, o.spImageName_DSP3});
}

const NamingRoutine kModemNames{
    modem_any,
    "missing of one of dsp1, dsp2, dsp3, Please check!",
    [](const Options& o) {
        if (all_present({o.spImageName_DSP1, o.spImageName_DSP2, o.spImageName_DSP3}))
            return choose(kModem);
        return refuse("missing of dsp1, dsp2, dsp3, Please check!");
    },
    [](const Options& o) { return modem_any(o) ? choose(kFotaModem) : kNothing; },
    [](const Options& o) {
        if (paired({{o.spImageName_DSP1, o.spImageName_DSP1_rev},
                    {o.spImageName_DSP2, o.spImageName_DSP2_rev},
                    {o.spImageName_DSP3, o.spImageName_DSP3_rev}}))
            return choose(kFotaModemReverse);
        return refuse("missing all pairs of DSP1/DSP1_rev, DSP2/DSP2_rev, DSP3/DSP3_rev, Please "
                      "check!");
    },
    kNoNameFamily,
};

}  // namespace

int generate_boot_ouput_filename(Run& run)
{
    return name_output(run, kBootNames);
}

int generate_yocto_vortle_ouput_filename(Run& run)
{
    return name_output(run, kYoctoVortleNames);
}

int generate_yocto_ouput_filename(Run& run)
{
    return name_output(run, kYoctoNames);
}

int generate_vortle_ouput_filename(Run& run)
{
    return name_output(run, kVortleNames);
}

int generate_modem_ouput_filename(Run& run)
{
    return name_output(run, kModemNames);
}
