// Tool calls, version text pieces, output muting and the removal of the
// builder's temporary files.
#include "builder/package/muted_output.h"
#include "builder/package/package_header.h"
#include "builder/package/tool_calls.h"
#include "builder/package/temp_files.h"
#include "builder/package/version_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::capture;
using testutil::ends_with;
using testutil::file_exists;
using testutil::fixed_file;
using testutil::is_time_text;
using testutil::output_of_exit;
using testutil::read_file;
using testutil::ScratchDir;
using testutil::write_file;

// ---- Tool calls ----

TEST(ToolCalls, AFailingToolEndsTheRunWithItsLabel)
{
    ScratchDir dir;
    const struct {
        const char* name;
        std::function<void()> call;
        const char* lastLine;
    } cases[] = {
        {"header generator",
         [] {
             HeaderRequest r;
             r.image = "missing.bin";
             r.out = "out.hdr";
             create_header(r, nullptr, nullptr, "META");
         },
         "Unable to create header for 'META'\n"},
        {"header refused",
         [] {
             CweHeader h;
             h.type = "SPKG";
             h.product = "TOOLONG";
             h.version = "V1";
             uint8_t raw[400];
             create_cwe_header("data.bin", h, HdrPayload{3, 0}, raw, "SPKG");
         },
         "Unable to create header for 'SPKG'\n"},
        {"compressor", [] { zip_failed("DSP1"); }, "Unable to zip 'DSP1'\n"},
        {"package header generator",
         [] {
             const std::unique_ptr<::Run> run(new ::Run());
             PackageWriter pw;
             package_add_descriptor(*run, &pw, package_descriptor("missing.cwe", "MODM", "FULL", "V"),
                                    "MODM");
         },
         "Unable to zip 'MODM'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = output_of_exit(c.call, 1);
        EXPECT_TRUE(ends_with(out, c.lastLine)) << out;
    }
}

TEST(ToolCalls, ASucceedingToolReturnsToTheCaller)
{
    ScratchDir dir;
    write_file("image.bin", "data");
    HeaderRequest r;
    r.image = "image.bin";
    r.out = "image.hdr";
    uint8_t raw[400] = {};
    const std::string out = capture([&] { create_header(r, nullptr, raw, "META"); });
    EXPECT_EQ(read_file("image.hdr"), std::vector<uint8_t>(raw, raw + 400));
    EXPECT_EQ(out.find("Unable"), std::string::npos);
}

// ---- Version text pieces ----

TEST(SystemTimestamp, IsNineteenCharactersOfDateAndTime)
{
    char out[84];
    std::memset(out, 'Z', sizeof out);
    ASSERT_EQ(get_system_timestamp(out), 1);
    EXPECT_TRUE(is_time_text(out)) << out;
    EXPECT_EQ(std::strlen(out), 19u);

    int result = 1;
    EXPECT_EQ(capture([&] { result = get_system_timestamp(nullptr); }),
              "Error in function: get_system_timestamp. The input parameter timestamp is NULL..\n");
    EXPECT_EQ(result, 0);
}

TEST(HostName, IsTheSystemHostNameWithANul)
{
    char expected[256] = {};
    gethostname(expected, sizeof expected - 1);
    char out[HOST_NAME_SIZE];
    std::memset(out, 'Z', sizeof out);
    host_name(out);
    EXPECT_EQ(std::string(out), std::string(expected).substr(0, HOST_NAME_SIZE - 1));
}

TEST(VersionText, JoinsWordDigestHostAndTimeAndCutsAt83)
{
    char host[HOST_NAME_SIZE];
    host_name(host);
    // `text` is `prefix` followed by a time text.
    const auto prefixed_time = [](const std::string& text, const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0 &&
               is_time_text(text.substr(prefix.size()));
    };

    char out[84];
    generate_version_text(out, str_INTERNAL, nullptr);
    EXPECT_TRUE(prefixed_time(out, "INTERNAL " + std::string(host) + " ")) << out;

    generate_version_text(out, "CORE", "900150983cd24fb0");
    EXPECT_TRUE(prefixed_time(out, "CORE 900150983cd24fb0 " + std::string(host) + " ")) << out;

    // A failed digest leaves its field empty: two blanks after the word.
    generate_version_text(out, str_INTERNAL, "");
    EXPECT_EQ(std::string(out).substr(0, 10), "INTERNAL  ");

    const std::string longWord(100, 'w');
    generate_version_text(out, longWord.c_str(), nullptr);
    EXPECT_EQ(std::string(out), std::string(83, 'w'));
}

// ---- Output muting ----

TEST(OutputMuting, TextBetweenTheCallsIsLostAndTextAroundThemIsKept)
{
    int saved = -1;
    const std::string out = capture([&] {
        printf("before ");
        std::cout << "cout-before ";
        saved = supress_printf();
        printf("lost\n");
        std::cout << "lost too" << std::endl;
        fputs("lost three", stdout);
        resume_printf(saved);
        printf("after\n");
    });
    EXPECT_EQ(out, "before cout-before after\n");
    // The kept descriptor is closed again.
    EXPECT_EQ(fcntl(saved, F_GETFD), -1);
}

TEST(OutputMuting, StandardErrorIsNotMuted)
{
    int saved = -1;
    testing::internal::CaptureStderr();
    const std::string out = capture([&] {
        saved = supress_printf();
        fprintf(stderr, "still here\n");
        resume_printf(saved);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "still here\n");
    EXPECT_EQ(out, "");
}

// ---- Temporary files ----

// Every name that delete_all_tmp_files knows, and one it does not.
const char* const kAllTemporaries[] = {
    "/tmp/temp.mbn",                     // bit 0
    "/tmp/temp.mbn.hdr",                 // bit 1
    "/tmp/temp.mbn.cwe",                 // bit 2
    "temp.mbn.cwe.z",                    // bit 3
    "/tmp/temp.mbn.data",                // bit 4
    "temp.fota.psb",                     // bit 5
    "temp.fota.psb.ext",                 // bit 5
    "/tmp/temp.fota.separate.0",         // bit 5
    "/tmp/temp.fota.separate.7",         // bit 5
    "full-fota.cwe",                     // bit 6
    "full-fota-reverse.cwe",             // bit 6
    "/tmp/temp.fota.cwe",                // bit 6
    "/tmp/boot_partition_mbn_temp.mbn",  // bit 7
    "/tmp/temp_spkg_sub_comp.cwe",       // always
    "meta.cwe",                          // never
};

class TemporaryFiles : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char* name : kAllTemporaries)
            unlink(fixed_file(name).c_str());
        unlink(fixed_file("/tmp/temp.fota.separate.2").c_str());
    }
    ScratchDir dir_;
    ::Run run_;
};

