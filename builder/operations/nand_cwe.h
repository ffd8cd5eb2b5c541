// The NAND partition CWE (--NAND): the partition table generated from the XML
// description and wrapped as a QPAR image inside a BOOT CWE, and the layout
// report of such a file (--NAND -P).
//
// Layout of the file written (without -Z): the BOOT header (product --pid,
// version -v or "INTERNAL <md5 of the bytes after it> <host> <time>", or
// without the digest with -F / -R), the QPAR header (version -v or "CORE
// <host> <time>"), then the table image byte for byte from offset 800.
#pragma once

#include <cstdint>

#include "builder/run.h"
#include "nand/table/table_generator.h"

// Runs the table generator on the run's --pid and -i (which must be given)
// into `out` and returns what it came to: written, or any other result after
// the generator's messages and "Generate partition nand mbn failed!". Ends
// the process with exit status 1 (after that line) when the table file was
// created but could not be written whole.
NandTableResult generate_nand_mbn(const Run& run, const char* out);

// The --NAND build: removes every temporary file, begins the output
// `gpoutput` (one that cannot be created ends the run at once, before the
// description is read: "Cannot write '<out>': <reason>", status 1),
// generates the table into "/tmp/boot_partition_mbn_temp.mbn", writes the
// output anew as a BOOT CWE holding it as a QPAR CWE (compressed with -Z;
// make_component_cwe with the core flag), prints the warning about the
// non-HLOS layout and removes every temporary file again. Returns 1 when the
// output was written; 0 after "Generate partition nand cwe failed!" when
// the table could not be made (nothing written), or without a message when
// the table file is missing after a generation; the run then falls short
// (run_fell_short). Ends the process with status 1 after that line when the
// table's name "/tmp/boot_partition_mbn_temp.mbn" could not be created.
// Prints the header generator's lines; can end the process (exit status 1)
// through a failed tool or file operation.
uint32_t generate_nand_cwe(Run& run);

// The tail of --NAND: refuses a run without -i ("Please input partition xml
// file by using -i.", returns -22, nothing written), else runs
// generate_nand_cwe and returns 0 whatever it reported.
int nand_tail(Run& run);

// The report of --NAND -P: prints the partition layout of the -P file
// (parsepartitioncwefile) and returns 0 whatever it found; the run falls
// short (run_fell_short) when the layout could not be printed.
int nand_report(Run& run);
