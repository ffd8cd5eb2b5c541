// The nine partitions that every table holds first, ahead of those of the
// description: the same for both products, as source texts.
#pragma once

#include "nand/table_format.h"

// One built-in partition. The texts are arrays, not pointers, so that the
// table is constant data of the program.
struct BuiltinPartition {
    char name[10];
    char size[6];  // KB, or blocks of 256 KB for 0:SBL and 0:MIBIB
    char pad[5];
    char attr[PARTITION_ATTRS][3];
};

// Rows 0-8 of every image: "0:SBL", "0:MIBIB", "0:BACKUP", "0:SSDATA",
// "0:EFS2", "0:TZ", "0:RPM", "0:modem", "0:modem2".
extern const BuiltinPartition kBuiltinPartitions[BUILTIN_PARTITIONS];

// Whether `name` is one of the nine built-in names, matched exactly (case
// included). Prints nothing; false for a null name.
bool is_builtin_partition_name(const char* name);
