// The C scaffold: the main() put after a learner's C code, which calls its entry function and writes the
// result into the run's folder.
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "common/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calivorn_course_execution::jit::c {

namespace {

// The folder's status as fstatat fills it, and the constants the scaffold's calls take, as this build's
// C library has them: the scaffold declares none of the library's headers beyond stdio.h.
static_assert(sizeof(long) == 8, "the symbol fstatat fills this build's struct stat (no large-file variant)");
// The scaffold's __calivorn_status is an array of unsigned long long that fstatat writes a struct
// stat into; a struct with stricter alignment would be written at an address that does not suit
// it.
static_assert(alignof(struct stat) <= alignof(unsigned long long), "the status is held in unsigned long longs");
// __calivorn_fchmod is bound to the library's fchmod by its symbol, so no header checks the
// prototype: the unsigned int argument is passed rightly because mode_t has the same width and is
// unsigned.
static_assert(sizeof(mode_t) == sizeof(unsigned) && std::is_unsigned_v<mode_t>, "chmod is declared taking unsigned");
// __calivorn_mode copies sizeof(unsigned int) bytes from MODE_AT on; with a narrower st_mode it
// would take in bytes of whatever follows it, with a wider one it would miss some.
static_assert(sizeof(static_cast<struct stat*>(nullptr)->st_mode) == sizeof(unsigned), "st_mode is read as unsigned");
// The scaffold tests fork's result as an int and passes it on to waitpid; a wider pid_t would lose
// its upper bytes on the way.
static_assert(sizeof(pid_t) == sizeof(int), "fork and waitpid are declared with int");

// Builds one C enum from values the C++ compiler works out here, such as the offset of st_ino, so
// the C source gets by without the headers that define them. The generated program therefore fits
// the C library and processor type this program was built for. An enum serves because its members
// are integer constants in C, which __calivorn_STAT_WORDS needs to be as an array size.
std::string scaffold_constants() {
    const struct stat* const st = nullptr;
    // long long takes both the negative AT_FDCWD and the size_t results of sizeof and offsetof.
    // STAT_WORDS rounds up, so that the status array is not smaller than the struct: 144 bytes
    // give (144 + 7) / 8 = 18 words, and 145 would give 19.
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
        {"O_PATH", O_PATH},
        {"SC_OPEN_MAX", _SC_OPEN_MAX},
        {"SYS_FCHMODAT2", engine::kSysFchmodat2},
        {"S_IFMT", S_IFMT},
        {"S_IFDIR", S_IFDIR},
        {"S_IRWXU", S_IRWXU},
        {"EACCES", EACCES},
        {"EBADF", EBADF},
        {"EEXIST", EEXIST},
        {"EINTR", EINTR},
        {"ELOOP", ELOOP},
        {"EMFILE", EMFILE},
        {"ENOENT", ENOENT},
        {"ENOTDIR", ENOTDIR},
        {"STAT_WORDS", (sizeof(struct stat) + sizeof(unsigned long long) - 1) / sizeof(unsigned long long)},
        {"DEV_AT", offsetof(struct stat, st_dev)},
        {"DEV_SIZE", sizeof(st->st_dev)},
        {"INO_AT", offsetof(struct stat, st_ino)},
        {"INO_SIZE", sizeof(st->st_ino)},
        {"MODE_AT", offsetof(struct stat, st_mode)},
    };
    std::string out = "enum {";
    // Changes after the first entry, so that a comma stands between entries, with none before the
    // first or after the last.
    std::string_view sep = "\n    ";
    for (const auto& [name, value] : constants) {
        out.append(sep).append("__calivorn_").append(name).append(" = ").append(std::to_string(value));
        sep = ",\n    ";
    }
    return out + "\n};";
}

