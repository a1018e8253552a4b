// The temporary folders the judge works in: only one that nobody but this user and root may change, nor
// any folder above it, as root and as an ordinary user; what a learner is told of one that others may
// change; and that nothing is made or swept there, the learner's folders at the root's names included.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/remove_tree.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {
namespace temporary_folder_test {
namespace {

constexpr uid_t kOther = 1234;  // a user no folder of the test's belongs to
constexpr uid_t kOrdinary = 65534;

enum class Owner { me, root, other };
enum class Fault { none, above, itself };

// A folder of the test's own, for `me`, which then walks under it: "t" and "t/tmp".
struct Layout {
    const char* what;
    Owner above_owner;
    mode_t above_mode;
    Owner owner;
    mode_t mode;
    Fault fault;
};

constexpr Layout kLayouts[] = {
    {"a private folder of the user's", Owner::me, 0755, Owner::me, 0700, Fault::none},
    {"a folder of the user's others may read", Owner::me, 0700, Owner::me, 0755, Fault::none},
    {"a sticky folder of the user's that all may write in", Owner::me, 0755, Owner::me, 01777, Fault::none},
    {"a sticky folder of root's, as /tmp", Owner::root, 0755, Owner::root, 01777, Fault::none},
    {"a folder of root's others may read", Owner::root, 0755, Owner::root, 0755, Fault::none},
    {"a folder all may write in", Owner::me, 0755, Owner::me, 0777, Fault::itself},
    {"a folder its group may write in", Owner::me, 0755, Owner::me, 0770, Fault::itself},
    {"a folder of root's all may write in", Owner::me, 0755, Owner::root, 0777, Fault::itself},
    {"a folder above that all may write in", Owner::me, 0777, Owner::me, 0700, Fault::above},
    {"a sticky folder above that all may write in", Owner::me, 01777, Owner::me, 0700, Fault::none},
    {"a folder above of root's its group may write in", Owner::root, 02775, Owner::me, 0700, Fault::above},
    {"another user's folder", Owner::me, 0755, Owner::other, 0755, Fault::itself},
    {"another user's sticky folder", Owner::me, 0755, Owner::other, 01777, Fault::itself},
    {"another user's private folder", Owner::me, 0755, Owner::other, 0700, Fault::itself},
    {"another user's folder above", Owner::other, 0755, Owner::me, 0700, Fault::above},
    {"another user's sticky folder above", Owner::other, 01777, Owner::me, 0700, Fault::above},
};

std::string octal(mode_t mode) {
    return fmt::format("{:04o}", mode);
}

class TemporaryFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-temporary-folders-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl;
        if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    }
    void TearDown() override {
        tmpdir_ ? ::setenv("TMPDIR", tmpdir_->c_str(), 1) : ::unsetenv("TMPDIR");
        (void)qv::fs::remove_tree(base_);
    }

