// The temporary folder the judge works in, in the real window driven through WebDriver, as root and as an
// ordinary user. Right answers are judged right under a relative TMPDIR and one with ".." after a link, and
// after the temporary folder was renamed away and made again while the program runs. Where another user may
// change the temporary folder or a folder above it, the answer is told so, nothing is made or swept there,
// and the learner's folders that another user renamed to the work root's names keep their files; once the
// folder is the user's alone again, answers are judged.
#include "judged_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using honest::changes;
using honest::Outcome;
using honest::snapshot;

class TemporaryFolderFlow : public WindowFlow {
protected:
    void temporary_folders();
    void renamed_temporary_folder();
    void others_may_change();
    void learners_folders_at_the_roots_names();

    const std::function<bool(Driver&)> is_ready = [this](Driver& d) { return ready(d); };
};

// Right answers in both languages are judged right whatever form TMPDIR takes: relative to the folder the
// program starts in, or with a ".." after a link, which the kernel takes from where the link leads. The
// work folders are made under the folder the kernel reaches, and nothing where the text would lead.
void TemporaryFolderFlow::temporary_folders() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path start = world.home / "start";
    fs::create_directories(start / "tmp-rel");
    const fs::path a = world.home / "A";
    for (const char* d : {"x", "y/z", "y/t"}) fs::create_directories(a / d);
    fs::create_directory_symlink("../y/z", a / "x" / "lnk");
    world.hand_over(world.home);
    ::chmod((start / "tmp-rel").c_str(), 0700);
    const auto beside_the_link = snapshot(a / "x");
    world.start_dir = start;
    const std::string root_name = "calivorn-judge-" + std::to_string(user);
    struct Form {
        const char* name;
        std::string tmpdir;
        fs::path kernel;  // the folder the kernel reaches by it
    };
    const Form forms[] = {{"relative", "tmp-rel", start / "tmp-rel"},
                          {"after-a-link", (a / "x/lnk/../t").string(), a / "y/t"}};
    std::printf("\n    %-14s %-40s %-8s %s\n", (user != 0 ? "as uid 65534" : "as root"), "TMPDIR", "Python", "C");
    std::string editor = "total = 0";
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        world.set_env("TMPDIR", form.tmpdir);
        Session s(world, is_ready, editor == "total = 0" ? zip : fs::path(), editor);
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        // The program started by the WebDriver starts in the WebDriver's folder.
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program_pid(world)) + "/cwd", ec), fs::canonical(start));
        const fs::path root = fs::canonical(form.kernel) / root_name;

        editor = "under a TMPDIR " + std::string(form.name);
        const auto [py, c] = both_right_under(s, root, editor, form.name);
        std::printf("    %-14s %-40s %-8s %s\n", form.name, form.tmpdir.c_str(), std::string(name(py)).c_str(),
                    std::string(name(c)).c_str());
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(form.kernel / root_name, ec))) << form.kernel / root_name;
    }
    // Nothing made where the text "x/lnk/../t" would lead.
    EXPECT_EQ(changes(beside_the_link, snapshot(a / "x")), "");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(a / "x" / "t", ec)));
    EXPECT_TRUE(no_panic_log(world));
}

