// The work root against what others do: a run swapping a hard link to a learner's file in where the root
// or a left-over has its rights changed, and another user holding the root's name in a shared temporary
// folder. Each part runs in processes of its own, with a temporary folder of its own.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include "common/fs/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace calivorn_course_judge::strategies::code_execution {
namespace work_root_others_test {
namespace {

using namespace std::chrono_literals;
using exec::testing::read_text;

constexpr uid_t kOrdinary = 65534;

template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 12000 && !done(); ++i) std::this_thread::sleep_for(50ms);
    return done();
}

bool present(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A temporary folder of this process's own, which any user may write in and whose sticky bit keeps each
// user's entries their own, as in the system's; TMPDIR names it for this process and its children.
fs::path private_temporary_folder(const std::string& tag) {
    static const fs::path system = fs::temp_directory_path();
    const fs::path tmp = system / ("qv-judge-others-" + tag + "-" + std::to_string(::getpid()));
    (void)qv::fs::remove_tree(tmp);
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 01777);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    return tmp;
}

std::string root_name(uid_t uid) {
    return "calivorn-judge-" + std::to_string(uid);
}

// A child of its own that becomes the ordinary user (when this is the superuser) and runs `body`, which
// tells what it has to tell, then waits until `end()`.
class Child {
public:
    explicit Child(const std::function<std::string()>& body) {
        int told[2], ending[2];
        if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(ending, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[0]);
            ::close(ending[1]);
            const std::string text = exec::testing::become_ordinary_user() ? body() : "!could not become the user";
            (void)!::write(told[1], text.data(), text.size());
            ::close(told[1]);
            char c;
            (void)!::read(ending[0], &c, 1);
            std::_Exit(0);
        }
        ::close(told[1]);
        ::close(ending[0]);
        ending_ = ending[1];
        char buffer[4096];
        for (ssize_t n; (n = ::read(told[0], buffer, sizeof buffer)) > 0;)
            told_.append(buffer, static_cast<std::size_t>(n));
        ::close(told[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(); }

    const std::string& told() const { return told_; }
    // A byte, not the pipe's end: a child forked later holds a copy of its writing end.
    void end() {
        if (pid_ <= 0) return;
        (void)!::write(ending_, "x", 1);
        ::close(ending_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int ending_ = -1;
    std::string told_;
};

// What `body` tells from a child as the ordinary user, once it has ended: "" when all held.
std::string as_ordinary_user(const std::function<std::string()>& body) {
    Child child(body);
    child.end();
    return child.told();
}

// (a) A start sweeps closed left-overs while the run follows the sweep, exchanging the folder it has
// come to with a hard link to the learner's read-only file and back. The file keeps its rights, however
// the exchanges fall between the sweep's steps.
std::string sweep_while_a_run_swaps(const fs::path& tmp) {
    const fs::path notes = tmp / "learner/notes.txt";
    write_text(notes, "mine");
    ::chmod(notes.c_str(), 0400);
    const fs::path root = earlier_root(tmp, root_name(::geteuid()));
    const int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    constexpr int kClosed = 4000;
    for (int i = 0; i < kClosed; ++i) ::mkdirat(at, ("c" + std::to_string(i)).c_str(), 0);
    std::vector<std::string> order;  // as the sweep lists them
    if (DIR* list = ::fdopendir(::dup(at))) {
        for (const dirent* e = ::readdir(list); e != nullptr; e = ::readdir(list))
            if (e->d_name[0] == 'c') order.emplace_back(e->d_name);
        ::closedir(list);
    }
    std::this_thread::sleep_for(1500ms);  // older than the sweep's margin
    const auto gone = [&](std::size_t i) {
        struct stat st;
        return i >= order.size() || ::fstatat(at, order[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    };
    const bool rooted = bool(judge_work_root());  // the sweep begins
    std::thread run([&] {
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string link = "h" + std::to_string(i);
            ::linkat(AT_FDCWD, notes.c_str(), at, link.c_str(), 0);
            // Until the sweep took it, or is past it.
            for (int k = 0; k < 20000 && !gone(i) && !gone(i + 1) && !gone(i + 2); ++k) {
                ::renameat2(at, order[i].c_str(), at, link.c_str(), RENAME_EXCHANGE);
                ::renameat2(at, order[i].c_str(), at, link.c_str(), RENAME_EXCHANGE);
            }
        }
    });
    run.join();
    ::close(at);
    std::string failed;
    if (!rooted) failed += " no root;";
    if (mode_of(notes) != 0400) failed += " the learner's file lost its rights;";
    if (read_text(notes) != "mine") failed += " the learner's file changed;";
    return failed;
}

// (b) While the root is used, the run widens it and exchanges it with a hard link to the learner's
// read-only file and back, again and again: each use finds the root unfit and makes it fit. The file
// keeps its rights, and a root is had once the run stops.
std::string repair_while_a_run_swaps(const fs::path& tmp) {
    const fs::path ro = tmp / "learner/ro.txt";
    write_text(ro, "mine");
    ::chmod(ro.c_str(), 0444);
    std::mutex mutex;
    fs::path current = *judge_work_root();
    std::atomic<bool> done{false};
    std::thread run([&] {
        const fs::path side = tmp / "side";
        for (int i = 0; i < 20000; ++i) {
            fs::path root;
            {
                std::lock_guard lock(mutex);
                root = current;
            }
            struct stat st;
            if (::lstat(side.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                ::rename(side.c_str(), (tmp / ("away-" + std::to_string(i))).c_str());
                ::link(ro.c_str(), side.c_str());
            }
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0755);
                ::close(fd);
            }
            ::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE);
            ::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE);
        }
        done = true;
    });
    while (!done) {
        const auto root = judge_work_root();
        if (!root) continue;
        std::lock_guard lock(mutex);
        current = *root;
    }
    run.join();
    std::string failed;
    if (mode_of(ro) != 0444) failed += " the learner's file lost its rights;";
    if (read_text(ro) != "mine") failed += " the learner's file changed;";
    const auto root = judge_work_root();
    if (!root || mode_of(*root) != 0700) failed += " no fit root after the run;";
    return failed;
}

int report(const std::string& failed) {
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

TEST(WorkRootSwaps, TheSweepChangesNoRightsOfALinkedFileSwappedIn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As the superuser every folder opens, closed or not: the rights of closed ones change for an
    // ordinary user alone.
    EXPECT_EXIT(std::_Exit(report([] {
                    const fs::path tmp = private_temporary_folder("sweep");
                    const std::string failed = as_ordinary_user([&] { return sweep_while_a_run_swaps(tmp); });
                    (void)qv::fs::remove_tree(tmp);
                    return failed;
                }())),
                ::testing::ExitedWithCode(0), "");
}

TEST(WorkRootSwaps, TheRootsRepairChangesNoRightsOfALinkedFileSwappedIn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(report([] {
                    const fs::path tmp = private_temporary_folder("repair");
                    std::string failed = as_ordinary_user([&] { return repair_while_a_run_swaps(tmp); });
                    // And as this user, the superuser when the tests run as one.
                    if (::geteuid() == 0) failed += repair_while_a_run_swaps(tmp);
                    (void)qv::fs::remove_tree(tmp);
                    return failed;
                }())),
                ::testing::ExitedWithCode(0), "");
}

// What another user put at a name, as far as it can be told from outside: "" when it is gone.
std::string snapshot(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "";
    std::string what = fmt::format("{} {:o} {}:{}", st.st_ino, st.st_mode, st.st_uid, st.st_gid);
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(path, ec).string();
    if (S_ISREG(st.st_mode)) what += " " + read_text(path);
    if (S_ISDIR(st.st_mode))
        for (const auto& e : fs::directory_iterator(path, ec))
            what += " " + e.path().filename().string() + "=" + read_text(e.path());
    return what;
}

// Whether `path` is a root of the user's under a name of its own beside the fixed one.
bool is_own_root(const fs::path& path, uid_t uid) {
    const std::string name = path.filename().string();
    const std::string fixed = root_name(uid) + "-";
    struct stat st {};
    return name.size() == fixed.size() + 8 && name.starts_with(fixed) && ::lstat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == uid;
}

struct Held {
    const char* what;
    std::function<void(const fs::path&)> make;
};

const std::string kRightTotal = "total = sum(i * i for i in range(1, 11))\n";

// Another user (the superuser) holds the ordinary user's root name in a shared temporary folder, where the
// sticky bit lets no one else move it: the ordinary user's answers are judged in a private root of a name
// of its own, and the other user's entry keeps its rights, owner and content.
TEST_F(CodeJudge, AnotherUsersEntryAtTheRootsNameStaysAndJudgingGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's entry can be made only when the tests run as the superuser";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_text(course() / "start.py", "\n");
    course_model::PythonValidationConfig config;
    config.starter_code_path = "start.py";
    config.expected_outputs = {variable("total", 385)};
    // Handed over first: in a private checkout the validator takes the stand-ins' copy.
    exec::testing::hand_to_ordinary_user(dir);
    const auto v = python_validator();
    const Held held[] = {
        {"a folder",
         [](const fs::path& at) {
             write_text(at / "theirs.txt", "theirs");
             ::chmod(at.c_str(), 0700);
         }},
        {"a file", [](const fs::path& at) { write_text(at, "theirs"); }},
        {"a link", [](const fs::path& at) { fs::create_directory_symlink(at.parent_path() / "theirs", at); }},
        {"a FIFO", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); }},
    };
    EXPECT_EXIT(std::_Exit(report([&] {
                    std::string failed;
                    for (const Held& h : held) {
                        const fs::path tmp = private_temporary_folder("held");
                        fs::create_directories(tmp / "theirs");
                        const fs::path name = tmp / root_name(kOrdinary);
                        h.make(name);
                        const std::string was = snapshot(name);
                        failed += as_ordinary_user([&] {
                            std::string wrong;
                            const auto judged = v.validate(code_question(unique_id("held"), config), kRightTotal);
                            if (!judged || !judged->is_correct) wrong += " the answer was not judged right;";
                            const auto root = judge_work_root();
                            if (!root || !is_own_root(*root, ::geteuid())) wrong += " no private root of its own;";
                            return wrong.empty() ? "" : std::string(" ") + h.what + ":" + wrong;
                        });
                        if (snapshot(name) != was)
                            failed += std::string(" ") + h.what + ": the other user's entry changed;";
                        (void)qv::fs::remove_tree(tmp);
                    }
                    // Where no private root can be had at all, the error says so.
                    const fs::path closed = private_temporary_folder("closed");
                    ::chmod(closed.c_str(), 0755);
                    failed += as_ordinary_user([&] {
                        const auto root = judge_work_root();
                        const std::string text = root ? "" : root.error().to_string();
                        return text.find("评测没有运行：没能在临时文件夹 " + fs::canonical(closed).string() +
                                         " 中建立评测的工作文件夹（Permission denied）。请把 TMPDIR 设为你能写入") !=
                                       std::string::npos
                                   ? ""
                                   : " no clear error without a root: " + text;
                    });
                    (void)qv::fs::remove_tree(closed);
                    return failed;
                }())),
                ::testing::ExitedWithCode(0), "");
}

