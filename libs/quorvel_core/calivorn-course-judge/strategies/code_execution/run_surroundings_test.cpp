// Where runs take place and how they end: a temporary folder named through a link and "..", or relative to
// the current folder, or renamed, removed or replaced while the program runs; a run that mounts a /proc of its own before closing its folder to its owner; a C
// program that the tool ends by a signal after its result was written, and one ended before.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/remove_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace calivorn_course_judge::strategies::code_execution {
namespace run_surroundings_test {
namespace {

using exec::testing::read_text;

const std::string kTotal = "total = sum(i * i for i in range(1, 11))\n";
const std::string kSum = "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n";
const std::string kRightC = "int solve(void)\n{\n" + kSum + "    return sum;\n}\n";

std::string quoted(const fs::path& path) { return JsonValue(path.string()).dump(); }

// What an answer was told and what its run wrote, for a failure message.
std::string told(const JudgeResult& judged) {
    return judged.evaluation->error_description.value_or("") + "\n" +
           (judged.run_output ? "stdout: " + judged.run_output->stdout + "\nstderr: " + judged.run_output->stderr
                              : std::string());
}

// The sample's questions: Python total = 385 with "done" printed, C solve() = 1683.
class RunSurroundings : public CodeJudge {
protected:
    void SetUp() override {
        CodeJudge::SetUp();
        write_text(course() / "start.py", "\n");
    }

    JudgeResultOf<JudgeResult> judge_python(const std::string& code) {
        course_model::PythonValidationConfig config;
        config.starter_code_path = "start.py";
        config.expected_outputs = {variable("total", 385), console("done")};
        return python_validator().validate(code_question(unique_id("sur-py"), config), code);
    }

    JudgeResultOf<JudgeResult> judge_c(const std::string& code) {
        return c_validator().validate(code_question(unique_id("sur-c"), c_config({variable("solve", 1683)})), code);
    }

    std::string follow_the_temporary_folder();
};

// TMPDIR and the current folder as they were, given back at the end of the scope.
class KeptTemporaryFolder {
public:
    KeptTemporaryFolder() : cwd_(fs::current_path()) {
        if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    }
    ~KeptTemporaryFolder() {
        std::error_code ec;
        fs::current_path(cwd_, ec);
        tmpdir_ ? ::setenv("TMPDIR", tmpdir_->c_str(), 1) : ::unsetenv("TMPDIR");
    }
    KeptTemporaryFolder(const KeptTemporaryFolder&) = delete;
    KeptTemporaryFolder& operator=(const KeptTemporaryFolder&) = delete;

private:
    fs::path cwd_;
    std::optional<std::string> tmpdir_;
};

// TMPDIR through a link and then "..", which the kernel resolves from where the link leads (A/y/t, while
// its text reads A/x/t), and TMPDIR relative to the current folder: the work folders are made, and found
// again by the runs that start elsewhere, under the folder the kernel finds. Once TMPDIR is back, so is
// the root.
TEST_F(RunSurroundings, AnswersAreJudgedUnderTheFolderTheKernelFindsForTmpdir) {
    const auto before = judge_work_root();
    ASSERT_TRUE(before) << before.error().to_string();
    const fs::path a = dir / "A";
    fs::create_directories(a / "x");
    fs::create_directories(a / "y/z");
    fs::create_directories(a / "y/t");
    fs::create_directory_symlink("../y/z", a / "x/lnk");
    ASSERT_EQ(::mkdir((dir / "tmp-rel").c_str(), 0700), 0);
    struct Form {
        const char* what;
        std::string tmpdir;
        fs::path kernel;
    };
    const Form forms[] = {
        {"a link, then ..", (a / "x/lnk/../t").string(), a / "y/t"},
        {"relative to the current folder", "tmp-rel", dir / "tmp-rel"},
    };
    // The Python run notes the folder it was given and the one it runs in.
    const fs::path seen = dir / "seen.txt";
    const std::string python = "import os\nopen(" + quoted(seen) +
                               ", 'w').write(os.environ['CALIVORN_WORK_DIR'] + '\\n' + os.getcwd() + '\\n')\n" + kTotal +
                               "print('done')\n";
    {
        const KeptTemporaryFolder kept;
        fs::current_path(dir);
        for (const Form& f : forms) {
            SCOPED_TRACE(f.what);
            ::setenv("TMPDIR", f.tmpdir.c_str(), 1);
            const fs::path root = fs::canonical(f.kernel) / ("calivorn-judge-" + std::to_string(::geteuid()));
            const auto taken = judge_work_root();
            ASSERT_TRUE(taken) << taken.error().to_string();
            EXPECT_EQ(*taken, root);

            const auto py = judge_python(python);
            ASSERT_TRUE(py) << py.error().to_string();
            EXPECT_TRUE(py->is_correct) << told(*py);
            const std::string in = (root / "vrk-student-py-").string();
            const std::string where = read_text(seen);
            const auto line_break = where.find('\n');
            ASSERT_NE(line_break, std::string::npos) << where;
            EXPECT_TRUE(where.starts_with(in)) << where;
            EXPECT_TRUE(where.substr(line_break + 1).starts_with(in)) << where;
            fs::remove(seen);

            const auto c = judge_c(kRightC);
            ASSERT_TRUE(c) << c.error().to_string();
            EXPECT_TRUE(c->is_correct) << told(*c);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(a / "x/t")));
    }
    const auto after = judge_work_root();
    ASSERT_TRUE(after) << after.error().to_string();
    EXPECT_EQ(*after, *before);
}

// The first `count` lines of `text` name paths under `root`.
bool lines_under(const std::string& text, std::size_t count, const fs::path& root) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos || !text.substr(at, end - at).starts_with(root.string() + "/")) return false;
        at = end + 1;
    }
    return true;
}

