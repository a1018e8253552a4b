// The work root against what others do: a run swapping a hard link to a learner's file in where the root
// or a left-over has its rights changed. Each part runs in processes of its own, with a temporary folder
// of its own.
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/code_judge_test_support.hpp"

#include "common/fs/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const fs::path root = tmp / root_name(::geteuid());
    ::mkdir(root.c_str(), 0700);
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

}  // namespace
}  // namespace work_root_others_test
}  // namespace calivorn_course_judge::strategies::code_execution