    // Makes each layout under the base for `me` (the superuser hands the folders out); the layouts that
    // need another owner are left out when this process may not hand folders out.
    std::vector<const Layout*> make_layouts(uid_t me) {
        const bool root = ::geteuid() == 0;
        const auto uid = [&](Owner o) { return o == Owner::me ? me : o == Owner::root ? 0 : kOther; };
        ::chmod(base_.c_str(), 0755);
        if (root) {
            EXPECT_EQ(::chown(base_.c_str(), me, me), 0);
        }
        std::vector<const Layout*> made;
        for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
            const Layout& l = kLayouts[i];
            if (!root && (uid(l.owner) != me || uid(l.above_owner) != me)) continue;
            const fs::path t = base_ / std::to_string(i) / "t";
            fs::create_directories(t / "tmp");
            if (root) {
                EXPECT_EQ(::chown(t.parent_path().c_str(), me, me), 0);
                EXPECT_EQ(::chown(t.c_str(), uid(l.above_owner), uid(l.above_owner)), 0);
                EXPECT_EQ(::chown((t / "tmp").c_str(), uid(l.owner), uid(l.owner)), 0);
            }
            EXPECT_EQ(::chmod((t / "tmp").c_str(), l.mode), 0);
            EXPECT_EQ(::chmod(t.c_str(), l.above_mode), 0);
            made.push_back(&l);
        }
        return made;
    }

    // Walks each layout made, as this process's user; what went wrong, or nothing.
    std::string walk_layouts(const std::vector<const Layout*>& made) {
        std::string failed;
        for (const Layout* l : made) {
            const fs::path t = base_ / std::to_string(l - kLayouts) / "t";
            const int fd = ::open((t / "tmp").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const auto walked = fd >= 0 ? walk_temporary_folder(fd) : qv::Result<TemporaryFolder, int>(qv::fail(errno));
            if (fd >= 0) ::close(fd);
            if (!walked) {
                failed += fmt::format("{}: not walked: {}\n", l->what, std::strerror(walked.error()));
                continue;
            }
            if (walked->path != fs::canonical(t / "tmp"))
                failed += fmt::format("{}: walked {}\n", l->what, walked->path.string());
            const fs::path fault = l->fault == Fault::none ? fs::path() : l->fault == Fault::above ? t : t / "tmp";
            const fs::path found = walked->open ? walked->open->folder : fs::path();
            if (found != fault)
                failed += fmt::format("{}: found \"{}\" open to others, not \"{}\"\n", l->what, found.string(),
                                      fault.string());
            else if (walked->open && walked->open->mode != (l->fault == Fault::above ? l->above_mode : l->mode))
                failed += fmt::format("{}: read mode {}\n", l->what, octal(walked->open->mode));
        }
        return failed;
    }

    fs::path base_;
    std::optional<std::string> tmpdir_;
};

TEST_F(TemporaryFolders, OnlyFoldersNoOtherUserMayChangeAreFit) {
    const auto made = make_layouts(::geteuid());
    EXPECT_EQ(walk_layouts(made), "");
}

TEST_F(TemporaryFolders, OnlyFoldersNoOtherUserMayChangeAreFitAsAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto made = make_layouts(kOrdinary);
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return walk_layouts(made); })),
                ::testing::ExitedWithCode(0), "");
}

// A temporary folder named through a link and "..", and the system's own: walked where the kernel finds it.
TEST_F(TemporaryFolders, TheWalkFollowsThePathTheKernelFinds) {
    for (const char* d : {"x", "y/z", "y/t"}) fs::create_directories(base_ / d);
    fs::create_directory_symlink("../y/z", base_ / "x" / "lnk");
    struct Case {
        fs::path given, kernel;
    };
    const Case cases[] = {{base_ / "x/lnk/../t", base_ / "y/t"}, {"/tmp", "/tmp"}, {"/", "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const int fd = ::open(c.given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto walked = walk_temporary_folder(fd);
        ::close(fd);
        ASSERT_TRUE(walked) << std::strerror(walked.error());
        EXPECT_EQ(walked->path, fs::canonical(c.kernel));
        EXPECT_FALSE(walked->open) << walked->open->folder;
    }
}

// What a learner is told names the folder at fault, what lets others change it, and the fix: for a folder
// of the user's own, its rights (from the next answer on) or another TMPDIR (from the next start on); for
// one of another user's, another TMPDIR alone. The rights to change keep a folder of root's open to others
// for a program run as root (the sticky bit), and take others' write away for anyone else. What went wrong
// for this process's user, or nothing.
std::string texts_told() {
    const std::string new_tmpdir =
        "把 TMPDIR 设为只有你能更改的文件夹（例如主目录中权限为 0700 的文件夹），重新启动本程序，然后重新提交。";
    const uid_t me = ::geteuid();
    const auto own = [&](const std::string& which, const std::string& folder) {
        if (me == 0)
            return "，包括评测要运行的文件。请给" + which + "加上粘滞位（例如运行 chmod +t " + folder +
                   "），其他用户仍能使用它，但不能再改名或替换别人的文件，然后重新提交；或者" + new_tmpdir;
        return "，包括评测要运行的文件。请去掉其他用户对" + which + "的写权限（例如运行 chmod 0700 " + folder +
               "），然后重新提交；或者" + new_tmpdir;
    };
    const std::string others = "，包括评测要运行的文件。请" + new_tmpdir;
    const fs::path tmp = "/home/learner/t/tmp";
    struct Case {
        fs::path tmp;
        OpenToOthers open;
        std::string told;
    };
    const Case cases[] = {
        {tmp, {tmp, me, 0, 0777},
         "评测没有运行：临时文件夹 /home/learner/t/tmp 的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件" +
             own("这个文件夹", "/home/learner/t/tmp")},
        {tmp, {"/home/learner/t", me, 0, 0775},
         "评测没有运行：临时文件夹 /home/learner/t/tmp 的上级文件夹 /home/learner/t 的权限是 0775，没有粘滞位，"
         "用户组 root（gid 0）的成员都能在其中改名或替换文件" +
             own("上级文件夹", "/home/learner/t")},
        {tmp, {tmp, me, 4000123, 02770},
         "评测没有运行：临时文件夹 /home/learner/t/tmp 的权限是 2770，没有粘滞位，用户组 gid 4000123 "
         "的成员都能在其中改名或替换文件" +
             own("这个文件夹", "/home/learner/t/tmp")},
        // A path a shell would split or expand is quoted.
        {"/home/learner/it's my tmp", {"/home/learner/it's my tmp", me, 0, 0777},
         "评测没有运行：临时文件夹 /home/learner/it's my tmp 的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件" +
             own("这个文件夹", "'/home/learner/it'\\''s my tmp'")},
        {tmp, {tmp, 4000123, 0, 01777},
         "评测没有运行：临时文件夹 /home/learner/t/tmp 属于另一个用户 uid 4000123，这个用户能改名或替换其中的文件" + others},
        // A shared folder of root's that lost its sticky bit: for root its own, for anyone else another's.
        {"/tmp", {"/tmp", 0, 0, 0777},
         "评测没有运行：临时文件夹 /tmp 的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件" +
             (me == 0 ? own("这个文件夹", "/tmp") : others)},
    };
    std::string failed;
    for (const Case& c : cases)
        if (const std::string told = open_to_others_text(c.tmp, c.open); told != c.told)
            failed += fmt::format("as uid {}:\n  told     {}\n  expected {}\n", me, told, c.told);
    return failed;
}

TEST(TemporaryFolderText, NamesTheFolderWhatLetsOthersChangeItAndTheFix) {
    EXPECT_EQ(texts_told(), "");
    if (::geteuid() == 0) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child(texts_told)), ::testing::ExitedWithCode(0), "");
    }
}

