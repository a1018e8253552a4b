#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace calivorn_course_execution::jit::c {

namespace fs = std::filesystem;
using engine::ExecResult;
using types::ExecutionError;

namespace {

constexpr std::string_view kCompileMarkers[] = {
    ": error:", "cjit_add_file_result: error:", "Error loading source input", "detect_bom:"};

bool is_compile_error(std::string_view stderr_text) {
    if (qv::text::trim(stderr_text).empty()) return false;
    for (std::string_view m : kCompileMarkers)
        if (stderr_text.find(m) != std::string_view::npos) return true;
    return false;
}

std::string trimmed(std::string_view s) {
    return std::string(qv::text::trim(s));
}

std::optional<double> parse_float(const std::string& s) {
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // Hexadecimal forms are not decimal numbers.
    if (end != s.c_str() + s.size() || s.find_first_of("xX") != std::string::npos) return std::nullopt;
    return d;
}

}  // namespace

fs::path find_cjit() {
    return python_env::find_tool("CJIT_BIN", "cjit");
}

namespace {

// Reads `__calivorn_vars__.txt` as its bytes arrive: a line within the limits is kept and read when it
// ends; of a longer one only the name is kept, with the too-large mark.
class LineSplitter {
public:
    explicit LineSplitter(const engine::DumpLimits& limits) : limits_(limits) {}

    // False once a kept line is not UTF-8.
    bool feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t nl = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, nl);
            if (!long_line_) {
                const std::size_t room = std::min(limits_.per_variable, limits_.kept > kept_ ? limits_.kept - kept_ : 0);
                if (line_.size() + piece.size() > room) {
                    line_.append(piece.substr(0, room > line_.size() ? room - line_.size() : 0));
                    if (!mark_line()) return false;
                    long_line_ = true;
                } else {
                    line_.append(piece);
                }
            }
            if (nl == std::string_view::npos) break;
            bytes.remove_prefix(nl + 1);
            if (!long_line_ && !take_line()) return false;
            long_line_ = false;
            line_.clear();
        }
        return true;
    }

    // At the end of the bytes; a line the cut of the file ended is marked. None when a line is not UTF-8.
    engine::VariableDump finish(bool cut) {
        if (!long_line_ && (cut ? !mark_line() : !line_.empty() && !take_line())) return {};
        dump_.cut = cut;
        return std::move(dump_);
    }

private:
    // A whole line within the limits; false when it is not UTF-8.
    bool take_line() {
        if (!qv::text::is_valid_utf8(line_)) return false;
        std::string_view l = line_;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        l = qv::text::trim(l);
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos) return true;
        std::string name = trimmed(l.substr(0, eq));
        std::string value = trimmed(l.substr(eq + 1));
        if (value.empty()) return true;
        kept_ += line_.size();
        if (auto d = parse_float(value))
            dump_.variables[name] = {types::VariableValue::Number{*d}};
        else
            dump_.variables[name] = {types::VariableValue::Text{std::move(value)}};
        return true;
    }

    // The name of a line not kept whole (its first bytes), marked; false when it is not UTF-8.
    bool mark_line() {
        const std::size_t eq = line_.find('=');
        if (eq == std::string::npos) return true;
        std::string name = trimmed(std::string_view(line_).substr(0, eq));
        if (!qv::text::is_valid_utf8(name)) return false;
        dump_.variables[name] = {types::VariableValue::Json{types::too_large_mark()}};
        return true;
    }

    const engine::DumpLimits& limits_;
    engine::VariableDump dump_;
    std::string line_;
    std::size_t kept_ = 0;
    bool long_line_ = false;  // past the limits: its name was marked, the rest is skipped
};

}  // namespace

engine::VariableDump read_variables_txt(const fs::path& file, const engine::DumpLimits& limits) {
    LineSplitter split(limits);
    return engine::read_dump_file(split, file, limits);
}

engine::VariableDump parse_variables_txt(std::string_view text, const engine::DumpLimits& limits, std::size_t piece) {
    LineSplitter split(limits);
    return engine::read_dump_text(split, text, limits, piece);
}

