#include "support/testutil.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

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
    path_ = buf.data();
    previous_ = fs::current_path().string();
    fs::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    fs::current_path(previous_, ec);
    // Make everything removable again (tests may clear permission bits).
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

static void put32be(std::vector<uint8_t>& h, size_t off, uint32_t v)
{
    h[off] = static_cast<uint8_t>(v >> 24);
    h[off + 1] = static_cast<uint8_t>(v >> 16);
    h[off + 2] = static_cast<uint8_t>(v >> 8);
    h[off + 3] = static_cast<uint8_t>(v);
}

std::vector<uint8_t> make_header(const HeaderSpec& spec)
{
    std::vector<uint8_t> h(400, 0);
    put32be(h, 260, spec.revision);
    put32be(h, 264, 0xFFFFFFFFu);
    for (size_t i = 0; i < 4 && i < spec.type.size(); i++)
        h[268 + i] = static_cast<uint8_t>(spec.type[i]);
    for (size_t i = 0; i < 4 && i < spec.product.size(); i++)
        h[272 + i] = static_cast<uint8_t>(spec.product[i]);
    put32be(h, 276, spec.imagesize);
    put32be(h, 280, spec.imagecrc);
    for (size_t i = 0; i < 84 && i < spec.version.size(); i++)
        h[284 + i] = static_cast<uint8_t>(spec.version[i]);
    put32be(h, 376, spec.compat);
    h[380] = spec.miscopts;
    put32be(h, 396, spec.signature);
    return h;
}

std::vector<uint8_t> make_image(HeaderSpec spec, const std::vector<uint8_t>& payload)
{
    if (spec.imagesize == 0)
        spec.imagesize = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> out = make_header(spec);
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

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env,
                      long long file_size_limit)
{
    const int outfd = scratch_fd();
    const int errfd = scratch_fd();
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; e++)
        envs.emplace_back(*e);
    for (const auto& e : env)
        envs.push_back(e);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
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
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    RunResult r;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r.status = 128 + WTERMSIG(wstatus);
    r.out = slurp_fd(outfd);
    r.err = slurp_fd(errfd);
    close(outfd);
    close(errfd);
    return r;
}

}  // namespace testutil
