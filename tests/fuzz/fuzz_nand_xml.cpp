// Fuzz target for what "pemtar --NAND -i FILE" reads: the input is an XML
// partition description. The partition table generator reads it with TinyXML,
// checks it and writes the table image into the private scratch directory;
// the result is held to the generator's contract: a table is written exactly
// when it reports success, and a written table has the documented layout.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../support/nand_fixtures.h"
#include "fuzz_support.h"
#include "nand/table/table_generator.h"

using fuzzsupport::check;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t le32(const Bytes& b, size_t off)
{
    return static_cast<uint32_t>(b[off]) | static_cast<uint32_t>(b[off + 1]) << 8 |
           static_cast<uint32_t>(b[off + 2]) << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

bool holds(const Bytes& b, size_t end, const Bytes& part)
{
    for (size_t i = 0; i + part.size() <= end; i++) {
        if (std::memcmp(&b[i], part.data(), part.size()) == 0)
            return true;
    }
    return false;
}

// A written table whose count field says `n` rows: the header values before
// it (both magic numbers among them), then the nine built-in rows.
bool table_of(const Bytes& t, size_t n)
{
    const size_t body = 4 + 28 * n;
    if (t.size() < body + 8 || t.size() - body > 127 || le32(t, t.size() - body) != n)
        return false;
    const size_t header = t.size() - body;
    if (!holds(t, header, {0x9A, 0x1B, 0x7D, 0xAA}) || !holds(t, header, {0xBC, 0x48, 0x7D, 0x1F}))
        return false;
    const auto& builtin = nandfix::builtin_rows();
    for (size_t i = 0; i < builtin.size(); i++) {
        const Bytes want = nandfix::row_bytes(builtin[i]);
        if (std::memcmp(&t[header + 4 + 28 * i], want.data(), 28) != 0)
            return false;
    }
    return true;
}

// A written table: at most 127 bytes of header values, the row count, the
// nine built-in rows and at most 21 more, every row 28 bytes.
void check_table(const Bytes& t)
{
    bool found = false;
    for (size_t n = 10; n <= 30 && !found; n++)
        found = table_of(t, n);
    check(found, "a table is its header, the row count and 10 to 30 rows, the built-in ones first");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string xml = fuzzsupport::write_input(data, size);
    std::string out = fuzzsupport::scratch_dir() + "/table.mbn";
    unlink(out.c_str());
    const NandTableResult result = nand_table_generate("9X40", xml.c_str(), out.c_str());
    check(result == NandTableResult::written || result == NandTableResult::refused,
          "the scratch directory takes the whole table");
    const int rc = result == NandTableResult::written ? 1 : 0;
    struct stat st;
    const bool written = lstat(out.c_str(), &st) == 0;
    check(written == (rc == 1), "a table is written exactly when the generation succeeds");
    if (written) {
        check(S_ISREG(st.st_mode), "the table is a regular file");
        check_table(fuzzsupport::read_all(out));
        unlink(out.c_str());
    }
    return 0;
}
