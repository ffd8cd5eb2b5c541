// The blocks and operations that the front end runs.
#pragma once

#include "builder/frontend.h"

// Blocks of main, in the order it runs them. Each returns BLOCK_CONTINUE or
// the value that main returns.
int meta_cusg_block(RunLists* run);
int cat_block(int argc, char** argv, int first, RunLists* run);
int cat_container_seen();
int build_lists_block(RunLists* run);
int cont_block(RunLists* run);
int repl_block(RunLists* run);

// Reports.
int parsefotaheader(const char* path);
int parsefotacwefile(const char* path, bcImageHeader hdrs[CWE_MAX_HEADERS], int print);
int parsepartitioncwefile(const char* path);

// Operations of the tail.
int delete_all_tmp_files(int mask);
int make_boot_yocto_vortle_modem_cwe(tMakeCweAttr* list, int n, const char* output, int reverse);
int make_forward_fullfota_cwe(tMakeCweAttr* list, int n, const char* output);
int make_reverse_fullfota_cwe(tMakeCweAttr* list, int n, tMakeCweAttr* revlist, int revn,
                              const char* output);
// Wraps "./full-fota.cwe" (and "./full-fota-reverse.cwe" when present) into
// the FOTO package written to the run's output name.
int make_full_fota_cwe(const char* out, const char* type);
int make_fota_cwe(tMakeCweAttr* list, int n);
int link_temp_cwe(tMakeCweAttr* list, int n);
int cat_all_spkg(tMakeCweAttr* list, int n, subcompdesc* subs, int subn);
uint32_t replace_spkg_cwes(tMakeCweAttr* list, unsigned n);
uint32_t replace_lk_part_cwes(tMakeCweAttr* list, unsigned n);
uint32_t generate_nand_cwe();
int split_spkg(subcompdesc* descs, const char* path, int* pcount, int level, const char* outdir);
