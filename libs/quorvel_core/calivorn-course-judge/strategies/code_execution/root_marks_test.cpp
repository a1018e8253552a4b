// Which entries at the work root's names a start takes up, gives other rights and sweeps: only roots the
// judge made, marked by a file nobody else could have written. The learner's folders there, full or empty,
// folders holding a copy of a root's mark or its text in a file others could write or link, the learner's
// links, files and FIFOs, and another user's folders are left as they are, and the judge works in a fresh
// root beside them; a root it made is taken up again, made private and swept, start after start. As this
// user and as an ordinary one.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/work_root.hpp"

#include "common/fs/remove_tree.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {
namespace root_marks_test {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kOther = 1234;  // a user no folder of the test's belongs to

template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
}

// The threads of this process: the sweep after a start is done once its thread has ended.
std::size_t threads() {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

std::string root_name(uid_t uid) {
    return "calivorn-judge-" + std::to_string(uid);
}

// What stands at `path` and under it, each entry with its identity, type and mode, owner, size and time
// of its last change (which any write moves): "" when nothing does.
std::string tree(const fs::path& path) {
    std::string out;
    const auto note = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return;
        out += fmt::format("{} {} {:o} {} {} {}.{:09}\n", p.lexically_relative(path.parent_path()).string(), st.st_ino,
                           st.st_mode, st.st_uid, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    note(path);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec)))
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) note(it->path());
    return out;
}

// A folder of the learner's at `path`, mode 0755, holding two files, or nothing when `empty`.
void learners_folder(const fs::path& path, bool empty = false) {
    fs::create_directories(path);
    if (!empty) {
        write_text(path / "notes.txt", "mine");
        write_text(path / "sub/data.txt", "mine too");
    }
    ::chmod(path.c_str(), 0755);
}

// Hands `path` and everything under it to `user`.
void hand_over(const fs::path& path, uid_t user) {
    EXPECT_EQ(::lchown(path.c_str(), user, user), 0);
    for (const auto& e : fs::recursive_directory_iterator(path)) EXPECT_EQ(::lchown(e.path().c_str(), user, user), 0);
}

// A copy, in `folder`, of the mark of a root the judge made elsewhere in `tmp`: the one file it holds.
void copy_of_a_mark(const fs::path& tmp, const fs::path& folder) {
    const fs::path other = earlier_root(tmp / "elsewhere", "calivorn-judge-mark-source");
    for (const auto& e : fs::directory_iterator(other)) fs::copy_file(e.path(), folder / e.path().filename());
}

// What a temporary folder holds at a start, made for `user` (by the superuser, who may hand entries to
// another user), and what the start must do with it.
struct Layout {
    const char* what;
    std::function<void(const fs::path& tmp, const std::string& name, uid_t user)> make;
    bool fixed_taken;               // the root taken is the fixed name's, else a fresh one beside it
    std::vector<std::string> kept;  // names (after the fixed one, "" for it) that stay as they are
    std::vector<std::string> gone;  // paths under the temporary folder that the sweep removes
    bool other_user = false;        // needs a folder of another user's
};