// The sweep after a start finds the user's roots of names of their own: one no copy uses goes, with what
// it held; one a running copy uses (idle, empty but for a left-over) stays and loses only its left-over;
// once that copy has ended, a later start removes it. The other user's folder at the root's name stays.
std::string sweep_of_own_roots() {
    const fs::path tmp = private_temporary_folder("roots");
    const fs::path theirs = tmp / root_name(kOrdinary);
    write_text(theirs / "theirs.txt", "theirs");
    ::chmod(theirs.c_str(), 0700);
    const std::string was = snapshot(theirs);
    const fs::path earlier = tmp / (root_name(kOrdinary) + "-Earlier1");
    Child first([&]() -> std::string {
        const auto root = judge_work_root();
        if (!root) return "!";
        write_text(*root / "left-over/f", "x");
        write_text(earlier_root(tmp, earlier.filename()) / "left-over/f", "x");
        return root->string();
    });
    const fs::path first_root = first.told();
    std::string failed;
    if (!is_own_root(first_root, kOrdinary)) failed += " the first copy has no root of its own;";
    std::this_thread::sleep_for(1500ms);  // all of it older than the sweep's margin

    Child second([] { return judge_work_root() ? judge_work_root()->string() : "!"; });
    const fs::path second_root = second.told();
    if (!is_own_root(second_root, kOrdinary) || second_root == first_root)
        failed += " the second copy has no root of its own;";
    if (!eventually([&] { return !present(earlier) && !present(first_root / "left-over"); }))
        failed += " the earlier root or a left-over stayed;";
    // Found in use before its left-over went, it stays.
    if (!present(first_root)) failed += " the first copy's root went while it ran;";
    first.end();
    second.end();
    std::this_thread::sleep_for(1500ms);

    Child third([] { return judge_work_root() ? judge_work_root()->string() : "!"; });
    if (!is_own_root(third.told(), kOrdinary)) failed += " the third copy has no root of its own;";
    if (!eventually([&] { return !present(first_root) && !present(second_root); }))
        failed += " roots no copy uses stayed;";
    if (!present(third.told())) failed += " the third copy's root went;";
    third.end();
    if (snapshot(theirs) != was) failed += " the other user's folder changed;";
    (void)qv::fs::remove_tree(tmp);
    return failed;
}

TEST(WorkRoot, RootsOfNamesOfTheirOwnGoOnceNoCopyUsesThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's entry can be made only when the tests run as the superuser";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(report(sweep_of_own_roots())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace work_root_others_test
}  // namespace calivorn_course_judge::strategies::code_execution
