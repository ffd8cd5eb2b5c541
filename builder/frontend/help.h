#pragma once

// Short help, printed for -h/--help and for an empty command line.
void printusage();

// Full help with every build mode, image type and example, for --full-help.
void printusage_full();
