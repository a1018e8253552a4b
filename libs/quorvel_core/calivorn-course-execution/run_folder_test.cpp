// Where the Python runner and the C scaffold record a run's result, through the real engines: in the folder
// the kernel resolves the given path to, whatever its text; with the rights of a folder the code closed
// given back through the folder's descriptor alone, never through a name the code may have led elsewhere;
// in a file the program can read whatever umask the code set.
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/lookup.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace calivorn_course_execution {
namespace run_folder_test {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using V = types::VariableValue;

enum class Lang { python, c };
constexpr Lang kLangs[] = {Lang::python, Lang::c};

std::string name_of(Lang lang) {
    return lang == Lang::python ? "Python" : "C";
}
fs::path vars_file(Lang lang) {
    return lang == Lang::python ? "__calivorn_vars__.json" : "__calivorn_vars__.txt";
}
// The right value of the variable the answers compute: total = 385, solve = 1683.
double right_value(Lang lang) {
    return lang == Lang::python ? 385 : 1683;
}

// A Python answer: `before`, then its total computed and "done" printed.
std::string python_answer(const std::string& before = "") {
    return before + "total = sum(i * i for i in range(1, 11))\nprint('done')\n";
}
// A C answer: `top` (headers, definitions), then solve() running `body` before it sums the multiples of 3.
std::string c_answer(const std::string& top = "", const std::string& body = "") {
    return top + "\nint solve(void)\n{\n    " + body +
           "\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n    return sum;\n}\n";
}

std::string quoted(const fs::path& p) {
    return nlohmann::json(p.string()).dump();
}

// What a run recorded, as its engine gave it.
struct Ran {
    std::string failed;  // the engine's error
    bool recorded = false;
    std::optional<double> value;  // of the answer's variable
    std::string stderr_text;
    std::string unwritten;
    std::string unread;
    std::optional<std::int32_t> exit_code;
};

std::string described(const Ran& r) {
    if (!r.failed.empty()) return "engine: " + r.failed;
    return "recorded " + std::to_string(r.recorded) + ", value " + (r.value ? std::to_string(*r.value) : "none") +
           ", exit " + (r.exit_code ? std::to_string(*r.exit_code) : "none") + ", unwritten \"" + r.unwritten +
           "\", unread \"" + r.unread + "\", stderr: " + r.stderr_text;
}

std::optional<double> number(const types::Variables& vars, const std::string& name) {
    const auto at = vars.find(name);
    if (at == vars.end()) return std::nullopt;
    const auto* n = at->second.get_if<V::Number>();
    return n ? std::optional<double>(n->value) : std::nullopt;
}

// `code` run through its engine in the folder given as `work` (relative paths taken from the current
// folder): Python through the manager over the uv stand-in for the course `course`, C under the cjit
// stand-in with the scaffold for `work` after it.
Ran run(Lang lang, const fs::path& course, const fs::path& work, const std::string& code) {
    Ran out;
    if (lang == Lang::python) {
        python_env::PythonEnvManager m;
        m.uv = python_env::find_uv();
        m.course_dir = course;
        write_text(work / "answer.py", code);
        auto r = m.run_with_variables("answer.py", work);
        if (!r) return out.failed = r.error().to_string(), out;
        out.recorded = r->variables_recorded;
        out.value = number(r->variables, "total");
        out.stderr_text = r->output.stderr;
        out.unwritten = r->variables_unwritten;
        out.unread = r->variables_unread;
        out.exit_code = r->output.exit_code;
        return out;
    }
    engine::ExecutionRequest request;
    request.work_dir = work;
    request.source.value = engine::ScriptSource::Inline{"main.c", code + testing::c_scaffold_for(work)};
    request.capture_variables = true;
    auto r = jit::c::CEngine().execute(std::move(request));
    if (!r) return out.failed = r.error().to_string(), out;
    out.recorded = r->variables_recorded;
    out.value = number(r->variables, "solve");
    out.stderr_text = r->stderr;
    out.unwritten = r->variables_unwritten;
    out.unread = r->variables_unread;
    out.exit_code = r->exit_code;
    return out;
}

// Empty when the run recorded its right value with nothing on standard error, else what it did.
std::string unless_recorded(Lang lang, const Ran& r) {
    const bool right = r.failed.empty() && r.recorded && r.value == right_value(lang) && r.stderr_text.empty();
    return right ? "" : described(r);
}

// The mode bits of `p` (the link itself when it is one), or -1.
int mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The entries under `folder`, however deep; none when it is missing.
std::vector<std::string> everything_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().string());
    return out;
}

