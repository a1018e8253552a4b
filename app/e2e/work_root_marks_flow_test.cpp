// The marks of the judge's work roots, in the real window driven through WebDriver, as root and as an
// ordinary user. Folders of the learner's whose marks another user forged, and a link and a file of the
// learner's at the root's name, keep their names and what they hold while answers are judged right in a
// fresh root beside them; a root whose mark a run took away is marked again and taken up after a restart.
// The fix a refusal gives works as given, and where no work folder can be made the learner is told why.
#include "judged_session.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using honest::changes;
using honest::Outcome;
using honest::snapshot;

constexpr const char* kMark = ".calivorn-judge-root";
constexpr const char* kOpenToAll = "的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件";

class WorkRootMarksFlow : public WindowFlow {
protected:
    void forged_marks();
    void learners_link_and_file();
    void mark_made_again();
    void fix_as_told();
    void no_work_folder();

    const std::function<bool(Driver&)> is_ready = [this](Driver& d) { return ready(d); };
};

std::string root_name(uid_t user) {
    return "calivorn-judge-" + std::to_string(user);
}

// Whether the file `path` has `n` links.
bool links(const fs::path& path, nlink_t n) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_nlink == n;
}

// Three folders of the learner's in `w` (made 0777 for it), each 0777 with two files and a folder holding
// one, that another user marks as the judge marks its roots and renames to the work root's names: into the
// fixed one and "-GGGGGGGG" the learner's 0666 file, written with the mark's text, is renamed as the mark;
// in "-HHHHHHHH" the mark is a hard link to a 0666 file of the learner's beside them, written so. What `w`
// then holds.
honest::Snapshot forged_roots(const World& world, const fs::path& w) {
    const std::string fixed = root_name(world.user());
    for (const char* folder : {"F", "G", "H"}) {
        write_file(w / folder / "sub/data.txt", "data\n");
        write_file(w / folder / "notes.txt", "notes\n");
        write_file(w / folder / "log.txt", "log\n");
        ::chmod((w / folder).c_str(), 0777);
        ::chmod((w / folder / "log.txt").c_str(), 0666);
    }
    write_file(w / "shared.txt", "shared\n");
    ::chmod((w / "shared.txt").c_str(), 0666);
    hand_over(w, world.user());
    ::chmod(w.c_str(), 0777);
    // The mark's text written into the learner's `file`, which `how` ("mv" or "ln") makes the mark of
    // `folder`, and the folder renamed to `name`.
    const auto forged = [](const std::string& folder, const std::string& file, const std::string& how,
                           const std::string& name) {
        return "printf 'calivorn judge work root %s\\n' \"$(stat -c %d:%i " + folder + ")\" > " + file + " && " + how +
               " " + file + " " + folder + "/" + kMark + " && mv " + folder + " " + name;
    };
    EXPECT_TRUE(as_other_user(world,
                              forged("F", "F/log.txt", "mv", fixed) + " && " +
                                  forged("G", "G/log.txt", "mv", fixed + "-GGGGGGGG") + " && " +
                                  forged("H", "shared.txt", "ln", fixed + "-HHHHHHHH"),
                              w));
    // Each names its folder as the judge's mark does.
    for (const std::string& name : {fixed, fixed + "-GGGGGGGG", fixed + "-HHHHHHHH"})
        EXPECT_EQ(read_file(w / name / kMark), mark_text(w / name)) << name;
    EXPECT_EQ(honest::mode_of(w / fixed / kMark), 0666u);
    EXPECT_TRUE(links(w / (fixed + "-HHHHHHHH") / kMark, 2));
    return entries_in(w);
}

// Forged marks are not believed. With the temporary folder closed (0700) before the start, right answers in
// both languages are right in a fresh root beside the forged folders; with it open to all at the start they
// are told, and once it is closed (no restart) right, and so after a restart. The forged folders keep their
// names, files and modes, looked at past the sweep's margin after each start.
void WorkRootMarksFlow::forged_marks() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    world.hand_over(world.home);
    const fs::path closed = world.home / "closed";
    const fs::path open = world.home / "open";
    const auto closed_was = forged_roots(world, closed);
    const auto open_was = forged_roots(world, open);
    ::chmod(closed.c_str(), 0700);
    std::printf("\n    %s, forged marks at the root's names:\n", user != 0 ? "as uid 65534" : "as root");
    const auto right_and_kept = [&](Session& s, const fs::path& w, const honest::Snapshot& was, const std::string& step,
                                    const std::string& shot) {
        right_beside(s, fs::canonical(w), user, step, shot);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(kept(w, was, user));
    };
    world.set_env("TMPDIR", closed.string());
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_and_kept(s, closed, closed_was, "forged, closed before the start", "closed-at-the-start");
    }
    world.set_env("TMPDIR", open.string());
    {
        Session s(world, is_ready, {}, "right: forged, closed before the start");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const fs::path kernel = fs::canonical(open);
        told_both(s, kernel, kernel, kOpenToAll, user, "forged, open to all", "open-at-the-start");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(open_was, entries_in(open)), "");
        s.question(0, "right: forged, closed before the start");
        ::chmod(open.c_str(), 0700);
        right_and_kept(s, open, open_was, "forged, closed while running", "closed-while-running");
    }
    {
        Session s(world, is_ready, {}, "right: forged, closed while running");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_and_kept(s, open, open_was, "forged, after a restart", "after-a-restart");
    }
    EXPECT_TRUE(no_panic_log(world));
}

