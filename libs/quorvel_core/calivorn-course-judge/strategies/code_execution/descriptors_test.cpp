// Right answers that close descriptors they did not open, count on the number their first file gets, list
// their descriptors, take the highest one their limit allows, leave every descriptor open (SIGCHLD ignored
// too), define the library functions the scaffold uses, close their folder or set a umask that leaves
// nothing readable, are judged right through the program's Python and C runs, as root and as an ordinary
// user; an answer that moves or removes its folder has nothing written outside that folder and is told
// why, as a fault of its code.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include <cstdio>

namespace calivorn_course_judge::strategies::code_execution {
namespace descriptors_test {
namespace {

using exec::testing::read_text;

// One answer to judge. `c` picks the C validator over the Python one, and `what` opens the failure
// message. `told` is read for the moving answers and `shown` for the right ones; an empty `shown`
// means the run's output is not looked at.
struct Answer {
    const char* what;
    bool c;
    std::string code;
    // For an answer whose result cannot be written: its description.
    std::string told = {};
    // For a right one: what its run prints, with nothing on stderr and exit code 0.
    std::string shown = {};
};

// The squares of 1 to 10 add up to 385, the value judge() expects of `total`. There is no newline
// at the end, so a case can append a condition: with " if fd == 3 else -fd" the total is right
// just when the condition holds.
const std::string kTotal = "total = sum(i * i for i in range(1, 11))";
// The multiples of 3 up to 99 add up to 3 * (33 * 34 / 2) = 1683, the value judge() expects of
// solve(). The text declares `sum` and leaves the return to the case, which can spoil the value
// there when something was off.
const std::string kSum = "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n";
// Opens the body of solve() and leaves it open: a case that starts with this must add its own
// return and closing brace.
const std::string kCHead = "#include <fcntl.h>\n#include <unistd.h>\n\nint solve(void)\n{\n";
// Built from kCHead, so it has to stay below it: these strings are initialized in the order they
// are written.
const std::string kCStatHead = "#include <sys/stat.h>\n" + kCHead;
// Starts at 3 to keep the standard streams. os.closerange ignores errors, so numbers that are not
// open do no harm.
const std::string kPyCloseAll = "os.closerange(3, os.sysconf('SC_OPEN_MAX'))\n";
// The C counterpart, a complete loop to be put inside solve(). close() on a number that is not
// open merely returns an error, which the loop ignores.
const std::string kCCloseAll = "    for (long fd = 3, n = sysconf(_SC_OPEN_MAX); fd < n; ++fd)\n        close((int)fd);\n";

// These answers turn what they observe into their result, so a disturbance by the judge shows up
// as a wrong value. A first file on descriptor 5 gives -5 instead of the sum, and one call of the
// answer's own getcwd() before solve() returns gives 1683 + 1000 = 2683. Adding a case needs no
// other change, as judge_answers goes through the whole list.
std::vector<Answer> right_answers() {
    // The numbers in the descriptor cases follow from 0, 1 and 2 being the standard streams.
    // Listing /proc/self/fd opens one more, hence four entries, 0 to 3. F_DUPFD with soft - 1 asks
    // for the lowest free number from there up, which can just be the topmost. Opening until
    // failure must succeed soft - 3 times: 1021 times under a limit of 1024. A descriptor that the
    // judge's own code left open in the process would break these counts.
    return {
        {"Python: closing descriptors 3 to 1023", false, "import os\nos.closerange(3, 1024)\n" + kTotal + "; print('done')\n"},
        {"Python: closing every descriptor", false, "import os\n" + kPyCloseAll + kTotal + "\nprint('done')\n"},
        {"Python: closing descriptor 3, the error caught", false,
         "import os\ntry:\n    os.close(3)\nexcept OSError:\n    pass\n" + kTotal + "\nprint('done')\n"},
        {"Python: its first file is descriptor 3", false,
         "import os\nfd = os.open('mine.txt', os.O_CREAT | os.O_WRONLY, 0o600)\nos.close(fd)\n" + kTotal +
             " if fd == 3 else -fd\nprint('done')\n"},
        {"C: closing descriptors 3 to 1023", true,
         kCHead + "    for (int fd = 3; fd < 1024; ++fd)\n        close(fd);\n" + kSum + "    return sum;\n}\n"},
        {"C: closing every descriptor", true, kCHead + kCCloseAll + kSum + "    return sum;\n}\n"},
        {"C: its first file is descriptor 3", true,
         kCHead + "    int fd = open(\"mine.txt\", O_CREAT | O_WRONLY, 0600);\n    close(fd);\n" + kSum +
             "    return fd == 3 ? sum : -fd;\n}\n"},
        {"Python: listing its descriptors and taking the top one", false,
         "import os, fcntl, resource\nsoft = resource.getrlimit(resource.RLIMIT_NOFILE)[0]\n"
         "fds = sorted(int(x) for x in os.listdir('/proc/self/fd'))\n"
         "fd = os.open('mine.txt', os.O_CREAT | os.O_WRONLY, 0o600)\ntry:\n"
         "    top = fcntl.fcntl(fd, fcntl.F_DUPFD, soft - 1)\n    os.close(top)\nexcept OSError as e:\n"
         "    top = -e.errno\nos.close(fd)\n" +
             kTotal + " if fds == [0, 1, 2, 3] and top == soft - 1 else -1\nprint('done')\n"},
        {"C: listing its descriptors and taking the top one", true,
         "#include <dirent.h>\n#include <fcntl.h>\n#include <unistd.h>\n\nint solve(void)\n{\n    int n = 0;\n"
         "    DIR *d = opendir(\"/proc/self/fd\");\n    struct dirent *e;\n    while (d && (e = readdir(d)))\n"
         "        if (e->d_name[0] != '.')\n            ++n;\n    if (d)\n        closedir(d);\n"
         "    long soft = sysconf(_SC_OPEN_MAX);\n    int fd = open(\"mine.txt\", O_CREAT | O_WRONLY, 0600);\n"
         "    int top = fcntl(fd, F_DUPFD, (int)soft - 1);\n    if (top >= 0)\n        close(top);\n    close(fd);\n" +
             kSum + "    return n == 4 && top == soft - 1 ? sum : -1000 * n - (top < 0);\n}\n"},
        {"Python: opening files until none is left, left open", false,
         "import os\nsoft = os.sysconf('SC_OPEN_MAX')\nn = 0\ntry:\n    while True:\n"
         "        os.open('/dev/null', os.O_RDONLY)\n        n += 1\nexcept OSError:\n    pass\n" +
             kTotal + " if n == soft - 3 else -n\nprint('done')\n"},
        {"C: opening files until none is left, left open", true,
         kCHead + "    long soft = sysconf(_SC_OPEN_MAX);\n    int n = 0;\n"
                  "    while (open(\"/dev/null\", O_RDONLY) >= 0)\n        ++n;\n" +
             kSum + "    return n == soft - 3 ? sum : -n;\n}\n"},
        {"C: its own getcwd() counting its calls", true,
         "static int calls_;\n\nchar *getcwd(char *b, unsigned long n)\n{\n    calls_++;\n    if (n)\n"
         "        b[0] = 0;\n    return 0;\n}\n\nint solve(void)\n{\n" +
             kSum + "    return sum + 1000 * calls_;\n}\n"},
        {"C: its own openat() counting its calls", true,
         "#include <fcntl.h>\n#include <stdarg.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n\nstatic int calls_;\n\n"
         "int openat(int dir, const char *path, int flags, ...)\n{\n    va_list ap;\n    va_start(ap, flags);\n"
         "    int mode = flags & O_CREAT ? va_arg(ap, int) : 0;\n    va_end(ap);\n    calls_++;\n"
         "    return syscall(SYS_openat, dir, path, flags, mode);\n}\n\nint solve(void)\n{\n" +
             kSum + "    return sum + 1000 * calls_;\n}\n"},
        {"C: its own fstatat() counting its calls", true,
         "#include <fcntl.h>\n#include <sys/stat.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n\nstatic int calls_;\n\n"
         "int fstatat(int dir, const char *path, struct stat *st, int flags)\n{\n    calls_++;\n"
         "    return syscall(SYS_newfstatat, dir, path, st, flags);\n}\n\nint solve(void)\n{\n" +
             kSum + "    return sum + 1000 * calls_;\n}\n"},
        {"Python: CALIVORN_WORK_DIR changed", false,
         "import os\nos.environ['CALIVORN_WORK_DIR'] = '/tmp'\n" + kTotal + "\nprint('done')\n"},
        // The copy that writes when no descriptor is left cannot be waited for: it was reaped as it ended.
        {"Python: SIGCHLD ignored, opening its folder until none is left", false,
         "import os, signal\nsignal.signal(signal.SIGCHLD, signal.SIG_IGN)\nheld = []\ntry:\n    while True:\n"
         "        held.append(os.open('.', os.O_RDONLY))\nexcept OSError:\n    pass\n" +
             kTotal + "\nprint('done')\n",
         "", "--- workspace variables ---"},
        {"C: SIGCHLD ignored, opening its folder until none is left", true,
         "#include <signal.h>\n" + kCHead + "    signal(SIGCHLD, SIG_IGN);\n    while (open(\".\", O_RDONLY) >= 0)\n        ;\n" +
             kSum + "    return sum;\n}\n"},
        // A folder closed to its owner gets its rights back; files made under any umask can be read.
        {"Python: its folder made 0000", false, "import os\nos.chmod('.', 0)\n" + kTotal + "\nprint('done')\n"},
        {"Python: its folder made 0500", false, "import os\nos.chmod('.', 0o500)\n" + kTotal + "\nprint('done')\n"},
        {"C: its folder made 0000", true, kCStatHead + "    chmod(\".\", 0);\n" + kSum + "    return sum;\n}\n"},
        {"C: its folder made 0500", true, kCStatHead + "    chmod(\".\", 0500);\n" + kSum + "    return sum;\n}\n"},
        {"Python: umask 0777", false, "import os\nos.umask(0o777)\n" + kTotal + "\nprint('done')\n"},
        {"C: umask 0777", true, kCStatHead + "    umask(0777);\n" + kSum + "    return sum;\n}\n"},
    };
}

// Right answers that also move their folder away (and put a link to `other` or a new folder at its path,
// and close every descriptor), or go to `elsewhere` and remove it: their result can no longer be written,
// and they are told why.
std::vector<Answer> moving_answers(const fs::path& other, const fs::path& elsewhere) {
    // The JSON dump supplies the quotes and escapes, so the path can be pasted into both Python
    // and C source as a string literal.
    const std::string target = JsonValue(other.string()).dump();
    // The Python answer makes a fresh folder below this one and goes there; the C answer changes
    // straight into it. Either way the process has left its start folder before removing it.
    const std::string away = JsonValue(elsewhere.string()).dump();
    // `here` is read before the rename, because the cases go on to use the old path, now free, for
    // a link or a new folder. The process itself stays inside the moved folder.
    const std::string py = "import os\nhere = os.getcwd()\nos.rename(here, here + '-moved')\n";
    // `moved` has 104 bytes more than `here`, so the suffix fits even after the longest path
    // getcwd() can store. The text leaves solve() open, and the negative returns mark a step that
    // failed in the answer itself.
    const std::string c = "#include <stdio.h>\n#include <sys/stat.h>\n#include <unistd.h>\n\nint solve(void)\n{\n"
                          "    char here[4096], moved[4200];\n    if (!getcwd(here, sizeof here))\n        return -1;\n"
                          "    snprintf(moved, sizeof moved, \"%s-moved\", here);\n";
    // The system's wording for a missing path. It is expected both when the folder was moved and
    // when it was removed, as in both cases nothing is left at the old path.
    const std::string gone = "No such file or directory";
    // The expected reason depends on what stands at the old path afterwards: nothing, a link or a
    // new folder. The link leads to a real folder, yet "Not a directory" is expected, so the link
    // must not be taken for the work folder. The Chinese reason says that another folder is there
    // now. The link and new folder cases also close their descriptors from 3 up, so the judge
    // cannot count on one it left open in the process to find the old folder.
    return {
        {"Python: moving its folder away", false, py + kTotal + "\nprint('done')\n", folder_gone_description(false, gone)},
        {"Python: moving its folder away, a link at its path", false,
         py + "os.symlink(" + target + ", here)\n" + kPyCloseAll + kTotal + "\nprint('done')\n",
         folder_gone_description(false, "Not a directory")},
        {"Python: moving its folder away, a new folder at its path", false,
         py + "os.mkdir(here)\n" + kPyCloseAll + kTotal + "\nprint('done')\n",
         folder_gone_description(false, "原处现在是另一个文件夹")},
        {"Python: removing its folder from elsewhere", false,
         "import os, tempfile\nstart = os.getcwd()\nos.chdir(tempfile.mkdtemp(dir=" + away +
             "))\nfor top, folders, files in os.walk(start, topdown=False):\n"
             "    for name in files:\n        os.remove(os.path.join(top, name))\n"
             "    for name in folders:\n        os.rmdir(os.path.join(top, name))\nos.rmdir(start)\n" +
             kTotal + "\nprint('done')\n",
         folder_gone_description(false, gone)},
        {"C: moving its folder away", true,
         c + "    if (rename(here, moved) != 0)\n        return -2;\n" + kSum + "    return sum;\n}\n",
         folder_gone_description(true, gone)},
        {"C: moving its folder away, a link at its path", true,
         c + "    if (rename(here, moved) != 0 || symlink(" + target + ", here) != 0)\n        return -2;\n" + kCCloseAll +
             kSum + "    return sum;\n}\n",
         folder_gone_description(true, "Not a directory")},
        {"C: moving its folder away, a new folder at its path", true,
         c + "    if (rename(here, moved) != 0 || mkdir(here, 0700) != 0)\n        return -2;\n" + kCCloseAll + kSum +
             "    return sum;\n}\n",
         folder_gone_description(true, "原处现在是另一个文件夹")},
        {"C: removing its folder from elsewhere", true,
         "#include <dirent.h>\n#include <stdio.h>\n#include <string.h>\n#include <unistd.h>\n\n"
         "static int remove_tree(const char *path)\n{\n    char sub[4200];\n    DIR *d = opendir(path);\n"
         "    struct dirent *e;\n    if (!d)\n        return unlink(path);\n    while ((e = readdir(d)))\n"
         "        if (strcmp(e->d_name, \".\") != 0 && strcmp(e->d_name, \"..\") != 0) {\n"
         "            snprintf(sub, sizeof sub, \"%s/%s\", path, e->d_name);\n            remove_tree(sub);\n"
         "        }\n    closedir(d);\n    return rmdir(path);\n}\n\nint solve(void)\n{\n    char start[4096];\n"
         "    if (!getcwd(start, sizeof start) || chdir(" + away + ") != 0 || remove_tree(start) != 0)\n"
         "        return -1;\n" + kSum + "    return sum;\n}\n",
         folder_gone_description(true, gone)},
    };
}

// Judges the answers through the real validators of CodeJudge and adds two folders beside the
// course: `other`, which the link cases point at and which must stay unchanged, and `elsewhere`,
// where the removing cases go first.
class Descriptors : public CodeJudge {
protected:
    // The base set-up runs first, as the rest writes below course() and dir.
    void SetUp() override {
        CodeJudge::SetUp();
        // The starter is blank, so neither `total` nor the output "done" can come from it.
        write_text(course() / "start.py", "\n");
        fs::create_directories(dir / "other");
        // The one entry of `other`. judge_answers later compares both its text and the number of
        // entries, so a further file put here would make the moving answers fail.
        write_text(dir / "other/note.txt", "theirs");
        fs::create_directories(dir / "elsewhere");
    }