// After the learner's code: a main() that calls the entry function first, before anything else, and then
// writes the result line into the run's folder, found again by the path the judge gave it (not through a
// link at its name) and used only while it is that folder (a new file renamed onto the name, a folder there
// moved aside first). A folder closed to its owner gets its rights back through its descriptor alone. When
// the code left no descriptor free, a copy of the process that closed a few of its copies of them writes it.
// A call that fails without an error number is a failure too, told with the call's name.
// It brings no name into the learner's file beyond stdio.h's and its own: the library's calls it needs are
// declared under names of its own bound to the library's symbols (under the library's reserved names where
// it has them).
constexpr std::string_view kScaffold = R"C(
/* === calivorn scaffold (auto-generated, students do not write this) === */
#include <stdio.h>
@DECL@;
extern int __calivorn_openat(int, const char *, int, ...) __asm__("openat");
extern int __calivorn_fstatat(int, const char *, void *, int) __asm__("fstatat");
extern int __calivorn_fchmod(int, unsigned int) __asm__("fchmod");
extern long __calivorn_syscall(long, ...) __asm__("syscall");
extern int __calivorn_unlinkat(int, const char *, int) __asm__("unlinkat");
extern int __calivorn_renameat(int, const char *, int, const char *) __asm__("renameat");
extern int __calivorn_close(int) __asm__("__close");
extern long __calivorn_sysconf(int) __asm__("__sysconf");
extern int __calivorn_fork(void) __asm__("__fork");
extern int __calivorn_waitpid(int, int *, int) __asm__("__waitpid");
extern void __calivorn_exit(int) __asm__("_exit");
extern FILE *__calivorn_fdopen(int, const char *) __asm__("fdopen");
extern int *__calivorn_errno(void) __asm__("__errno_location");
@CONSTANTS@
/* The run's work folder: its path, and its device and inode numbers as its status holds them. */
static const char __calivorn_folder[] = "@FOLDER@";
static const unsigned char __calivorn_folder_dev[] = {@DEV@};
static const unsigned char __calivorn_folder_ino[] = {@INO@};
/* Not error numbers: the folder at the path is another; a call failed and left errno 0. */
enum { __calivorn_ANOTHER = 1 << 20, __calivorn_UNTOLD = 1 << 21 };
typedef struct { unsigned long long __calivorn_words[__calivorn_STAT_WORDS]; } __calivorn_status;
/* The call that failed without an error number. */
static const char *__calivorn_untold_call = "";
static int __calivorn_error(void) { return *__calivorn_errno(); }
/* Cleared before each call whose failure is read: an error number left by the code is not this call's. */
static void __calivorn_clear(void) { *__calivorn_errno() = 0; }
/* The error of the failed `call`: its error number, else UNTOLD with the call noted. */
static int __calivorn_error_of(const char *__calivorn_call) {
    if (__calivorn_error()) return __calivorn_error();
    __calivorn_untold_call = __calivorn_call;
    return __calivorn_UNTOLD;
}
static int __calivorn_stat(int __calivorn_dir, const char *__calivorn_path, __calivorn_status *__calivorn_s) {
    __calivorn_clear();
    return __calivorn_fstatat(__calivorn_dir, __calivorn_path, __calivorn_s,
                              *__calivorn_path ? __calivorn_AT_SYMLINK_NOFOLLOW : __calivorn_AT_EMPTY_PATH);
}
static int __calivorn_open(int __calivorn_dir, const char *__calivorn_path, int __calivorn_flags) {
    __calivorn_clear();
    return __calivorn_openat(__calivorn_dir, __calivorn_path, __calivorn_flags, 0600);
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
/* Whether the status is the run's folder's: a folder of its device and inode numbers. */
static int __calivorn_is_folder(const __calivorn_status *__calivorn_s) {
    int __calivorn_i;
    if (!__calivorn_is_dir(__calivorn_s)) return 0;
    for (__calivorn_i = 0; __calivorn_i < __calivorn_DEV_SIZE; ++__calivorn_i)
        if (__calivorn_bytes(__calivorn_s)[__calivorn_DEV_AT + __calivorn_i] != __calivorn_folder_dev[__calivorn_i])
            return 0;
    for (__calivorn_i = 0; __calivorn_i < __calivorn_INO_SIZE; ++__calivorn_i)
        if (__calivorn_bytes(__calivorn_s)[__calivorn_INO_AT + __calivorn_i] != __calivorn_folder_ino[__calivorn_i])
            return 0;
    return 1;
}
/* `fd`, as openat gave it, while it is the run's folder, its status in `now`; else -1 (`fd` closed when it
   is a folder's), the error in `err`. No descriptor, or one of no folder, did not come from the library's
   openat (which was asked for a folder): it is told as a call that failed without a reason, and left. */
static int __calivorn_checked(int __calivorn_fd, __calivorn_status *__calivorn_now, int *__calivorn_err) {
    int __calivorn_failed;
    if (__calivorn_fd < 0) {
        *__calivorn_err = __calivorn_error_of("openat");
        return -1;
    }
    __calivorn_failed = __calivorn_stat(__calivorn_fd, "", __calivorn_now) != 0;
    if (__calivorn_failed ? __calivorn_error() == __calivorn_EBADF : !__calivorn_is_dir(__calivorn_now)) {
        __calivorn_untold_call = "openat";
        *__calivorn_err = __calivorn_UNTOLD;
        return -1;
    }
    if (__calivorn_failed)
        *__calivorn_err = __calivorn_error_of("fstatat");
    else if (!__calivorn_is_folder(__calivorn_now))
        *__calivorn_err = -__calivorn_ANOTHER;
    else
        return __calivorn_fd;
    __calivorn_close(__calivorn_fd);
    return -1;
}
/* The run's folder opened by its path, with its owner's rights; its status in `now`. Else -1, with in
   `err` the error number, or its negation where the folder is not at its path (-ANOTHER: another is). */
static int __calivorn_find(__calivorn_status *__calivorn_now, int *__calivorn_err) {
    unsigned int __calivorn_m;
    int __calivorn_by_path, __calivorn_fd = __calivorn_checked(
        __calivorn_open(__calivorn_AT_FDCWD, __calivorn_folder,
                        __calivorn_O_RDONLY | __calivorn_O_DIRECTORY | __calivorn_O_NOFOLLOW | __calivorn_O_NONBLOCK |
                            __calivorn_O_CLOEXEC),
        __calivorn_now, __calivorn_err);
    if (__calivorn_fd < 0 && *__calivorn_err == __calivorn_EACCES) {
        /* The code closed it to its owner: the rights come back through a descriptor that needs none, given
           through that descriptor itself (fchmodat2 with an empty path), never through a name the code may
           have led elsewhere; the folder is then opened through it. Without that call nothing changes. */
        __calivorn_by_path = __calivorn_checked(
            __calivorn_open(__calivorn_AT_FDCWD, __calivorn_folder,
                            __calivorn_O_PATH | __calivorn_O_DIRECTORY | __calivorn_O_NOFOLLOW | __calivorn_O_CLOEXEC),
            __calivorn_now, __calivorn_err);
        if (__calivorn_by_path >= 0) {
            __calivorn_clear();
            if (__calivorn_syscall((long)__calivorn_SYS_FCHMODAT2, (long)__calivorn_by_path, "",
                                   (long)((__calivorn_mode(__calivorn_now) & 07777) | __calivorn_S_IRWXU),
                                   (long)__calivorn_AT_EMPTY_PATH) == 0)
                __calivorn_fd = __calivorn_checked(
                    __calivorn_open(__calivorn_by_path, ".",
                                    __calivorn_O_RDONLY | __calivorn_O_DIRECTORY | __calivorn_O_NONBLOCK |
                                        __calivorn_O_CLOEXEC),
                    __calivorn_now, __calivorn_err);
            __calivorn_close(__calivorn_by_path);
        }
        if (__calivorn_fd < 0 && *__calivorn_err != -__calivorn_ANOTHER && *__calivorn_err != __calivorn_UNTOLD)
            *__calivorn_err = __calivorn_EACCES;
    }
    if (__calivorn_fd < 0) {
        if (*__calivorn_err == __calivorn_ENOENT || *__calivorn_err == __calivorn_ENOTDIR ||
            *__calivorn_err == __calivorn_ELOOP)
            *__calivorn_err = -*__calivorn_err;
        return -1;
    }
    __calivorn_m = __calivorn_mode(__calivorn_now);
    __calivorn_clear();
    if ((__calivorn_m & __calivorn_S_IRWXU) != __calivorn_S_IRWXU &&
        __calivorn_fchmod(__calivorn_fd, (__calivorn_m & 07777) | __calivorn_S_IRWXU) != 0) {
        *__calivorn_err = __calivorn_error_of("fchmod");
        __calivorn_close(__calivorn_fd);
        return -1;
    }
    return __calivorn_fd;
}
/* 0 once the line is the file __calivorn_vars__.txt of the folder `dir`, else the error number. */
static int __calivorn_write(int __calivorn_dir, const char *__calivorn_line) {
    static const char __calivorn_name[] = "__calivorn_vars__.txt";
    char __calivorn_temp[64], __calivorn_aside[64];
    __calivorn_status __calivorn_now;
    FILE *__calivorn_f;
    int __calivorn_fd = -1, __calivorn_try, __calivorn_err = 0;
    for (__calivorn_try = 0; __calivorn_fd < 0 && __calivorn_try < 100; ++__calivorn_try) {
        snprintf(__calivorn_temp, sizeof __calivorn_temp, ".__calivorn_vars__.%d", __calivorn_try);
        __calivorn_fd = __calivorn_open(__calivorn_dir, __calivorn_temp,
                                        __calivorn_O_WRONLY | __calivorn_O_CREAT | __calivorn_O_EXCL |
                                            __calivorn_O_NOFOLLOW | __calivorn_O_CLOEXEC);
        if (__calivorn_fd < 0 && (__calivorn_err = __calivorn_error_of("openat")) != __calivorn_EEXIST) break;
        __calivorn_err = 0;
    }
    if (__calivorn_fd < 0) {
        __calivorn_unlinkat(__calivorn_dir, __calivorn_name, 0);
        return __calivorn_err ? __calivorn_err : __calivorn_EEXIST;
    }
    /* Readable by the program whatever umask the code set; where that fails the program says it cannot
       read the file. */
    __calivorn_fchmod(__calivorn_fd, 0600);
    /* Written and closed through stdio: a function of the learner's named write or close is not called. */
    __calivorn_clear();
    __calivorn_f = __calivorn_fdopen(__calivorn_fd, "w");
    if (!__calivorn_f) {
        __calivorn_err = __calivorn_error_of("fdopen");
        __calivorn_close(__calivorn_fd);
    } else {
        __calivorn_clear();
        if (fputs(__calivorn_line, __calivorn_f) == EOF) __calivorn_err = __calivorn_error_of("fputs");
        __calivorn_clear();
        if (fclose(__calivorn_f) != 0 && !__calivorn_err) __calivorn_err = __calivorn_error_of("fclose");
    }
    for (__calivorn_try = 0; !__calivorn_err; ++__calivorn_try) {
        int __calivorn_k;
        __calivorn_clear();
        if (__calivorn_renameat(__calivorn_dir, __calivorn_temp, __calivorn_dir, __calivorn_name) == 0) return 0;
        __calivorn_err = __calivorn_error_of("renameat");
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
/* 0 once the line is written in the run's folder, else the error as __calivorn_find gives it. */
static int __calivorn_save(const char *__calivorn_line) {
    __calivorn_status __calivorn_now;
    int __calivorn_err = 0, __calivorn_dir = __calivorn_find(&__calivorn_now, &__calivorn_err);
    if (__calivorn_dir < 0) return __calivorn_err;
    __calivorn_err = __calivorn_write(__calivorn_dir, __calivorn_line);
    __calivorn_close(__calivorn_dir);
    return __calivorn_err;
}
static void __calivorn_report(int __calivorn_err) {
    if (__calivorn_err == -__calivorn_ANOTHER) {
        fprintf(stderr, "评测没能写下 @NAME@ 的结果：@GONE@原处现在是另一个文件夹\n");
    } else if (__calivorn_err == __calivorn_UNTOLD) {
        fprintf(stderr, "评测没能写下 @NAME@ 的结果：调用 %s 失败，没有给出原因；若代码定义了同名的函数，评测调用到的是它\n",
                __calivorn_untold_call);
    } else if (__calivorn_err < 0) {
        *__calivorn_errno() = -__calivorn_err;
        fprintf(stderr, "评测没能写下 @NAME@ 的结果：@GONE@%m\n");
    } else {
        *__calivorn_errno() = __calivorn_err;
        fprintf(stderr, "评测没能写下 @NAME@ 的结果：%m\n");
    }
}
/* The code left no descriptor free: a copy of this process that closed a few of its copies of them
   writes the line, and tells what went wrong itself. 0, or the error where no copy could be made. */
static int __calivorn_save_apart(const char *__calivorn_line) {
    int __calivorn_status_of, __calivorn_fd, __calivorn_closed = 0, __calivorn_err;
    long __calivorn_limit;
    int __calivorn_pid;
    __calivorn_clear();
    __calivorn_pid = __calivorn_fork();
    if (__calivorn_pid < 0) return __calivorn_error_of("fork");
    if (__calivorn_pid == 0) {
        __calivorn_limit = __calivorn_sysconf(__calivorn_SC_OPEN_MAX);
        for (__calivorn_fd = 3; __calivorn_fd < __calivorn_limit && __calivorn_closed < 4; ++__calivorn_fd)
            __calivorn_closed += __calivorn_close(__calivorn_fd) == 0;
        __calivorn_err = __calivorn_save(__calivorn_line);
        if (__calivorn_err) __calivorn_report(__calivorn_err);
        __calivorn_exit(0);
    }
    while (__calivorn_waitpid(__calivorn_pid, &__calivorn_status_of, 0) < 0 && __calivorn_error() == __calivorn_EINTR)
        ;
    return 0;
}
int main(void) {
    int __calivorn_result = @NAME@();
    char __calivorn_line[sizeof "@NAME@=" + 16];
    int __calivorn_err;
    snprintf(__calivorn_line, sizeof __calivorn_line, "@NAME@=%d\n", __calivorn_result);
    __calivorn_err = __calivorn_save(__calivorn_line);
    if (__calivorn_err == __calivorn_EMFILE) __calivorn_err = __calivorn_save_apart(__calivorn_line);
    if (__calivorn_err) __calivorn_report(__calivorn_err);
    return 0;
}
)C";

// Puts `by` in place of each `mark`, from left to right, in the string itself. The mark must not
// be empty: an empty one is found wherever the search resumes, and the loop would not end. Neither
// view may point into `text`, whose storage can move as it grows.
void replace_all(std::string& text, std::string_view mark, std::string_view by) {
    // The search resumes behind the text just put in, so a mark inside `by` is not replaced in
    // this pass; a later pass for another mark does look through it.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

// The bytes of a C string literal's text for `bytes`: letters, digits and "/._-" as they are, every
// other byte as a three-digit octal escape.
std::string c_literal_text(std::string_view bytes) {
    // The escapes have a fixed three digits because C reads at most three after the backslash: a
    // space followed by 1 becomes \0401, which is the space and then the digit.
    std::string out;
    for (const char ch : bytes) {
        // char may be signed, and a byte above 127 would then be negative and give wrong digits;
        // as unsigned char its first digit is at most 3, so \377 is the highest escape.
        const auto b = static_cast<unsigned char>(ch);
        // Quote, backslash and line break fall outside these ranges and so cannot end or bend the
        // literal. So does @: a folder with @NAME@ in its path arrives as \100NAME\100, which the
        // later passes of wrap_c_scaffold leave alone.
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '.' ||
            b == '_' || b == '-') {
            out += ch;
        } else {
            // The byte 232 gives 232 >> 6 = 3, (232 >> 3) & 7 = 5 and 232 & 7 = 0, so \350.
            const char escape[] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                   static_cast<char>('0' + (b & 7))};
            out.append(escape, sizeof escape);
        }
    }
    return out;
}

// `value` as a member of type T lies in memory: its bytes, as a C initialiser list.
template <class T>
std::string bytes_of(std::uint64_t value) {
    // The cast brings the 64-bit number to the member's own width, so the list has as many entries
    // as __calivorn_is_folder compares, DEV_SIZE or INO_SIZE.
    const T as_member = static_cast<T>(value);
    unsigned char bytes[sizeof(T)];
    // memcpy keeps this machine's byte order, the order in which the C program meets the bytes in
    // the status it compares them with. On a little-endian machine an eight-byte 258 becomes 2, 1,
    // 0, 0, 0, 0, 0, 0.
    std::memcpy(bytes, &as_member, sizeof(T));
    std::string out;
    for (const unsigned char b : bytes) out.append(out.empty() ? "" : ", ").append(std::to_string(b));
    return out;
}

}  // namespace