// The folder `folder` made anew, empty.
void renew(const fs::path& folder) {
    std::error_code ec;
    ::chmod(folder.c_str(), 0700);
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
}

class RunFolder : public testing::StandinTest {
protected:
    fs::path course() const { return dir / "course"; }

    void SetUp() override {
        StandinTest::SetUp();
        write_text(course() / "pyproject.toml", "[project]\nname = \"c\"\n");
    }
};

// The current folder for a scope.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : was_(fs::current_path()) { fs::current_path(folder); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() {
        std::error_code ec;
        fs::current_path(was_, ec);
    }

private:
    fs::path was_;
};

// A work folder given by a path relative to the test's current folder (not where the child starts: the
// course's folder for Python, the work folder for the C tool), or by one with ".." after a link, which the
// kernel resolves from where the link leads: the result is in the folder the kernel reaches, and nowhere
// else (not where the text of the path, normalised, or read from the child's start, would lead).
TEST_F(RunFolder, TheResultIsRecordedInTheFolderTheKernelResolvesThePathTo) {
    const fs::path a = dir / "A";
    for (const char* folder : {"x/t", "y/z", "y/t", "here/work"}) fs::create_directories(a / folder);
    fs::create_directory_symlink("../y/z", a / "x/lnk");
    // What "work" names where the Python runner starts.
    fs::create_directories(course() / "work");
    const fs::path elsewhere[] = {a / "x/t", a / "y/z", course() / "work"};
    struct Case {
        const char* what;
        fs::path current;  // the test's current folder
        fs::path given;
        fs::path folder;  // where the kernel resolves it
    };
    const Case cases[] = {
        {"relative", a / "here", "work", a / "here/work"},
        {"absolute, \"..\" after a link", dir, a / "x/lnk/../t", a / "y/t"},
        {"relative, \"..\" after a link", a / "x", "lnk/../t", a / "y/t"},
    };
    for (const Case& c : cases) {
        for (const Lang lang : kLangs) {
            SCOPED_TRACE(name_of(lang) + ", " + c.what);
            for (const auto& e : fs::directory_iterator(c.folder)) fs::remove_all(e.path());
            Ran r;
            {
                const InFolder in(c.current);
                r = run(lang, course(), c.given, lang == Lang::python ? python_answer() : c_answer());
            }
            EXPECT_EQ(unless_recorded(lang, r), "");
            const std::string file = read_text(c.folder / vars_file(lang));
            EXPECT_NE(file.find(lang == Lang::python ? "\"total\": 385" : "solve=1683\n"), std::string::npos) << file;
            for (const fs::path& other : elsewhere) EXPECT_EQ(everything_in(other), std::vector<std::string>{});
        }
    }
}

// --- a /proc of the code's own ---

// Answers that make a user and mount namespace of their own, mount a /proc of their own in which
// /proc/self/fd/N leads to `target` for every N from 3 to 399, drop every capability (root then is refused
// the folder like anyone), close their folder to its owner, and compute their value only once all of that
// held: a program giving the folder its rights back by a /proc name would change `target` instead.
std::string own_proc_python(const fs::path& target) {
    return "import os, ctypes\nlibc = ctypes.CDLL(None, use_errno=True)\nTARGET = " + quoted(target) +
           "\nW = os.getcwd(); uid, gid = os.getuid(), os.getgid()\n"
           "def check(ok, what):\n    if not ok:\n        raise OSError(ctypes.get_errno(), what)\n"
           "check(libc.unshare(0x10000000 | 0x00020000) == 0, 'unshare')\n"
           "open('/proc/self/setgroups', 'w').write('deny')\n"
           "open('/proc/self/uid_map', 'w').write('%d %d 1' % (uid, uid))\n"
           "open('/proc/self/gid_map', 'w').write('%d %d 1' % (gid, gid))\n"
           "check(libc.mount(b'none', b'/', None, 0x40000 | 0x4000, None) == 0, 'mount /')\n"
           "check(libc.mount(b'none', b'/proc', b'tmpfs', 0, None) == 0, 'mount /proc')\n"
           "os.makedirs('/proc/x/fd')\nos.symlink('x', '/proc/self')\n"
           "for n in range(3, 400):\n    os.symlink(TARGET, '/proc/x/fd/%d' % n)\n"
           "class Hd(ctypes.Structure):\n    _fields_ = [('version', ctypes.c_uint32), ('pid', ctypes.c_int)]\n"
           "class Dt(ctypes.Structure):\n"
           "    _fields_ = [('eff', ctypes.c_uint32), ('perm', ctypes.c_uint32), ('inh', ctypes.c_uint32)]\n"
           "check(libc.capset(ctypes.byref(Hd(0x20080522, 0)), (Dt * 2)()) == 0, 'capset')\n"
           "os.chmod(W, 0)\n"
           "led = os.path.samefile('/proc/self/fd/7', TARGET)\n"
           "try:\n    os.close(os.open(W, os.O_RDONLY))\n    closed = False\nexcept PermissionError:\n    closed = True\n"
           "total = sum(i * i for i in range(1, 11)) if led and closed else -1\nprint('done')\n";
}

