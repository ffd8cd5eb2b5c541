// The shared routines: hexadecimal text, upper-casing and the file-existence
// test with its "*" patterns.
#include "cwe/common.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::capture;

struct HexCase {
    const char* text;
    uint32_t value;
};

TEST(StrToULongHex, ConvertsHexadecimalTextAndRejectsAnythingElse)
{
    const HexCase cases[] = {
        {"1A", 26u},
        {"ff", 255u},
        {"Ff", 255u},
        {"0", 0u},
        {"00000000", 0u},
        {"DEADBEEF", 0xDEADBEEFu},
        {"deadbeef", 0xDEADBEEFu},
        {"FFFFFFFF", 0xFFFFFFFFu},
        // Only the last eight digits of a longer text count.
        {"123456789", 0x23456789u},
        {"1FFFFFFFF", 0xFFFFFFFFu},
        // Empty text, prefixes, blanks, signs and other letters give 0.
        {"", 0u},
        {"0x1A", 0u},
        {"1 2", 0u},
        {" 1", 0u},
        {"1A ", 0u},
        {"-1", 0u},
        {"+1", 0u},
        {"1G", 0u},
        {"g", 0u},
        // Bytes above 127 are no digits.
        {"1\xC3\xA9", 0u},
        {"\x80", 0u},
        {"A\xFF", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToULongHex(c.text), c.value) << "text \"" << c.text << "\"";
}

TEST(UpperCase, UpperCasesACopyAndLeavesTheTextAlone)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"boot", "BOOT"},
        {"BOOT", "BOOT"},
        {"9x40", "9X40"},
        {"a1-z_?.", "A1-Z_?."},
        {"", ""},
        // Bytes above 127 are left alone in the C locale.
        {"\xE9t\xE9", "\xE9T\xE9"},
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        buf.push_back('x');  // a byte behind the terminator stays untouched
        const std::string result = upper_case(buf.data());
        EXPECT_EQ(result, c.out);
        EXPECT_EQ(result.size(), std::strlen(c.out));  // nothing past the terminator
        EXPECT_STREQ(buf.data(), c.in);
        EXPECT_EQ(buf.back(), 'x');
    }
    EXPECT_EQ(upper_case(nullptr), "");
}

TEST(FileExist, NullMissingAndExistingNames)
{
    testutil::ScratchDir dir;
    testutil::write_file("present.mbn", std::string("data"));
    testutil::write_file("empty.mbn", std::string());

    EXPECT_FALSE(FileExist(nullptr));
    const char* null_name = nullptr;
    EXPECT_FALSE(FileExist(&null_name));

    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"present.mbn", true},
        {"./present.mbn", true},
        {"empty.mbn", true},
        {"missing.mbn", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const char* name = c.name;
        bool result = false;
        const std::string out = capture([&] { result = FileExist(&name); });
        EXPECT_EQ(result, c.exists) << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(name, c.name);
    }
}

// The names that the matching entries of the working directory give, in the
// order in which the directory lists its entries.
std::vector<std::string> in_directory_order(const std::vector<std::string>& matching)
{
    std::vector<std::string> names;
    DIR* d = opendir(".");
    if (d == nullptr)
        return names;
    while (const dirent* ent = readdir(d)) {
        for (const auto& m : matching)
            if (m == ent->d_name)
                names.push_back("./" + m);
    }
    closedir(d);
    return names;
}

// The name that the last matching entry gives; "" when none matches.
std::string last_in_directory_order(const std::vector<std::string>& matching)
{
    const std::vector<std::string> names = in_directory_order(matching);
    return names.empty() ? std::string() : names.back();
}

struct PatternCase {
    const char* label;
    std::vector<std::string> files;
    const char* pattern;
    std::vector<std::string> matching;  // entries that the pattern matches
    bool dot_matches;                   // the pattern also matches "."
    bool exists;
};