const Layout kLayouts[] = {
    {"the learner's folders at the root's names, full and empty",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         learners_folder(tmp / name);
         learners_folder(tmp / (name + "-ABCDEFGH"));
         learners_folder(tmp / (name + "-Emptyone"), true);
     },
     false,
     {"", "-ABCDEFGH", "-Emptyone"},
     {}},
    {"folders holding a copy of a root's mark",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         learners_folder(tmp / name, true);
         copy_of_a_mark(tmp, tmp / name);
         learners_folder(tmp / (name + "-Copied12"));
         copy_of_a_mark(tmp, tmp / (name + "-Copied12"));
     },
     false,
     {"", "-Copied12"},
     {}},
    // Roots the judge made whose mark a run replaced: by a link to a file naming the root, and by a FIFO.
    {"marks that are a link or a FIFO",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         const fs::path linked = earlier_root(tmp, name);
         const fs::path mark = fs::directory_iterator(linked)->path();
         fs::copy_file(mark, tmp / "elsewhere/mark-copy");
         fs::remove(mark);
         fs::create_symlink(tmp / "elsewhere/mark-copy", mark);
         const fs::path fifo = earlier_root(tmp, name + "-Fifo0001");
         const fs::path its_mark = fs::directory_iterator(fifo)->path();
         fs::remove(its_mark);
         ::mkfifo(its_mark.c_str(), 0600);
     },
     false,
     {"", "-Fifo0001"},
     {}},
    {"roots the judge made, one widened, with left-overs",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         const fs::path fixed = earlier_root(tmp, name);
         write_text(fixed / "vrk-student-py-q-999999-1/f", "left");
         write_text(fixed / "stray", "left");
         ::chmod(fixed.c_str(), 0755);
         write_text(earlier_root(tmp, name + "-Earlier1") / "vrk-student-c-q-999999-1/f", "left");
     },
     true,
     {},
     {"/vrk-student-py-q-999999-1", "/stray", "-Earlier1"}},
    // Made under a umask that leaves no rights: the mark has its mode all the same.
    {"a root the judge made under umask 0777",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         const mode_t was = ::umask(0777);
         earlier_root(tmp, name);
         ::umask(was);
     },
     true,
     {},
     {}},
    // As another user may forge one in a folder of the learner's that all may write in: the mark's text
    // naming that folder, in a file of the learner's that others may write, renamed to the mark's name;
    // and in one linked there.
    {"the mark's text in a file of the learner's that others may write",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         for (const std::string& n : {name, name + "-GGGGGGGG"}) {
             learners_folder(tmp / n);
             ::chmod((tmp / n).c_str(), 0777);
             write_text(tmp / n / kMarkName, mark_text_naming(tmp / n));
             ::chmod((tmp / n / kMarkName).c_str(), 0666);
         }
     },
     false,
     {"", "-GGGGGGGG"},
     {}},
    {"the mark's text in a file of two links",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         for (const std::string& n : {name, name + "-Linked02"}) {
             learners_folder(tmp / n);
             const fs::path log = tmp / "elsewhere" / (n + ".log");
             write_text(log, mark_text_naming(tmp / n));
             ::chmod(log.c_str(), 0400);
             fs::create_hard_link(log, tmp / n / kMarkName);
         }
     },
     false,
     {"", "-Linked02"},
     {}},
    // The learner's own entries that are no folders, at the root's name.
    {"a link of the learner's at the root's name",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         learners_folder(tmp / "elsewhere/docs");
         fs::create_directory_symlink(tmp / "elsewhere/docs", tmp / name);
     },
     false,
     {""},
     {}},
    {"a file of the learner's at the root's name",
     [](const fs::path& tmp, const std::string& name, uid_t) { write_text(tmp / name, "thesis"); },
     false,
     {""},
     {}},
    {"a FIFO of the learner's at the root's name",
     [](const fs::path& tmp, const std::string& name, uid_t) { ::mkfifo((tmp / name).c_str(), 0600); },
     false,
     {""},
     {}},
    {"another user's folders at the root's names",
     [](const fs::path& tmp, const std::string& name, uid_t) {
         for (const std::string& n : {name, name + "-ABCDEFGH"}) {
             learners_folder(tmp / n);
             hand_over(tmp / n, kOther);
         }
     },
     false,
     {"", "-ABCDEFGH"},
     {},
     true},
    // As another user may make it in a folder of the learner's that all may write in: a mark naming that
    // folder, but the other user's.
    {"a folder of the learner's with a mark another user made",
     [](const fs::path& tmp, const std::string& name, uid_t user) {
         const fs::path folder = earlier_root(tmp, name);
         const fs::path mark = fs::directory_iterator(folder)->path();
         learners_folder(folder);
         ::chmod(folder.c_str(), 0777);
         hand_over(folder, user);
         EXPECT_EQ(::lchown(mark.c_str(), kOther, kOther), 0);
     },
     false,
     {""},
     {},
     true},
};

