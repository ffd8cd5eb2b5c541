// The partition table generator: the built-in rows and those of the
// description, the size rules, the image written to the output path.
#include "nand/table/table_generator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "nand/description/description_reader.h"
#include "nand/table/builtin_partitions.h"
#include "nand/table/size_rules.h"
#include "nand/working_form.h"

namespace {

// The products whose tables the generator knows; both have the same
// built-in partitions.
const char kProducts[][5] = {"9X40", "9X28"};

// The table being built: the rows in use, the nine built-in ones first.
struct NandTable {
    NandPartition rows[PARTITION_ROWS];
    int count;
};

bool known_product(const char* pid)
{
    if (pid == nullptr)
        return false;
    for (const char* p : kProducts) {
        if (std::strcmp(pid, p) == 0)
            return true;
    }
    return false;
}

// Fills `*t` with the nine built-in rows in both forms, the count 9.
void start_table(NandTable* t)
{
    for (int i = 0; i < BUILTIN_PARTITIONS; i++) {
        const BuiltinPartition& b = kBuiltinPartitions[i];
        partition_row& src = t->rows[i].source;
        src = partition_row{};
        src.name = b.name;
        src.size_kb = b.size;
        src.pad_kb = b.pad;
        for (int k = 0; k < PARTITION_ATTRS; k++)
            src.attr[k] = b.attr[k];
        partition_row& dst = t->rows[i].digits;
        dst = partition_row{};
        nand_string_text(b.name, NAND_NAME_BYTES, &dst.name);
        nand_number_text(b.size, 4, &dst.size_kb);
        nand_number_text(b.pad, 4, &dst.pad_kb);
        for (int k = 0; k < PARTITION_ATTRS; k++)
            convert_attr_text(b.attr[k], &dst.attr[k]);
    }
    t->count = BUILTIN_PARTITIONS;
}

// Appends the partitions of `d` after the built-in rows.
void add_description(NandTable* t, const NandDescription& d)
{
    for (int i = 0; i < d.count; i++)
        t->rows[t->count++] = d.parts[i];
}

// The image as hexadecimal text: the header values, the row count, then each
// row's seven texts one after the other.
std::string table_digits(const std::string& header, const NandTable& t)
{
    std::string digits = header;
    std::string count;
    convert_metadata(t.count, &count);
    digits += count;
    for (int i = 0; i < t.count; i++) {
        const partition_row& row = t.rows[i].digits;
        digits += row.name;
        digits += row.size_kb;
        digits += row.pad_kb;
        for (const std::string& a : row.attr)
            digits += a;
    }
    return digits;
}

// Writes `bytes` to `path`, replacing a regular file or symbolic link of that
// name. Returns written; not_created after "\nERROR: Cannot create output
// file %s\n" (it cannot be created, or something else than a file lies
// there); not_written after "Cannot write '<path>': <reason>" when the file
// was created but not written whole (the partial file is removed).
NandTableResult write_table_file(const char* path, const std::string& bytes)
{
    struct stat st;
    if (fileops_lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        printf("\nERROR: Cannot create output file %s\n", path);
        return NandTableResult::not_created;
    }
    // A file or link that cannot be removed is left to the open, which does
    // not follow a link.
    fileops_remove_core(path);
    const int fd = fileops_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) {
        printf("\nERROR: Cannot create output file %s\n", path);
        return NandTableResult::not_created;
    }
    const int err = fileops_write_and_close(fd, bytes.data(), bytes.size());
    if (err != 0) {
        print_cannot("write", path, err);
        fileops_remove_core(path);
        return NandTableResult::not_written;
    }
    return NandTableResult::written;
}

}  // namespace

NandTableResult nand_table_generate(const char* pid, const char* xml, const char* out)
{
    if (!known_product(pid)) {
        puts("Please input product type when generate partition nand mbn!");
        return NandTableResult::refused;
    }
    if (xml == nullptr || out == nullptr) {
        puts("Please input the partition xml file and the output file when generate partition "
             "nand mbn!");
        return NandTableResult::refused;
    }
    // The rows of both take some 23 KB: on the heap rather than the stack.
    const std::unique_ptr<NandDescription> d(new NandDescription);
    if (!nand_read_description(xml, d.get()))
        return NandTableResult::refused;
    const std::unique_ptr<NandTable> t(new NandTable);
    start_table(t.get());
    add_description(t.get(), *d);
    if (!check_aboot_exist(t->rows, t->count) || !check_partition_size(t->rows, t->count))
        return NandTableResult::refused;
    return write_table_file(out, nand_digits_to_bytes(table_digits(d->header, *t)));
}

int main_nand_mbn(int argc, char** argv)
{
    const char* pid = argc > 1 ? argv[1] : nullptr;
    const char* xml = argc > 2 ? argv[2] : nullptr;
    const char* out = argc > 3 ? argv[3] : nullptr;
    return nand_table_generate(pid, xml, out) == NandTableResult::written ? 1 : 0;
}

int convert_metadata(int count, std::string* out)
{
    char digits[9];
    snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(count));
    return little_endian(digits, out);
}