TEST_F(TemporaryFiles, EachMaskRemovesItsFiles)
{
    const struct {
        int mask;
        int removeFlag;
        std::vector<std::string> survivors;
    } cases[] = {
        {0, 0,
         {"/tmp/temp.mbn", "/tmp/temp.mbn.hdr", "/tmp/temp.mbn.cwe", "temp.mbn.cwe.z",
          "/tmp/temp.mbn.data", "temp.fota.psb", "temp.fota.psb.ext", "/tmp/temp.fota.separate.0",
          "/tmp/temp.fota.separate.7", "full-fota.cwe", "full-fota-reverse.cwe",
          "/tmp/temp.fota.cwe", "/tmp/boot_partition_mbn_temp.mbn", "meta.cwe"}},
        {15, 0,
         {"/tmp/temp.mbn.data", "temp.fota.psb", "temp.fota.psb.ext", "/tmp/temp.fota.separate.0",
          "/tmp/temp.fota.separate.7", "full-fota.cwe", "full-fota-reverse.cwe",
          "/tmp/temp.fota.cwe", "/tmp/boot_partition_mbn_temp.mbn", "meta.cwe"}},
        {-1, 0,
         {"full-fota.cwe", "full-fota-reverse.cwe", "/tmp/temp.fota.cwe", "meta.cwe"}},
        {-1, 1, {"meta.cwe"}},
        {-33, 1,
         {"temp.fota.psb", "temp.fota.psb.ext", "/tmp/temp.fota.separate.0",
          "/tmp/temp.fota.separate.7", "meta.cwe"}},
        {32, 0,
         {"/tmp/temp.mbn", "/tmp/temp.mbn.hdr", "/tmp/temp.mbn.cwe", "temp.mbn.cwe.z",
          "/tmp/temp.mbn.data", "full-fota.cwe", "full-fota-reverse.cwe", "/tmp/temp.fota.cwe",
          "/tmp/boot_partition_mbn_temp.mbn", "meta.cwe"}},
        {64, 0,
         {"/tmp/temp.mbn", "/tmp/temp.mbn.hdr", "/tmp/temp.mbn.cwe", "temp.mbn.cwe.z",
          "/tmp/temp.mbn.data", "temp.fota.psb", "temp.fota.psb.ext", "/tmp/temp.fota.separate.0",
          "/tmp/temp.fota.separate.7", "full-fota.cwe", "full-fota-reverse.cwe",
          "/tmp/temp.fota.cwe", "/tmp/boot_partition_mbn_temp.mbn", "meta.cwe"}},
        {64 | 128, 1,
         {"/tmp/temp.mbn", "/tmp/temp.mbn.hdr", "/tmp/temp.mbn.cwe", "temp.mbn.cwe.z",
          "/tmp/temp.mbn.data", "temp.fota.psb", "temp.fota.psb.ext", "/tmp/temp.fota.separate.0",
          "/tmp/temp.fota.separate.7", "meta.cwe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask) + " flag " + std::to_string(c.removeFlag));
        for (const char* name : kAllTemporaries)
            write_file(fixed_file(name), "t");
        run_.isRemoveFlag = c.removeFlag;
        EXPECT_EQ(delete_all_tmp_files(run_, c.mask), 0);
        std::vector<std::string> left;
        for (const char* name : kAllTemporaries) {
            if (file_exists(fixed_file(name)))
                left.emplace_back(name);
        }
        EXPECT_EQ(left, c.survivors);
    }
}

TEST_F(TemporaryFiles, MissingFilesAreSkippedSilently)
{
    for (const char* name : kAllTemporaries)
        unlink(fixed_file(name).c_str());
    run_.isRemoveFlag = 1;
    EXPECT_EQ(capture([this] { EXPECT_EQ(delete_all_tmp_files(run_, -1), 0); }), "");
}

// A slot that a replacement points at the user's CWE holds an input: the
// package bit removes the slot's own fixed name, never the user's file.
TEST_F(TemporaryFiles, AReplacementsCweIsNeverRemovedWithTheSeparateImages)
{
    write_file("user.cwe", "mine");
    write_file(fixed_file("/tmp/temp.fota.separate.2"), "t");
    run_.separate[2] = "user.cwe";
    delete_all_tmp_files(run_, -33);
    EXPECT_TRUE(file_exists("user.cwe"));
    EXPECT_TRUE(file_exists(fixed_file("/tmp/temp.fota.separate.2")));
    delete_all_tmp_files(run_, 32);
    EXPECT_TRUE(file_exists("user.cwe"));
    EXPECT_FALSE(file_exists(fixed_file("/tmp/temp.fota.separate.2")));
    run_.separate[2] = gptempFota_separate[2];
    write_file(fixed_file("/tmp/temp.fota.separate.2"), "t");
    delete_all_tmp_files(run_, 32);
    EXPECT_FALSE(file_exists(fixed_file("/tmp/temp.fota.separate.2")));
}

// The run's lock is taken on the roots: under a test's own, on its
// directories, not on the machine's "/tmp".
TEST_F(TemporaryFiles, TheLockIsTakenOnTheRoots)
{
    lock_temporary_files();
    for (const char* root : {fixed_names_tmp_root(), fixed_names_work_root()}) {
        SCOPED_TRACE(root);
        const int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
    }
    unlock_temporary_files();
    const int fd = open(fixed_names_tmp_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
}

}  // namespace