// A link (to a folder of the learner's) and a file of the learner's that another user renamed to the work
// root's fixed name keep it, each in a temporary folder closed before the start: right answers are right in
// a fresh root beside them, the link leads where it led and that folder is untouched, the file keeps its
// text, and nothing is set aside under another name.
void WorkRootMarksFlow::learners_link_and_file() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path docs = world.home / "docs";
    const fs::path linked = world.home / "linked";
    const fs::path filed = world.home / "filed";
    write_file(docs / "chapter.txt", "chapter one\n");
    fs::create_directories(linked);
    fs::create_directory_symlink(docs, linked / "mylink");
    write_file(linked / "thesis.txt", "thesis\n");
    write_file(filed / "thesis.txt", "thesis\n");
    world.hand_over(world.home);
    const std::string fixed = root_name(user);
    for (const fs::path& w : {linked, filed}) ::chmod(w.c_str(), 0777);
    EXPECT_TRUE(as_other_user(world, "mv mylink " + fixed, linked));
    EXPECT_TRUE(as_other_user(world, "mv thesis.txt " + fixed, filed));
    const auto docs_was = snapshot(docs);
    std::printf("\n    %s, the learner's link and file at the root's name:\n", user != 0 ? "as uid 65534" : "as root");
    std::string editor = "total = 0";
    for (const fs::path& w : {linked, filed}) {
        const std::string step = "a " + std::string(w == linked ? "link" : "file") + " at the root's name";
        SCOPED_TRACE(step);
        ::chmod(w.c_str(), 0700);
        const auto was = entries_in(w);
        world.set_env("TMPDIR", w.string());
        Session s(world, is_ready, w == linked ? zip : fs::path(), editor);
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_beside(s, fs::canonical(w), user, step, w.filename().string());
        editor = "right: " + step;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(kept(w, was, user));
    }
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(linked / fixed, ec), docs);
    EXPECT_EQ(read_file(filed / fixed), "thesis\n");
    EXPECT_EQ(changes(docs_was, snapshot(docs)), "");
    EXPECT_TRUE(no_panic_log(world));
}

// Right Python answers that also take the mark of the root they run in away (remove it, put a folder at its
// name, open it to writing) are right, and after each the root, at the fixed name, carries its mark again;
// the next answers in both languages are right there, and so after a restart, which takes up the same root.
void WorkRootMarksFlow::mark_made_again() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path tmp = world.home / "tmp";
    fs::create_directories(tmp);
    world.hand_over(world.home);
    ::chmod(tmp.c_str(), 0700);
    world.set_env("TMPDIR", tmp.string());
    const fs::path root = fs::canonical(tmp) / root_name(user);
    struct Run {
        const char* what;
        const char* shot;
        const char* code;
    };
    const Run runs[] = {
        {"removes the mark", "removed", "os.remove(mark)\n"},
        {"puts a folder at the mark's name", "a-folder",
         "os.remove(mark)\nos.mkdir(mark)\nopen(os.path.join(mark, 'x'), 'w').close()\n"},
        {"makes the mark 0600", "made-0600", "os.chmod(mark, 0o600)\n"},
    };
    std::printf("\n    %s, runs that take the root's mark away:\n", user != 0 ? "as uid 65534" : "as root");
    struct stat first {};
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        for (const Run& run : runs) {
            SCOPED_TRACE(run.what);
            const Verdict v =
                s.judge(honest::right_python(run.what) +
                        "import os\nmark = os.path.join(os.path.dirname(os.environ['CALIVORN_WORK_DIR']), "
                        "'.calivorn-judge-root')\n" +
                        run.code);
            EXPECT_EQ(v.outcome, Outcome::right) << v.message << v.result.dump().substr(0, 2000);
            s.feedback();
            s.d.screenshot(run.shot);
            EXPECT_TRUE(carries_mark(root, user));
            if (first.st_ino == 0) {
                EXPECT_EQ(::lstat(root.c_str(), &first), 0);
            }
            std::printf("    %-34s %s\n", run.what, std::string(name(v.outcome)).c_str());
        }
        both_right_under(s, root, "after the runs", "after-the-runs");
        EXPECT_TRUE(carries_mark(root, user));
    }
    {
        Session s(world, is_ready, {}, "after the runs");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        both_right_under(s, root, "after a restart", "after-a-restart");
        EXPECT_TRUE(carries_mark(root, user));
        struct stat now {};
        EXPECT_EQ(::lstat(root.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, first.st_ino) << "another root at the fixed name";
    }
    EXPECT_TRUE(no_panic_log(world));
}

