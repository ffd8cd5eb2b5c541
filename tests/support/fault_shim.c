/* A library that the end-to-end tests preload (LD_PRELOAD) into a run of
 * pemtar to make something happen at a read that the test chooses, without
 * any timing: an input changed in place while it is read, a signal, a
 * directory renamed.
 *
 *   PEMTAR_FAULT_FILE  the file whose reads are watched (its device and inode,
 *                      taken when the library is loaded)
 *   PEMTAR_FAULT_AT    "first": the first read of it (the default);
 *                      "middle": the first read that starts at or past half
 *                      of the size it had when the library was loaded;
 *                      "copy-middle": the first copy (copy_file_range or
 *                      sendfile) of it that starts at or past that half, for
 *                      a fault while the file is copied into an output
 *                      rather than while it is checked
 *   PEMTAR_FAULT_DO    what happens then, once per process, before the read
 *                      goes on:
 *                      "rewrite"   every byte of the file inverted in place
 *                      "truncate"  the file cut to half its size
 *                      "append"    1 MiB appended to the file
 *                      "signal:N"  signal N sent to the process
 *                      "rename:FROM:TO"  rename(FROM, TO)
 *
 *   Any other value of PEMTAR_FAULT_AT or PEMTAR_FAULT_DO (or of
 *   PEMTAR_FAULT_NO_TMPFILE below) ends the process when the library is
 *   loaded, with a line on standard error that names it and SIGABRT, so
 *   that a misspelt value fails its test instead of weakening it.
 *
 *   PEMTAR_FAULT_NO_TMPFILE  when "1", every open or openat that asks for an
 *                      unnamed file (O_TMPFILE) fails with EOPNOTSUPP, as on
 *                      a file system without them; independent of the
 *                      variables above
 *
 *   PEMTAR_FAULT_LOCK_NOTE  a path (a FIFO that the test reads): before every
 *                      flock that waits for a lock (LOCK_EX or LOCK_SH
 *                      without LOCK_NB), the line "waits" is written to it,
 *                      so that the test knows the run has reached the wait;
 *                      independent of the variables above
 *
 * A change of the file leaves its modification time different from what it
 * was, even where the clock has not moved on since.
 *
 * Reads of the watched file are cut to 64 KiB a call (read, pread,
 * copy_file_range, sendfile, fread), so that a copy that the kernel would do
 * in one call still passes its middle in a read of its own. Everything else
 * passes through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define CHUNK ((size_t)64 * 1024)

static dev_t watched_dev;
static ino_t watched_ino;
static off_t watched_size;
static int watching;
static int at_middle;
static int copies_only; /* "copy-middle" */
static int done;
static const char* action;
static const char* watched_path;

/* Ends the process, naming the variable and the value that it does not
 * know: a misspelt value would otherwise leave the test weaker than it
 * reads. */
static void refuse(const char* name, const char* value)
{
    fprintf(stderr, "fault_shim: unknown %s value '%s'\n", name, value);
    abort();
}

/* Whether `s` is a signal number: decimal digits alone. */
static int is_number(const char* s)
{
    if (*s == '\0')
        return 0;
    for (; *s != '\0'; s++)
        if (*s < '0' || *s > '9')
            return 0;
    return 1;
}

/* Whether `action` is one of the PEMTAR_FAULT_DO values above. */
static int known_action(const char* action)
{
    if (strcmp(action, "rewrite") == 0 || strcmp(action, "truncate") == 0 ||
        strcmp(action, "append") == 0)
        return 1;
    if (strncmp(action, "signal:", 7) == 0)
        return is_number(action + 7);
    if (strncmp(action, "rename:", 7) == 0) {
        const char* to = strchr(action + 7, ':');
        return to != NULL && to > action + 7 && to[1] != '\0';
    }
    return 0;
}

/* Checks every variable that is set, whether or not the file is watched;
 * an unknown value ends the process (refuse). */
