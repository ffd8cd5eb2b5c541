#include "support/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "cwe/fixed_names.h"
#include "cwe/hdrcnv.h"
#include "cwe/output_dirs.h"
#include "cwe/run_inputs.h"

extern char** environ;

namespace testutil {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::string tmpl = (fs::temp_directory_path() / "pemtar-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    base_ = buf.data();
    path_ = base_ + "/work";
    const std::string tmpRoot = base_ + "/tmp";
    fs::create_directory(path_);
    fs::create_directory(tmpRoot);
    previous_ = fs::current_path().string();
    fs::current_path(path_);
    previousTmpRoot_ = fixed_names_tmp_root();
    previousWorkRoot_ = fixed_names_work_root();
    fixed_names_set_roots(tmpRoot.c_str(), path_.c_str());
    // Each scratch directory is a run of its own: the output directories and
    // the inputs of the one before are not its (a "/proc/self/fd/<n>" name
    // read there may stand for another file here).
    fileops_forget_output_directories();
    inputs_forget_all();
    // A run starts with standard output in decimal; the header generator of
    // an earlier test in this process may have left it in hexadecimal.
    std::cout << std::dec;
}

ScratchDir::~ScratchDir()
{
    fixed_names_set_roots(previousTmpRoot_.c_str(), previousWorkRoot_.c_str());
    fileops_forget_output_directories();
    inputs_forget_all();
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Make everything removable again (tests may clear permission bits).
    for (auto it = fs::recursive_directory_iterator(base_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(base_, ec);
}

std::string fixed_file(const std::string& name)
{
    return fixed_name_file(name.c_str());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    // A test that writes a file anew between two runs in this process
    // starts that file's record over, as a run that wrote it would.
    inputs_forget(path.c_str());
}

void write_file(const std::string& path, const std::string& text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_file(const std::string& path)
{
    // Read in large blocks: a byte-wise stream iterator makes the tests of
    // files of megabytes crawl in the unoptimised sanitizer build.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes;
    constexpr size_t kBlock = 1 << 20;
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + had), kBlock);
        bytes.resize(had + static_cast<size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void put_be32(std::vector<uint8_t>& bytes, size_t off, uint32_t v)
{
    bytes[off] = static_cast<uint8_t>(v >> 24);
    bytes[off + 1] = static_cast<uint8_t>(v >> 16);
    bytes[off + 2] = static_cast<uint8_t>(v >> 8);
    bytes[off + 3] = static_cast<uint8_t>(v);
}

uint32_t be32(const std::vector<uint8_t>& bytes, size_t off)
{
    return static_cast<uint32_t>(bytes[off]) << 24 | static_cast<uint32_t>(bytes[off + 1]) << 16 |
           static_cast<uint32_t>(bytes[off + 2]) << 8 | static_cast<uint32_t>(bytes[off + 3]);
}

std::vector<uint8_t> make_header(const HeaderSpec& fields)
{
    std::vector<uint8_t> h(400, 0);
    put_be32(h, 260, fields.revision);
    put_be32(h, 264, 0xFFFFFFFFu);
    for (size_t i = 0; i < 4 && i < fields.type.size(); i++)
        h[268 + i] = static_cast<uint8_t>(fields.type[i]);
    for (size_t i = 0; i < 4 && i < fields.product.size(); i++)
        h[272 + i] = static_cast<uint8_t>(fields.product[i]);
    put_be32(h, 276, fields.imagesize);
    put_be32(h, 280, fields.imagecrc);
    for (size_t i = 0; i < 84 && i < fields.version.size(); i++)
        h[284 + i] = static_cast<uint8_t>(fields.version[i]);
    for (size_t i = 0; i < 8 && i < fields.reldate.size(); i++)
        h[368 + i] = static_cast<uint8_t>(fields.reldate[i]);
    put_be32(h, 376, fields.compat);
    h[380] = fields.miscopts;
    put_be32(h, 396, fields.signature);
    return h;
}

std::vector<uint8_t> make_image(HeaderSpec fields, const std::vector<uint8_t>& payload)
{
    if (fields.imagesize == 0)
        fields.imagesize = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> out = make_header(fields);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t register_crc(const std::vector<uint8_t>& bytes)
{
    return Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()), 0xFFFFFFFFu);
}

std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& raw)
{
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(len);
    EXPECT_EQ(compress(out.data(), &len, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    out.resize(len);
    return out;
}

std::string today_reldate()
{
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char buf[64];
    snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    return buf;
}

bool is_time_text(const std::string& t)
{
    const std::string shape = "dddd/dd/dd dd:dd:dd";
    if (t.size() != shape.size())
        return false;
    for (size_t i = 0; i < t.size(); i++) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (shape[i] == 'd' ? !digit : t[i] != shape[i])
            return false;
    }
    return true;
}

std::set<std::string> listing(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::vector<std::string> leftover_temporaries(const std::string& dir, bool recursive)
{
    const std::string prefix = ".pemtar-";
    std::set<std::string> found;
    if (!recursive) {
        for (const std::string& name : listing(dir)) {
            if (name.rfind(prefix, 0) == 0)
                found.insert(name);
        }
    } else {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.path().filename().string().rfind(prefix, 0) == 0)
                found.insert(e.path().lexically_relative(dir).string());
        }
    }
    return std::vector<std::string>(found.begin(), found.end());
}

bool make_sparse(const std::string& path, uint64_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path;
        return false;
    }
    const bool sparse = ftruncate(fd, static_cast<off_t>(size)) == 0;
    close(fd);
    return sparse;
}

bool unnamed_files_here()
{
    const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, "probe", AT_SYMLINK_FOLLOW) == 0;
    close(fd);
    unlink("probe");
    return linked;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool ends_with(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

static std::string slurp_fd(int fd)
{
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

static int scratch_fd()
{
    char name[] = "/tmp/pemtar-capture-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

std::string capture_stdout(void (*fn)(void*), void* ctx)
{
    fflush(stdout);
    std::cout.flush();
    const int saved = dup(1);
    const int fd = scratch_fd();
    dup2(fd, 1);
    fn(ctx);
    fflush(stdout);
    std::cout.flush();
    dup2(saved, 1);
    close(saved);
    std::string s = slurp_fd(fd);
    close(fd);
    return s;
}

std::string capture(const std::function<void()>& fn)
{
    return capture_stdout([](void* ctx) { (*static_cast<const std::function<void()>*>(ctx))(); },
                          const_cast<std::function<void()>*>(&fn));
}

std::string output_of_exit(const std::function<void()>& fn, int code)
{
    const std::string path = (fs::current_path() / "child-stdout.txt").string();
    EXPECT_EXIT(
        {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
            fn();
        },
        ::testing::ExitedWithCode(code), "");
    std::string out;
    if (file_exists(path)) {
        const std::vector<uint8_t> b = read_file(path);
        out.assign(b.begin(), b.end());
        unlink(path.c_str());
    }
    return out;
}

ToolRun run_tool(int (*tool)(int, char**), std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ToolRun r;
    r.out = capture([&] { r.status = tool(static_cast<int>(words.size()), argv.data()); });
    return r;
}

int call_tool(int (*tool)(int, char**), std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return tool(static_cast<int>(words.size()), argv.data());
}

namespace {

int64_t monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env,
                      long long file_size_limit, int uid, int time_limit)
{
    const int outfd = scratch_fd();
    const int errfd = scratch_fd();
    // An extra entry replaces an inherited one of the same name.
    auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; e++) {
        bool replaced = false;
        for (const auto& x : env)
            replaced = replaced || name_of(x) == name_of(*e);
        if (!replaced)
            envs.emplace_back(*e);
    }
    for (const auto& e : env)
        envs.push_back(e);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    std::string command = program;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
        command += " " + a;
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    fflush(stdout);
    const int64_t start = monotonic_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that whatever it starts is killed with it.
        setpgid(0, 0);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(outfd, 1);
        dup2(errfd, 2);
        if (file_size_limit >= 0) {
            const struct rlimit lim = {static_cast<rlim_t>(file_size_limit),
                                       static_cast<rlim_t>(file_size_limit)};
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(125);
        }
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
            _exit(124);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return {pid, outfd, errfd, command, start + int64_t{time_limit} * 1000, time_limit};
}

RunResult wait_program(const Spawned& s)
{
    RunResult r;
    if (s.pid < 0) {
        ADD_FAILURE() << "cannot start " << s.command;
        close(s.outfd);
        close(s.errfd);
        return r;
    }
    int wstatus = 0;
    bool killed = false;
    // Polled, with a pause that grows from 0.1 ms to 5 ms: a quick run is
    // not kept waiting, a long one costs little.
    useconds_t pause = 100;
    for (;;) {
        const pid_t done = waitpid(s.pid, &wstatus, WNOHANG);
        if (done == s.pid || (done < 0 && errno != EINTR))
            break;
        if (!killed && monotonic_ms() >= s.deadline_ms) {
            kill(-s.pid, SIGKILL);
            kill(s.pid, SIGKILL);
            killed = true;
        }
        usleep(pause);
        pause = pause < 5000 ? pause * 2 : 5000;
    }
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.status = 128 + WTERMSIG(wstatus);
    r.out = slurp_fd(s.outfd);
    r.err = slurp_fd(s.errfd);
    close(s.outfd);
    close(s.errfd);
    if (killed)
        ADD_FAILURE() << "killed after its time limit of " << s.time_limit
                      << " s: " << s.command << "\nits standard output so far:\n"
                      << r.out << "its standard error so far:\n"
                      << r.err;
    return r;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env,
                      long long file_size_limit, int time_limit)
{
    return wait_program(spawn_program(program, args, cwd, env, file_size_limit, -1, time_limit));
}

}  // namespace testutil
