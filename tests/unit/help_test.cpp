// Byte-level checks of the short and the full help.
#include "builder/frontend/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/help_texts.h"
#include "support/testutil.h"

namespace {

using help_texts::kFullHelp;
using help_texts::kShortHelp;
using testutil::capture;
using testutil::ends_with;
using testutil::split_lines;

// Index of the first line starting with prefix, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(HelpText, ShortHelpIsTheFixedText)
{
    const std::string out = capture(printusage);
    EXPECT_EQ(out, kShortHelp);

    // The edges, spelled out so a failure points at them directly.
    EXPECT_EQ(out.compare(0, 6, "\nNAME\n"), 0);
    const std::vector<std::string> lines = split_lines(out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "        pemtar (version 1.29) - Tool to handle CWE and SPK images");
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(ends_with(out, "Output SPK file OR output directory\n\n"));
}

TEST(HelpText, FullHelpIsTheFixedText)
{
    EXPECT_EQ(capture(printusage_full), kFullHelp);
}

TEST(HelpText, FullHelpHeadAndTail)
{
    const std::string out = capture(printusage_full);
    EXPECT_EQ(out.compare(0, 29, "pemtar (version 1.29)\nUsage:\n"), 0);
    EXPECT_NE(out.find("\n\nCommands and options:\n--LCWE:"), std::string::npos);
    EXPECT_TRUE(ends_with(out,
        "pemtar --pid 9X28/9x40 -c boot-modem-yocto-vortle-file.spk "
        "images.hash.bin -o boot-modem-yocto-vortle-file-cusg.spk\n\n"));
    EXPECT_FALSE(ends_with(out, "\n\n\n"));
}

TEST(HelpText, FullHelpColumns)
{
    const std::vector<std::string> lines = split_lines(capture(printusage_full));

    // Rows identified by their start, and where their text must land.
    struct Row {
        const char* prefix;
        const char* expected_start;
    };
    const std::string pad13(13, ' ');
    const Row rows[] = {
        {"--LCWE:", "--LCWE:      set to generate Vortle CWE file."},
        {"--pid:", "--pid:       specify the product id of CWE file."},
        {"image type:", "image type:  specify the type(s) of the input image, options:"},
        {"output cwe file:", "output cwe file: set to the name output image."},
    };
    for (const Row& r : rows) {
        const int i = find_line(lines, r.prefix);
        ASSERT_GE(i, 0) << r.prefix;
        EXPECT_EQ(lines[i].compare(0, std::string(r.expected_start).size(), r.expected_start), 0)
            << lines[i];
    }

    // Continuation rows of the five component builds: 13 blanks, then the text.
    int continuations = 0;
    for (const std::string& l : lines)
        if (l.find("output CWE filename defaulted to") != std::string::npos) {
            EXPECT_EQ(l.compare(0, 14, pad13 + "o"), 0) << l;
            ++continuations;
        }
    EXPECT_EQ(continuations, 5);

    // Product labels (5 characters) end in column 22, i.e. start in column 18;
    // the names in the three notes start in column 26.
    struct Label {
        const char* text;
        size_t first_col; // 1-based
    };
    const Label labels[] = {
        {"K604:", 18}, {"K606:", 18}, {"M605:", 18}, {"9X40:", 18}, {"9X28:", 18},
        {"9X15:", 26}, {"9XXX:", 26}, {"common:", 26},
    };
    for (const Label& lab : labels) {
        const std::string text = lab.text;
        int found = -1;
        for (size_t i = 0; i < lines.size() && found < 0; ++i) {
            const size_t pos = lines[i].find(text + " ");
            if (pos != std::string::npos && !lines[i].empty() && lines[i][0] == ' ')
                found = static_cast<int>(pos);
        }
        ASSERT_GE(found, 0) << text;
        EXPECT_EQ(static_cast<size_t>(found) + 1, lab.first_col) << text;
    }
    const int note = find_line(lines, std::string(17, ' ') + "NOTE:   9X15: 9X15 in examples");
    EXPECT_GE(note, 0);
}

TEST(HelpText, ImageTypeRows)
{
    const std::vector<std::string> lines = split_lines(capture(printusage_full));
    const int first = find_line(lines, "image type:");
    const int last = find_line(lines, "image name:");
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first);

