// The temporary folder the judge works in, in the real window driven through WebDriver, as root and as an
// ordinary user. Right answers are judged right under a relative TMPDIR and one with ".." after a link, and
// after the temporary folder was renamed away and made again while the program runs, a link or a file of the
// learner's then at the work root's name left as it is. Where another user may change the temporary folder
// or a folder above it, the answer is told so, nothing is made or swept there, and the learner's folders that
// another user marked as the judge's roots and renamed to their names keep their files; once the folder is
// the user's alone again (by the command the refusal gives), answers are judged.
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

constexpr const char* kOpenToAll = "的权限是 0777，没有粘滞位，所有用户都能在其中改名或替换文件";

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
// it does: right answers in both languages stay right and run in the folder now there. When the new folder
// holds a link of the learner's at the work root's name, leading to a folder outside, or a file of theirs
// there, that entry is left as it is and the answers run in a fresh root beside it. No work folder is left in
// the roots or in the folders renamed away, and nothing is made where the link leads.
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
    // Made again with `entry` of the learner's at the root's name: it stays, and nothing else is made there
    // but a root of the judge's own.
    const auto beside = [&](const char* as, const std::function<void(const fs::path&)>& entry, const char* step,
                            const char* shot) {
        renew(as);
        entry(tmp / root_name);
        hand_over(tmp / root_name, user);
        const auto was = entries_in(tmp);
        nothing_left(right_beside(s, fs::canonical(tmp), user, step, shot));
        EXPECT_TRUE(kept(tmp, was, user));
    };
    answered("as the program started", "started");
    renew("tmp.old");
    answered("renamed and made again", "renamed");
    beside("tmp.older", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); },
           "made again with a link at the root's name", "linked");
    beside("tmp.oldest", [](const fs::path& at) { write_file(at, "thesis\n"); },
           "made again with a file at the root's name", "filed");
    EXPECT_TRUE(no_panic_log(world));
}

// Whether `root` (a work root) holds no work folder any more: the folders of the answers before are
// removed in the background.
bool emptied(const fs::path& root) {
    std::error_code ec;
    return !fs::exists(root, ec) || work_folders(root).empty();
}

// One program, TMPDIR a private folder of the user's, answered in both languages between changes: right; the
// folder opened to all (told, naming it; nothing made in it), then the fix the refusal gives, run by the
// learner exactly as shown (right); the folder above opened to all (told, naming that one), then its fix
// (right). For a folder of root's, as root, that fix is the sticky bit and the folder stays open to all
// (1777); for one of the learner's own it takes others' write away (0700). And, where this process may act
// as another user, the folder given to another user (told), removed and made again by another user, sticky,
// in the folder above made sticky (told, nothing made in it), and made again by the user (right).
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
        auto verdicts = told_both(s, kernel_tmp, folder, why, user, "told: " + step, shot);
        EXPECT_EQ(changes(before, judges_entries(tmp)), "");
        std::printf("    %-14s %-58s %-8s %s\n", shot.c_str(), step.c_str(),
                    verdicts.first.result.is_null() ? "told" : "judged",
                    verdicts.second.result.is_null() ? "told" : "judged");
        s.question(0, judged_python);
        return verdicts;
    };

    // The folder made 0777, told, mended by the command the refusal gives, and right.
    const unsigned mended_mode = user == 0 ? 01777u : 0700u;
    const auto mended = [&](const fs::path& folder, const std::string& what, const std::string& shot) {
        ::chmod(folder.c_str(), 0777);
        const auto [py, c] = told(what + " made 0777", folder, kOpenToAll, shot);
        const std::string command = fix_command(py.message);
        EXPECT_EQ(command, fix_command(c.message));
        EXPECT_TRUE(run_as(world, user, command, world.home)) << command;
        EXPECT_EQ(honest::mode_of(folder), mended_mode) << command;
        right(what + " after " + command, shot + "-mended");
    };
    right("as the program started", "started");
    mended(kernel_tmp, "the folder", "open-to-all");
    mended(kernel_tmp.parent_path(), "the folder above", "above-open-to-all");
    if (!other_users) {
        std::printf("another user's temporary folder: not tried, acting as another user needs root\n");
        return;
    }
    EXPECT_EQ(::chown(tmp.c_str(), kOther, kOther), 0);
    told("given to another user", kernel_tmp, "属于另一个用户", "given-away");
    // Removed (as a clean-up of old temporary folders does) and made again by another user, who may make
    // folders in the folder above once it is sticky.
    ::chmod(t.c_str(), 01777);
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