// The temporary folder renamed away and a new one made at its path while the program runs, as a clean-up of
// it does: right answers in both languages stay right and run in the folder now there; the second time a
// link at the work root's name in the new folder, leading to a folder outside, is left as it is and they run
// in a fresh root beside it. No work folder is left in the roots or in the folders renamed away, and nothing
// is made where the link leads.
void TemporaryFolderFlow::renamed_temporary_folder() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path t = world.home / "t";
    const fs::path tmp = t / "tmp";
    const fs::path outside = world.home / "Out";
    fs::create_directories(tmp);
    fs::create_directories(outside);
    world.hand_over(world.home);
    ::chmod(tmp.c_str(), 0700);
    world.set_env("TMPDIR", tmp.string());
    const std::string root_name = "calivorn-judge-" + std::to_string(user);
    std::vector<fs::path> renamed;

    Session s(world, is_ready, zip, "total = 0");
    ASSERT_TRUE(s.d.ok()) << s.d.error();
    std::printf("\n    %-14s %-40s %-8s %s\n", (user != 0 ? "as uid 65534" : "as root"), "TMPDIR", "Python", "C");
    const auto nothing_left = [&](const fs::path& root) {
        EXPECT_EQ(work_folders(root), "");
        for (const fs::path& old : renamed) EXPECT_EQ(work_folders(old / root_name), "") << old;
        EXPECT_TRUE(fs::is_empty(outside));
    };
    const auto answered = [&](const char* step, const char* shot) {
        SCOPED_TRACE(step);
        const fs::path root = fs::canonical(tmp) / root_name;
        const std::string mark = std::string("the temporary folder ") + step;
        const auto [py, c] = both_right_under(s, root, mark, shot);
        std::printf("    %-14s %-40s %-8s %s\n", shot, step, std::string(name(py)).c_str(),
                    std::string(name(c)).c_str());
        nothing_left(root);
        s.question(0, mark);
    };
    // The folder renamed away and made again at its path, this user's and private.
    const auto renew = [&](const char* as) {
        fs::rename(tmp, t / as);
        renamed.push_back(t / as);
        fs::create_directory(tmp);
        hand_over(tmp, user);
        ::chmod(tmp.c_str(), 0700);
    };
    answered("as the program started", "started");
    renew("tmp.old");
    answered("renamed and made again", "renamed");
    renew("tmp.older");
    fs::create_directory_symlink(outside, tmp / root_name);
    hand_over(tmp / root_name, user);
    nothing_left(right_beside(s, fs::canonical(tmp), user, "made again with a link at the root's name", "linked"));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(tmp / root_name, ec), outside);
    EXPECT_TRUE(no_panic_log(world));
}

// Whether `root` (a work root) holds no work folder any more: the folders of the answers before are
// removed in the background.
bool emptied(const fs::path& root) {
    std::error_code ec;
    return !fs::exists(root, ec) || work_folders(root).empty();
}