// Where no work folder can be made in the folder TMPDIR leads to (the user may not write in it, or it is on
// a read-only mount, or became one since the root was had), the learner is told that folder, the system's
// reason and the fix, whatever stands at the root's name there (here a folder of the learner's, left as it
// is). What went wrong with the text `told` of the temporary folder `tmp`, or nothing.
std::string told_no_work_folder(const std::string& told, const fs::path& tmp, const std::string& reason) {
    const std::string folder = "评测没有运行：没能在临时文件夹 " + fs::canonical(tmp).string() + " 中建立评测的工作文件夹（" +
                               reason + "）。请把 TMPDIR 设为你能写入";
    return told.find(folder) != std::string::npos && told.find("calivorn-judge") == std::string::npos &&
                   told.find("重新启动本程序") != std::string::npos
               ? ""
               : "told: " + told + "\n";
}

// A start's first use of the root, with TMPDIR `tmp`.
std::string first_root_told(const fs::path& tmp, const std::string& reason) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const auto root = current_root();
    return root ? "a root was had in " + tmp.string() : told_no_work_folder(root.error().to_string(), tmp, reason);
}

// In a child of a mount namespace of its own, a tmpfs at `at` (read-only, or made so once the root was had):
// what went wrong, or nothing. 0 without a word when no namespace may be made here.
int on_read_only_mount(const fs::path& at, bool later) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", at.c_str(), "tmpfs", later ? 0 : MS_RDONLY, "mode=0700") != 0)
        return 0;
    std::string failed;
    if (!later) {
        failed = first_root_told(at, "Read-only file system");
    } else {
        ::setenv("TMPDIR", at.c_str(), 1);
        if (!current_root()) failed += "no root on the mount\n";
        if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 0;
        const auto work = create_work_dir("vrk-student-py", "q");
        failed += work ? "a work folder was made" : told_no_work_folder(work.error().to_string(), at, "Read-only file system");
    }
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

