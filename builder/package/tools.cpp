// Calls of the embedded tools, version text pieces, output muting and the
// removal of the builder's temporary files.
#include "builder/package/tools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "builder/frontend/frontend.h"
#include "cwe/common.h"
#include "cwe/cwezip.h"
#include "cwe/file_copy.h"
#include "cwe/file_errors.h"
#include "cwe/file_open.h"
#include "cwe/file_remove.h"
#include "cwe/hdrcnv.h"
#include "cwe/staged_output.h"
#include "fota/fotapkghdrcat.h"
#include "cwe/run_end.h"

const char str_INTERNAL[9] = "INTERNAL";

namespace {

// The tool has printed its own messages; the wrapper names what failed and
// ends the run. Temporary files stay for inspection.
[[noreturn]] void tool_failed(const char* format, const char* label)
{
    run_flush_stdout();
    printf(format, label);
    run_flush_stdout();
    run_exit(1);
}

}  // namespace

// ---- Tool argument vector ----

void tool_args_add(ToolArgs* args, const char* word)
{
    if (args->argc >= TOOL_ARGV_WORDS) {
        run_flush_stdout();
        printf("Too many arguments for tool '%s': at most %d words\n", args->words[0].c_str(),
               TOOL_ARGV_WORDS);
        run_flush_stdout();
        run_exit(1);
    }
    std::string& slot = args->words[args->argc];
    slot = word != nullptr ? word : "";
    args->argv[args->argc] = &slot[0];
    args->argc++;
}

void tool_args_add_all(ToolArgs* args, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        tool_args_add(args, word);
}

void create_hdr(int argc, char** argv, const char* label)
{
    if (main_hdr(argc, argv) != 0)
        tool_failed("Unable to create header for '%s'\n", label);
}

void create_hdr_measured(int argc, char** argv, const HdrPayload& payload, const char* label)
{
    if (main_hdr_measured(argc, argv, payload) != 0)
        tool_failed("Unable to create header for '%s'\n", label);
}

void create_zip(int argc, char** argv, const char* label)
{
    if (main_zip(argc, argv) != 0)
        tool_failed("Unable to zip '%s'\n", label);
}

void create_fota_psb(int argc, char** argv, const char* label)
{
    if (main_fotapkg(argc, argv) != 0)
        tool_failed("Unable to zip '%s'\n", label);
}

// ---- Version text pieces ----

int get_system_timestamp(char* out)
{
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        printf("Failed to get system timestamp\n");
        return 0;
    }
    if (out == nullptr) {
        printf("Error in function: get_system_timestamp. The input parameter timestamp is NULL..\n");
        return 0;
    }
    strftime(out, VERSION_TEXT_SIZE, "%Y/%m/%d %X", &local);
    return 1;
}

void md5_hex(const unsigned char* digest, char* out)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < MD5_STR_LEN / 2; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0F];
    }
}

int generate_md5_str(const char* path, char* out)
{
    if (!FileExist(&path)) {
        printf("%s doesn't exist. Please check.\n", path);
        return -1;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        printf("Generate md5sum failed!\n");
        return -1;
    }
    if (out == nullptr) {
        printf("Error in function: generate_md5_str. The input parameter md5buf is NULL..\n");
        return -1;
    }
    // The file that the test above found (a pattern resolves to one file).
    const std::string chosen = FileExistMatch(path);
    const int fd = fileops_open(chosen.c_str(), O_RDONLY);
    bool ok = fd >= 0;
    if (ok) {
        std::unique_ptr<unsigned char[]> buf(new unsigned char[1 << 18]);
        for (;;) {
            const ssize_t n = read(fd, buf.get(), 1 << 18);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<size_t>(n)) != 1) {
                ok = false;
                break;
            }
        }
        close(fd);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len < MD5_STR_LEN / 2) {
        printf("Generate md5sum string failed!\n");
        return -1;
    }
    md5_hex(digest, out);
    return 1;
}

void host_name(char* out)
{
    std::memset(out, 0, HOST_NAME_SIZE);
    gethostname(out, HOST_NAME_SIZE);
    out[HOST_NAME_SIZE - 1] = '\0';
}

void format_version_text(char* out, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(out, VERSION_TEXT_SIZE, format, ap);
    va_end(ap);
}

void generate_version_text(char* out, const char* word, const char* md5)
{
    char host[HOST_NAME_SIZE];
    char stamp[VERSION_TEXT_SIZE] = {};
    host_name(host);
    get_system_timestamp(stamp);
    if (md5 != nullptr)
        format_version_text(out, "%s %s %s %s", word, md5, host, stamp);
    else
        format_version_text(out, "%s %s %s", word, host, stamp);
}

void internal_version_text(char* out, const char* version, const char* md5, const char* host,
                           const char* now, bool note)
{
    if (version == nullptr) {
        if (md5 != nullptr)
            format_version_text(out, "%s %s %s %s", str_INTERNAL, md5, host, now);
        else
            format_version_text(out, "%s %s %s", str_INTERNAL, host, now);
    } else if (std::strncmp(version, str_INTERNAL, 8) != 0) {
        if (note)
            puts("NOTE: prepend string \"INTERNAL\" to the version of SPKG header");
        if (md5 != nullptr)
            format_version_text(out, "%s_%s %s %s %s", str_INTERNAL, version, md5, host, now);
        else
            format_version_text(out, "%s_%s %s %s", str_INTERNAL, version, host, now);
    } else {
        format_version_text(out, "%s", version);
    }
}

// ---- Reading the inputs of an operation ----

