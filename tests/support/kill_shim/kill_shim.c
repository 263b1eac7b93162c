/* Preloaded into a program to kill it at one chosen file-system call.
 *
 * Every call that changes files (an open for writing, write, rename, link, unlink, fsync,
 * truncate, chmod, mkdir, copy) is counted. With TORVEX_KILL_AT=N the process sends itself
 * SIGKILL just before the Nth of them; with TORVEX_KILL_COUNT=FILE it writes how many it made to
 * FILE when it ends normally. The variables and LD_PRELOAD are taken out of the environment at
 * start, so programs it starts are neither counted nor killed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Counted file-changing calls from every thread; it is atomic because the program may make such
   calls from several threads at once. */
static atomic_long calls;
/* Zero means never kill: atol gives 0 when TORVEX_KILL_AT is unset or not a number. */
static long killAt;
/* Empty means no count is written at exit; snprintf cuts a longer path to 4095 characters. */
static char countFile[4096];

/* Runs when the library is loaded, before main: the variables are copied first and then removed,
   so children started with this environment neither load the shim nor inherit the kill point. */
__attribute__((constructor)) static void start(void) {
    const char* at = getenv("TORVEX_KILL_AT");
    const char* count = getenv("TORVEX_KILL_COUNT");
    killAt = at ? atol(at) : 0;
    if (count) {
        snprintf(countFile, sizeof countFile, "%s", count);
    }
    unsetenv("TORVEX_KILL_AT");
    unsetenv("TORVEX_KILL_COUNT");
    unsetenv("LD_PRELOAD");
}

/* atomic_fetch_add returns the old value, so n counts from 1: with TORVEX_KILL_AT=3 the third
   counted call raises SIGKILL before its real call runs, so that change never reaches the disk. */
static void counted(void) {
    const long n = atomic_fetch_add(&calls, 1) + 1;
    if (killAt > 0 && n == killAt) {
        raise(SIGKILL);
    }
}

/* The next definition of `name` after this library (the C library's), cast to that function's own
   pointer type, so the wrappers do not call themselves. */
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* Runs only at a normal end, not after SIGKILL. It uses the real open and write so that writing
   the count does not count itself. */
__attribute__((destructor)) static void finish(void) {
    if (countFile[0] == '\0') {
        return;
    }
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", atomic_load(&calls));
    const int fd = REAL(open)(countFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!REAL(write)(fd, text, (size_t)length);
        REAL(close)(fd);
    }
}

/* O_RDONLY is 0, so an open for reading only, such as O_RDONLY | O_CLOEXEC, is not counted. */
static int writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

/* The mode argument is there only when the flags create a file. */
#define MODE_ARG(flags)                                                                            \
    mode_t mode = 0;                                                                               \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                         \
        va_list args;                                                                              \
        va_start(args, flags);                                                                     \
        mode = va_arg(args, mode_t);                                                               \
        va_end(args);                                                                              \
    }                                                                                              \
    if (writes(flags)) {                                                                           \
        counted();                                                                                 \
    }

/* Each open variant reads the optional mode through MODE_ARG and counts before the real call, so a
   kill here leaves the file unopened. */
int open(const char* path, int flags, ...) {
    MODE_ARG(flags)
    return REAL(open)(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    MODE_ARG(flags)
    return REAL(open64)(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    MODE_ARG(flags)
    return REAL(openat)(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    MODE_ARG(flags)
    return REAL(openat64)(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    counted();
    return REAL(creat)(path, mode);
}
/* Counts writes to any descriptor, including pipes and standard output, not only regular files. */
ssize_t write(int fd, const void* buf, size_t n) {
    counted();
    return REAL(write)(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    counted();
    return REAL(pwrite)(fd, buf, n, at);
}
int rename(const char* from, const char* to) {
    counted();
    return REAL(rename)(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    counted();
    return REAL(renameat)(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    counted();
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
    counted();
    return REAL(link)(from, to);
}
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    counted();
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
    counted();
    return REAL(unlink)(path);
}
int unlinkat(int dir, const char* path, int flags) {
    counted();
    return REAL(unlinkat)(dir, path, flags);
}
int fsync(int fd) {
    counted();
    return REAL(fsync)(fd);
}
int fdatasync(int fd) {
    counted();
    return REAL(fdatasync)(fd);
}
int ftruncate(int fd, off_t length) {
    counted();
    return REAL(ftruncate)(fd, length);
}
int fchmod(int fd, mode_t mode) {
    counted();
    return REAL(fchmod)(fd, mode);
}
int chmod(const char* path, mode_t mode) {
    counted();
    return REAL(chmod)(path, mode);
}
int mkdir(const char* path, mode_t mode) {
    counted();
    return REAL(mkdir)(path, mode);
}
/* Copies between files count once per call, however many bytes they move. */
ssize_t copy_file_range(int in, off_t* inAt, int out, off_t* outAt, size_t n, unsigned flags) {
    counted();
    return REAL(copy_file_range)(in, inAt, out, outAt, n, flags);
}
ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    counted();
    return REAL(sendfile)(out, in, at, n);
}
