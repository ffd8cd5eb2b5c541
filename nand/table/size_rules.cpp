// The size rules of a partition table.
#include "nand/table/size_rules.h"

#include <cstdio>

namespace {

// The size text of a partition that takes the rest of the device.
const char kGrowingSizeText[] = "0xFFFFFFFF";

}  // namespace

int check_aboot_exist(const NandPartition* rows, int count)
{
    for (int i = 0; i < count; i++) {
        if (rows[i].source.name == "0:aboot")
            return 1;
    }
    puts("Please remember to configure aboot partition.");
    return 0;
}

int check_partition_size(const NandPartition* rows, int count)
{
    uint64_t total = 0;
    bool growing = false;
    for (int i = 0; i < count; i++) {
        const partition_row& row = rows[i].source;
        if (row.size_kb == kGrowingSizeText) {
            growing = true;
            continue;
        }
        uint32_t size = 0;
        uint32_t pad = 0;
        if (!nand_read_number(row.size_kb.c_str(), NumberForm::decimal_or_0x, &size) ||
            !nand_read_number(row.pad_kb.c_str(), NumberForm::decimal_or_0x, &pad))
            return 0;
        uint64_t length = static_cast<uint64_t>(size) + pad;
        if (row.name == "0:SBL" || row.name == "0:MIBIB")
            length *= 256;
        total += length;
        if (length < 1) {
            puts("The total size of individual partition must be greater than 0.");
            return 0;
        }
        if ((length & 0xFF) != 0) {
            puts("The total size of individual partition must be rounded to 256kb.");
            return 0;
        }
        if (row.name == "0:aboot" && length <= 2047) {
            puts("The size of aboot must greater than 2048 kb. Please check!");
            return 0;
        }
    }
    if (!growing && total != NAND_DEVICE_KB) {
        puts("The total size of all partition must equal to 512M.");
        return 0;
    }
    if (growing && total >= NAND_DEVICE_KB) {
        puts("The total size of all partition must be smaller than 512M if the last partition "
             "has not certain size.");
        return 0;
    }
    return 1;
}
