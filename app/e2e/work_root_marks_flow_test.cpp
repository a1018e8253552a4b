// The marks of the judge's work roots and the folder they are made in, in the real window driven through
// WebDriver, as root and as an ordinary user: a root whose mark a run took away is marked again and taken up
// after a restart, and where no work folder can be made the learner is told why.
#include "judged_session.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using honest::changes;
using honest::Outcome;

class WorkRootMarksFlow : public WindowFlow {
protected:
    void mark_made_again();
    void no_work_folder();

    const std::function<bool(Driver&)> is_ready = [this](Driver& d) { return ready(d); };
};

std::string root_name(uid_t user) {
    return "calivorn-judge-" + std::to_string(user);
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

TEST_F(WorkRootMarksFlow, ARootWhoseMarkARunTookAwayIsMarkedAgainAndTakenUpAfterARestartAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    mark_made_again();
}

TEST_F(WorkRootMarksFlow, ARootWhoseMarkARunTookAwayIsMarkedAgainAndTakenUpAfterARestartAsAnOrdinaryUser) {
    world.as_ordinary_user();
    mark_made_again();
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