static void check_values(const char* at)
{
    const char* no_tmpfile = getenv("PEMTAR_FAULT_NO_TMPFILE");
    if (at != NULL && strcmp(at, "first") != 0 && strcmp(at, "middle") != 0 &&
        strcmp(at, "copy-middle") != 0)
        refuse("PEMTAR_FAULT_AT", at);
    if (action != NULL && !known_action(action))
        refuse("PEMTAR_FAULT_DO", action);
    if (no_tmpfile != NULL && strcmp(no_tmpfile, "1") != 0)
        refuse("PEMTAR_FAULT_NO_TMPFILE", no_tmpfile);
}

__attribute__((constructor)) static void shim_init(void)
{
    struct stat st;
    const char* at;
    watched_path = getenv("PEMTAR_FAULT_FILE");
    action = getenv("PEMTAR_FAULT_DO");
    at = getenv("PEMTAR_FAULT_AT");
    check_values(at);
    if (watched_path == NULL || action == NULL || stat(watched_path, &st) != 0)
        return;
    watched_dev = st.st_dev;
    watched_ino = st.st_ino;
    watched_size = st.st_size;
    at_middle = at != NULL && strcmp(at, "middle") == 0;
    if (at != NULL && strcmp(at, "copy-middle") == 0) {
        at_middle = 1;
        copies_only = 1;
    }
    watching = 1;
}

static int is_watched(int fd)
{
    struct stat st;
    return watching && fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == watched_dev &&
           st.st_ino == watched_ino;
}

static void change_file(void)
{
    struct stat before, after;
    int fd = open(watched_path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &before) != 0)
        abort();
    if (strcmp(action, "rewrite") == 0) {
        char buf[65536];
        off_t at = 0;
        for (;;) {
            ssize_t n = pread(fd, buf, sizeof buf, at);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; i++)
                buf[i] = (char)~buf[i];
            if (pwrite(fd, buf, (size_t)n, at) != n)
                abort();
            at += n;
        }
    } else if (strcmp(action, "truncate") == 0) {
        if (ftruncate(fd, before.st_size / 2) != 0)
            abort();
    } else if (strcmp(action, "append") == 0) {
        char buf[65536];
        memset(buf, 0x5A, sizeof buf);
        for (int i = 0; i < 16; i++)
            if (pwrite(fd, buf, sizeof buf, before.st_size + (off_t)i * (off_t)sizeof buf) !=
                (ssize_t)sizeof buf)
                abort();
    }
    if (fstat(fd, &after) != 0)
        abort();
    if (after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) {
        struct timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = before.st_mtim;
        times[1].tv_sec += 1;
        if (futimens(fd, times) != 0)
            abort();
    }
    close(fd);
}

static void act(void)
{
    done = 1;
    if (strncmp(action, "signal:", 7) == 0) {
        kill(getpid(), atoi(action + 7));
    } else if (strncmp(action, "rename:", 7) == 0) {
        char from[4096];
        const char* to = strchr(action + 7, ':');
        size_t len;
        if (to == NULL || (len = (size_t)(to - (action + 7))) >= sizeof from)
            abort();
        memcpy(from, action + 7, len);
        from[len] = '\0';
        if (rename(from, to + 1) != 0)
            abort();
    } else {
        change_file();
    }
}

/* Called before a read of `fd` at `pos` (-1: where the descriptor stands). */
static void before_read(int fd, off_t pos)
{
    if (done || copies_only)
        return;
    if (pos < 0)
        pos = lseek(fd, 0, SEEK_CUR);
    if (!at_middle || pos >= watched_size / 2)
        act();
}

/* Called before a copy from `fd` at `pos`: a read for every mode, and the
 * one that "copy-middle" waits for. */
static void before_copy(int fd, off_t pos)
{
    if (pos < 0)
        pos = lseek(fd, 0, SEEK_CUR);
    if (copies_only && !done && pos >= watched_size / 2)
        act();
    before_read(fd, pos);
}