// The command a refusal gives as its fix: what follows "例如运行 " up to the closing bracket; empty when
// none.
std::string fix_command(const std::string& message) {
    const std::string lead = "（例如运行 ";
    const std::size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    const std::size_t from = at + lead.size();
    return message.substr(from, message.find("）", from) - from);
}

// The temporary folder, then the folder above, made 0777: the answers are told, and the fix the refusal
// gives, run by the learner exactly as shown, makes the next answers right without a restart. For a folder
// of root's, as root, that is the sticky bit and the folder stays open to all (1777); for a folder of the
// learner's own it takes others' write away (0700).
void WorkRootMarksFlow::fix_as_told() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path tmp = world.home / "t" / "tmp";
    fs::create_directories(tmp);
    world.hand_over(world.home);
    ::chmod(tmp.parent_path().c_str(), 0755);
    ::chmod(tmp.c_str(), 0700);
    world.set_env("TMPDIR", tmp.string());
    const fs::path kernel = fs::canonical(tmp);
    const unsigned fixed_mode = user == 0 ? 01777u : 0700u;

    Session s(world, is_ready, zip, "total = 0");
    ASSERT_TRUE(s.d.ok()) << s.d.error();
    std::printf("\n    %s, the fix as told:\n", user != 0 ? "as uid 65534" : "as root");
    std::string judged = "total = 0";
    for (const fs::path& folder : {kernel, kernel.parent_path()}) {
        const std::string which = folder == kernel ? "the temporary folder" : "the folder above";
        SCOPED_TRACE(which);
        ::chmod(folder.c_str(), 0777);
        const std::string shot = folder == kernel ? "open" : "above-open";
        const auto [py, c] = told_both(s, kernel, folder, kOpenToAll, user, which + " 0777", shot);
        const std::string command = fix_command(py.message);
        EXPECT_EQ(command, fix_command(c.message));
        EXPECT_TRUE(run_as(world, user, command, world.home)) << command;
        EXPECT_EQ(honest::mode_of(folder), fixed_mode) << command;
        s.question(0, judged);
        judged = which + " after " + command;
        const auto [right_py, right_c] = both_right_under(s, kernel / root_name(user), judged, shot + "-fixed");
        std::printf("    %-22s told, then `%s`: Python %s, C %s\n", which.c_str(), command.c_str(),
                    std::string(name(right_py)).c_str(), std::string(name(right_c)).c_str());
        s.question(0, judged);
    }
    EXPECT_TRUE(no_panic_log(world));
}

