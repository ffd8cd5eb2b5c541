// Operations that this build of pemtar does not have yet. Each ends the run
// with one line and exit status 1, so that a script never takes a missing
// operation for a successful one. They are weak: the unit that builds an
// operation replaces its stand-in here.
#include <cstdio>
#include <cstdlib>

#include "builder/operations.h"

[[noreturn]] static void unavailable(const char* what)
{
    printf("pemtar: %s is not available in this build\n", what);
    fflush(stdout);
    exit(1);
}

__attribute__((weak)) int cat_block(int, char**, int, RunLists*) { unavailable("--cat"); }
__attribute__((weak)) int cat_container_seen() { return 0; }

__attribute__((weak)) int cont_block(RunLists*) { unavailable("--CONT"); }
__attribute__((weak)) int repl_block(RunLists*) { unavailable("--REPL"); }

__attribute__((weak)) int parsefotacwefile(const char*, bcImageHeader*, int) { unavailable("-x"); }
__attribute__((weak)) int parsepartitioncwefile(const char*) { unavailable("--NAND -P"); }

__attribute__((weak)) int make_fota_cwe(tMakeCweAttr*, int) { unavailable("the FOTO link"); }
__attribute__((weak)) int link_temp_cwe(tMakeCweAttr*, int) { unavailable("the SPKG link"); }
__attribute__((weak)) int cat_all_spkg(tMakeCweAttr*, int, subcompdesc*, int) { unavailable("--cat"); }
__attribute__((weak)) uint32_t replace_spkg_cwes(tMakeCweAttr*, unsigned) { unavailable("--REPL"); }
__attribute__((weak)) uint32_t replace_lk_part_cwes(tMakeCweAttr*, unsigned) { unavailable("--REPL"); }
__attribute__((weak)) uint32_t generate_nand_cwe() { unavailable("--NAND"); }
__attribute__((weak)) int split_spkg(subcompdesc*, const char*, int*, int, const char*) { unavailable("the split"); }
