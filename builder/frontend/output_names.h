// Default output names of the component builds (used without -o), from the
// image inputs present and -F, -R and -Z. Each returns 1 after setting
// run.opt.gpoutput and printing "outputfile: NAME", or 0 after printing why
// no name could be given.
#pragma once

#include "builder/run.h"

int generate_boot_ouput_filename(Run& run);
int generate_yocto_vortle_ouput_filename(Run& run);
int generate_yocto_ouput_filename(Run& run);
int generate_vortle_ouput_filename(Run& run);
int generate_modem_ouput_filename(Run& run);