// The names in `folder` that begin with `prefix`.
std::string entries_named(const fs::path& folder, std::string_view prefix) {
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (const std::string name = it->path().filename().string(); name.starts_with(prefix)) names += " " + name;
    return names;
}

// The work root follows the folder now at TMPDIR. The root held is kept while that folder is the one it was
// taken in; once the folder was renamed away and made again at its path, removed and made again, or replaced
// by a link to another folder of the user's, a root is taken in the folder now there: beside a link at the
// root's name, which is neither followed nor moved, in a fresh root of a name of its own. Right answers are right after each change, run in the new root, and
// leave no work folder in it or in the folders renamed away; nothing is made where that link led. What went
// wrong, or nothing.
std::string RunSurroundings::follow_the_temporary_folder() {
    const KeptTemporaryFolder kept;
    std::string failed;
    const auto note = [&](bool held, const std::string& what) {
        if (!held) failed += what + "\n";
    };
    const fs::path t = dir / "t";
    const fs::path tmp = t / "tmp";
    const std::string name = "calivorn-judge-" + std::to_string(::geteuid());
    fs::create_directories(t);
    ::mkdir(tmp.c_str(), 0700);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<fs::path> renamed;  // the temporary folders renamed away, each with the root it held
    const fs::path outside = t / "outside";
    ::mkdir(outside.c_str(), 0700);

    const std::string python =
        "import os\nprint(os.environ['CALIVORN_WORK_DIR'])\nprint(os.getcwd())\n" + kTotal + "print('done')\n";
    const std::string c = "#include <stdio.h>\n#include <unistd.h>\n\nint solve(void)\n{\n    char here[4096];\n"
                          "    printf(\"%s\\n\", getcwd(here, sizeof here) ? here : \"(getcwd failed)\");\n" +
                          kSum + "    return sum;\n}\n";
    // The root now in use is `kernel`'s, a folder of this user's at the fixed name (else one of a name of its
    // own beside it); both answers are right and ran there.
    const auto judged_in = [&](const fs::path& kernel, const std::string& when, bool fixed = true) {
        const auto root = current_root();
        if (!root) return note(false, when + ": no root: " + root.error().to_string());
        const fs::path expected = fixed ? fs::canonical(kernel) / name : (*root)->path;
        note((*root)->path == expected, when + ": the root is " + (*root)->path.string() + ", not " + expected.string());
        note(expected.parent_path() == fs::canonical(kernel) &&
                 (fixed || ((*root)->name.starts_with(name + "-") && (*root)->name.size() == name.size() + 9)),
             when + ": the root is " + (*root)->path.string());
        struct stat st {};
        note(::lstat(expected.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 &&
                 st.st_uid == ::geteuid() && st.st_ino == (*root)->ino,
             when + ": no private folder of this user's at the root's path");
        const auto py = judge_python(python);
        if (!py) return note(false, when + ": Python: " + py.error().to_string());
        note(py->is_correct && py->run_output && lines_under(py->run_output->stdout, 2, expected),
             when + ": Python not judged right in the root: " + told(*py));
        const auto cj = judge_c(c);
        if (!cj) return note(false, when + ": C: " + cj.error().to_string());
        note(cj->is_correct && cj->run_output && lines_under(cj->run_output->stdout, 1, expected),
             when + ": C not judged right in the root: " + told(*cj));
        note(entries_named(expected, "vrk-").empty(), when + ": work folders left in the root:" + entries_named(expected, "vrk-"));
        for (const fs::path& old : renamed)
            note(entries_named(old / name, "vrk-").empty(),
                 when + ": work folders in the renamed folder's root:" + entries_named(old / name, "vrk-"));
        note(fs::is_empty(outside), when + ": something was made where the link at the root's name led");
    };

    const auto first = current_root();
    if (!first) return "no root: " + first.error().to_string();
    judged_in(tmp, "at the start");
    const auto again = current_root();
    note(again && again->get() == first->get(), "the held root was not kept while TMPDIR was the same folder");

    struct Change {
        const char* what;
        std::function<fs::path()> make;  // makes the change; the folder TMPDIR then leads to
        bool fixed = true;               // the root is then at the fixed name
    };
    const auto away = [&](const std::string& as) {
        fs::rename(tmp, t / as);
        renamed.push_back(t / as);
    };
    const Change changes[] = {
        {"renamed away and made again",
         [&] {
             away("tmp.renamed");
             ::mkdir(tmp.c_str(), 0700);
             return tmp;
         }},
        {"removed and made again",
         [&] {
             (void)qv::fs::remove_tree(tmp);
             ::mkdir(tmp.c_str(), 0700);
             return tmp;
         }},
        {"replaced by a link to another folder",
         [&] {
             away("tmp.replaced");
             ::mkdir((t / "other").c_str(), 0700);
             fs::create_directory_symlink("other", tmp);
             return t / "other";
         }},
        {"made again with a link at the root's name",
         [&] {
             away("tmp.before-the-link");
             ::mkdir(tmp.c_str(), 0700);
             fs::create_directory_symlink(outside, tmp / name);
             return tmp;
         },
         false},
    };
    auto previous = current_root();
    for (const Change& change : changes) {
        const fs::path kernel = change.make();
        const auto now = current_root();
        note(now && previous && now->get() != previous->get(), std::string(change.what) + ": the old root was kept");
        judged_in(kernel, change.what, change.fixed);
        previous = now;
    }
    std::error_code ec;
    note(fs::read_symlink(tmp / name, ec) == outside, "the link at the root's name did not stay");
    return failed;
}

// A right answer that makes a user and mount namespace of its own, mounts over /proc a folder `own` where
// every /proc/self/fd/N is a link to `file`, closes its work folder (mode 0000) and drops every capability
// the namespace gave it (so that its owner, root too, may not open the folder). It prints "own /proc
// mounted" once all that was done.
std::string own_proc_python(const fs::path& own, const fs::path& file) {
    return "import ctypes, os\nlibc = ctypes.CDLL(None, use_errno=True)\nuid, gid = os.getuid(), os.getgid()\n"
           "if libc.unshare(0x10000000 | 0x20000) != 0:\n"
           "    print('no namespace of its own:', os.strerror(ctypes.get_errno()))\nelse:\n"
           "    for name, text in (('setgroups', 'deny'), ('uid_map', '%d %d 1' % (uid, uid)), "
           "('gid_map', '%d %d 1' % (gid, gid))):\n"
           "        with open('/proc/self/' + name, 'w') as f:\n            f.write(text)\n"
           "    own = " + quoted(own) + "\n    os.makedirs(own + '/self/fd')\n    for n in range(3, 256):\n"
           "        os.symlink(" + quoted(file) + ", own + '/self/fd/%d' % n)\n"
           "    if libc.mount(None, b'/', None, 0x4000 | 0x40000, None) == 0 and "
           "libc.mount(own.encode(), b'/proc', None, 0x1000, None) == 0:\n"
           "        print('own /proc mounted')\n"
           "    os.chmod('.', 0)\n    libc.capset((ctypes.c_uint32 * 2)(0x20080522, 0), (ctypes.c_uint32 * 6)())\n" +
           kTotal + "print('done')\n";
}

std::string own_proc_c(const fs::path& own, const fs::path& file) {
    return "#include <errno.h>\n#include <fcntl.h>\n#include <string.h>\n#include <sys/mount.h>\n#include <sys/stat.h>\n"
           "#include <sys/syscall.h>\n#include <unistd.h>\n\nint unshare(int flags);\n\n"
           "static void put(const char *path, const char *text)\n{\n    int fd = open(path, O_WRONLY);\n"
           "    if (fd >= 0) {\n        (void)!write(fd, text, strlen(text));\n        close(fd);\n    }\n}\n\n"
           "int solve(void)\n{\n    const char *own = " + quoted(own) + ";\n    char text[64], name[4200];\n"
           "    unsigned int head[2] = {0x20080522, 0}, data[6] = {0};\n    int uid = getuid(), gid = getgid();\n"
           "    if (unshare(0x10000000 | 0x20000) != 0) {\n"
           "        printf(\"no namespace of its own: %s\\n\", strerror(errno));\n    } else {\n"
           "        put(\"/proc/self/setgroups\", \"deny\");\n        snprintf(text, sizeof text, \"%d %d 1\", uid, uid);\n"
           "        put(\"/proc/self/uid_map\", text);\n        snprintf(text, sizeof text, \"%d %d 1\", gid, gid);\n"
           "        put(\"/proc/self/gid_map\", text);\n        mkdir(own, 0700);\n"
           "        snprintf(name, sizeof name, \"%s/self\", own);\n        mkdir(name, 0700);\n"
           "        snprintf(name, sizeof name, \"%s/self/fd\", own);\n        mkdir(name, 0700);\n"
           "        for (int n = 3; n < 256; ++n) {\n            snprintf(name, sizeof name, \"%s/self/fd/%d\", own, n);\n"
           "            symlink(" + quoted(file) + ", name);\n        }\n"
           "        if (mount(0, \"/\", 0, MS_REC | MS_PRIVATE, 0) == 0 && mount(own, \"/proc\", 0, MS_BIND, 0) == 0)\n"
           "            printf(\"own /proc mounted\\n\");\n"
           "        chmod(\".\", 0);\n        syscall(SYS_capset, head, data);\n    }\n" +
           kSum + "    return sum;\n}\n";
}

// The runs of a /proc of their own are judged right, and the file their /proc led to keeps its mode.
class OwnProc : public RunSurroundings {
protected:
    fs::path file() { return dir / "theirs.txt"; }

    void SetUp() override {
        RunSurroundings::SetUp();
        write_text(file(), "theirs");
        ::chmod(file().c_str(), 0444);
    }

    // What went wrong, or nothing.
    std::string judge_both() {
        std::string failed;
        for (const bool c : {false, true}) {
            const std::string what = c ? "C: " : "Python: ";
            const fs::path own = dir / (c ? "own-proc-c" : "own-proc-py");
            const auto judged = c ? judge_c(own_proc_c(own, file())) : judge_python(own_proc_python(own, file()));
            if (!judged)
                failed += what + judged.error().to_string() + "\n";
            else if (!judged->is_correct || !judged->run_output ||
                     judged->run_output->stdout.find("own /proc mounted") == std::string::npos)
                failed += what + "not judged right with its /proc mounted: " + told(*judged) + "\n";
            struct stat st {};
            if (::stat(file().c_str(), &st) != 0 || (st.st_mode & 07777) != 0444) {
                char mode[16];
                std::snprintf(mode, sizeof mode, "%o", st.st_mode & 07777);
                failed += what + "the file its /proc led to got mode " + mode + "\n";
                ::chmod(file().c_str(), 0444);
            }
        }
        return failed;
    }
};

TEST_F(OwnProc, ItsFolderGetsItsRightsBackAndNothingElseDoes) {
    if (const std::string refused = exec::testing::own_proc_refused(false); !refused.empty()) GTEST_SKIP() << refused;
    EXPECT_EQ(judge_both(), "");
}

TEST_F(OwnProc, ItsFolderGetsItsRightsBackAndNothingElseDoesAsAnOrdinaryUser) {
    if (const std::string refused = exec::testing::own_proc_refused(true); !refused.empty()) GTEST_SKIP() << refused;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    exec::testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return judge_both(); })),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(RunSurroundings, TheWorkRootFollowsTheFolderNowAtTmpdir) { EXPECT_EQ(follow_the_temporary_folder(), ""); }