    const std::vector<std::string> options = {
        "-a:", "-b:", "-l:", "-m:", "-y:", "-f:",
        "--af:", "--bf:", "--lf:", "--mf:", "--yf:",
        "--ar:", "--br:", "--lr:", "--mr:", "--yr:", "--fr:",
        "--lk:", "--kernel:", "--rootfs:", "--framework:", "--application:",
        "--dsp1:", "--dsp2:", "--dsp3:", "--rpm:", "--part:", "--sbl1:", "--sbl2:",
        "--lk_rev:", "--kernel_rev:", "--rootfs_rev:", "--framework_rev:", "--application_rev:",
        "--dsp1_rev:", "--dsp2_rev:", "--dsp3_rev:", "--rpm_rev:", "--part_rev:",
        "--sbl1_rev:", "--sbl2_rev:",
        "-v:", "-i:", "--lk_cwe:", "--file:", "--cus0:", "--cus1:", "--cus2:",
    };
    ASSERT_EQ(static_cast<size_t>(last - first - 1), options.size());

    for (size_t k = 0; k < options.size(); ++k) {
        const std::string& row = lines[first + 1 + k];
        // 13 blanks, the option padded to 20, the description from column 34.
        const std::string head = std::string(13, ' ') + options[k] +
                                 std::string(20 - options[k].size(), ' ');
        EXPECT_EQ(row.compare(0, head.size(), head), 0) << row;
        ASSERT_GT(row.size(), 33u) << row;
        EXPECT_NE(row[33], ' ') << row;
        EXPECT_TRUE(ends_with(row, ".")) << row;
    }

    // A few rows are fixed word for word.
    const std::string given[] = {
        "--lk:               LK bootloader image when generate Yocto CWE file from LK, "
        "defaulted to 'appsboot-yocto.mbn'.",
        "-i:                 input spk file or input partion nand xml file.",
        "--lk_cwe:           LK cwe image when do concatenate CWE concatenation, just for mdm9x40.",
    };
    for (const std::string& g : given)
        EXPECT_GE(find_line(lines, std::string(13, ' ') + g), first) << g;
}

TEST(HelpText, ExampleGroupsAreSeparatedByEmptyLines)
{
    const std::vector<std::string> lines = split_lines(capture(printusage_full));
    const char* titles[] = {
        "Generate Vortle CWE file:",
        "Generate Yocto CWE file:",
        "Generate application (Vortle+Yocto) CWE file (just for mdm9x15):",
        "Generate bootloader CWE file:",
        "Generate modem CWE file:",
        "Concatenate CWE files:",
        "Replace CWE files:",
        "Generate partition nand mbn",
        "Parse CWE file",
        "Parse psb of FOTA CWE file",
        "Parse FOTA cwe file",
        "Split SPKG into top level components in a new directory",
        "Split SPKG into individual images (level 2 components) in a new directory",
        "Generate CUSG Image",
    };
    const int examples = find_line(lines, "Examples:");
    ASSERT_GT(examples, 2);
    // Two empty lines close the option list.
    EXPECT_EQ(lines[examples - 1], "");
    EXPECT_EQ(lines[examples - 2], "");

    int prev = examples;
    for (const char* t : titles) {
        int at = -1;
        for (size_t i = prev + 1; i < lines.size() && at < 0; ++i)
            if (lines[i] == t)
                at = static_cast<int>(i);
        ASSERT_GT(at, prev) << t;
        if (prev == examples)
            EXPECT_EQ(at, examples + 1) << t;
        else {
            // Exactly one empty line after the previous group.
            EXPECT_EQ(lines[at - 1], "") << t;
            EXPECT_NE(lines[at - 2], "") << t;
        }
        prev = at;
    }

    // The replace group carries its own empty line between its two forms.
    const int repl = find_line(lines, "pemtar --REPL <-i spk_image>");
    ASSERT_GT(repl, 0);
    EXPECT_EQ(lines[repl - 1], "");
}