// Whether `root` is a fresh root of `name`'s form: none of the layout's, private and this user's.
bool fresh_root(const WorkRoot& root, const std::string& name, const Layout& l) {
    struct stat st {};
    if (::lstat(root.path.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700 || st.st_uid != ::geteuid()) return false;
    for (const std::string& k : l.kept)
        if (root.name == name + k) return false;
    return root.name.size() == name.size() + 9 && root.name.starts_with(name + "-");
}

// One start in the temporary folder `tmp` (its first use of a root): what went wrong, or nothing.
std::string start_in(const fs::path& tmp, const Layout& l, const std::map<std::string, std::string>& was) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const std::string name = root_name(::geteuid());
    const std::size_t before = threads();
    const auto root = current_root();
    if (!root) return std::string(l.what) + ": no root: " + root.error().to_string() + "\n";
    std::string failed;
    const auto check = [&](bool held, const std::string& what) {
        if (!held) failed += std::string(l.what) + ": " + what + "\n";
    };
    // Once the sweep's thread has ended, all it does is done.
    check(eventually([&] { return threads() == before; }), "the sweep did not end");
    if (l.fixed_taken)
        check((*root)->path == fs::canonical(tmp) / name, "the root is " + (*root)->path.string());
    else
        check(fresh_root(**root, name, l), "the root is " + (*root)->path.string() + ", no fresh one");
    struct stat st {};
    check(::lstat((*root)->path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0700, "the root is not private");
    for (const auto& [path, what] : was) check(tree(path) == what, "changed: " + path + "\n" + tree(path));
    for (const std::string& g : l.gone) check(!fs::exists(fs::symlink_status(tmp / (name + g))), "stayed: " + name + g);
    const auto again = current_root();
    check(again && again->get() == root->get(), "the root was not held");
    return failed;
}

// Each layout made for `user` in a temporary folder of its own, then two starts there, each in a child
// of its own as that user.
std::string starts_among_layouts(const fs::path& base, uid_t user) {
    const bool superuser = ::geteuid() == 0;
    std::string failed;
    for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
        const Layout& l = kLayouts[i];
        if (l.other_user && !superuser) continue;
        const fs::path tmp = base / fmt::format("tmp-{}-{}", user, i);
        fs::create_directories(tmp / "elsewhere");
        if (superuser) {
            EXPECT_EQ(::chown(tmp.c_str(), user, user), 0);
            EXPECT_EQ(::chown((tmp / "elsewhere").c_str(), user, user), 0);
        }
        ::chmod(tmp.c_str(), 0700);
        // The layout is the user's own, made as that user, but for the other user's folders.
        const auto as_user = [&](const std::function<std::string()>& body) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
                    std::_Exit(2);
                const std::string text = body();
                std::fputs(text.c_str(), stderr);
                std::_Exit(text.empty() ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        const std::string name = root_name(user);
        if (l.other_user)
            l.make(tmp, name, user);
        else if (!as_user([&] {
                     l.make(tmp, name, user);
                     return std::string();
                 }))
            failed += std::string(l.what) + ": not made\n";
        std::map<std::string, std::string> was;
        for (const std::string& k : l.kept) was[(tmp / (name + k)).string()] = tree(tmp / (name + k));
        std::this_thread::sleep_for(1500ms);  // older than the sweep's margin
        for (int start = 0; start < 2; ++start)
            if (!as_user([&] { return start_in(tmp, l, was); }))
                failed += fmt::format("{}: start {} failed (its report above)\n", l.what, start + 1);
    }
    return failed;
}

class RootMarks : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qv-root-marks-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl;
        ::chmod(base_.c_str(), 0755);
    }
    void TearDown() override { (void)qv::fs::remove_tree(base_); }

    fs::path base_;
};

TEST_F(RootMarks, OnlyRootsTheJudgeMadeAreTakenUpAndSwept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string failed = starts_among_layouts(base_, ::geteuid());
            if (::geteuid() == 0) failed += starts_among_layouts(base_, 65534);
            std::fputs(failed.c_str(), stderr);
            std::_Exit(failed.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace root_marks_test
}  // namespace calivorn_course_judge::strategies::code_execution