    // The questions have a hint, which an answer that took its folder away is not given.
    JudgeResultOf<JudgeResult> judge(const Answer& a) {
        // Takes the question by value and returns the changed copy. Without a hint here, the later
        // check that no next hint is offered would prove nothing.
        const auto hinted = [](Question q) {
            q.hints.push_back({1, "想想循环"});
            return q;
        };
        // A C answer is judged by the return value of solve() alone, which is why the C cases
        // print nothing.
        if (a.c)
            return c_validator().validate(hinted(code_question(unique_id("fd-c"), c_config({variable("solve", 1683)}))),
                                          a.code);
        // A Python answer has to leave 385 in `total` and also print "done", so the cases end with
        // that print.
        course_model::PythonValidationConfig config;
        config.starter_code_path = "start.py";
        config.expected_outputs = {variable("total", 385), console("done")};
        return python_validator().validate(hinted(code_question(unique_id("fd-py"), config)), a.code);
    }

    // What went wrong judging the answers, or nothing.
    std::string judge_answers() {
        // Failures are gathered as text instead of being asserted on the spot. One pass then
        // reports on the whole list, and the same function serves both tests, called directly in
        // one and inside a child process in the other.
        std::string failed;
        for (const Answer& a : right_answers()) {
            const auto judged = judge(a);
            // The three branches go from no judgement at all, through a wrong verdict, to a right
            // verdict whose run was not quiet. The last applies just to answers with `shown` set,
            // since other right answers may end noisily.
            if (!judged) {
                failed += std::string(a.what) + ": " + judged.error().to_string() + "\n";
            } else if (!judged->is_correct) {
                failed += std::string(a.what) + ": " + judged->evaluation->error_description.value_or("") + "\n" +
                          (judged->run_output ? judged->run_output->stderr : std::string()) + "\n";
            } else if (const auto& run = judged->run_output;
                       !a.shown.empty() && (!run || run->exit_code != 0 || !run->stderr.empty() ||
                                            run->stdout.find(a.shown) == std::string::npos)) {
                // The exit code and both streams go into the message because the condition above
                // joins several causes: no recorded run, a non-zero exit code, text on stderr or
                // the expected text missing from stdout.
                failed += std::string(a.what) + ": its run did not end quietly with " + a.shown + ": exit code " +
                          (run ? std::to_string(run->exit_code) + ", stdout " + run->stdout + ", stderr " + run->stderr
                               : std::string("none")) +
                          "\n";
            }
        }
        // From here on a right verdict is itself a failure: the answers compute the right value,
        // but it cannot be written to the folder they took away.
        for (const Answer& a : moving_answers(dir / "other", dir / "elsewhere")) {
            const auto judged = judge(a);
            // Null both when judging failed and when the result has no evaluation. The conditions
            // below test it first, so the later dereferences are reached with a real evaluation.
            const JudgeEvaluation* e = judged && judged->evaluation ? &*judged->evaluation : nullptr;
            // Both the plain description and its link_swept form are accepted. If the description
            // fits, the next branch asks that it be told as a runtime error with the folder advice
            // and without a next hint, although the question has one.
            if (!e || judged->is_correct || !e->error_description ||
                !(*e->error_description == a.told || *e->error_description == link_swept(a.told)))
                failed += std::string(a.what) + ": not told " + a.told + " but " +
                          (e && e->error_description ? *e->error_description : std::string("nothing")) + "\n";
            else if (e->error_type != "runtime_error" || e->suggestion != kFolderGoneSuggestion || e->next_hint)
                failed += std::string(a.what) + ": not told it as a fault of its code but as " +
                          e->error_type.value_or("nothing") + " with " + e->suggestion.value_or("no suggestion") + "\n";
            // Done after each moving answer, not just the link cases. Comparing the text catches
            // an overwritten note, and the count of one entry catches a file added beside it.
            if (read_text(dir / "other/note.txt") != "theirs" ||
                std::distance(fs::directory_iterator(dir / "other"), fs::directory_iterator()) != 1)
                failed += std::string(a.what) + ": the linked folder was written in\n";
        }
        // Empty means that all answers were judged as they should be.
        return failed;
    }
};

TEST_F(Descriptors, AnswersThatCloseOrCountDescriptorsAreJudgedRight) {
    // Comparing with the empty string makes the test print the gathered failures, one answer after
    // another.
    EXPECT_EQ(judge_answers(), "");
}

// Repeats the run without root's rights, which matters most for the folder modes and umask: root
// passes permission checks that stop an ordinary user, so a folder made 0000 is a real obstacle
// just here.
TEST_F(Descriptors, AnswersThatCloseOrCountDescriptorsAreJudgedRightAsAnOrdinaryUser) {
    // In this style the child starts the test program anew and runs this test up to the death
    // assertion, rather than going on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Has to come before the assertion, as the child judges in this folder as the ordinary user.
    exec::testing::hand_to_ordinary_user(dir);
    // The child's result comes back as its exit code, 0 for success. std::_Exit ends it at once,
    // without exit handlers or static destructors.
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return judge_answers(); })),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace descriptors_test
}  // namespace calivorn_course_judge::strategies::code_execution