// One program, TMPDIR a private folder of the user's, answered in both languages between changes: right; the
// folder opened to all (told, naming it; nothing made in it), closed again (right); the folder above opened to
// all (told, naming that one), made sticky (right); and, where this process may act as another user, the
// folder given to another user (told), removed and made again by another user, sticky, in the sticky folder
// above (told, nothing made in it), and made again by the user (right).
void TemporaryFolderFlow::others_may_change() {
    const uid_t user = world.user();
    const bool other_users = ::geteuid() == 0;
    const fs::path zip = sample_package(world);
    const fs::path t = world.home / "t";
    const fs::path tmp = t / "tmp";
    fs::create_directories(tmp);
    world.hand_over(world.home);
    ::chmod(t.c_str(), 0755);
    ::chmod(tmp.c_str(), 0700);
    world.set_env("TMPDIR", tmp.string());
    const fs::path kernel_tmp = fs::canonical(tmp);
    const fs::path root = kernel_tmp / ("calivorn-judge-" + std::to_string(user));

    Session s(world, is_ready, zip, "total = 0");
    ASSERT_TRUE(s.d.ok()) << s.d.error();
    std::printf("\n    %-14s %-58s %-8s %s\n", (user != 0 ? "as uid 65534" : "as root"), "the temporary folder",
                "Python", "C");
    // What the Python question's editor opens on: the last answer judged (an answer sent through the
    // automation server leaves no draft, and one that is not judged is not stored).
    std::string judged_python;
    const auto right = [&](const std::string& step, const std::string& shot) {
        SCOPED_TRACE(step);
        const std::string mark = "right: " + step;
        const auto [py, c] = both_right_under(s, root, mark, shot);
        std::printf("    %-14s %-58s %-8s %s\n", shot.c_str(), step.c_str(), std::string(name(py)).c_str(),
                    std::string(name(c)).c_str());
        s.question(0, mark);
        judged_python = mark;
    };
    const auto told = [&](const std::string& step, const fs::path& folder, const std::string& why,
                          const std::string& shot) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(wait_until([&] { return emptied(root); })) << work_folders(root);
        const auto before = judges_entries(tmp);
        const auto [py, c] = told_both(s, kernel_tmp, folder, why, user, "told: " + step, shot);
        EXPECT_EQ(changes(before, judges_entries(tmp)), "");
        std::printf("    %-14s %-58s %-8s %s\n", shot.c_str(), step.c_str(), py.result.is_null() ? "told" : "judged",
                    c.result.is_null() ? "told" : "judged");
        s.question(0, judged_python);
    };

    right("as the program started", "started");
    ::chmod(tmp.c_str(), 0777);
    told("made 0777", kernel_tmp, "的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件", "open-to-all");
    ::chmod(tmp.c_str(), 0700);
    right("made 0700 again", "private-again");
    ::chmod(t.c_str(), 0777);
    told("the folder above made 0777", kernel_tmp.parent_path(), "的权限是 0777，没有粘滞位", "above-open-to-all");
    ::chmod(t.c_str(), 01777);
    right("the folder above made 1777", "above-sticky");
    if (!other_users) {
        std::printf("another user's temporary folder: not tried, acting as another user needs root\n");
        return;
    }
    EXPECT_EQ(::chown(tmp.c_str(), kOther, kOther), 0);
    told("given to another user", kernel_tmp, "属于另一个用户", "given-away");
    // Removed (as a clean-up of old temporary folders does) and made again by another user, who may make
    // folders in the sticky folder above.
    EXPECT_EQ(::chown(tmp.c_str(), user, user), 0);
    fs::remove_all(tmp);
    EXPECT_TRUE(as_other_user(world, "mkdir tmp && chmod 1777 tmp", t));
    EXPECT_EQ(honest::mode_of(tmp), 01777u);
    told("removed and made again, 1777, by another user", kernel_tmp, "属于另一个用户", "made-by-another-user");
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(tmp, ec)) << "something was made in the other user's folder";
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    hand_over(tmp, user);
    ::chmod(tmp.c_str(), 0700);
    right("made again by the user", "made-by-the-user");
    EXPECT_TRUE(no_panic_log(world));
}

// The learner's folders at the work root's names in `shared`, the fixed one and one of a name of its own,
// and what they hold.
honest::Snapshot renamed_folders(const fs::path& shared, uid_t user) {
    const std::string root_name = "calivorn-judge-" + std::to_string(user);
    honest::Snapshot out;
    for (const std::string& name : {root_name, root_name + "-ABCDEFGH"}) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(shared / name, ec))) out.merge(snapshot(shared / name));
    }
    return out;
}

// Two folders of the learner's in `shared` (made 0777 for it), each with two files, which another user
// renames to the work root's names. What renamed_folders then finds.
honest::Snapshot learners_folders_renamed(const World& world, const fs::path& shared) {
    const uid_t user = world.user();
    const std::string root_name = "calivorn-judge-" + std::to_string(user);
    for (const char* folder : {"A-work", "A-work2"}) {
        write_file(shared / folder / "notes.txt", "mine");
        write_file(shared / folder / "sub/data.txt", "mine too");
        ::chmod((shared / folder).c_str(), 0755);
    }
    hand_over(shared, user);
    ::chmod(shared.c_str(), 0777);
    const std::string renames = "mv A-work " + root_name + " && mv A-work2 " + root_name + "-ABCDEFGH";
    EXPECT_TRUE(as_other_user(world, renames, shared));
    const auto renamed = renamed_folders(shared, user);
    EXPECT_EQ(renamed.size(), 8u);
    EXPECT_EQ(honest::mode_of(shared / root_name), 0755u);
    EXPECT_EQ(honest::mode_of(shared / (root_name + "-ABCDEFGH")), 0755u);
    return renamed;
}

