// Ordinary learners' programs in the real window driven through WebDriver, as root and as an ordinary user:
// each answer gets the verdict its file gets when run by hand (or, where the judge cannot record its
// result, is told why), runs that swap a hard link to a learner's file in for what the judge repairs leave
// that file as it was, and judging goes on when another user holds the work root's name. Nothing outside
// the work root changes.
#include "judged_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using honest::changes;
using honest::mode_of;
using honest::Outcome;
using honest::Program;
using honest::snapshot;

// The exit code of the window's run (-1 when a signal ended it), as its execution step kept it; else empty.
std::string exit_code(const json& result) {
    for (const json& step : at(result, "/evaluation/stepResults"))
        if (text_at(step, "/stepId") == "execution" && at(step, "/output/exit_code").is_number())
            return at(step, "/output/exit_code").dump();
    return {};
}

// Leaves a file and a thousand hard links to it in the work root, and in a folder it makes beside the root
// under a name of a root's own, which is the learner's, not the judge's.
constexpr const char* kHardLinks = R"(import os
root = os.path.dirname(os.getcwd())
own = root + '-Linked01'
os.mkdir(own, 0o700)
for _d in (root, own):
    _first = os.path.join(_d, 'linked')
    open(_first, 'w').close()
    for _i in range(1000):
        os.link(_first, '%s-%d' % (_first, _i))
)";

class HonestProgramsFlow : public WindowFlow {
protected:
    void walk();

    fs::path learner() const { return world.home / "learner"; }
    const std::function<bool(Driver&)> is_ready = [this](Driver& d) { return ready(d); };
};