// The submission error told when no work folder can be made in the temporary folder `tmp`, for the system's
// reason `reason`: the folder, the reason and the fix, which needs a restart; no name of the judge's own.
::testing::AssertionResult told_no_work_folder(const Verdict& v, const fs::path& tmp, const std::string& reason) {
    if (!v.result.is_null()) return ::testing::AssertionFailure() << "judged: " << v.result.dump().substr(0, 2000);
    for (const std::string& part :
         {std::string("引擎错误"), "评测没有运行：没能在临时文件夹 " + tmp.string() + " 中建立评测的工作文件夹（" +
                                       reason +
                                       "）。请把 TMPDIR 设为你能写入、且只有你能更改的文件夹（例如主目录中权限为 0700 "
                                       "的文件夹），重新启动本程序，然后重新提交。"})
        if (v.message.find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "told: " << v.message << "\nwithout: " << part;
    if (v.message.find("calivorn-judge") != std::string::npos)
        return ::testing::AssertionFailure() << "told: " << v.message << "\nnaming the judge's folder";
    return ::testing::AssertionSuccess();
}

// Gives the folder its writes back when it ends: unmounts what was mounted on it, else gives it mode 0755.
struct Reopened {
    fs::path dir;
    bool mounted = false;
    ~Reopened() {
        if (mounted)
            ::umount2(dir.c_str(), MNT_DETACH);
        else
            ::chmod(dir.c_str(), 0755);
    }
};

// TMPDIR a link to a folder no work folder can be made in: for an ordinary user a folder of their own of
// mode 0555, for root a read-only file system; a folder of the user's (not the judge's) holds the work
// root's fixed name in it. Right answers in both languages are told so, naming the folder as the kernel
// reaches it and the system's reason, and that folder is left as it is.
void WorkRootMarksFlow::no_work_folder() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path shut = world.home / "shut";
    const fs::path learners = shut / root_name(user) / "notes.txt";
    fs::create_directories(shut);
    fs::create_directory_symlink(shut, world.home / "tmp-link");
    world.hand_over(world.home);
    Reopened reopened{shut};
    std::string reason;
    if (user == 0) {
        if (::mount("none", shut.c_str(), "tmpfs", 0, "mode=0700") != 0) {
            std::printf("a read-only temporary folder as root: not tried, mounting is refused here (%s)\n",
                        std::strerror(errno));
            return;
        }
        reopened.mounted = true;
        write_file(learners, "mine\n");
        ASSERT_EQ(::mount(nullptr, shut.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "mode=0700"), 0)
            << std::strerror(errno);
        reason = "Read-only file system";
    } else {
        write_file(learners, "mine\n");
        hand_over(shut, user);
        ::chmod(shut.c_str(), 0555);
        reason = "Permission denied";
    }
    world.set_env("TMPDIR", (world.home / "tmp-link").string());
    const auto was = entries_in(shut);
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const Verdict py = s.judge(honest::right_python("no work folder"));
        EXPECT_TRUE(told_no_work_folder(py, fs::canonical(shut), reason));
        s.d.screenshot("no-work-folder-python");
        s.question(1, "int solve(void)");
        const Verdict c = s.judge(right_c_printing_where("no work folder"));
        EXPECT_TRUE(told_no_work_folder(c, fs::canonical(shut), reason));
        s.d.screenshot("no-work-folder-c");
        std::printf("\n    %s, TMPDIR %s: Python %s, C %s\n", user != 0 ? "as uid 65534" : "as root",
                    user != 0 ? "0555" : "read-only", py.result.is_null() ? "told" : "judged",
                    c.result.is_null() ? "told" : "judged");
    }
    EXPECT_EQ(changes(was, entries_in(shut)), "");
    EXPECT_TRUE(no_panic_log(world));
}

TEST_F(WorkRootMarksFlow, AMarkAnotherUserForgedIsNotBelievedAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    forged_marks();
}

TEST_F(WorkRootMarksFlow, AMarkAnotherUserForgedIsNotBelievedAsAnOrdinaryUser) {
    world.as_ordinary_user();
    forged_marks();
}

TEST_F(WorkRootMarksFlow, TheLearnersLinkAndFileAtTheRootsNameKeepItAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    learners_link_and_file();
}

TEST_F(WorkRootMarksFlow, TheLearnersLinkAndFileAtTheRootsNameKeepItAsAnOrdinaryUser) {
    world.as_ordinary_user();
    learners_link_and_file();
}

TEST_F(WorkRootMarksFlow, ARootWhoseMarkARunTookAwayIsMarkedAgainAndTakenUpAfterARestartAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    mark_made_again();
}

TEST_F(WorkRootMarksFlow, ARootWhoseMarkARunTookAwayIsMarkedAgainAndTakenUpAfterARestartAsAnOrdinaryUser) {
    world.as_ordinary_user();
    mark_made_again();
}

TEST_F(WorkRootMarksFlow, TheFixARefusalGivesRunAsGivenLetsTheNextAnswersBeJudgedAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    fix_as_told();
}

TEST_F(WorkRootMarksFlow, TheFixARefusalGivesRunAsGivenLetsTheNextAnswersBeJudgedAsAnOrdinaryUser) {
    world.as_ordinary_user();
    fix_as_told();
}

TEST_F(WorkRootMarksFlow, ToldWhenNoWorkFolderCanBeMadeInTheTemporaryFolderAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    no_work_folder();
}

TEST_F(WorkRootMarksFlow, ToldWhenNoWorkFolderCanBeMadeInTheTemporaryFolderAsAnOrdinaryUser) {
    world.as_ordinary_user();
    no_work_folder();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