TEST(FileExist, PatternTakesTheLastMatchInDirectoryOrder)
{
    const std::string long_name = std::string(120, 'L') + ".mbn";
    const PatternCase cases[] = {
        {"two matches", {"a.mbn", "b.mbn", "c.bin"}, "*.mbn", {"a.mbn", "b.mbn"}, false, true},
        {"many matches",
         {"one.mbn", "two.mbn", "three.mbn", "four.mbn", "x.cwe"},
         "*.mbn",
         {"one.mbn", "two.mbn", "three.mbn", "four.mbn"},
         false,
         true},
        {"dot-file", {".hidden.mbn", "x.bin"}, "*.mbn", {".hidden.mbn"}, false, true},
        {"blank in the name", {"a b.mbn"}, "*b.mbn", {"a b.mbn"}, false, true},
        {"long pattern and name", {long_name}, "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLL*.mbn", {long_name},
         false, true},
        {"no match", {"x.bin"}, "*.none", {}, false, false},
    };
    for (const auto& c : cases) {
        testutil::ScratchDir dir;
        for (const auto& f : c.files)
            testutil::write_file(f, std::string("x"));
        std::string expected = last_in_directory_order(c.matching);
        if (expected.empty() && c.dot_matches)
            expected = ".";

        const char* const pattern = c.pattern;
        const char* name = pattern;
        bool result = false;
        const std::string out = capture([&] { result = FileExist(&name); });

        EXPECT_EQ(result, c.exists) << c.label;
        EXPECT_EQ(name, pattern) << c.label;
        EXPECT_STREQ(name, c.pattern) << c.label;
        if (expected.empty()) {
            EXPECT_EQ(out, "") << c.label;
            EXPECT_EQ(FileExistMatch(c.pattern), c.pattern) << c.label;
        } else {
            EXPECT_EQ(out, "Get match file: " + expected + " from " + c.pattern + "\n") << c.label;
            EXPECT_EQ(FileExistMatch(c.pattern), expected) << c.label;
        }
        // Every match, in directory order, behind the pattern's own name.
        std::vector<std::string> all = {c.pattern};
        if (c.dot_matches)
            all.push_back(".");
        for (const std::string& m : in_directory_order(c.matching))
            all.push_back(m);
        EXPECT_EQ(FileExistMatches(c.pattern), all) << c.label;
    }
}

// A pattern that matches only the working directory names a directory,
// which is never read: the run ends.
TEST(FileExist, ADirectoryOrFifoEndsTheRunInsteadOfBlocking)
{
    const struct {
        const char* name;
        const char* out;
    } cases[] = {
        {"*.", "Get match file: . from *.\nCannot read '.': not a regular file\n"},
        {"fifo", "Cannot read 'fifo': not a regular file\n"},
        {"/dev/zero", "Cannot read '/dev/zero': not a regular file\n"},
    };
    for (const auto& c : cases) {
        testutil::ScratchDir dir;
        if (std::strcmp(c.name, "fifo") == 0) {
            ASSERT_EQ(mkfifo("fifo", 0600), 0);
        }
        const char* name = c.name;
        EXPECT_EQ(testutil::output_of_exit([&] { FileExist(&name); }, 1), c.out) << c.name;
    }
}

TEST(FileExist, PatternRunsNothing)
{
    const char* const names[] = {"$(touch PWNED)*", "`touch PWNED`*", "x;touch PWNED;*"};
    for (const char* n : names) {
        testutil::ScratchDir dir;
        testutil::write_file(n, std::string("x"));
        const char* name = n;
        bool result = false;
        const std::string out = capture([&] { result = FileExist(&name); });
        EXPECT_TRUE(result) << n;
        EXPECT_EQ(out, std::string("Get match file: ./") + n + " from " + n + "\n");
        EXPECT_FALSE(testutil::file_exists("PWNED")) << n;
        EXPECT_EQ(name, n);
    }
}

TEST(FileExistMatch, NameWithoutStarIsTakenAsItIs)
{
    testutil::ScratchDir dir;
    testutil::write_file("a.mbn", std::string("x"));
    EXPECT_EQ(FileExistMatch("a.mbn"), "a.mbn");
    EXPECT_EQ(FileExistMatch("?.mbn"), "?.mbn");
    EXPECT_EQ(FileExistMatch("[a].mbn"), "[a].mbn");
    EXPECT_EQ(FileExistMatches("a.mbn"), std::vector<std::string>{"a.mbn"});
    EXPECT_EQ(FileExistMatches("?.mbn"), std::vector<std::string>{"?.mbn"});
}

}  // namespace