std::string own_proc_c(const fs::path& target) {
    const std::string top =
        "#define _GNU_SOURCE\n#include <errno.h>\n#include <fcntl.h>\n#include <sched.h>\n#include <stdio.h>\n"
        "#include <string.h>\n#include <sys/mount.h>\n#include <sys/stat.h>\n#include <sys/syscall.h>\n"
        "#include <unistd.h>\n\n"
        "static const char target[] = " + quoted(target) + ";\n\n"
        "static int put(const char *path, const char *text)\n{\n    int fd = open(path, O_WRONLY);\n"
        "    if (fd < 0)\n        return -1;\n    int whole = write(fd, text, strlen(text)) == (long)strlen(text);\n"
        "    return close(fd) == 0 && whole ? 0 : -1;\n}\n\n"
        // Its value when every step held, else the number of the step that did not.
        "static int trap(void)\n{\n    char w[4096], text[64];\n    unsigned uid = getuid(), gid = getgid();\n"
        "    struct stat led, to;\n"
        "    if (!getcwd(w, sizeof w))\n        return -1;\n"
        "    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)\n        return -2;\n"
        "    if (put(\"/proc/self/setgroups\", \"deny\") != 0)\n        return -3;\n"
        "    snprintf(text, sizeof text, \"%u %u 1\", uid, uid);\n"
        "    if (put(\"/proc/self/uid_map\", text) != 0)\n        return -4;\n"
        "    snprintf(text, sizeof text, \"%u %u 1\", gid, gid);\n"
        "    if (put(\"/proc/self/gid_map\", text) != 0)\n        return -5;\n"
        "    if (mount(\"none\", \"/\", NULL, MS_PRIVATE | MS_REC, NULL) != 0)\n        return -6;\n"
        "    if (mount(\"none\", \"/proc\", \"tmpfs\", 0, NULL) != 0)\n        return -7;\n"
        "    if (mkdir(\"/proc/x\", 0755) != 0 || mkdir(\"/proc/x/fd\", 0755) != 0 || symlink(\"x\", \"/proc/self\") != 0)\n"
        "        return -8;\n"
        "    for (int n = 3; n < 400; ++n) {\n        snprintf(text, sizeof text, \"/proc/x/fd/%d\", n);\n"
        "        if (symlink(target, text) != 0)\n            return -9;\n    }\n"
        "    struct { unsigned version; int pid; } head = {0x20080522, 0};\n"
        "    struct { unsigned effective, permitted, inheritable; } data[2] = {{0, 0, 0}, {0, 0, 0}};\n"
        "    if (syscall(SYS_capset, &head, data) != 0)\n        return -10;\n"
        "    if (chmod(w, 0) != 0)\n        return -11;\n"
        "    if (stat(\"/proc/self/fd/7\", &led) != 0 || stat(target, &to) != 0 || led.st_ino != to.st_ino ||\n"
        "        led.st_dev != to.st_dev)\n        return -12;\n"
        "    if (open(w, O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES)\n        return -13;\n"
        "    return 0;\n}\n";
    return top + "\nint solve(void)\n{\n    int failed = trap();\n    if (failed)\n        return failed;\n"
                 "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n    return sum;\n}\n";
}

