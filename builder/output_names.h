// Default output names of the component builds (used without -o). Each
// returns 1 after setting `gpoutput` and printing "outputfile: NAME", or 0
// after printing why no name could be given.
#pragma once

int generate_boot_ouput_filename();
int generate_yocto_vortle_ouput_filename();
int generate_yocto_ouput_filename();
int generate_vortle_ouput_filename();
int generate_modem_ouput_filename();
