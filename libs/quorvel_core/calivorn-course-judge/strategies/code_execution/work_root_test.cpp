// The work root and its folders against what runs do to them: a folder renamed, moved out or swapped, the
// root itself replaced, left-overs of every kind and number after a start, question ids of any length.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/remove_tree.hpp"
#include "common/process/testing/peak_memory.hpp"
#include "common/text/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {
namespace work_root_test {
namespace {

using namespace std::chrono_literals;
using exec::testing::read_text;

// Waits for what a background removal brings about, up to a bound no machine needs: the outcome never
// depends on how long it took.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
}

std::string json_quoted(const std::string& text) { return JsonValue(text).dump(); }

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

const std::string kRightTotal = "total = sum(i * i for i in range(1, 11))\n";

// The sample's Python question: total must be 385.
course_model::PythonValidationConfig total_question() {
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.expected_outputs = {variable("total", 385)};
    return config;
}

// The root's path, known without using it (the first use in a process starts the sweep).
fs::path root_path() {
    return fs::temp_directory_path() / ("calivorn-judge-" + std::to_string(::geteuid()));
}

TEST_F(CodeJudge, WorkFoldersArePrivateHeldAndStayInTheRoot) {
    const auto root = judge_work_root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, root_path());
    struct stat st;
    ASSERT_EQ(::lstat(root->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    auto work = create_work_dir("vrk-student-c", "../a/b\\c");
    ASSERT_TRUE(work);
    EXPECT_EQ(work->path().parent_path(), *root);
    EXPECT_TRUE(work->path().filename().string().starts_with("vrk-student-c-.._a_b_c-" + std::to_string(::getpid()) + "-"));
    ASSERT_TRUE(write_script(*work, "start.c", "int x;"));
    EXPECT_EQ(read_text(work->path() / "start.c"), "int x;");
    const fs::path made = work->path();
    remove_work_dir(*work);
    EXPECT_FALSE(*work);
    EXPECT_FALSE(present(made));

    // A script is never written through a link planted in the work folder, nor under a name with a folder.
    auto planted = create_work_dir("vrk-python", "link");
    ASSERT_TRUE(planted);
    fs::create_symlink(dir / "victim.txt", planted->path() / "start.py");
    EXPECT_FALSE(write_script(*planted, "start.py", "x"));
    EXPECT_FALSE(write_script(*planted, "../start.py", "x"));
    EXPECT_FALSE(present(dir / "victim.txt"));
    remove_work_dir(*planted);
}

// What a run did to its folder: renamed it within the root, moved it out, or put another folder or a link
// at its path. The folder made goes wherever it is in the root; what is at its old path stays, and a
// folder moved out of the root is not touched. A link at the old path is never followed; the sweep of any
// copy starting meanwhile (other tests' too) may take it, as it takes every entry of a root not a folder.
TEST_F(CodeJudge, RemovalTakesTheFolderItMadeAndNothingElse) {
    fs::create_directories(dir / "outside");
    write_text(dir / "outside/keep.txt", "host");

    auto renamed = create_work_dir("vrk-student-py", "renamed");
    ASSERT_TRUE(renamed);
    write_text(renamed->path() / "sub/f", "x");
    const fs::path moved = renamed->path().string() + "-moved";
    fs::rename(renamed->path(), moved);
    remove_work_dir(*renamed);

    auto swapped = create_work_dir("vrk-student-py", "swapped");
    ASSERT_TRUE(swapped);
    write_text(swapped->path() / "f", "run");
    const fs::path decoy = swapped->path();
    const fs::path away = decoy.string() + "-away";
    fs::rename(decoy, away);
    write_text(decoy / "keep.txt", "decoy");
    remove_work_dir(*swapped);

    auto linked = create_work_dir("vrk-student-py", "linked");
    ASSERT_TRUE(linked);
    const fs::path linked_path = linked->path();
    const fs::path linked_away = linked_path.string() + "-away";
    fs::rename(linked_path, linked_away);
    fs::create_directory_symlink(dir / "outside", linked_path);
    remove_work_dir(*linked);

    auto out = create_work_dir("vrk-student-py", "out");
    ASSERT_TRUE(out);
    write_text(out->path() / "f", "run");
    fs::rename(out->path(), dir / "taken-out");
    remove_work_dir(*out);

    EXPECT_TRUE(eventually([&] { return !present(moved) && !present(away) && !present(linked_away); }));
    EXPECT_EQ(read_text(decoy / "keep.txt"), "decoy");
    const auto at_link = fs::symlink_status(linked_path).type();
    EXPECT_TRUE(at_link == fs::file_type::symlink || at_link == fs::file_type::not_found);
    EXPECT_EQ(read_text(dir / "outside/keep.txt"), "host");
    EXPECT_EQ(read_text(dir / "taken-out/f"), "run");
    fs::remove_all(decoy);
    fs::remove(linked_path);
}

// In a process of its own, a temporary folder of its own: the root tests below replace and fill the
// root, which no other test may share. Any user may write there, as in the system's temporary folder.
fs::path private_temporary_folder() {
    const fs::path tmp = fs::temp_directory_path() / ("qv-judge-tmp-" + std::to_string(::getpid()));
    (void)qv::fs::remove_tree(tmp);
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    return tmp;
}

// What went wrong, one note after another: empty when all held.
struct Failures {
    std::string text;
    void check(bool held, std::string_view what) {
        if (!held) text += " " + std::string(what) + ";";
    }
};

// A root a run replaced: by a link (to a folder holding a folder of the same name as a live work folder),
// then by a file; then the root in use widened. The link and the file stay as they are, and judging goes
// on in a fresh root beside them; what the link points to is untouched, the live folder is removed from
// where it was made, and the widened root gets its mode back.
std::string replace_the_root(const std::function<bool()>& judge) {
    const fs::path tmp = private_temporary_folder();
    Failures f;
    const fs::path root = *judge_work_root();
    auto live = create_work_dir("vrk-student-py", "live");
    if (!live) return "no work folder";
    write_text(live->path() / "f", "run");
    const fs::path old_root = tmp / "old-root";
    const fs::path victim = tmp / "victim" / live->path().filename();
    fs::rename(root, old_root);
    write_text(victim / "keep.txt", "host");
    fs::create_directory_symlink(tmp / "victim", root);

    // A fresh root of this user's beside the fixed name, private.
    const auto fresh_beside = [&](const fs::path& now) {
        struct stat st;
        const std::string name = now.filename().string();
        return now.parent_path() == root.parent_path() && name.starts_with(root.filename().string() + "-") &&
               name.size() == root.filename().string().size() + 9 && ::lstat(now.c_str(), &st) == 0 &&
               S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid();
    };
    const auto after_link = judge_work_root();
    f.check(after_link && fresh_beside(*after_link), "no fresh root beside the link");
    std::error_code ec;
    f.check(fs::read_symlink(root, ec) == tmp / "victim", "the link did not stay");
    f.check(fs::is_directory(tmp / "victim"), "the link's target went");
    const fs::path in_old = old_root / live->path().filename();
    remove_work_dir(*live);
    f.check(eventually([&] { return !present(in_old); }), "the live folder stayed where it was made");
    f.check(read_text(victim / "keep.txt") == "host", "the folder of the same name behind the link lost its file");
    f.check(judge(), "the next answer was not judged right");

    fs::remove(root);
    write_text(root, "not a folder");
    const auto after_file = judge_work_root();
    f.check(after_file && fresh_beside(*after_file), "no fresh root beside the file");
    f.check(read_text(root) == "not a folder", "the file did not stay");
    f.check(judge(), "the answer after the file was not judged right");
    if (after_file) {
        ::chmod(after_file->c_str(), 0755);
        const auto after_widening = judge_work_root();
        f.check(after_widening && *after_widening == *after_file, "the widened root was not taken again");
        struct stat st;
        f.check(::lstat(after_file->c_str(), &st) == 0 && (st.st_mode & 07777) == 0700, "the widened root kept its mode");
    }
    (void)qv::fs::remove_tree(tmp);
    return f.text;
}

// 0, or 1 with what went wrong on stderr.
int report(const std::string& failed) {
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

// Right answers to the sample's Python question, in processes of their own that change the work root.
class RootAnswers : public CodeJudge {
protected:
    void SetUp() override {
        CodeJudge::SetUp();
        write_text(course() / "start.py", "\n");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    // Whether a right answer, with `more` code after it, is judged right.
    bool right(const std::string& more = "") {
        const auto judged =
            python_validator().validate(code_question(unique_id("py"), total_question()), kRightTotal + more);
        return judged && judged->is_correct;
    }
};

TEST_F(RootAnswers, JudgingGoesOnBesideWhatARunPutAtTheRootsName) {
    EXPECT_EXIT(std::_Exit(report(replace_the_root([&] { return right(); }))), ::testing::ExitedWithCode(0), "");
}

// In a child of its own, a start of its own: what `body` found wrong, or nothing.
std::string in_a_start_of_its_own(const std::function<std::string()>& body) {
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        const std::string text = body();
        (void)!::write(told[1], text.data(), text.size());
        std::_Exit(0);
    }
    ::close(told[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(told[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : text + " the start ended abnormally;";
}

// A run removes or replaces the mark of the root it runs in, in every way it may: the root has its mark
// back, made anew, before the next answer uses it, and once the run's folder is removed; a start after
// such a run takes the same root up, and its answers are right. What the run pointed the mark's name at
// stays as it is.
std::string marks_made_again(const std::function<bool(const std::string&)>& judge) {
    const fs::path tmp = private_temporary_folder();
    const fs::path copy = tmp / "copy-of-the-mark";
    const fs::path second = tmp / "second-link";
    const fs::path fixed = tmp / ("calivorn-judge-" + std::to_string(::geteuid()));
    std::string failed = in_a_start_of_its_own([&] {
        Failures f;
        const auto root = current_root();
        if (!root) return "no root: " + root.error().to_string();
        const fs::path path = (*root)->path;
        const fs::path mark = path / kMarkName;
        f.check(carries_its_mark(path), "a new root carries no mark");
        struct Tampering {
            const char* what;
            std::function<void()> make;
        };
        const Tampering tamperings[] = {
            {"removed", [&] { fs::remove(mark); }},
            {"replaced by a folder",
             [&] {
                 fs::remove(mark);
                 write_text(mark / "f", "x");
             }},
            {"replaced by a link to a copy",
             [&] {
                 fs::copy_file(mark, copy);
                 fs::remove(mark);
                 fs::create_symlink(copy, mark);
             }},
            {"replaced by a FIFO",
             [&] {
                 fs::remove(mark);
                 ::mkfifo(mark.c_str(), 0600);
             }},
            {"replaced by a file of its text that others may read",
             [&] {
                 const std::string text = read_text(mark);
                 fs::remove(mark);
                 write_text(mark, text);
                 ::chmod(mark.c_str(), 0644);
             }},
            {"given a second link", [&] { fs::create_hard_link(mark, second); }},
        };
        for (const Tampering& t : tamperings) {
            t.make();
            const auto again = current_root();
            f.check(again && again->get() == root->get(), std::string(t.what) + ": the root was not kept");
            f.check(carries_its_mark(path), std::string(t.what) + ": the mark was not made again");
        }
        f.check(fs::is_regular_file(fs::symlink_status(copy)) && fs::hard_link_count(second) == 1,
                "what the mark's name led to changed");
        // A right answer that removes its root's mark, the last before the program ends.
        f.check(judge("import os\nos.remove(os.path.join(os.path.dirname(os.getcwd()), '" + kMarkName + "'))\n"),
                "the answer removing the mark was not judged right");
        f.check(carries_its_mark(path), "the mark was not made again after that answer");
        f.check(path == fs::canonical(fixed), "the root is " + path.string());
        return f.text;
    });
    struct stat taken {};
    ::lstat(fixed.c_str(), &taken);
    failed += in_a_start_of_its_own([&] {
        Failures f;
        const auto root = current_root();
        if (!root) return "after a restart, no root: " + root.error().to_string();
        f.check((*root)->name == fixed.filename() && (*root)->ino == taken.st_ino,
                "after a restart, the root is " + (*root)->path.string());
        f.check(judge(""), "after a restart, the answer was not judged right");
        return f.text;
    });
    (void)qv::fs::remove_tree(tmp);
    return failed;
}

TEST_F(RootAnswers, TheRootHeldGetsItsMarkBackAndIsTakenUpAfterARestart) {
    EXPECT_EXIT(std::_Exit(report(marks_made_again([&](const std::string& more) { return right(more); }))),
                ::testing::ExitedWithCode(0), "");
}

// Runs in a process of its own, as an ordinary user when the tests run as the superuser (who may enter
// any folder): 0, or 1 with what went wrong on stderr.
int as_fresh_user(const std::function<std::string()>& body) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::fputs("could not become an ordinary user", stderr);
        return 1;
    }
    return report(body());
}

// A file at `file` and `count` hard links to it beside it, as a run may leave them (removing one changes
// the times of every other): all their paths.
std::vector<fs::path> hard_links(const fs::path& file, int count) {
    write_text(file, "linked");
    std::vector<fs::path> paths = {file};
    for (int i = 0; i < count; ++i) {
        paths.push_back(file.string() + "-" + std::to_string(i));
        fs::create_hard_link(file, paths.back());
    }
    return paths;
}

// The root of this user's as an earlier copy made it, as a start finds it.
fs::path fixed_root() { return earlier_root(fs::temp_directory_path(), root_path().filename()); }

// Left-overs of every kind, older than the start that sweeps them, go; a live copy's folder stays, and
// nothing a link points to goes.
std::string sweep_after_a_start() {
    const fs::path tmp = private_temporary_folder();
    const fs::path root = fixed_root();
    const std::string tag = std::to_string(::getpid());
    const fs::path outside = tmp / "victim";
    fs::create_directories(outside);
    write_text(outside / "keep.txt", "host");
    std::vector<fs::path> left;
    // Names whose process number is alive (1), read as -1, negative, missing, or of no process.
    for (const std::string& name : std::vector<std::string>{".removing-1-0", ".removing-4294967295-0", ".removing--5-0", ".removing-abc",
                                   "vrk-student-py-q-python-999999-1", "vrk-student-py-q-" + tag + "-1-moved"}) {
        write_text(root / name / "sub/f", "x");
        left.push_back(root / name);
    }
    write_text(root / ("closed" + tag) / "inner/f", "x");
    ::chmod((root / ("closed" + tag) / "inner").c_str(), 0);
    ::chmod((root / ("closed" + tag)).c_str(), 0);
    left.push_back(root / ("closed" + tag));
    write_text(root / (".removing-999999-file" + tag), "");
    left.push_back(root / (".removing-999999-file" + tag));
    fs::create_directory_symlink(outside, root / ("link" + tag));
    left.push_back(root / ("link" + tag));
    ::mkfifo((root / ("fifo" + tag)).c_str(), 0600);
    left.push_back(root / ("fifo" + tag));
    for (const fs::path& link : hard_links(root / ("linked" + tag), 1000)) left.push_back(link);
    // Older than the sweep's margin by the time this process first uses the root.
    std::this_thread::sleep_for(1500ms);

    // A second copy of the program, holding a folder of its own while this one starts.
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return "pipe";
    const pid_t copy = ::fork();
    if (copy == 0) {
        auto work = create_work_dir("vrk-student-py", "second-copy");
        if (work) write_text(work->path() / "f", "live");
        const std::string path = work ? work->path().string() : std::string();
        (void)!::write(ready[1], path.data(), path.size());
        ::close(ready[1]);
        char c;
        (void)!::read(done[0], &c, 1);
        std::_Exit(0);
    }
    ::close(ready[1]);
    char buffer[4096];
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    const fs::path live(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
    std::string failed;
    if (live.empty()) failed += " the second copy made no folder;";

    if (!judge_work_root()) failed += " no root;";
    const bool gone = eventually([&] {
        for (const auto& path : left)
            if (present(path)) return false;
        return true;
    });
    if (!gone) failed += " left-overs stayed;";
    // The first copy's folder goes only when it is done with it; it is still there after all the rest.
    if (!live.empty() && read_text(live / "f") != "live") failed += " the second copy's folder went;";
    if (read_text(outside / "keep.txt") != "host") failed += " a linked folder lost its file;";
    (void)!::write(done[1], "x", 1);
    ::waitpid(copy, nullptr, 0);
    (void)qv::fs::remove_tree(tmp);
    return failed;
}

TEST(WorkRoot, LeftOversGoAfterAStartWhileALiveCopysFoldersStay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(as_fresh_user(sweep_after_a_start)), ::testing::ExitedWithCode(0), "");
}

// Hard links a run left in the root and in a root of a name of its own that an earlier copy used: after
// one start and one answer, all of them are gone, and so is that root.
class LinkedLeftOvers : public CodeJudge {};

TEST_F(LinkedLeftOvers, AllGoAfterOneStartAndOneAnswer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit([&] {
                    const fs::path tmp = private_temporary_folder();
                    const fs::path root = fixed_root();
                    const fs::path own = earlier_root(tmp, root.filename().string() + "-Linked01");
                    const auto in_root = hard_links(root / "linked", 1000);
                    const auto in_own = hard_links(own / "linked", 1000);
                    std::this_thread::sleep_for(1500ms);  // older than the sweep's margin
                    write_text(course() / "start.py", "\n");
                    const auto judged =
                        python_validator().validate(code_question(unique_id("py"), total_question()), kRightTotal);
                    if (!judged || !judged->is_correct) {
                        std::fputs("the answer was not judged right", stderr);
                        return 1;
                    }
                    const bool gone = eventually([&] {
                        for (const auto* paths : {&in_root, &in_own})
                            for (const auto& path : *paths)
                                if (present(path)) return false;
                        return !present(own);
                    });
                    if (!gone) {
                        std::fputs("hard links or their root stayed", stderr);
                        return 1;
                    }
                    (void)qv::fs::remove_tree(tmp);
                    return 0;
                }()),
                ::testing::ExitedWithCode(0), "");
}

// A million left-over entries: the first submission after a start is judged while they go, in
// memory that does not grow with their number, and all of them go.
class ManyLeftOvers : public CodeJudge {};

TEST_F(ManyLeftOvers, TheFirstSubmissionAfterAStartDoesNotCarryThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit([&] {
                    const fs::path tmp = private_temporary_folder();
                    const fs::path root = fixed_root();
                    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
                    const std::string tag = std::to_string(::getpid());
                    constexpr int count = 1'000'000;
                    for (int i = 0; i < count; ++i) {
                        const std::string name = ".removing-999999-" + tag + "-" + std::to_string(i);
                        ::close(::openat(fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
                    }
                    ::close(fd);
                    std::this_thread::sleep_for(1500ms);
                    const qv::process::testing::PeakMemory peak;
                    write_text(course() / "start.py", "\n");
                    const auto judged =
                        python_validator().validate(code_question(unique_id("py"), total_question()), kRightTotal);
                    if (!judged || !judged->is_correct) {
                        std::fputs("the first submission was not judged right", stderr);
                        return 1;
                    }
                    const std::string prefix = ".removing-999999-" + tag + "-";
                    const bool gone = eventually([&] {
                        for (const auto& e : fs::directory_iterator(root))
                            if (e.path().filename().string().starts_with(prefix)) return false;
                        return true;
                    });
                    if (!gone) {
                        std::fputs("left-overs stayed", stderr);
                        return 1;
                    }
                    if (peak.available() && peak.rise() > (std::size_t{32} << 20)) {
                        std::fprintf(stderr, "memory rose by %zu bytes", peak.rise());
                        return 1;
                    }
                    (void)qv::fs::remove_tree(tmp);
                    return 0;
                }()),
                ::testing::ExitedWithCode(0), "");
}

// Right answers to a Python question that also meddle with their work folder: they keep their verdict
// while the folder stays at its path; what they point at is untouched, and the folder they were given goes
// wherever they put it in the root. Where the variables could not be recorded (the folder moved away, a
// link at its path, nothing can be written), the verdict says so with the error met.
TEST_F(CodeJudge, PythonAnswersThatMeddleWithTheirFolderKeepTheirVerdict) {
    write_text(course() / "start.py", "\n");
    const auto config = total_question();
    const auto v = python_validator();
    fs::create_directories(dir / "other");
    write_text(dir / "other/__calivorn_vars__.json", R"({"total": 1})");
    write_text(dir / "other/__calivorn_raised__.json", "theirs");
    const std::string right = kRightTotal + "import os\n";
    const std::string other = json_quoted((dir / "other").string());
    const std::string kUnrecorded = "这次运行的变量没有记录下来，无法检查 total（期望 total = 385）：";
    // Where an answer leaves a folder of its own at its folder's path, which is this test's to remove.
    const std::string planted = json_quoted((dir / "planted").string());
    struct Case {
        const char* what;
        std::string code;
        bool correct;
        std::string description;  // of the wrong ones
    };
    const Case cases[] = {
        {"folder at the variables name", right + "os.mkdir('__calivorn_vars__.json')\n", true, ""},
        {"renamed within the root", right + "w = os.getcwd()\nos.rename(w, w + '-moved')\n", false,
         folder_gone_description(false, "No such file or directory")},
        {"a link at its path", right + "w = os.getcwd()\nos.rename(w, w + '-aside')\nos.symlink(" + other + ", w)\n",
         false, folder_gone_description(false, "Not a directory")},
        {"renamed, another folder at its path",
         right + "w = os.getcwd()\nos.rename(w, w + '-aside')\nos.mkdir(w)\nopen(" + planted + ", 'w').write(w)\n",
         false, folder_gone_description(false, "原处现在是另一个文件夹")},
        {"folder at the exception's name", "import os\nos.mkdir('__calivorn_raised__.json')\ntotal = 1 / 0\n", false,
         "代码第 3 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。"},
        {"nothing can be written", right + "import resource\nresource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))\n", false,
         kUnrecorded + "评测没能写下变量的记录（File too large）。"},
        // Nothing told: the process ended before the runner could write.
        {"ending the process", right + "import signal\nsignal.raise_signal(signal.SIGKILL)\n", false,
         kUnrecorded + "程序结束前没能写下变量的记录。请确认代码没有提前结束进程"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = unique_id("meddle");
        const auto judged = v.validate(code_question(id, config), c.code);
        ASSERT_TRUE(judged) << judged.error().to_string();
        EXPECT_EQ(judged->is_correct, c.correct) << judged->evaluation->steps.back().output.dump();
        if (!c.correct) {
            EXPECT_TRUE(judged->evaluation->error_description->starts_with(c.description) ||
                        judged->evaluation->error_description->starts_with(link_swept(c.description)))
                << *judged->evaluation->error_description;
        }
        if (const std::string own = read_text(dir / "planted"); !own.empty()) {
            EXPECT_FALSE(fs::exists(fs::path(own) / "__calivorn_vars__.json"));
            fs::remove_all(own);
            fs::remove(dir / "planted");
        }
        // Nothing of the runner's is written where the answer moved its folder.
        for (const auto& e : fs::directory_iterator(*judge_work_root())) {
            if (e.path().filename().string().starts_with("vrk-student-py-" + id + "-") && fs::is_directory(e.symlink_status())) {
                EXPECT_FALSE(fs::exists(e.path() / "__calivorn_vars__.json")) << e.path();
            }
        }
        EXPECT_EQ(read_text(dir / "other/__calivorn_vars__.json"), R"({"total": 1})");
        EXPECT_EQ(read_text(dir / "other/__calivorn_raised__.json"), "theirs");
        // The folder it was given goes, under whatever name the answer left it in the root.
        EXPECT_TRUE(eventually([&] {
            for (const auto& e : fs::directory_iterator(*judge_work_root()))
                if (e.path().filename().string().starts_with("vrk-student-py-" + id + "-") && !fs::is_symlink(e.symlink_status()))
                    return false;
            return true;
        }));
    }
}

TEST(WorkRoot, IdsOfAnyLengthMakeDistinctNamesWithinBounds) {
    EXPECT_EQ(file_name_safe("q-python"), "q-python");
    EXPECT_EQ(file_name_safe("a/b\\c"), "a_b_c");
    EXPECT_EQ(file_name_safe(std::string(128, 'q')), std::string(128, 'q'));
    const std::string long_a = std::string(240, 'x') + "a";
    const std::string long_b = std::string(240, 'x') + "b";
    EXPECT_EQ(file_name_safe(long_a).size(), 128u);
    EXPECT_TRUE(file_name_safe(long_a).starts_with(std::string(111, 'x') + "-"));
    EXPECT_NE(file_name_safe(long_a), file_name_safe(long_b));
    EXPECT_EQ(file_name_safe(long_a), file_name_safe(long_a));
    // Cut between characters, never inside one.
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "题";
    const std::string cut = file_name_safe(wide);
    EXPECT_LE(cut.size(), 128u);
    EXPECT_TRUE(qv::text::is_valid_utf8(cut));
}

TEST_F(CodeJudge, AQuestionWithALongIdIsJudged) {
    write_text(course() / "start.py", "\n");
    const auto judged = python_validator().validate(code_question("q" + std::string(239, 'x'), total_question()), kRightTotal);
    ASSERT_TRUE(judged) << judged.error().to_string();
    EXPECT_TRUE(judged->is_correct);
}

}  // namespace
}  // namespace work_root_test
}  // namespace calivorn_course_judge::strategies::code_execution