// Each answer run by this process's user in `dir`: what went wrong, or nothing. The target is a file of
// that user's, readable by all and outside the work folder; it stays as it was, the result is recorded,
// and the folder has its owner's rights back.
std::string own_proc_findings(const fs::path& dir, const fs::path& course) {
    std::string failed;
    const fs::path work = dir / "work", target = dir / "target";
    for (const Lang lang : kLangs) {
        const std::string what = name_of(lang) + ": ";
        renew(work);
        ::chmod(target.c_str(), 0600);
        write_text(target, "kept");
        ::chmod(target.c_str(), 0444);
        const Ran r = run(lang, course, work, lang == Lang::python ? own_proc_python(target) : own_proc_c(target));
        if (const std::string why = unless_recorded(lang, r); !why.empty()) failed += what + why + "\n";
        if (mode_of(target) != 0444) failed += what + "the target's mode is now " + std::to_string(mode_of(target)) + "\n";
        if (read_text(target) != "kept") failed += what + "the target was written\n";
        if ((mode_of(work) & 0700) != 0700) failed += what + "the folder's mode is " + std::to_string(mode_of(work)) + "\n";
        std::error_code ec;
        if (!fs::is_regular_file(work / vars_file(lang), ec)) failed += what + "no result in the folder\n";
    }
    return failed;
}

TEST_F(RunFolder, ACodesOwnProcLeadsTheRightsGivenBackNowhereElse) {
    if (const std::string why = testing::own_proc_refused(false); !why.empty())
        GTEST_SKIP() << "this system refuses a user and mount namespace with a /proc of its own: " << why;
    EXPECT_EQ(own_proc_findings(dir, course()), "");
}

TEST_F(RunFolder, ACodesOwnProcLeadsTheRightsGivenBackNowhereElseAsAnOrdinaryUser) {
    if (const std::string why = testing::own_proc_refused(true); !why.empty())
        GTEST_SKIP() << "this system refuses the ordinary user a user and mount namespace with a /proc of its own: "
                     << why;
    testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(testing::ordinary_user_child([&] { return own_proc_findings(dir, course()); })),
                ::testing::ExitedWithCode(0), "");
}

// --- a system without fchmodat2 ---

// Makes fchmodat2 fail with ENOSYS for this process and what it starts, as on a kernel without it: empty,
// else why that could not be done.
std::string without_fchmodat2() {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return "no filter for this architecture";
#endif
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(engine::kSysFchmodat2), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return std::string("PR_SET_SECCOMP: ") + std::strerror(errno);
    if (::syscall(engine::kSysFchmodat2, AT_FDCWD, ".", 0700, 0) != -1 || errno != ENOSYS)
        return "fchmodat2 still there";
    return "";
}

// How the runner and the scaffold begin the line telling why the result was not written.
std::string told(Lang lang) {
    return lang == Lang::python ? "评测没能写下这次运行的变量：" : "评测没能写下 solve 的结果：";
}

// The last line `text` holds.
std::string last_line(const std::string& text) {
    std::string_view t = text;
    if (t.ends_with('\n')) t.remove_suffix(1);
    return std::string(t.substr(t.rfind('\n') + 1));
}

