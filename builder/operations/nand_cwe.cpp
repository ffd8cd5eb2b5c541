// The NAND partition CWE: the bridge to the partition table generator, the
// wrapping of the table into a BOOT CWE, and the layout report.
#include "builder/operations/nand_cwe.h"

#include <cstdio>
#include <cstdlib>

#include "builder/operations/build/component_build.h"
#include "builder/package/cwe_output.h"
#include "builder/package/temp_files.h"
#include "cwe/common.h"
#include "cwe/fixed_names.h"
#include "nand/layout/layout_printer.h"
#include "nand/table/table_generator.h"
#include "cwe/run_end.h"

namespace {

// The warning printed after the build; it names the default output whatever
// the output's name is.
const char* const kWarningLines[] = {
    " !WARNING: ",
    " Please confirm the partition layout of non-HLOS part (from partition mibib to modem2) ",
    " in THIS cwe file is identical with the one in the target device. If you find the layout ",
    " doesn't match, you may need to try another version of pemtar. Please make sure the ",
    " size of aboot partition in THIS file is not smaller than the one in the target device. ",
    " Use 'pemtar --NAND -P boot_partition_nand.cwe' to parse the partition layout. ",
};

}  // namespace

NandTableResult generate_nand_mbn(const Run& run, const char* out)
{
    const NandTableResult table =
        nand_table_generate(run.opt.spPid, run.opt.spImageName_SPKG, out);
    if (table == NandTableResult::written)
        return table;
    printf("Generate partition nand mbn failed!\n");
    if (table == NandTableResult::not_written) {
        // An I/O failure: the run fails as a failing tool ends it.
        fflush(stdout);
        run_exit(1);
    }
    return table;
}

uint32_t generate_nand_cwe(Run& run)
{
    delete_all_tmp_files(run, TMP_ALL);
    // The output is begun before the description is read: one that cannot
    // be created ends the run at once.
    CweOutput c;
    cwe_output_begin(&c, run.opt.gpoutput, gptmpmbn_data, component_wants_md5(run.opt));
    const NandTableResult table = generate_nand_mbn(run, temp_boot_mbn);
    if (table != NandTableResult::written) {
        cwe_output_abandon(&c);
        printf("Generate partition nand cwe failed!\n");
        // A table name that the run cannot create ends it as a fixed name
        // that the run cannot own does; otherwise the table could not be
        // made and the run ends short of its output.
        if (table == NandTableResult::not_created) {
            fflush(stdout);
            run_exit(1);
        }
        run_fell_short();
        return 0;
    }
    const char* table_file = temp_boot_mbn;
    if (!FileExist(&table_file)) {
        cwe_output_abandon(&c);
        run_fell_short();
        return 0;
    }
    const tMakeCweAttr list[1] = {{temp_boot_mbn, "QPAR"}};
    make_component_cwe(run, &c, list, 1, "BOOT", 1);
    run_flush_stdout();
    printf("\n");
    for (const char* line : kWarningLines)
        printf("%s\n", line);
    printf("\n");
    delete_all_tmp_files(run, TMP_ALL);
    return 1;
}

int nand_tail(Run& run)
{
    if (run.opt.spImageName_SPKG == nullptr) {
        printf("Please input partition xml file by using -i.\n");
        return -22;
    }
    generate_nand_cwe(run);
    return 0;
}

int nand_report(Run& run)
{
    if (parsepartitioncwefile(run.opt.spImageName_PARSE) == 0)
        run_fell_short();
    return 0;
}