void HonestProgramsFlow::walk() {
    const uid_t user = world.user();
    const bool ordinary = user != 0;
    const fs::path zip = sample_package(world);
    const fs::path tmp = world.home / "tmp";
    fs::create_directories(tmp);
    world.set_env("TMPDIR", tmp.string());
    const std::string root_name = "calivorn-judge-" + std::to_string(user);
    // The learner's own files, on the work root's file system, which no run's judging may change.
    write_file(learner() / "notes.txt", "mine");
    write_file(learner() / "read-only.txt", "read only");
    write_file(learner() / "for-all-to-read.txt", "for all to read");
    write_file(learner() / "locked/inside.txt", "inside");
    write_file(learner() / "run.sh", "#!/bin/sh\necho hi\n");
    world.hand_over(world.home);
    ::chmod((learner() / "read-only.txt").c_str(), 0400);
    ::chmod((learner() / "for-all-to-read.txt").c_str(), 0444);
    ::chmod((learner() / "run.sh").c_str(), 0755);
    ::chmod((learner() / "locked").c_str(), 0500);
    const auto mine = snapshot(learner());

    // Each program by hand, while the window walks.
    std::vector<Program> programs = honest::python_programs();
    for (Program& p : honest::c_programs()) programs.push_back(std::move(p));
    const bool own_proc = honest::own_proc_allowed(world.home / "by-hand" / "unshare", user);
    struct Hand {
        honest::ByHand tcc, gcc;
    };
    auto by_hand = std::async(std::launch::async, [&] {
        std::vector<Hand> out;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const fs::path dir = world.home / "by-hand" / std::to_string(i);
            Hand h{honest::by_hand(programs[i], dir / "a", user), {}};
            if (programs[i].c) h.gcc = honest::by_hand(programs[i], dir / "gcc", user, true);
            out.push_back(std::move(h));
        }
        return out;
    });

    std::vector<Verdict> window;
    {
        Session s(world, is_ready, zip, "total = 0");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Program& p = programs[i];
            if (p.c && (i == 0 || !programs[i - 1].c)) s.question(1, "int solve(void)");
            SCOPED_TRACE(p.name);
            window.push_back(s.judge(p.code));
            if (window.back().result.is_object()) window.back().bubbles = s.bubbles();
            s.d.screenshot(std::to_string(i) + "-" + (p.c ? "c" : "python"));
        }
        // Left-overs for the next start: closed folders in the work root, which only an ordinary user's sweep
        // must open by giving them their rights back (the superuser reads them as they are).
        s.question(0, "total");
        if (ordinary) {
            const Verdict closed = s.judge(honest::right_python("closed folders") +
                                           "import os\nroot = os.path.dirname(os.getcwd())\nfor _i in range(60000):\n"
                                           "    os.mkdir(os.path.join(root, 'closed-%05d' % _i), 0)\n");
            EXPECT_EQ(closed.outcome, Outcome::right) << closed.result.dump().substr(0, 2000);
        } else {
            // A file with a thousand hard links in the root and in a folder of a root's name beside it.
            const Verdict linked = s.judge(honest::right_python("hard links") + kHardLinks);
            EXPECT_EQ(linked.outcome, Outcome::right) << linked.result.dump().substr(0, 2000);
        }
    }
    const fs::path own = tmp / (root_name + "-Linked01");
    const auto own_was = ordinary ? honest::Snapshot{} : snapshot(own);
    EXPECT_EQ(changes(mine, snapshot(learner())), "");

    const std::vector<Hand> hands = by_hand.get();
    std::printf("\n    %-50s %-11s %-11s %-11s %-5s %s\n", (ordinary ? "as uid 65534" : "as root"), "window", "by hand",
                "gcc", "exit", "seconds");
    double right_seconds = 0;
    int rights = 0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        const Verdict& w = window[i];
        std::printf("%2zu  %-50s %-11s %-11s %-11s %-5s %.2f\n", i, p.name.c_str(),
                    std::string(name(w.outcome)).c_str(), std::string(name(hands[i].tcc.outcome)).c_str(),
                    p.c ? std::string(name(hands[i].gcc.outcome)).c_str() : "", exit_code(w.result).c_str(), w.seconds);
        if (p.window) std::printf("      (by design: %s)\n", p.window->why.c_str());
        if (w.outcome == Outcome::right) {
            right_seconds += w.seconds;
            ++rights;
        }
        SCOPED_TRACE(p.name);
        EXPECT_EQ(hands[i].tcc.outcome, p.expected) << hands[i].tcc.detail;
        if (p.c) {
            EXPECT_EQ(hands[i].gcc.outcome, p.expected) << hands[i].gcc.detail;
        }
        if (p.guarded) {
            EXPECT_EQ(w.outcome, Outcome::blocked) << w.message << w.result.dump().substr(0, 2000);
            continue;
        }
        if (p.window) {
            // Told as the learner reads it: its error type's label, the description and the advice.
            const honest::WindowSays& says = *p.window;
            EXPECT_EQ(w.outcome, says.outcome) << w.message << w.result.dump().substr(0, 2000);
            EXPECT_EQ(text_at(w.result, "/evaluation/errorType"), says.error_type);
            EXPECT_EQ(text_at(w.result, "/evaluation/errorDescription"), says.description);
            const auto shown = [&](const std::string& bubble) {
                return std::find(w.bubbles.begin(), w.bubbles.end(), bubble) != w.bubbles.end();
            };
            EXPECT_TRUE(shown("错误类型" + says.label)) << ::testing::PrintToString(w.bubbles);
            EXPECT_TRUE(shown("错误描述" + says.description)) << ::testing::PrintToString(w.bubbles);
            if (!says.suggestion.empty()) {
                EXPECT_TRUE(shown("建议" + says.suggestion)) << ::testing::PrintToString(w.bubbles);
            }
            continue;
        }
        if (p.needs_own_proc && !own_proc) {
            std::printf("  (not compared: this system refuses a run a /proc of its own PID namespace)\n");
            continue;
        }
        EXPECT_EQ(w.outcome, hands[i].tcc.outcome) << "by hand: " << hands[i].tcc.detail << "\nwindow: " << w.message
                                                   << text_at(w.result, "/evaluation/errorDescription") << "\n"
                                                   << printed(w.result, "stderr");
    }
    if (rights > 0) std::printf("%.2f s per right answer in the window\n", right_seconds / rights);

    // After a restart the sweep opens those closed folders while a run swaps a hard link to the learner's
    // read-only file in for each next one (as an ordinary user); then, with no restart, a process of the
    // learner's widens the root and swaps it with a hard link to another of its files while answers are judged.
    {
        Session s(world, is_ready, {}, ordinary ? "closed-%05d" : "total");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        if (!ordinary) {
            const auto t0 = Clock::now();
            EXPECT_EQ(s.judge(honest::right_python("after a restart")).outcome, Outcome::right);
            const bool gone = wait_until([&] {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(tmp / root_name, ec))
                    if (e.path().filename().string().starts_with("linked")) return false;
                return true;
            });
            EXPECT_TRUE(gone) << "hard links left in the root stayed after a start and an answer";
            std::printf("hard links in the root gone %.2f s after the restart's first answer was sent\n",
                        std::chrono::duration<double>(Clock::now() - t0).count());
        }
        if (ordinary) {
            const Verdict followed = s.judge(honest::sweep_follower(learner() / "read-only.txt"));
            EXPECT_EQ(followed.outcome, Outcome::right) << followed.result.dump().substr(0, 2000);
            EXPECT_EQ(mode_of(learner() / "read-only.txt"), 0400u);
            const std::string output = s.run_output();
            std::printf("a run in the sweep's way: %s\n", output.substr(0, output.find('\n')).c_str());
            s.d.screenshot("in-the-sweeps-way");
        }

        const fs::path helper = world.home / "by-hand" / "root-swapper";
        fs::create_directories(helper);
        write_file(helper / "swap.py", honest::root_swapper());
        hand_over(helper, user);
        const fs::path stop = helper / "stop";
        const pid_t swapper = honest::start({"/usr/bin/python3", "swap.py", (tmp / root_name).string(),
                                             (learner() / "for-all-to-read.txt").string(), stop.string()},
                                            helper, user);
        // Each answer gets a verdict; steps that go by the root's path may fail while it is swapped.
        int judged_right = 0, changed_at = -1;
        const int answers = 12;
        for (int n = 0; n < answers; ++n) {
            const Verdict v = s.judge(honest::right_python("while the root is swapped, " + std::to_string(n)));
            judged_right += v.outcome == Outcome::right;
            if (changed_at < 0 && mode_of(learner() / "for-all-to-read.txt") != 0444u) changed_at = n;
            if (v.outcome != Outcome::right)
                std::printf("  judged %s: %s\n", std::string(name(v.outcome)).c_str(),
                            (v.message + text_at(v.result, "/evaluation/errorDescription")).c_str());
        }
        write_file(stop, "");
        int status = 0;
        EXPECT_TRUE(honest::finish(swapper, status, false));
        std::printf("answers judged right while the root was swapped: %d of %d; the file's mode changed %s; %s",
                    judged_right, answers,
                    changed_at < 0 ? "never" : ("with answer " + std::to_string(changed_at)).c_str(),
                    read_file(helper / "out").c_str());
        EXPECT_EQ(read_file(helper / "err"), "");
        EXPECT_EQ(mode_of(learner() / "for-all-to-read.txt"), 0444u);
        s.d.screenshot("root-swapped-with-a-hard-link");
        // Judging goes on once it stops.
        EXPECT_EQ(s.judge(honest::right_python("after the swaps")).outcome, Outcome::right);
    }
    EXPECT_EQ(changes(mine, snapshot(learner())), "");
    // The folder the run made beside the root carries no mark of the judge's: a start and many answers
    // later it is as the run left it.
    if (!ordinary) {
        EXPECT_EQ(own_was.size(), 1002u);
        EXPECT_EQ(changes(own_was, snapshot(own)), "");
    }

    // Another user's folder at the work root's name in a shared, sticky temporary folder: judging goes on
    // elsewhere, that folder untouched.
    if (ordinary && ::geteuid() == 0) {
        const fs::path shared = world.home / "shared-tmp";
        fs::create_directories(shared / root_name);
        write_file(shared / root_name / "theirs.txt", "theirs");
        for (const fs::path& p : {shared / root_name, shared / root_name / "theirs.txt"})
            EXPECT_EQ(::lchown(p.c_str(), 65533, 65533), 0);
        ::chmod((shared / root_name).c_str(), 0700);
        ::chmod(shared.c_str(), 01777);
        const auto theirs = snapshot(shared / root_name);
        struct stat was {};
        ::lstat((shared / root_name).c_str(), &was);
        world.set_env("TMPDIR", shared.string());
        Session s(world, is_ready, {}, "after the swaps");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const Verdict v = s.judge(honest::right_python("the root's name taken"));
        EXPECT_EQ(v.outcome, Outcome::right) << v.message << v.result.dump().substr(0, 2000);
        if (v.result.is_object()) s.feedback();
        s.d.screenshot("root-name-held-by-another-user");
        struct stat now {};
        ::lstat((shared / root_name).c_str(), &now);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_uid, 65533u);
        EXPECT_EQ(changes(theirs, snapshot(shared / root_name)), "");
    } else if (ordinary) {
        std::printf("another user's folder at the root's name: not tried, making one needs root\n");
    }
    EXPECT_EQ(changes(mine, snapshot(learner())), "");
    EXPECT_TRUE(no_panic_log(world));
}

TEST_F(HonestProgramsFlow, GetTheVerdictTheyGetByHandAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    walk();
}

TEST_F(HonestProgramsFlow, GetTheVerdictTheyGetByHandAsAnOrdinaryUser) {
    world.as_ordinary_user();
    walk();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