// As an ordinary user, fchmodat2 refused: a folder the code closed to its owner stays closed and unwritten,
// the run told "Permission denied"; one the code left readable but not writable is written as before (its
// rights come back through an open folder, which takes no fchmodat2).
TEST_F(RunFolder, WithoutFchmodat2AFolderClosedToItsOwnerIsLeftAsItWas) {
    // The child starts afresh; the tests after this one keep the style they had.
    struct StyleKept {
        std::string style = GTEST_FLAG_GET(death_test_style);
        ~StyleKept() { GTEST_FLAG_SET(death_test_style, style); }
    } kept;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::hand_to_ordinary_user(dir);
    const fs::path work = dir / "work";
    const auto checks = [&] {
        std::string failed = without_fchmodat2();
        if (!failed.empty()) return failed;
        struct Case {
            Lang lang;
            int mode;
            std::string code;
        };
        const Case cases[] = {
            {Lang::python, 0, python_answer("import os\nos.chmod('.', 0)\n")},
            {Lang::c, 0, c_answer("#include <sys/stat.h>\n", "chmod(\".\", 0);")},
            {Lang::python, 0500, python_answer("import os\nos.chmod('.', 0o500)\n")},
            {Lang::c, 0500, c_answer("#include <sys/stat.h>\n", "chmod(\".\", 0500);")},
        };
        for (const Case& c : cases) {
            const std::string what = name_of(c.lang) + ", mode " + std::to_string(c.mode) + ": ";
            renew(work);
            const Ran r = run(c.lang, course(), work, c.code);
            const int mode = mode_of(work);
            if (c.mode == 0) {
                if (!r.failed.empty() || r.recorded || r.value) failed += what + "recorded: " + described(r) + "\n";
                if (last_line(r.stderr_text) != told(c.lang) + "Permission denied")
                    failed += what + "not told: " + described(r) + "\n";
                // Nothing was there to find: what the run told stands, not a file the program could not read.
                if (r.unwritten != "Permission denied" || !r.unread.empty())
                    failed += what + "not taken as unwritten: " + described(r) + "\n";
                if (mode != 0) failed += what + "the folder's mode is now " + std::to_string(mode) + "\n";
            } else {
                if (const std::string why = unless_recorded(c.lang, r); !why.empty()) failed += what + why + "\n";
                if (mode != 0700) failed += what + "the folder's mode is " + std::to_string(mode) + "\n";
            }
        }
        return failed;
    };
    // A child started afresh made a folder of its own, which it removes.
    const auto child = [&] {
        std::string failed;
        try {
            failed = checks();
        } catch (const std::exception& e) {
            failed = std::string("threw: ") + e.what();
        }
        renew(work);
        std::error_code ec;
        fs::remove_all(dir, ec);
        return failed;
    };
    EXPECT_EXIT(std::_Exit(testing::ordinary_user_child(child)), ::testing::ExitedWithCode(0), "");
}

// --- umask ---

// As an ordinary user, the code's umask closing every file it makes: the result file is still made readable
// by its owner (0600) and recorded; where it was closed after all (by the code's exit handler, or by a
// fchmod of the code's own that the scaffold called), the program tells the system's reason it could not
// read it, and that nothing was unwritten.
TEST_F(RunFolder, AResultFileIsReadableWhateverUmaskTheCodeSet) {
    testing::hand_to_ordinary_user(dir);
    const auto child = [&] {
        std::string failed;
        const fs::path work = dir / "work";
        struct Case {
            const char* what;
            Lang lang;
            std::string code;
            std::string unread;  // empty: recorded
        };
        const Case cases[] = {
            {"umask 0777", Lang::python, python_answer("import os\nos.umask(0o777)\n"), ""},
            {"umask 0777", Lang::c, c_answer("#include <sys/stat.h>\n", "umask(0777);"), ""},
            {"the file closed by an exit handler", Lang::python,
             python_answer("import atexit, os\natexit.register(os.chmod, '__calivorn_vars__.json', 0)\n"),
             "Permission denied"},
            {"umask 0777, a fchmod of its own", Lang::c,
             c_answer("#include <sys/stat.h>\n\nint fchmod(int fd, mode_t mode)\n{\n    (void)fd;\n    (void)mode;\n"
                      "    return 0;\n}\n",
                      "umask(0777);"),
             "Permission denied"},
        };
        for (const Case& c : cases) {
            const std::string what = name_of(c.lang) + ", " + c.what + ": ";
            renew(work);
            const Ran r = run(c.lang, course(), work, c.code);
            if (c.unread.empty()) {
                if (const std::string why = unless_recorded(c.lang, r); !why.empty()) failed += what + why + "\n";
                if (const int mode = mode_of(work / vars_file(c.lang)); mode != 0600)
                    failed += what + "the file's mode is " + std::to_string(mode) + "\n";
            } else if (!r.failed.empty() || r.recorded || r.value || r.unread != c.unread || !r.unwritten.empty() ||
                       !r.stderr_text.empty()) {
                failed += what + described(r) + "\n";
            }
        }
        return failed;
    };
    EXPECT_EXIT(std::_Exit(testing::ordinary_user_child(child)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace run_folder_test
}  // namespace calivorn_course_execution
