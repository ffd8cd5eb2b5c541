// The built-in partitions of the table.
#include "nand/table/builtin_partitions.h"

#include <cstring>

const BuiltinPartition kBuiltinPartitions[BUILTIN_PARTITIONS] = {
    {"0:SBL", "0x8", "0x2", {"FF", "01", "00", "FE"}},
    {"0:MIBIB", "0x6", "0x4", {"FF", "01", "FF", "FE"}},
    {"0:BACKUP", "13312", "512", {"FF", "01", "FF", "FF"}},
    {"0:SSDATA", "1792", "256", {"FF", "01", "FF", "FF"}},
    {"0:EFS2", "19968", "512", {"FF", "01", "FF", "FF"}},
    {"0:TZ", "2816", "256", {"FF", "01", "00", "FF"}},
    {"0:RPM", "2304", "256", {"FF", "01", "00", "FF"}},
    {"0:modem", "39936", "1024", {"FF", "01", "00", "FF"}},
    {"0:modem2", "39936", "1024", {"FF", "01", "00", "FF"}},
};

bool is_builtin_partition_name(const char* name)
{
    if (name == nullptr)
        return false;
    for (const BuiltinPartition& b : kBuiltinPartitions) {
        if (std::strcmp(name, b.name) == 0)
            return true;
    }
    return false;
}