TEST_F(TemporaryFolders, NoWorkFolderToBeHadNamesTheTemporaryFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uid_t user = ::geteuid() == 0 ? kOrdinary : ::geteuid();
    const fs::path closed = base_ / "closed";
    const std::string name = "calivorn-judge-" + std::to_string(user);
    write_text(closed / name / "notes.txt", "mine");
    ::chmod(base_.c_str(), 0755);
    if (::geteuid() == 0) {
        for (const fs::path& p : {closed, closed / name, closed / name / "notes.txt"})
            EXPECT_EQ(::chown(p.c_str(), user, user), 0);
    }
    ::chmod(closed.c_str(), 0555);
    EXPECT_EXIT(std::_Exit(exec::testing::ordinary_user_child([&] { return first_root_told(closed, "Permission denied"); })),
                ::testing::ExitedWithCode(0), "");
    // Root may write in any folder: only a read-only mount stops it.
    if (::geteuid() != 0) return;
    const fs::path mounted = base_ / "read-only";
    fs::create_directories(mounted);
    for (const bool later : {false, true})
        EXPECT_EXIT(std::_Exit(on_read_only_mount(mounted, later)), ::testing::ExitedWithCode(0), "") << later;
}

// The names under `folder`, each with its mode, one a line.
std::string tree(const fs::path& folder) {
    std::string out;
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        lines.push_back(fmt::format("{} {}", fs::relative(it->path(), folder).string(), octal(st.st_mode & 07777)));
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// In a process of its own (its first use of the root): a temporary folder all may write in, where another
// user renamed two folders of the learner's to the root's names, is refused, told, and left as it was.
TEST_F(TemporaryFolders, NothingIsMadeOrSweptInAFolderOthersMayChange) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path tmp = base_ / "tmp";
    const std::string name = "calivorn-judge-" + std::to_string(::geteuid());
    for (const std::string& folder : {name, name + "-ABCDEFGH"}) {
        write_text(tmp / folder / "notes.txt", "mine");
        write_text(tmp / folder / "sub/data.txt", "mine too");
        ::chmod((tmp / folder).c_str(), 0755);
    }
    ::chmod(tmp.c_str(), 0777);
    const std::string before = tree(tmp);
    EXPECT_EXIT(
        {
            // Set in the child alone: it starts as the whole test did, its folders under the parent's TMPDIR.
            ::setenv("TMPDIR", tmp.c_str(), 1);
            std::string failed;
            const auto root = current_root();
            if (root) failed += "a root was taken in " + tmp.string() + "\n";
            if (!root && root.error().to_string().find(open_to_others_text(tmp, {tmp, ::geteuid(), 0, 0777})) ==
                             std::string::npos)
                failed += "told: " + root.error().to_string() + "\n";
            if (!create_work_dir("vrk-student-py", "q").error().to_string().starts_with("IO error: 评测没有运行"))
                failed += "a work folder was not refused\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a sweep would have begun
            if (tree(tmp) != before) failed += "changed:\n" + tree(tmp);
            std::fputs(failed.c_str(), stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Checked at every use: the root held serves no more once its temporary folder is opened to others, nor a
// folder above it, and serves again once they are private.
TEST_F(TemporaryFolders, EveryUseChecksTheFolderAsItIsNow) {
    const fs::path t = base_ / "t";
    const fs::path tmp = t / "tmp";
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 0700);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const auto first = current_root();
    ASSERT_TRUE(first) << first.error().to_string();
    struct Change {
        fs::path folder;
        mode_t open, closed;
    };
    for (const Change& c : {Change{tmp, 0777, 0700}, Change{tmp, 0770, 0755}, Change{t, 0777, 01777}}) {
        SCOPED_TRACE(c.folder.string() + " " + octal(c.open));
        ::chmod(c.folder.c_str(), c.open);
        const auto refused = current_root();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().to_string().find(" " + c.folder.string() + " 的权限是 " + octal(c.open)),
                  std::string::npos)
            << refused.error().to_string();
        ::chmod(c.folder.c_str(), c.closed);
        const auto again = current_root();
        ASSERT_TRUE(again) << again.error().to_string();
        EXPECT_EQ(again->get(), first->get());
    }
}

}  // namespace
}  // namespace temporary_folder_test
}  // namespace calivorn_course_judge::strategies::code_execution