bool parse_input(Run& run, const char* path, int pidcheck)
{
    if (parsecwefile(path, run.headers, 1, 1, pidcheck, &run.walk) != 0)
        return true;
    printf("Error processing file %s, not a valid image, skipping file \n", path);
    return false;
}

void report_left_out(const char* value, const char* option, const char* because)
{
    fflush(stdout);
    run_flush_stdout();
    if (because == nullptr)
        fprintf(stderr, "pemtar: cannot read '%s' given to %s: it is left out\n", value, option);
    else
        fprintf(stderr, "pemtar: '%s' given to %s %s: it is left out\n", value, option, because);
    fflush(stderr);
    run_fell_short();
}

// ---- Writing CWEs and packages ----

void cwe_header_args(ToolArgs* args, const char* data, const CweHeader& h)
{
    tool_args_add_all(args, {"hdr", data, "-OH", gptmpmbn_hdr, "-IT", h.type, "-PT", h.product,
                             "-V", h.version});
    if (h.compat != nullptr)
        tool_args_add_all(args, {"-B", h.compat});
    if (h.releaseDate != nullptr)
        tool_args_add_all(args, {"-RD", h.releaseDate});
    if (h.psb)
        tool_args_add_all(args, {"-PSB", gptmpFota_psb});
}

void write_cwe(const char* out, const char* data, const CweHeader& h, const char* label)
{
    ToolArgs args;
    cwe_header_args(&args, data, h);
    create_hdr(args.argc, args.argv, label);
    file_write_output(out, {gptmpmbn_hdr, data});
}

void package_add_descriptor(const Run& run, PackageWriter* pw, ToolArgs* args, const char* label,
                            const uint64_t* measured)
{
    constexpr unsigned kSlots = 8;
    if (pw->limited && pw->descriptors >= kSlots) {
        delete_all_tmp_files(run, TMP_ALL);
        run_flush_stdout();
        printf("Too many components for one package: at most %u. Nothing happened!\n", kSlots);
        run_exit(1);
    }
    pw->descriptors++;
    const int rc = measured != nullptr ? main_fotapkg_measured(args->argc, args->argv, *measured)
                                       : main_fotapkg(args->argc, args->argv);
    if (rc != 0)
        tool_failed("Unable to zip '%s'\n", label);
}

CweHeader package_header(const Run& run, const char* type)
{
    CweHeader h;
    h.type = type;
    h.product = run.opt.spPid;
    h.version = run.pVersion;
    h.psb = true;
    return h;
}

// ---- Muting standard output ----

int supress_printf()
{
    run_flush_stdout();
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 1);
        close(devnull);
    }
    return saved;
}

void resume_printf(int fd)
{
    run_flush_stdout();
    if (fd < 0)
        return;
    dup2(fd, 1);
    close(fd);
}

// ---- Temporary files ----

int delete_all_tmp_files(const Run& run, int mask)
{
    for (size_t i = 0; i < kFixedNameCount; i++) {
        const FixedName& row = kFixedNames[i];
        const bool chosen = row.bits == TMP_ALWAYS || (row.bits & mask) != 0;
        if (!chosen || (row.bits == TMP_BIT_FULLFOTA && run.isRemoveFlag != 1))
            continue;
        // A slot that a replacement points at the user's CWE holds an input,
        // never a file to clean up: the slot's own fixed name goes instead.
        const char* const held = row.separate >= 0 ? run.separate[row.separate] : row.path;
        file_remove_quiet(is_fixed_intermediate(held) ? held : row.path);
    }
    return 0;
}

namespace {

// The descriptors that hold the run's locks ("/tmp", then the working
// directory), or -1.
int gTmpLockFd = -1;
int gCwdLockFd = -1;

// Takes an exclusive flock on the directory `dir`; when another run holds it,
// says so once on standard error and waits. Returns the descriptor, or -1
// when `dir` is the directory that `held` already locks (a second lock on it
// would wait for this run itself), or when `dir` cannot be opened and
// `optional` is set (nothing printed). Ends the process when `dir` cannot be
// opened (unless `optional`) or locked.
int lock_directory(const char* dir, int held, bool optional)
{
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && optional)
        return -1;
    if (fd < 0)
        fileops_fail("lock", dir, errno);
    struct stat st, heldst;
    if (held >= 0 && fstat(fd, &st) == 0 && fstat(held, &heldst) == 0 &&
        st.st_dev == heldst.st_dev && st.st_ino == heldst.st_ino) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            fileops_fail("lock", dir, errno);
        run_flush_stdout();
        fprintf(stderr, "pemtar: waiting for another run to finish with the temporary files in %s\n",
                dir);
        int rc;
        while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0)
            fileops_fail("lock", dir, errno);
    }
    return fd;
}

}  // namespace

void lock_temporary_files()
{
    if (gTmpLockFd >= 0)
        return;
    gTmpLockFd = lock_directory(fixed_names_tmp_root(), -1, false);
    // Runs with a /tmp of their own may share a working directory, whose
    // fixed names ("temp.fota.psb", "temp.mbn.cwe.z", "full-fota.cwe") they
    // would share too. A working directory that this run may use but not
    // read (mode 0333, another user's 0711) cannot be opened to be locked:
    // the run goes on under the /tmp lock alone.
    gCwdLockFd = lock_directory(fixed_names_work_root(), gTmpLockFd, true);
    fileops_own_fixed_names();
}

void unlock_temporary_files()
{
    if (gTmpLockFd < 0)
        return;
    fileops_disown_fixed_names();
    if (gCwdLockFd >= 0)
        close(gCwdLockFd);
    close(gTmpLockFd);
    gTmpLockFd = -1;
    gCwdLockFd = -1;
}
