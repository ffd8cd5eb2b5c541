// The partition layout printer.
#include "nand/layout/layout_printer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cwe/file_open.h"
#include "nand/table_format.h"

namespace {

constexpr uint64_t kOuterHeaders = 800;  // the BOOT and QPAR headers
constexpr uint64_t kTableHeader = 16;
constexpr uint64_t kFirstRow = kOuterHeaders + kTableHeader;
constexpr size_t kNameOffset = 2;  // "0:" is skipped
constexpr size_t kNameBytes = NAND_NAME_BYTES - kNameOffset;

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

char* LowerCase(char* s)
{
    for (char* p = s; *p != '\0'; p++)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return s;
}

int parsepartitioncwefile(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        printf("Could not stat image file %s\n", path);
        return 0;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> f(fileops_fopen_read(path), fclose);
    if (f == nullptr) {
        printf("input file[%s] invalid!\n", path);
        return 0;
    }
    printf(" Name\t        Address\n");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < kFirstRow || (size - kFirstRow) % NAND_ROW_BYTES != 0 ||
        fseeko(f.get(), static_cast<off_t>(kFirstRow), SEEK_SET) != 0) {
        puts("Parse failed. Please check.");
        return 0;
    }
    const uint64_t rows = (size - kFirstRow) / NAND_ROW_BYTES;
    uint64_t end = 0;
    char start[13] = "000000000000";
    for (uint64_t i = 0; i < rows; i++) {
        unsigned char row[NAND_ROW_BYTES];
        if (fread(row, 1, sizeof row, f.get()) != sizeof row) {
            puts("read file error!");
            return 0;
        }
        char name[kNameBytes + 1] = {0};
        std::memcpy(name, row + kNameOffset, kNameBytes);
        LowerCase(name);
        const uint64_t size_field = le32(row + NAND_SIZE_OFFSET);
        const uint64_t pad_field = le32(row + NAND_PAD_OFFSET);
        if (std::strcmp(name, "customer2") == 0 || size_field == NAND_GROWING_SIZE)
            end = NAND_DEVICE_BYTES;  // the rest of the device
        else if (std::strcmp(name, "sbl") == 0 || std::strcmp(name, "mibib") == 0)
            end += (size_field + pad_field) << 18;
        else
            end += (size_field + pad_field) << 10;
        if (end > UINT32_MAX) {
            puts("Parse failed. Please check.");
            return 0;
        }
        char end_text[13];
        snprintf(end_text, sizeof end_text, "%012x", static_cast<unsigned>(end));
        printf("*%-15s0x%-13s%-2c0x%-12s\n", name, start, '-', end_text);
        std::memcpy(start, end_text, sizeof start);
    }
    return 1;
}