ExecResult<engine::ExecutionResult> CEngine::execute(engine::ExecutionRequest request) const {
    constexpr std::string_view kWritePrefix = "Failed to write C script: ";
    const auto work = QV_TRY(engine::hold_work_dir(request, kWritePrefix));
    fs::path script = QV_TRY(engine::script_path(request, *work, kWritePrefix));
    fs::path tool = find_cjit();
    if (tool.empty()) return qv::fail(ExecutionError::EngineInit{std::string(types::cjit_not_found_text)});

    qv::process::Command cmd;
    cmd.program = tool;
    cmd.cwd = request.work_dir;
    cmd.cwd_fd = work->fd();
    cmd.args = {script.string()};
    std::error_code ec;
    if (assets_ && fs::exists(*assets_, ec)) {
        cmd.args.insert(cmd.args.end(), {"-I", (*assets_ / "include").string(), "-L", assets_->string()});
    }
    qv::log::debug("calivorn_course_execution::jit::c", "Spawning cjit: {} (timeout {})", cmd.debug_string(),
                   types::duration_debug(request.timeout));

    auto run = engine::run_child(cmd, request.timeout);
    if (!run)
        return qv::fail(
            engine::engine_error(run.error(), "Failed to spawn cjit: ", "cjit process error: ", request.timeout));
    engine::ExecutionResult result;
    if (is_compile_error(run->stderr)) {
        result.diagnostics.push_back(types::Diagnostic{std::nullopt, std::nullopt,
                                                       engine::first_line(run->stderr).value_or("CJIT error"),
                                                       types::DiagnosticSeverity::Error});
        result.success = false;
    } else {
        result.success = true;
        if (request.capture_variables) {
            auto dump = read_variables_txt(work->at("__calivorn_vars__.txt"));
            result.variables = std::move(dump.variables);
            result.variables_cut = dump.cut;
            result.variables_recorded = dump.found;
        }
    }
    result.stdout = std::move(run->stdout);
    result.stderr = std::move(run->stderr);
    result.exit_code = run->exit_code;
    result.duration_ms = run->duration_ms;
    result.output_cut = run->output_cut;
    return result;
}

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

// After the learner's code: a main() that holds its start folder open, calls the entry function, and
// writes the result line into that folder through the descriptor (a new file renamed onto the name, a
// folder there moved aside first), wherever the function moved to or whatever it put at the folder's path.
// It brings no name into the learner's file beyond stdio.h's and its own: the library's calls it needs are
// declared under names of its own bound to the library's symbols, the few it cannot do through stdio.h.
constexpr std::string_view kScaffold = R"C(
/* === calivorn scaffold (auto-generated, students do not write this) === */
#include <stdio.h>
@DECL@;
extern int __calivorn_openat(int, const char *, int, ...) __asm__("openat");
extern int __calivorn_fstatat(int, const char *, void *, int) __asm__("fstatat");
extern int __calivorn_fchmod(int, unsigned int) __asm__("fchmod");
extern int __calivorn_unlinkat(int, const char *, int) __asm__("unlinkat");
extern int __calivorn_renameat(int, const char *, int, const char *) __asm__("renameat");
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
/* 0 once the line is the file __calivorn_vars__.txt of the held folder, else the error number. */
static int __calivorn_save(int __calivorn_dir, const __calivorn_status *__calivorn_was, const char *__calivorn_line) {
    static const char __calivorn_name[] = "__calivorn_vars__.txt";
    char __calivorn_temp[64], __calivorn_aside[64];
    __calivorn_status __calivorn_now;
    FILE *__calivorn_f;
    unsigned int __calivorn_m;
    int __calivorn_fd = -1, __calivorn_try, __calivorn_err = 0;
    if (__calivorn_stat(__calivorn_dir, "", &__calivorn_now) != 0) return __calivorn_error();
    /* The function may have closed the descriptor, or another folder may have taken its number. */
    if (!__calivorn_is_dir(&__calivorn_now) || !__calivorn_same(&__calivorn_now, __calivorn_was))
        return __calivorn_EBADF;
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
    __calivorn_status __calivorn_was;
    char __calivorn_line[sizeof "@NAME@=" + 16];
    int __calivorn_err = 0;
    int __calivorn_dir = __calivorn_openat(__calivorn_AT_FDCWD, ".",
                                           __calivorn_O_RDONLY | __calivorn_O_DIRECTORY | __calivorn_O_CLOEXEC);
    if (__calivorn_dir < 0 || __calivorn_stat(__calivorn_dir, "", &__calivorn_was) != 0)
        __calivorn_err = __calivorn_error();
    int __calivorn_result = @NAME@();
    snprintf(__calivorn_line, sizeof __calivorn_line, "@NAME@=%d\n", __calivorn_result);
    if (!__calivorn_err) __calivorn_err = __calivorn_save(__calivorn_dir, &__calivorn_was, __calivorn_line);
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
    std::string decl = trimmed(signature);
    if (decl.empty()) decl = "int solve(void)";
    std::string_view head = signature.substr(0, signature.find('('));
    std::string name = trimmed(head);
    if (std::size_t sp = name.rfind(' '); sp != std::string::npos) name = trimmed(name.substr(sp + 1));
    if (name.empty()) name = "solve";
    static const std::string constants = scaffold_constants();
    std::string out(kScaffold);
    replace_all(out, "@CONSTANTS@", constants);
    replace_all(out, "@DECL@", decl);
    replace_all(out, "@NAME@", name);
    return out;
}

}  // namespace calivorn_course_execution::jit::c