// A start with TMPDIR a folder all may write in, where another user renamed two folders of the learner's to
// the work root's names (the fixed one and one of a name of its own) two seconds before: the answers are
// told. Once the learner closes the folder (0700, no restart), right answers are judged right in a root of
// the judge's own beside those folders; so they are after a start in that folder, and after a start in
// another such folder made 1777 before it. Those folders keep their files and modes all along.
void TemporaryFolderFlow::learners_folders_at_the_roots_names() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path shared = world.home / "shared";
    world.hand_over(world.home);
    const auto before = learners_folders_renamed(world, shared);
    // All the judge's entries there: nothing of its own is made while others may change the folder.
    const auto entries = judges_entries(shared);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    world.set_env("TMPDIR", shared.string());
    const fs::path kernel = fs::canonical(shared);
    std::printf("\n    %s, the learner's folders renamed to the root's names:\n",
                user != 0 ? "as uid 65534" : "as root");
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const std::string why = "的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件";
        const auto [py, c] = told_both(s, kernel, kernel, why, user, "among renamed folders", "among-renamed-folders");
        std::printf("    %-30s Python %s, C %s\n", "the folder 0777", py.result.is_null() ? "told" : "judged",
                    c.result.is_null() ? "told" : "judged");
        // Longer than a sweep's margin: a sweep begun at the first answer would have reached them.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(entries, judges_entries(shared)), "");

        // The quick fix the refusal names, while the program runs.
        s.question(0, "total = 0");
        ::chmod(shared.c_str(), 0700);
        right_beside(s, kernel, user, "the folder made 0700", "made-0700");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(before, renamed_folders(shared, user)), "");
    }
    {
        Session s(world, is_ready, {}, "right: the folder made 0700");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_beside(s, kernel, user, "a start in the 0700 folder", "start-in-0700");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(before, renamed_folders(shared, user)), "");
    }
    // Another such folder, made sticky before the start.
    const fs::path sticky = world.home / "shared-sticky";
    const auto sticky_before = learners_folders_renamed(world, sticky);
    ::chmod(sticky.c_str(), 01777);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    world.set_env("TMPDIR", sticky.string());
    {
        Session s(world, is_ready, {}, "right: a start in the 0700 folder");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_beside(s, fs::canonical(sticky), user, "a start in a folder made 1777", "start-in-1777");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(sticky_before, renamed_folders(sticky, user)), "");
    }
    EXPECT_EQ(changes(before, renamed_folders(shared, user)), "");
    EXPECT_TRUE(no_panic_log(world));
}

TEST_F(TemporaryFolderFlow, RightUnderARelativeOrLinkedTemporaryFolderAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    temporary_folders();
}

TEST_F(TemporaryFolderFlow, RightUnderARelativeOrLinkedTemporaryFolderAsAnOrdinaryUser) {
    world.as_ordinary_user();
    temporary_folders();
}

TEST_F(TemporaryFolderFlow, RightAfterTheTemporaryFolderIsRenamedAndMadeAgainAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    renamed_temporary_folder();
}

TEST_F(TemporaryFolderFlow, RightAfterTheTemporaryFolderIsRenamedAndMadeAgainAsAnOrdinaryUser) {
    world.as_ordinary_user();
    renamed_temporary_folder();
}

TEST_F(TemporaryFolderFlow, ToldWhileOthersMayChangeItAndRightOnceItIsTheUsersAloneAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    others_may_change();
}

TEST_F(TemporaryFolderFlow, ToldWhileOthersMayChangeItAndRightOnceItIsTheUsersAloneAsAnOrdinaryUser) {
    world.as_ordinary_user();
    others_may_change();
}

TEST_F(TemporaryFolderFlow, TheLearnersFoldersAtTheRootsNamesStayAsTheyAreOnceTheFolderIsClosedAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    learners_folders_at_the_roots_names();
}

TEST_F(TemporaryFolderFlow, TheLearnersFoldersAtTheRootsNamesStayAsTheyAreOnceTheFolderIsClosedAsAnOrdinaryUser) {
    world.as_ordinary_user();
    learners_folders_at_the_roots_names();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