TEST_F(RunSurroundings, TheWorkRootFollowsTheFolderNowAtTmpdirAsAnOrdinaryUser) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    exec::testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return follow_the_temporary_folder(); })),
                ::testing::ExitedWithCode(0), "");
}

// A C program ended by a signal once the scaffold wrote its result is judged by that result: an exit handler
// of the answer's that raises SIGSEGV, or one that only prints, which tcc -run (the cjit stand-in) may call
// after it freed the code it compiled (a SIGSEGV, or exit code 0 where that memory is still mapped: it
// varies with the environment). The same signal inside solve() leaves no result: the answer is wrong.
TEST_F(RunSurroundings, ACProgramEndedByASignalIsJudgedByTheResultItWrote) {
    struct Case {
        const char* what;
        std::string answer;
        std::vector<int> exit_codes;
        std::string description;  // of a wrong one; empty for a right one
    };
    const std::string with_handler = "#include <signal.h>\n#include <stdlib.h>\n\nstatic void bye(void) {";
    const std::string registered = " }\n\nint solve(void)\n{\n    atexit(bye);\n" + kSum + "    return sum;\n}\n";
    const Case cases[] = {
        {"an exit handler raising SIGSEGV", with_handler + " raise(SIGSEGV);" + registered, {-1}, ""},
        {"an exit handler that prints", with_handler + " printf(\"bye, again\\n\");" + registered, {-1, 0}, ""},
        {"a null write in solve", "int solve(void)\n{\n    *(volatile int *)0 = 1;\n" + kSum + "    return sum;\n}\n", {-1},
         "没有得到 solve（期望 solve = 1683）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto judged = judge_c(c.answer);
        ASSERT_TRUE(judged) << judged.error().to_string();
        ASSERT_TRUE(judged->run_output);
        EXPECT_NE(std::find(c.exit_codes.begin(), c.exit_codes.end(), judged->run_output->exit_code), c.exit_codes.end())
            << "exit code " << judged->run_output->exit_code;
        EXPECT_EQ(judged->is_correct, c.description.empty()) << told(*judged);
        if (!c.description.empty()) {
            EXPECT_TRUE(judged->evaluation->error_description->starts_with(c.description)) << told(*judged);
        }
    }
}

}  // namespace
}  // namespace run_surroundings_test
}  // namespace calivorn_course_judge::strategies::code_execution