// Uses the signature twice: whole, as the declaration, and cut down to the function's name for the
// call. "int count(void)" gives a main() that runs count() and writes "count=7" when it returns 7.
// The call passes no arguments and keeps the result in an int, so the function has to fit that.
// The signature comes without a closing semicolon, which the template adds.
std::string wrap_c_scaffold(std::string_view signature, const ScaffoldFolder& folder) {
    std::string decl(qv::text::trim(signature));
    // Goes with the fallback name below: an empty signature both declares and calls solve.
    if (decl.empty()) decl = "int solve(void)";
    std::string_view head = signature.substr(0, signature.find('('));
    // Trimmed before the search for a space: in "int solve (void)" the head ends in a space, and
    // the name taken from behind that one would be empty.
    std::string name(qv::text::trim(head));
    // The trimmed view points into the temporary substring, which lives until the assignment has
    // copied the text.
    if (std::size_t sp = name.rfind(' '); sp != std::string::npos) name = qv::text::trim(name.substr(sp + 1));
    if (name.empty()) name = "solve";
    // The values are fixed when this program is built, so the enum is put together at the first
    // call and kept.
    static const std::string constants = scaffold_constants();
    // A copy, since replace_all edits in place. In the finished program __calivorn_save returns 0
    // once the line is written, a positive errno value or UNTOLD for a failed call, and a negative
    // number when the folder is not at its path. EMFILE leads to __calivorn_save_apart, whose
    // child closes up to four descriptors from 3 on, saves again and reports its own failure; the
    // parent then gets 0, unless fork itself failed.
    std::string out(kScaffold);
    replace_all(out, "@CONSTANTS@", constants);
    // The path has to be absolute, as the learner's code may have changed the current folder
    // before the scaffold opens it. native() hands over the bytes as the file system has them,
    // UTF-8 or not.
    replace_all(out, "@FOLDER@", c_literal_text(folder.path.native()));
    // With these two numbers the program tells the run's folder from another at the same path:
    // where one differs, __calivorn_checked closes the descriptor and gives -ANOTHER, and nothing
    // is written there.
    replace_all(out, "@DEV@", bytes_of<decltype(stat::st_dev)>(folder.dev));
    replace_all(out, "@INO@", bytes_of<decltype(stat::st_ino)>(folder.ino));
    // Standing after the learner's definition, the declaration must agree with it: with "int
    // solve(void)" here, a solve that returns double stops the build instead of having its result
    // read as an int.
    replace_all(out, "@DECL@", decl);
    // The name lands in the call, in message texts and in the size of the line buffer, so it must
    // be a plain C identifier. For solve the buffer has sizeof "solve=", 7, plus 16, so 23 bytes;
    // "solve=-2147483648" with its line break and closing zero takes 19, so snprintf cuts nothing
    // off.
    replace_all(out, "@NAME@", name);
    // This text becomes part of fprintf format strings, so it must hold no percent sign, quote or
    // backslash.
    replace_all(out, "@GONE@", types::kFolderGone);
    // The result is the scaffold alone, to be put behind the learner's code. It begins with a line
    // break, so a last line without one, even a // comment, does not swallow its start. When run,
    // it fills a temporary file and renames it onto __calivorn_vars__.txt; a folder standing at
    // that name is moved aside, up to three times. If the write fails, it tries to unlink the
    // name, so that an older file is not taken for the result.
    return out;
}

}  // namespace calivorn_course_execution::jit::c
