// The C scaffold: the main() put after a learner's C code, which calls its entry function and writes the
// result into the run's folder.
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "common/text/utf8.hpp"

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calivorn_course_execution::jit::c {

namespace {

// The folder's status as fstatat fills it, and the constants the scaffold's calls take, as this build's
// C library has them: the scaffold declares none of the library's headers beyond stdio.h.
static_assert(sizeof(long) == 8, "the symbol fstatat fills this build's struct stat (no large-file variant)");
static_assert(alignof(struct stat) <= alignof(unsigned long long), "the status is held in unsigned long longs");
static_assert(sizeof(mode_t) == sizeof(unsigned) && std::is_unsigned_v<mode_t>, "fchmod is declared taking unsigned");
static_assert(sizeof(static_cast<struct stat*>(nullptr)->st_mode) == sizeof(unsigned), "st_mode is read as unsigned");

std::string scaffold_constants() {
    const struct stat* const st = nullptr;
    const std::pair<std::string_view, long long> constants[] = {
        {"AT_FDCWD", AT_FDCWD},
        {"AT_EMPTY_PATH", AT_EMPTY_PATH},
        {"AT_SYMLINK_NOFOLLOW", AT_SYMLINK_NOFOLLOW},
        {"O_RDONLY", O_RDONLY},
        {"O_WRONLY", O_WRONLY},
        {"O_CREAT", O_CREAT},
        {"O_EXCL", O_EXCL},
        {"O_NOFOLLOW", O_NOFOLLOW},
        {"O_DIRECTORY", O_DIRECTORY},
        {"O_CLOEXEC", O_CLOEXEC},
        {"O_NONBLOCK", O_NONBLOCK},
        {"F_DUPFD_CLOEXEC", F_DUPFD_CLOEXEC},
        {"SC_OPEN_MAX", _SC_OPEN_MAX},
        {"PATH_MAX", PATH_MAX},
        {"S_IFMT", S_IFMT},
        {"S_IFDIR", S_IFDIR},
        {"S_IRWXU", S_IRWXU},
        {"EBADF", EBADF},
        {"EEXIST", EEXIST},
        {"ENOENT", ENOENT},
        {"STAT_WORDS", (sizeof(struct stat) + sizeof(unsigned long long) - 1) / sizeof(unsigned long long)},
        {"DEV_AT", offsetof(struct stat, st_dev)},
        {"DEV_SIZE", sizeof(st->st_dev)},
        {"INO_AT", offsetof(struct stat, st_ino)},
        {"INO_SIZE", sizeof(st->st_ino)},
        {"MODE_AT", offsetof(struct stat, st_mode)},
    };
    std::string out = "enum {";
    std::string_view sep = "\n    ";
    for (const auto& [name, value] : constants) {
        out.append(sep).append("__calivorn_").append(name).append(" = ").append(std::to_string(value));
        sep = ",\n    ";
    }
    return out + "\n};";
}

// After the learner's code: a main() that holds its start folder open under a high number (the learner's
// descriptors are numbered as without it), calls the entry function, and writes the result line into that
// folder through the descriptor (a new file renamed onto the name, a folder there moved aside first),
// wherever the function moved to or whatever it put at the folder's path. When the function closed the
// descriptor, or another file took its number, the folder is opened again by the start folder's path, and
// used only when it is still that folder.
// It brings no name into the learner's file beyond stdio.h's and its own: the library's calls it needs are
// declared under names of its own bound to the library's symbols, the few it cannot do through stdio.h
// (under the library's reserved names where it has them).
constexpr std::string_view kScaffold = R"C(
/* === calivorn scaffold (auto-generated, students do not write this) === */
#include <stdio.h>
@DECL@;
extern int __calivorn_openat(int, const char *, int, ...) __asm__("openat");
extern int __calivorn_fstatat(int, const char *, void *, int) __asm__("fstatat");
extern int __calivorn_fchmod(int, unsigned int) __asm__("fchmod");
extern int __calivorn_unlinkat(int, const char *, int) __asm__("unlinkat");
extern int __calivorn_renameat(int, const char *, int, const char *) __asm__("renameat");
extern int __calivorn_fcntl(int, int, ...) __asm__("__fcntl");
extern int __calivorn_close(int) __asm__("__close");
extern long __calivorn_sysconf(int) __asm__("__sysconf");
extern char *__calivorn_getcwd(char *, unsigned long) __asm__("getcwd");
extern FILE *__calivorn_fdopen(int, const char *) __asm__("fdopen");
extern int *__calivorn_errno(void) __asm__("__errno_location");
@CONSTANTS@
typedef struct { unsigned long long __calivorn_words[__calivorn_STAT_WORDS]; } __calivorn_status;
static int __calivorn_error(void) { return *__calivorn_errno(); }
static int __calivorn_stat(int __calivorn_dir, const char *__calivorn_path, __calivorn_status *__calivorn_s) {
    return __calivorn_fstatat(__calivorn_dir, __calivorn_path, __calivorn_s,
                              *__calivorn_path ? __calivorn_AT_SYMLINK_NOFOLLOW : __calivorn_AT_EMPTY_PATH);
}
static const unsigned char *__calivorn_bytes(const __calivorn_status *__calivorn_s) {
    return (const unsigned char *)__calivorn_s->__calivorn_words;
}
static unsigned int __calivorn_mode(const __calivorn_status *__calivorn_s) {
    unsigned int __calivorn_m = 0;
    int __calivorn_i;
    for (__calivorn_i = 0; __calivorn_i < (int)sizeof __calivorn_m; ++__calivorn_i)
        ((unsigned char *)&__calivorn_m)[__calivorn_i] =
            __calivorn_bytes(__calivorn_s)[__calivorn_MODE_AT + __calivorn_i];
    return __calivorn_m;
}
static int __calivorn_is_dir(const __calivorn_status *__calivorn_s) {
    return (__calivorn_mode(__calivorn_s) & __calivorn_S_IFMT) == __calivorn_S_IFDIR;
}
/* The same folder: its device and inode numbers, byte by byte. */
static int __calivorn_same(const __calivorn_status *__calivorn_a, const __calivorn_status *__calivorn_b) {
    int __calivorn_i;
    for (__calivorn_i = 0; __calivorn_i < __calivorn_DEV_SIZE; ++__calivorn_i)
        if (__calivorn_bytes(__calivorn_a)[__calivorn_DEV_AT + __calivorn_i] !=
            __calivorn_bytes(__calivorn_b)[__calivorn_DEV_AT + __calivorn_i])
            return 0;
    for (__calivorn_i = 0; __calivorn_i < __calivorn_INO_SIZE; ++__calivorn_i)
        if (__calivorn_bytes(__calivorn_a)[__calivorn_INO_AT + __calivorn_i] !=
            __calivorn_bytes(__calivorn_b)[__calivorn_INO_AT + __calivorn_i])
            return 0;
    return 1;
}
/* The start folder, held under the highest number the descriptor limit allows (at most 65535); its
   status in `was`. -1 with errno when it cannot be held. */
static int __calivorn_hold(__calivorn_status *__calivorn_was) {
    long __calivorn_limit = __calivorn_sysconf(__calivorn_SC_OPEN_MAX);
    int __calivorn_high, __calivorn_err;
    int __calivorn_fd = __calivorn_openat(__calivorn_AT_FDCWD, ".",
                                          __calivorn_O_RDONLY | __calivorn_O_DIRECTORY | __calivorn_O_CLOEXEC);
    if (__calivorn_fd < 0) return -1;
    if (__calivorn_stat(__calivorn_fd, "", __calivorn_was) != 0) {
        __calivorn_err = __calivorn_error();
        __calivorn_close(__calivorn_fd);
        *__calivorn_errno() = __calivorn_err;
        return -1;
    }
    if (__calivorn_limit > 65536) __calivorn_limit = 65536;
    if (__calivorn_limit <= __calivorn_fd + 1) return __calivorn_fd;
    __calivorn_high = __calivorn_fcntl(__calivorn_fd, __calivorn_F_DUPFD_CLOEXEC, (int)__calivorn_limit - 1);
    if (__calivorn_high < 0) return __calivorn_fd;
    __calivorn_close(__calivorn_fd);
    return __calivorn_high;
}
/* Whether `fd` is the start folder, of status `was`; its status in `now`. */
static int __calivorn_is_start(int __calivorn_fd, const __calivorn_status *__calivorn_was, __calivorn_status *__calivorn_now) {
    return __calivorn_stat(__calivorn_fd, "", __calivorn_now) == 0 && __calivorn_is_dir(__calivorn_now) &&
           __calivorn_same(__calivorn_now, __calivorn_was);
}
/* The held folder while its descriptor still is the start folder, else the folder at the start folder's
   path (not through a link at its name) when that is the start folder; -1 when neither is. Its status in
   `now`. */
static int __calivorn_found(int __calivorn_dir, const __calivorn_status *__calivorn_was, const char *__calivorn_path,
                            __calivorn_status *__calivorn_now) {
    if (__calivorn_is_start(__calivorn_dir, __calivorn_was, __calivorn_now)) return __calivorn_dir;
    if (!*__calivorn_path) return -1;
    __calivorn_dir = __calivorn_openat(__calivorn_AT_FDCWD, __calivorn_path,
                                       __calivorn_O_RDONLY | __calivorn_O_DIRECTORY | __calivorn_O_NOFOLLOW |
                                           __calivorn_O_NONBLOCK | __calivorn_O_CLOEXEC);
    if (__calivorn_dir >= 0 && !__calivorn_is_start(__calivorn_dir, __calivorn_was, __calivorn_now)) {
        __calivorn_close(__calivorn_dir);
        __calivorn_dir = -1;
    }
    return __calivorn_dir;
}
/* 0 once the line is the file __calivorn_vars__.txt of the start folder, else the error number. */
static int __calivorn_save(int __calivorn_dir, const __calivorn_status *__calivorn_was, const char *__calivorn_path,
                           const char *__calivorn_line) {
    static const char __calivorn_name[] = "__calivorn_vars__.txt";
    char __calivorn_temp[64], __calivorn_aside[64];
    __calivorn_status __calivorn_now;
    FILE *__calivorn_f;
    unsigned int __calivorn_m;
    int __calivorn_fd = -1, __calivorn_try, __calivorn_err = 0;
    /* The function may have closed the descriptor, or another file may have taken its number. */
    __calivorn_dir = __calivorn_found(__calivorn_dir, __calivorn_was, __calivorn_path, &__calivorn_now);
    if (__calivorn_dir < 0) return __calivorn_EBADF;
    __calivorn_m = __calivorn_mode(&__calivorn_now);
    if ((__calivorn_m & __calivorn_S_IRWXU) != __calivorn_S_IRWXU &&
        __calivorn_fchmod(__calivorn_dir, (__calivorn_m & 07777) | __calivorn_S_IRWXU) != 0)
        return __calivorn_error();
    for (__calivorn_try = 0; __calivorn_fd < 0 && __calivorn_try < 100; ++__calivorn_try) {
        snprintf(__calivorn_temp, sizeof __calivorn_temp, ".__calivorn_vars__.%d", __calivorn_try);
        __calivorn_fd = __calivorn_openat(__calivorn_dir, __calivorn_temp,
                                          __calivorn_O_WRONLY | __calivorn_O_CREAT | __calivorn_O_EXCL |
                                              __calivorn_O_NOFOLLOW | __calivorn_O_CLOEXEC,
                                          0600);
        if (__calivorn_fd < 0 && __calivorn_error() != __calivorn_EEXIST) {
            __calivorn_err = __calivorn_error();
            break;
        }
    }
    if (__calivorn_fd < 0) {
        __calivorn_unlinkat(__calivorn_dir, __calivorn_name, 0);
        return __calivorn_err ? __calivorn_err : __calivorn_EEXIST;
    }
    /* Written and closed through stdio: a function of the learner's named write or close is not called. */
    __calivorn_f = __calivorn_fdopen(__calivorn_fd, "w");
    if (!__calivorn_f) {
        __calivorn_err = __calivorn_error();
    } else {
        if (fputs(__calivorn_line, __calivorn_f) == EOF) __calivorn_err = __calivorn_error();
        if (fclose(__calivorn_f) != 0 && !__calivorn_err) __calivorn_err = __calivorn_error();
    }
    for (__calivorn_try = 0; !__calivorn_err; ++__calivorn_try) {
        int __calivorn_k;
        if (__calivorn_renameat(__calivorn_dir, __calivorn_temp, __calivorn_dir, __calivorn_name) == 0) return 0;
        __calivorn_err = __calivorn_error();
        if (__calivorn_try >= 3 || __calivorn_stat(__calivorn_dir, __calivorn_name, &__calivorn_now) != 0 ||
            !__calivorn_is_dir(&__calivorn_now))
            break;
        for (__calivorn_k = 0; __calivorn_k < 100; ++__calivorn_k) {
            snprintf(__calivorn_aside, sizeof __calivorn_aside, ".__calivorn_aside__.%d.%d", __calivorn_try,
                     __calivorn_k);
            if (__calivorn_stat(__calivorn_dir, __calivorn_aside, &__calivorn_now) != 0 &&
                __calivorn_error() == __calivorn_ENOENT)
                break;
        }
        if (__calivorn_k < 100 &&
            __calivorn_renameat(__calivorn_dir, __calivorn_name, __calivorn_dir, __calivorn_aside) == 0)
            __calivorn_err = 0;
    }
    __calivorn_unlinkat(__calivorn_dir, __calivorn_temp, 0);
    __calivorn_unlinkat(__calivorn_dir, __calivorn_name, 0);
    return __calivorn_err;
}
int main(void) {
    static char __calivorn_path[__calivorn_PATH_MAX];
    __calivorn_status __calivorn_was;
    char __calivorn_line[sizeof "@NAME@=" + 16];
    int __calivorn_err = 0;
    int __calivorn_dir = __calivorn_hold(&__calivorn_was);
    if (__calivorn_dir < 0) __calivorn_err = __calivorn_error();
    if (!__calivorn_getcwd(__calivorn_path, sizeof __calivorn_path)) __calivorn_path[0] = 0;
    int __calivorn_result = @NAME@();
    snprintf(__calivorn_line, sizeof __calivorn_line, "@NAME@=%d\n", __calivorn_result);
    if (!__calivorn_err)
        __calivorn_err = __calivorn_save(__calivorn_dir, &__calivorn_was, __calivorn_path, __calivorn_line);
    if (__calivorn_err) {
        *__calivorn_errno() = __calivorn_err;
        fprintf(stderr, "评测没能写下 @NAME@ 的结果：%m\n");
    }
    return 0;
}
)C";

void replace_all(std::string& text, std::string_view mark, std::string_view by) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

}  // namespace

std::string wrap_c_scaffold(std::string_view signature) {
    std::string decl(qv::text::trim(signature));
    if (decl.empty()) decl = "int solve(void)";
    std::string_view head = signature.substr(0, signature.find('('));
    std::string name(qv::text::trim(head));
    if (std::size_t sp = name.rfind(' '); sp != std::string::npos) name = qv::text::trim(name.substr(sp + 1));
    if (name.empty()) name = "solve";
    static const std::string constants = scaffold_constants();
    std::string out(kScaffold);
    replace_all(out, "@CONSTANTS@", constants);
    replace_all(out, "@DECL@", decl);
    replace_all(out, "@NAME@", name);
    return out;
}

}  // namespace calivorn_course_execution::jit::c