static size_t cut(size_t n)
{
    return n < CHUNK ? n : CHUNK;
}

#define NEXT(name) \
    static __typeof__(name)* next_##name; \
    if (next_##name == NULL) \
        next_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

ssize_t read(int fd, void* buf, size_t n)
{
    NEXT(read);
    if (is_watched(fd)) {
        before_read(fd, -1);
        n = cut(n);
    }
    return next_read(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t at)
{
    NEXT(pread);
    if (is_watched(fd)) {
        before_read(fd, at);
        n = cut(n);
    }
    return next_pread(fd, buf, n, at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at)
{
    NEXT(pread64);
    if (is_watched(fd)) {
        before_read(fd, at);
        n = cut(n);
    }
    return next_pread64(fd, buf, n, at);
}

ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t n, unsigned flags)
{
    NEXT(copy_file_range);
    if (is_watched(in)) {
        before_copy(in, in_at != NULL ? *in_at : -1);
        n = cut(n);
    }
    return next_copy_file_range(in, in_at, out, out_at, n, flags);
}

ssize_t sendfile(int out, int in, off_t* in_at, size_t n)
{
    NEXT(sendfile);
    if (is_watched(in)) {
        before_copy(in, in_at != NULL ? *in_at : -1);
        n = cut(n);
    }
    return next_sendfile(out, in, in_at, n);
}

ssize_t sendfile64(int out, int in, off_t* in_at, size_t n)
{
    NEXT(sendfile64);
    if (is_watched(in)) {
        before_copy(in, in_at != NULL ? *in_at : -1);
        n = cut(n);
    }
    return next_sendfile64(out, in, in_at, n);
}

/* A stream of the watched file is read in pieces of 64 KiB, each one a read
 * of its own for the trigger. */
size_t fread(void* buf, size_t size, size_t count, FILE* stream)
{
    NEXT(fread);
    if (size == 0 || count == 0 || !is_watched(fileno(stream)))
        return next_fread(buf, size, count, stream);
    size_t total = size * count, got = 0;
    while (got < total) {
        if (!done)
            before_read(fileno(stream), ftello(stream));
        size_t want = cut(total - got);
        size_t n = next_fread((char*)buf + got, 1, want, stream);
        got += n;
        if (n < want)
            break;
    }
    return got / size;
}

/* Unnamed files refused (PEMTAR_FAULT_NO_TMPFILE=1). */
static int refuses_tmpfile(int flags)
{
    const char* no = getenv("PEMTAR_FAULT_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && no != NULL && strcmp(no, "1") == 0;
}

#define OPEN_MODE(flags) \
    mode_t mode = 0; \
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) { \
        va_list ap; \
        va_start(ap, flags); \
        mode = (mode_t)va_arg(ap, int); \
        va_end(ap); \
    }

int open(const char* path, int flags, ...)
{
    NEXT(open);
    OPEN_MODE(flags);
    if (refuses_tmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next_open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    NEXT(open64);
    OPEN_MODE(flags);
    if (refuses_tmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    NEXT(openat);
    OPEN_MODE(flags);
    if (refuses_tmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    NEXT(openat64);
    OPEN_MODE(flags);
    if (refuses_tmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return next_openat64(dirfd, path, flags, mode);
}

/* Tells the test that the run is about to wait for a lock. */
int flock(int fd, int op)
{
    static int (*real)(int, int);
    const char* note = getenv("PEMTAR_FAULT_LOCK_NOTE");
    if (real == NULL)
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (note != NULL && (op & LOCK_NB) == 0 && (op & (LOCK_EX | LOCK_SH)) != 0) {
        const int saved = errno;
        const int out = open(note, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (out >= 0) {
            ssize_t w = write(out, "waits\n", 6);
            (void)w;
            close(out);
        }
        errno = saved;
    }
    return real(fd, op);
}