// Three folders of the learner's in `w` (made 0777 for it), each 0777 with two files and a folder holding
// one, that another user marks as the judge marks its roots and renames to the work root's names: into the
// fixed one and "-GGGGGGGG" the learner's 0666 file, written with the mark's text, is renamed as the mark;
// in "-HHHHHHHH" the mark is a hard link to a 0666 file of the learner's beside them, written so. What `w`
// then holds.
honest::Snapshot forged_roots(const World& world, const fs::path& w) {
    const std::string fixed = "calivorn-judge-" + std::to_string(world.user());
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
        return "printf 'calivorn judge work root %s\\n' \"$(stat -c %d:%i " + folder + ")\" > " + file + " && " +
               how + " " + file + " " + folder + "/.calivorn-judge-root && mv " + folder + " " + name;
    };
    EXPECT_TRUE(as_other_user(world,
                              forged("F", "F/log.txt", "mv", fixed) + " && " +
                                  forged("G", "G/log.txt", "mv", fixed + "-GGGGGGGG") + " && " +
                                  forged("H", "shared.txt", "ln", fixed + "-HHHHHHHH"),
                              w));
    // Each names its folder as the judge's mark does.
    for (const std::string& name : {fixed, fixed + "-GGGGGGGG", fixed + "-HHHHHHHH"})
        EXPECT_EQ(read_file(w / name / ".calivorn-judge-root"), mark_text(w / name)) << name;
    EXPECT_EQ(honest::mode_of(w / fixed / ".calivorn-judge-root"), 0666u);
    struct stat st {};
    EXPECT_TRUE(::lstat((w / (fixed + "-HHHHHHHH") / ".calivorn-judge-root").c_str(), &st) == 0 && st.st_nlink == 2);
    return entries_in(w);
}

// Folders of the learner's that another user marked as the judge marks its roots and renamed to the work
// root's names (forged_roots) two seconds before the start, in a temporary folder all may write in: the
// answers are told. Once the learner closes the folder (0700, no restart), right answers are judged right in
// a root of the judge's own beside those folders; so they are after a start in that folder, after a start
// in another such folder closed before it, and in one made 1777 before it. Those folders keep their names,
// files and modes all along, looked at past a sweep's margin after each answer.
void TemporaryFolderFlow::learners_folders_at_the_roots_names() {
    const uid_t user = world.user();
    const fs::path zip = sample_package(world);
    const fs::path shared = world.home / "shared";
    const fs::path closed = world.home / "shared-closed";
    const fs::path sticky = world.home / "shared-sticky";
    world.hand_over(world.home);
    const auto shared_was = forged_roots(world, shared);
    const auto closed_was = forged_roots(world, closed);
    const auto sticky_was = forged_roots(world, sticky);
    ::chmod(closed.c_str(), 0700);
    ::chmod(sticky.c_str(), 01777);
    // Older than a sweep's margin: a sweep would reach them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("\n    %s, the learner's folders marked and renamed to the root's names:\n",
                user != 0 ? "as uid 65534" : "as root");
    const auto right_and_kept = [&](Session& s, const fs::path& w, const honest::Snapshot& was, const std::string& step,
                                    const std::string& shot) {
        right_beside(s, fs::canonical(w), user, step, shot);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(kept(w, was, user));
    };
    world.set_env("TMPDIR", shared.string());
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const fs::path kernel = fs::canonical(shared);
        const auto [py, c] = told_both(s, kernel, kernel, kOpenToAll, user, "among forged folders", "among-forged");
        std::printf("    %-30s Python %s, C %s\n", "the folder 0777", py.result.is_null() ? "told" : "judged",
                    c.result.is_null() ? "told" : "judged");
        // Nothing of the judge's is made there either, even past a sweep's margin.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(changes(shared_was, entries_in(shared)), "");
        // The quick fix the refusal names, while the program runs.
        s.question(0, "total = 0");
        ::chmod(shared.c_str(), 0700);
        right_and_kept(s, shared, shared_was, "the folder made 0700", "made-0700");
    }
    std::string editor = "right: the folder made 0700";
    struct Start {
        const fs::path& tmp;
        const honest::Snapshot& was;
        std::string step;
        const char* shot;
    };
    for (const Start& start : {Start{shared, shared_was, "a start in the 0700 folder", "start-in-0700"},
                               Start{closed, closed_was, "a start in a folder closed before it", "start-in-closed"},
                               Start{sticky, sticky_was, "a start in a folder made 1777 before it", "start-in-1777"}}) {
        SCOPED_TRACE(start.step);
        world.set_env("TMPDIR", start.tmp.string());
        Session s(world, is_ready, {}, editor);
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        right_and_kept(s, start.tmp, start.was, start.step, start.shot);
        editor = "right: " + start.step;
    }
    EXPECT_TRUE(kept(shared, shared_was, user));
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
