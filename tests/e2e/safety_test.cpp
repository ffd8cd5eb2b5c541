// A hostile or careless caller: inputs that are not files, outputs that are
// not files or are the run's own working names, images too large for a size
// field, runs at the same time, and files another user left at the fixed
// names. Each case ends with a clear line and status, blocks nothing and
// leaves no output that looks complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cwe/size_field.h"
#include "e2e/cwe_check.h"
#include "e2e/e2e_support.h"

using namespace cwecheck;
using fixtures::container;
using fixtures::image;
using testutil::file_exists;
using testutil::read_file;
using testutil::write_file;

namespace {

using Args = std::vector<std::string>;

std::string here()
{
    return std::filesystem::current_path().string();
}

// Writes a CWE of `size` bytes, sparse: an `outer` container over one `inner`
// image whose payload of zeros fills the rest, the sizes in the headers
// consistent with the file. False when the file system cannot hold it.
bool write_sparse_cwe(const std::string& path, const std::string& outer, const std::string& inner,
                      uint64_t size)
{
    testutil::HeaderSpec o, i;
    o.type = outer;
    o.version = outer + " 2";
    o.imagesize = static_cast<uint32_t>(size - CWE_HEADER_SIZE);
    i.type = inner;
    i.version = inner + " 1";
    i.imagesize = static_cast<uint32_t>(size - 2 * CWE_HEADER_SIZE);
    write_file(path, testutil::concat({testutil::make_header(o), testutil::make_header(i)}));
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

void build(const Args& args)
{
    const auto r = pemtar(args);
    ASSERT_EQ(r.status, 0) << r.out;
}

}  // namespace

// Nothing that is not a regular file is ever opened for reading: a FIFO with
// no writer, a device that never ends, a directory.
TEST(Safety, InputsThatAreNotFilesAreRefusedWithoutBlocking)
{
    const struct {
        Args args;
        const char* refused;
    } cases[] = {
        {{"-P", "f"}, "f"},
        {{"-X", "f"}, "f"},
        {{"--META", "f"}, "f"},
        {{"--META", "f", "--pid", "9X40", "-v", "V1", "-o", "o.cwe"}, "f"},
        {{"--META", "/dev/zero", "--pid", "9X40", "-v", "V1", "-o", "o.cwe"}, "/dev/zero"},
        {{"--CUSG", "adir"}, "adir"},
        {{"--MCWE", "--pid", "9X40", "--dsp1", "f", "-o", "m.cwe"}, "f"},
        {{"--BCWE", "--pid", "K604", "--sbl1", "/dev/zero", "-o", "b.cwe"}, "/dev/zero"},
        {{"--MCWE", "--pid", "9X40", "--dsp1", "a.mbn", "--dsp2", "adir", "-o", "m.cwe"}, "adir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " ... " + c.args.back());
        Scratch s;
        ASSERT_EQ(mkfifo("f", 0600), 0);
        ASSERT_EQ(mkdir("adir", 0755), 0);
        write_file("a.mbn", noise(100, 1));
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(testutil::ends_with(
            r.out, std::string("Cannot read '") + c.refused + "': not a regular file\n"))
            << r.out;
        EXPECT_FALSE(file_exists("o.cwe"));
        EXPECT_FALSE(file_exists("m.cwe"));
        EXPECT_FALSE(file_exists("b.cwe"));
        EXPECT_FALSE(file_exists("meta.cwe"));
    }
}

// An existing output that is not a regular file (or a link, which is
// replaced) is refused with 234 before anything is written or removed; the
// fixed names, in "/tmp" as in the working directory, are never outputs.
TEST(Safety, OutputsThatAreNotFilesOrAreWorkingNamesAreRefused)
{
    const bool root = geteuid() == 0;
    const struct {
        const char* output;
        const char* problem;
    } cases[] = {
        {"adir", "is not a regular file"},
        {"f", "is not a regular file"},
        {"node", "is not a regular file"},
        {"/tmp/temp.mbn", "is the name of a temporary file"},
        {"/tmp/temp.mbn.data", "is the name of a temporary file"},
        {"/tmp/../tmp/temp.mbn.hdr", "is the name of a temporary file"},
        {"/tmp/temp.fota.separate.3", "is the name of a temporary file"},
        {"temp.fota.psb.ext", "is the name of a temporary file"},
    };
    for (const auto& c : cases) {
        for (const Args& mode : {Args{"--MCWE", "--pid", "9X40"}, Args{"--META", "a.mbn", "-v", "V1"}}) {
            SCOPED_TRACE(std::string(c.output) + " with " + mode[0]);
            Scratch s;
            ASSERT_EQ(mkfifo("f", 0600), 0);
            ASSERT_EQ(mkdir("adir", 0755), 0);
            // A character device of our own (the machine's /dev/null is
            // never put at risk).
            if (root) {
                ASSERT_EQ(mknod("node", S_IFCHR | 0666, makedev(1, 3)), 0);
            } else if (std::string(c.output) == "node") {
                continue;
            }
            write_file("dsp1.mbn", noise(100, 1));
            write_file("a.mbn", noise(100, 2));
            Args args = mode;
            args.insert(args.end(), {"-o", c.output});
            const auto r = pemtar(args);
            EXPECT_EQ(r.status, 234) << r.out;
            EXPECT_TRUE(testutil::ends_with(r.out, std::string("Output file '") + c.output + "' " +
                                                       c.problem + ", nothing happened!\n"))
                << r.out;
            struct stat st;
            EXPECT_TRUE(stat("adir", &st) == 0 && S_ISDIR(st.st_mode));
            EXPECT_TRUE(stat("f", &st) == 0 && S_ISFIFO(st.st_mode));
            if (root) {
                EXPECT_TRUE(stat("node", &st) == 0 && S_ISCHR(st.st_mode));
            }
            expect_no_temporaries();
        }
    }

    // A symbolic link is removed, not followed.
    Scratch s;
    write_file("dsp1.mbn", noise(100, 1));
    write_file("victim", "precious");
    ASSERT_EQ(symlink("victim", "out.cwe"), 0);
    const auto r = pemtar({"--MCWE", "--pid", "9X40", "-v", "V1", "-o", "out.cwe"});
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st;
    EXPECT_TRUE(lstat("out.cwe", &st) == 0 && S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("victim"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
}

// Sizes are 32-bit fields: an image of 4 GiB or more is refused before it is
// copied, never packed with a wrapped size. The runs have a file-size limit
// of 1 MiB: one that began to copy the image would fail on the limit with
// another message. A -Z build that stops at its second image leaves no
// compressed working file behind.
TEST(Safety, ImagesOf4GiBOrMoreAreRefused)
{
    const uint64_t big = 4294967301ull;
    const struct {
        Args args;
        const char* output;
    } cases[] = {
        {{"--META", "big.bin", "--pid", "9X40", "-v", "V1", "-o", "big.cwe"}, "big.cwe"},
        {{"--MCWE", "--pid", "9X40", "--dsp1", "big.bin", "-v", "V1", "-o", "m.cwe"}, "m.cwe"},
        {{"--MCWE", "--pid", "9X40", "-Z", "--dsp1", "a.mbn", "--dsp2", "big.bin", "-o", "m.cwe"},
         "m.cwe"},
        {{"--BCWE", "--pid", "K604", "-F", "--sbl1", "big.bin", "-o", "f.cwe"}, "f.cwe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        Scratch s;
        write_file("a.mbn", noise(3000, 1));
        if (!testutil::make_sparse("big.bin", big))
            GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
        const auto r = testutil::run_program(PEMTAR_BIN, c.args, ".", {}, 1 << 20);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Cannot pack '"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("big.bin': too large for a 32-bit size field (more than 4294967295 "
                             "bytes)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(file_exists(c.output));
        EXPECT_FALSE(file_exists("temp.mbn.cwe.z"));
        EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
    }
}

// The package operations measure each component CWE before they pack it: one
// of 4 GiB or more is refused as the builds refuse an image, never left out
// of a package that is then written all the same.
TEST(Safety, ComponentsOf4GiBOrMoreAreRefusedByThePackageOperations)
{
    Scratch s;
    write_file("boot.cwe", container("BOOT", {image("SBL1", 300, 1)}));
    write_file("modem.cwe", container("MODM", {image("DSP2", 200, 2)}));
    write_file("d3.img", noise(500, 3));
    build({"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"});
    build({"--MCWE", "--pid", "9X40", "-F", "--dsp3", "d3.img", "-o", "fm.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    // Both the outer and the inner size fit their fields; the file does not.
    const uint64_t big = uint64_t{CWE_SIZE_FIELD_MAX} + CWE_HEADER_SIZE;
    if (!write_sparse_cwe("big.cwe", "BOOT", "SBL1", big) ||
        !write_sparse_cwe("bigm.cwe", "MODM", "DSP2", big))
        GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
    const std::string too_large = "': too large for a 32-bit size field (more than 4294967295 "
                                  "bytes)\n";
    const struct {
        Args args;
        const char* refused;
    } cases[] = {
        {{"-c", "-o", "out.spk", "modem.cwe", "big.cwe"}, "big.cwe"},
        {{"--REPL", "-i", "pkg.spk", "-m", "bigm.cwe", "-o", "out.spk"}, "bigm.cwe"},
        {{"--CONT", "--pid", "9X40", "-b", "big.cwe", "--mf", "fm.cwe", "-o", "out.spk"},
         "big.cwe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " ... " + c.refused);
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(
            testutil::ends_with(r.out, std::string("Cannot pack '") + c.refused + too_large))
            << r.out;
        EXPECT_EQ(r.out.find("read file error!"), std::string::npos) << r.out;
        EXPECT_EQ(listing(), before);
        expect_no_separate_images();
    }
}

// The largest size that a 32-bit field holds is accepted: a build takes an
// image of exactly 4294967295 bytes and goes on to compress it into the
// output (cut short here by a file-size limit), where one byte more is
// refused before it is read.
TEST(Safety, AnImageOfExactly4294967295BytesPassesTheSizeCheck)
{
    const struct {
        uint64_t size;
        std::string tail;
    } cases[] = {
        {CWE_SIZE_FIELD_MAX, "Cannot write 'm.cwe': File too large\n"},
        {CWE_SIZE_FIELD_MAX + 1,
         "Cannot pack 'edge.bin': too large for a 32-bit size field (more than 4294967295 "
         "bytes)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Scratch s;
        if (!testutil::make_sparse("edge.bin", c.size))
            GTEST_SKIP() << "this file system cannot hold a sparse 4 GiB file";
        const auto r = testutil::run_program(
            PEMTAR_BIN, {"--MCWE", "--pid", "9X40", "-Z", "--dsp1", "edge.bin", "-o", "m.cwe"}, ".",
            {}, 1 << 20);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(testutil::ends_with(r.out, c.tail)) << r.out;
        EXPECT_FALSE(file_exists("m.cwe"));
        TmpGuard::clear();
    }
}

// A component whose headers or payloads run past the end of its file (a copy
// cut short) is refused by every operation that would pack it, before
// anything is written; the -P report still lists such a file as it lists the
// whole one.
TEST(Safety, TruncatedComponentsAreRefused)
{
    Scratch s;
    const Bytes boot = container("BOOT", {image("SBL1", 300, 1), image("QRPM", 120, 2)});
    const Bytes modem = container("MODM", {image("DSP2", 200, 3)});
    write_file("boot.cwe", boot);
    write_file("modem.cwe", modem);
    write_file("d3.img", noise(500, 4));
    build({"-c", "-o", "pkg.spk", "boot.cwe", "modem.cwe"});
    build({"--MCWE", "--pid", "9X40", "-F", "--dsp3", "d3.img", "-o", "fm.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    // The last 30 bytes lost, as `head -c -30` leaves them.
    write_file("t.cwe", slice(boot, 0, boot.size() - 30));
    write_file("tm.cwe", slice(modem, 0, modem.size() - 30));
    const Bytes pkg = read_file("pkg.spk"), fm = read_file("fm.cwe");
    write_file("tpkg.spk", slice(pkg, 0, pkg.size() - 30));
    write_file("tfm.cwe", slice(fm, 0, fm.size() - 30));
    // Whole images followed by the first half of another header.
    write_file("half.cwe", testutil::concat({boot, slice(modem, 0, 200)}));

    const struct {
        Args args;
        const char* refused;
    } cases[] = {
        {{"-c", "-o", "o.spk", "t.cwe", "modem.cwe"}, "t.cwe"},
        {{"-c", "-o", "o.spk", "modem.cwe", "t.cwe"}, "t.cwe"},
        {{"-c", "-o", "o.spk", "half.cwe", "modem.cwe"}, "half.cwe"},
        {{"-c", "-o", "o.spk", "boot.cwe", "tpkg.spk"}, "tpkg.spk"},
        {{"--CONT", "--pid", "9X40", "-b", "t.cwe", "-m", "modem.cwe", "-o", "o.spk"}, "t.cwe"},
        {{"--CONT", "--pid", "9X40", "-b", "boot.cwe", "-m", "tm.cwe", "-o", "o.spk"}, "tm.cwe"},
        {{"--CONT", "--pid", "9X40", "-b", "boot.cwe", "--mf", "tfm.cwe", "-o", "o.spk"},
         "tfm.cwe"},
        {{"--REPL", "-i", "pkg.spk", "-m", "tm.cwe", "-o", "o.spk"}, "tm.cwe"},
        {{"--REPL", "-i", "tpkg.spk", "-m", "modem.cwe", "-o", "o.spk"}, "tpkg.spk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " ... " + c.refused);
        const auto before = listing();
        const auto r = pemtar(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(testutil::ends_with(
            r.out, std::string("Cannot read '") + c.refused + "': unexpected end of file\n"))
            << r.out;
        EXPECT_EQ(listing(), before);
        expect_no_temporaries();
        expect_no_separate_images();
    }

    // The report lists the headers that are there, as for the whole file.
    const auto whole = pemtar({"-P", "boot.cwe"});
    const auto cut = pemtar({"-P", "t.cwe"});
    EXPECT_EQ(cut.out, whole.out);
    EXPECT_EQ(cut.status, whole.status);
}

// A wrap beside a mode that then fails validation leaves its header file
// nowhere, even though the run ends with 234 and no final clean-up.
TEST(Safety, AWrapBesideAFailingModeCleansUpItsHeader)
{
    Scratch s;
    write_file("m.bin", noise(100, 1));
    const auto r = pemtar({"--META", "m.bin", "--MCWE", "--pid", "9X40"});
    EXPECT_EQ(r.status, 234) << r.out;
    EXPECT_TRUE(testutil::ends_with(r.out, "Output file not specified, nothing happened!\n"));
    EXPECT_TRUE(file_exists("meta.cwe"));
    EXPECT_FALSE(file_exists("/tmp/temp.mbn.hdr"));
}

// Builds started together from separate directories each write exactly
// what a build alone writes.
TEST(Safety, RunsAtTheSameTimeDoNotMixTheirFiles)
{
    Scratch s;
    const int kRuns = 6;
    const Args args = {"--MCWE", "--pid", "9X40", "-Z", "-v", "SAME_1", "-o", "m.cwe"};
    auto prepare = [](const std::string& dir, int seed) {
        std::filesystem::create_directory(dir);
        write_file(dir + "/dsp1.mbn", noise(300000, seed));
        write_file(dir + "/dsp2.mbn", noise(200000, seed + 1));
        write_file(dir + "/dsp3.mbn", Bytes(100000, static_cast<uint8_t>(seed)));
    };
    std::vector<Bytes> expected;
    for (int i = 0; i < kRuns; i++) {
        const std::string dir = "alone" + std::to_string(i);
        prepare(dir, 10 * i + 1);
        const auto r = testutil::run_program(PEMTAR_BIN, args, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        expected.push_back(read_file(dir + "/m.cwe"));
    }
    std::vector<testutil::Spawned> runs;
    std::vector<std::string> outputs;
    for (int i = 0; i < kRuns; i++) {
        const std::string dir = "together" + std::to_string(i);
        prepare(dir, 10 * i + 1);
        runs.push_back(testutil::spawn_program(PEMTAR_BIN, args, dir));
    }
    for (int i = 0; i < kRuns; i++) {
        const auto r = testutil::wait_program(runs[i]);
        const auto alone = testutil::run_program(PEMTAR_BIN, args, "alone" + std::to_string(i));
        EXPECT_EQ(r.status, 0) << r.out;
        // Standard output is what a run alone prints.
        EXPECT_EQ(r.out, alone.out) << i;
        EXPECT_TRUE(r.err.empty() ||
                    r.err == "pemtar: waiting for another run to finish with the temporary files "
                             "in /tmp\n")
            << r.err;
        EXPECT_EQ(read_file("together" + std::to_string(i) + "/m.cwe"), expected[i]) << i;
    }
}

// A run stopped halfway through reading an image, under its locks, keeps a
// run started then in another directory waiting at the lock, before it has
// written anything; once the first goes on, each writes exactly what it
// writes alone and prints what it prints alone.
TEST(Safety, ARunStoppedHalfwayKeepsAnotherWaitingAndNeitherMixesTheirFiles)
{
    const std::string waiting =
        "pemtar: waiting for another run to finish with the temporary files in /tmp\n";
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "-Z" : "");
        Scratch s;
        Args args = {"--MCWE", "--pid", "9X40", "-v", "SAME_1", "-o", "m.cwe"};
        if (compress)
            args.push_back("-Z");
        auto prepare = [](const std::string& dir, int seed) {
            std::filesystem::create_directory(dir);
            write_file(dir + "/dsp1.mbn", noise(1u << 20, seed));
            write_file(dir + "/dsp2.mbn", noise(200000, seed + 1));
            write_file(dir + "/dsp3.mbn", Bytes(100000, static_cast<uint8_t>(seed)));
        };
        const std::set<std::string> inputs = {"dsp1.mbn", "dsp2.mbn", "dsp3.mbn"};
        prepare("alone-a", 1);
        prepare("alone-b", 11);
        const auto aloneA = testutil::run_program(PEMTAR_BIN, args, "alone-a");
        ASSERT_EQ(aloneA.status, 0) << aloneA.out;
        const auto aloneB = testutil::run_program(PEMTAR_BIN, args, "alone-b");
        ASSERT_EQ(aloneB.status, 0) << aloneB.out;
        ASSERT_NE(read_file("alone-a/m.cwe"), read_file("alone-b/m.cwe"));

        // Run A stops itself (SIGSTOP) at its first read of its DSP1 image
        // past the middle.
        prepare("a", 1);
        prepare("b", 11);
        const auto a = testutil::spawn_program(PEMTAR_BIN, args, "a",
                                               fault_env("dsp1.mbn", "middle", "signal:19"));
        int ws = 0;
        ASSERT_EQ(waitpid(a.pid, &ws, WUNTRACED), a.pid);
        ASSERT_TRUE(WIFSTOPPED(ws) && WSTOPSIG(ws) == SIGSTOP) << "run A did not stop: " << ws;

        const LockNote note;
        const auto b = testutil::spawn_program(PEMTAR_BIN, args, "b", note.env());
        // Run B has come to wait for the lock that A holds, having said so,
        // and has written nothing in its directory.
        EXPECT_TRUE(note.waits());
        char buf[256];
        const ssize_t n = pread(b.errfd, buf, sizeof buf, 0);
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), waiting);
        EXPECT_EQ(waitpid(b.pid, nullptr, WNOHANG), 0) << "run B did not wait";
        EXPECT_FALSE(file_exists("b/m.cwe"));
        EXPECT_EQ(testutil::listing("b"), inputs);

        ASSERT_EQ(kill(a.pid, SIGCONT), 0);
        const auto ra = testutil::wait_program(a);
        const auto rb = testutil::wait_program(b);
        EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
        EXPECT_EQ(ra.out, aloneA.out);
        EXPECT_EQ(rb.out, aloneB.out);
        EXPECT_EQ(ra.err, "");
        EXPECT_EQ(rb.err, waiting);
        EXPECT_EQ(read_file("a/m.cwe"), read_file("alone-a/m.cwe"));
        EXPECT_EQ(read_file("b/m.cwe"), read_file("alone-b/m.cwe"));
        std::set<std::string> finished = inputs;
        finished.insert("m.cwe");
        EXPECT_EQ(testutil::listing("a"), finished);
        EXPECT_EQ(testutil::listing("b"), finished);
        expect_no_temporaries();
    }
}

// A run that finds the temporary files in use says so once on standard
// error and waits; its standard output is unchanged. It waits for the lock
// on "/tmp" and for the one on its working directory, whose fixed names
// runs with a "/tmp" of their own would share.
TEST(Safety, ARunWaitsForTheLockAndSaysSo)
{
    for (const char* dir : {"/tmp", "."}) {
        SCOPED_TRACE(dir);
        Scratch s;
        write_file("dsp1.mbn", noise(1000, 1));
        const Args args = {"--MCWE", "--pid", "9X40", "-v", "V1", "-o", "m.cwe"};
        const auto alone = pemtar(args);
        ASSERT_EQ(alone.status, 0);
        const Bytes expected = read_file("m.cwe");
        unlink("m.cwe");

        const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        const LockNote note;
        const auto run = testutil::spawn_program(PEMTAR_BIN, args, ".", note.env());
        // The run has come to wait for the lock held here: it cannot have
        // gone past it.
        EXPECT_TRUE(note.waits());
        EXPECT_FALSE(file_exists("m.cwe"));
        EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "the run did not wait";
        flock(fd, LOCK_UN);
        close(fd);
        const auto r = testutil::wait_program(run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, std::string("pemtar: waiting for another run to finish with the "
                                     "temporary files in ") +
                             dir + "\n");
        EXPECT_EQ(r.out, alone.out);
        EXPECT_EQ(read_file("m.cwe"), expected);

        // Reports take no lock.
        const int held = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const auto p = pemtar({"-P", "m.cwe"});
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.err, "");
        close(held);
    }
}

// A working directory that the run may use but not read cannot be opened to
// be locked: the run goes on under the lock on "/tmp" alone, says nothing of
// it, and writes what it writes from a directory it can read.
TEST(Safety, AWorkingDirectoryThatCannotBeReadIsNoReasonToFail)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const int nobody = 65534;
    if (!user_can_run_pemtar(nobody))
        GTEST_SKIP() << "another user cannot reach " << PEMTAR_BIN;
    const struct {
        mode_t mode;
        const char* output;  // a directory the other user cannot write holds none
    } cases[] = {
        {0333, "m.cwe"},
        {0711, "out/m.cwe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        Scratch s;
        write_file("dsp1.mbn", noise(1000, 1));
        ASSERT_EQ(chmod("dsp1.mbn", 0644), 0);
        ASSERT_EQ(mkdir("out", 0777), 0);
        ASSERT_EQ(chmod("out", 0777), 0);
        const Args args = {"--MCWE", "--pid", "9X40", "-v", "V1", "-o", c.output};
        const auto alone = pemtar({"--MCWE", "--pid", "9X40", "-v", "V1", "-o", "alone.cwe"});
        ASSERT_EQ(alone.status, 0) << alone.out;
        TmpGuard::clear();

        ASSERT_EQ(chmod(".", c.mode), 0);
        const auto r = testutil::wait_program(
            testutil::spawn_program(PEMTAR_BIN, args, here(), {}, -1, nobody));
        ASSERT_EQ(chmod(".", 0755), 0);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, alone.out);
        EXPECT_TRUE(read_file(c.output) == read_file("alone.cwe"));
        expect_no_temporaries();
    }
}

// A run whose working directory is "/tmp" itself locks that directory once:
// it never waits for its own lock.
TEST(Safety, ARunInTmpItselfDoesNotWaitForItself)
{
    Scratch s;
    write_file("dsp1.mbn", noise(1000, 1));
    const Args args = {"--MCWE", "--pid", "9X40", "--dsp1", here() + "/dsp1.mbn", "-v", "V1"};
    Args here_args = args, tmp_args = args;
    here_args.insert(here_args.end(), {"-o", "alone.cwe"});
    tmp_args.insert(tmp_args.end(), {"-o", here() + "/m.cwe"});
    const auto alone = pemtar(here_args);
    ASSERT_EQ(alone.status, 0) << alone.out;
    // A run that waited for itself would be killed at the time limit.
    const auto r = testutil::run_program(PEMTAR_BIN, tmp_args, "/tmp", {}, -1, 20);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, alone.out);
    EXPECT_TRUE(read_file("m.cwe") == read_file("alone.cwe"));
    expect_no_temporaries();
}

// The -x listing ends by removing the temporary files, as a cut of the
// package would, and only under the run lock: while another run holds it,
// the listing says so on standard error and waits, and the files stay.
TEST(Safety, TheFotoListingRemovesTheTemporaryFilesOnlyUnderTheLock)
{
    Scratch s;
    write_file("d3.img", noise(500, 4));
    build({"--MCWE", "--pid", "9X40", "-F", "--dsp3", "d3.img", "-o", "fm.cwe"});
    ASSERT_FALSE(HasFatalFailure());
    const auto alone = pemtar({"-x", "fm.cwe"});
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string waiting =
        "pemtar: waiting for another run to finish with the temporary files in /tmp\n";

    // Another run: it holds the lock and has a file at a fixed name.
    struct HeldLock {
        int fd = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ~HeldLock() { release(); }
        void release()
        {
            if (fd >= 0)
                close(fd);
            fd = -1;
        }
    } held;
    ASSERT_GE(held.fd, 0);
    ASSERT_EQ(flock(held.fd, LOCK_EX), 0);
    write_file("/tmp/temp.mbn", "another run's file");

    const LockNote note;
    const auto run = testutil::spawn_program(PEMTAR_BIN, {"-x", "fm.cwe"}, ".", note.env());
    // The run has come to wait for the lock held here, having said so (the
    // line read in place: the run's own offset in that file is not moved).
    EXPECT_TRUE(note.waits());
    char buf[256];
    const ssize_t n = pread(run.errfd, buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), waiting);
    EXPECT_EQ(waitpid(run.pid, nullptr, WNOHANG), 0) << "the run did not wait";
    EXPECT_TRUE(file_exists("/tmp/temp.mbn")) << "removed without the lock";

    held.release();
    const auto r = testutil::wait_program(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.err, waiting);
    EXPECT_FALSE(file_exists("/tmp/temp.mbn"));
}

// A file that another user left at a fixed "/tmp" name cannot be removed in
// the sticky "/tmp": the run refuses it where it has to write that name, and
// passes it over, untouched, where the run writes nothing there.
TEST(Safety, AFileLeftByAnotherUserIsNeverAppendedTo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    const int nobody = 65534;
    if (!user_can_run_pemtar(nobody))
        GTEST_SKIP() << "another user cannot reach " << PEMTAR_BIN;
    Scratch s;
    ASSERT_EQ(chmod(".", 0777), 0);
    write_file("dsp1.mbn", noise(1000, 1));
    ASSERT_EQ(chmod("dsp1.mbn", 0644), 0);
    const struct {
        const char* planted;
        std::vector<std::string> args;
        int status;
        const char* line;  // the last line of a refused run; one that ends 0
                           // prints and writes what it does alone
    } cases[] = {
        {"/tmp/temp.mbn.hdr", {}, 1, "Cannot remove '/tmp/temp.mbn.hdr': Operation not permitted\n"},
        // The images go straight into the output, with -Z as without.
        {"/tmp/temp.mbn.data", {"-Z"}, 0, nullptr},
        {"/tmp/temp.mbn.data", {}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        std::vector<std::string> args = {"--MCWE", "--pid", "9X40", "-v", "V1", "-o", "m.cwe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testutil::RunResult alone;
        Bytes aloneOutput;
        if (c.status == 0) {
            TmpGuard::clear();
            unlink("m.cwe");
            alone = testutil::wait_program(
                testutil::spawn_program(PEMTAR_BIN, args, here(), {}, -1, nobody));
            ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
            aloneOutput = read_file("m.cwe");
        }
        TmpGuard::clear();
        unlink("m.cwe");

        write_file(c.planted, "root's file");
        const auto r = testutil::wait_program(
            testutil::spawn_program(PEMTAR_BIN, args, here(), {}, -1, nobody));
        EXPECT_EQ(read_file(c.planted), Bytes({'r', 'o', 'o', 't', '\'', 's', ' ', 'f', 'i', 'l', 'e'}));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, alone.out);
            EXPECT_EQ(r.err, alone.err);
            EXPECT_EQ(read_file("m.cwe"), aloneOutput);
        } else {
            EXPECT_TRUE(testutil::ends_with(r.out, c.line)) << r.out;
            EXPECT_FALSE(file_exists("m.cwe"));
        }
        TmpGuard::clear();
    }
}
