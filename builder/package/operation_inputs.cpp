// The inputs of an operation as the run reads them.
#include "builder/package/operation_inputs.h"

#include <cstdio>

#include "cwe/cwe_image.h"
#include "cwe/run_end.h"

bool parse_input(Run& run, const char* path, int pidcheck)
{
    if (parsecwefile(path, run.headers, 1, 1, pidcheck, &run.walk) != 0)
        return true;
    printf("Error processing file %s, not a valid image, skipping file \n", path);
    return false;
}

void report_left_out(const char* value, const char* option, const char* because)
{
    fflush(stdout);
    run_flush_stdout();
    if (because == nullptr)
        fprintf(stderr, "pemtar: cannot read '%s' given to %s: it is left out\n", value, option);
    else
        fprintf(stderr, "pemtar: '%s' given to %s %s: it is left out\n", value, option, because);
    fflush(stderr);
    run_fell_short();
}
