// Ordinary learners' programs in the real window driven through WebDriver, as root and as an ordinary user:
// each answer gets the verdict its file gets when run by hand (or, where the judge cannot record its
// result, is told why), runs that swap a hard link to a learner's file in for what the judge repairs leave
// that file as it was, and judging goes on when another user holds the work root's name. Nothing outside
// the work root changes. Right answers are judged right under a relative TMPDIR and one with ".." after a
// link, and after the temporary folder was renamed away and made again while the program runs.
#include "honest_programs.hpp"
#include "window_flow.hpp"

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

// A verdict as the window gave it: an attempt's, or the message shown when none was stored.
struct Verdict {
    Outcome outcome = Outcome::wrong;
    json result;
    std::string message;
    double seconds = 0;
    // The feedback's bubbles as the learner reads them, each its heading and its text.
    std::vector<std::string> bubbles;
};

// The program in the real window on the sample course's code stage.
struct Session : CodeStage {
    // `editor`: what the Python question's editor shows once loaded.
    Session(World& world, const std::function<bool(Driver&)>& ready, const fs::path& zip, const std::string& editor)
        : CodeStage(world, ready, zip, "quorvel-sample", editor) {}
    // Turns to the stage's question `index` (0 Python, 1 C), its editor holding `editor`.
    void question(int index, const std::string& editor) {
        EXPECT_EQ(app.post("/api/control/ui/set-question-index", {{"index", index}}).status, 200);
        EXPECT_TRUE(app.wait_state(
            [&](const json& s) { return at(s, "/components/StagePlayer/currentQuestionIndex") == index; }));
        EXPECT_TRUE(editor_holds(d, editor));
    }
    Verdict judge(const std::string& code) {
        const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
        // A submission's error stays shown until the next answer is sent: the one shown now is marked, and
        // an unmarked one is this answer's.
        d.script("document.querySelectorAll('[data-testid=submit-error]').forEach((e) => { e.dataset.seen = '1'; });");
        const auto t0 = Clock::now();
        EXPECT_TRUE(submit_in_player(app, code));
        Verdict v;
        EXPECT_TRUE(wait_until([&] {
            const json id = at(app.state(), "/course/lastAttemptResult/attempt/id");
            if (!id.is_null() && id != before) {
                v.result = at(app.state(), "/course/lastAttemptResult");
                v.outcome = at(v.result, "/attempt/isCorrect") == true ? Outcome::right : Outcome::wrong;
                return true;
            }
            const json shown = d.script(
                "const e = [...document.querySelectorAll('[data-testid=submit-error]')].find((x) => !x.dataset.seen);"
                "return e ? e.textContent : null;");
            if (!shown.is_string()) return false;
            v.message = shown.get<std::string>();
            v.outcome = v.message.starts_with("执行超时")             ? Outcome::time_limit
                        : v.message.starts_with("代码被安全策略拦截") ? Outcome::blocked
                                                                      : Outcome::wrong;
            return true;
        })) << "no verdict came";
        v.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        return v;
    }
    // The feedback tab shown, and its bubbles' texts.
    std::vector<std::string> bubbles() {
        feedback();
        const json texts = d.script("return [...document.querySelectorAll('[data-testid=feedback-panel] > div')]"
                                    ".map((e) => e.textContent);");
        std::vector<std::string> out;
        if (texts.is_array())
            for (const json& t : texts) out.push_back(t.is_string() ? t.get<std::string>() : std::string());
        return out;
    }
    // What the run printed, as its output tab shows it.
    std::string run_output() {
        EXPECT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
        return d.text(d.find("[data-testid='stdout']"));
    }
};

// The exit code of the window's run (-1 when a signal ended it), as its execution step kept it; else empty.
std::string exit_code(const json& result) {
    for (const json& step : at(result, "/evaluation/stepResults"))
        if (text_at(step, "/stepId") == "execution" && at(step, "/output/exit_code").is_number())
            return at(step, "/output/exit_code").dump();
    return {};
}

// Leaves a file and a thousand hard links to it in the work root and in a root of a name of its own.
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
    void temporary_folders();
    void renamed_temporary_folder();
    // From the stage's Python question: a right Python and a right C answer, marked `mark` in a comment,
    // each printing where it ran, are right and ran under `root`; the C question is left open.
    std::pair<Outcome, Outcome> both_right_under(Session& s, const fs::path& root, const std::string& mark,
                                                 const std::string& shot);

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
            // A file with a thousand hard links in the root and in a root of a name of its own beside it.
            const Verdict linked = s.judge(honest::right_python("hard links") + kHardLinks);
            EXPECT_EQ(linked.outcome, Outcome::right) << linked.result.dump().substr(0, 2000);
        }
    }
    EXPECT_EQ(changes(mine, snapshot(learner())), "");

    const std::vector<Hand> hands = by_hand.get();
    std::printf("\n    %-50s %-11s %-11s %-11s %-5s %s\n", (ordinary ? "as uid 65534" : "as root"), "window",
                "by hand", "gcc", "exit", "seconds");
    double right_seconds = 0;
    int rights = 0;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        const Verdict& w = window[i];
        std::printf("%2zu  %-50s %-11s %-11s %-11s %-5s %.2f\n", i, p.name.c_str(), std::string(name(w.outcome)).c_str(),
                    std::string(name(hands[i].tcc.outcome)).c_str(),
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
            const fs::path own = tmp / (root_name + "-Linked01");
            const bool gone = wait_until([&] {
                std::error_code ec;
                if (fs::exists(fs::symlink_status(own, ec))) return false;
                for (const auto& e : fs::directory_iterator(tmp / root_name, ec))
                    if (e.path().filename().string().starts_with("linked")) return false;
                return true;
            });
            EXPECT_TRUE(gone) << "hard links left in the roots stayed after a start and an answer";
            std::printf("hard links in the roots gone %.2f s after the restart's first answer was sent\n",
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
    std::error_code ec;
    EXPECT_FALSE(fs::exists(world.app_dir() / "logs" / "panic.log", ec))
        << read_file(world.app_dir() / "logs" / "panic.log");
}

// Each line of `text` that names a path (begins with "/") names one under `root`; there is one at least.
::testing::AssertionResult paths_under(const std::string& text, const fs::path& root) {
    int paths = 0;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("/")) continue;
        ++paths;
        if (!line.starts_with(root.string() + "/")) return ::testing::AssertionFailure() << line << " is not under " << root;
    }
    if (paths == 0) return ::testing::AssertionFailure() << "no path in " << text;
    return ::testing::AssertionSuccess();
}

std::pair<Outcome, Outcome> HonestProgramsFlow::both_right_under(Session& s, const fs::path& root, const std::string& mark,
                                                              const std::string& shot) {
    const Verdict py = s.judge(honest::right_python(mark) +
                               "import os\nprint(os.environ['CALIVORN_WORK_DIR'])\nprint(os.getcwd())\n");
    EXPECT_EQ(py.outcome, Outcome::right) << py.message << py.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(py.result), root));
    s.feedback();
    s.d.screenshot(shot + "-python");

    s.question(1, "int solve(void)");
    const Verdict cv = s.judge("#include <stdio.h>\n#include <unistd.h>\n\n/* " + mark +
                               " */\nint solve(void)\n{\n    char here[4096];\n"
                               "    printf(\"%s\\n\", getcwd(here, sizeof here) ? here : \"(getcwd failed)\");\n"
                               "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n"
                               "    return sum;\n}\n");
    EXPECT_EQ(cv.outcome, Outcome::right) << cv.message << cv.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(cv.result), root));
    s.feedback();
    s.d.screenshot(shot + "-c");
    return {py.outcome, cv.outcome};
}

// Right answers in both languages are judged right whatever form TMPDIR takes: relative to the folder the
// program starts in, or with a ".." after a link, which the kernel takes from where the link leads. The
// work folders are made under the folder the kernel reaches, and nothing where the text would lead.
void HonestProgramsFlow::temporary_folders() {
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
    const Form forms[] = {{"relative", "tmp-rel", start / "tmp-rel"}, {"after-a-link", (a / "x/lnk/../t").string(), a / "y/t"}};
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
    EXPECT_FALSE(fs::exists(world.app_dir() / "logs" / "panic.log", ec))
        << read_file(world.app_dir() / "logs" / "panic.log");
}

// The names of the work folders in `root`.
std::string work_folders(const fs::path& root) {
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (const std::string name = it->path().filename().string(); name.starts_with("vrk-")) names += " " + name;
    return names;
}

// The temporary folder renamed away and a new one made at its path while the program runs, as a clean-up of
// it does: right answers in both languages stay right and run in the folder now there, the second time with
// a link at the work root's name in the new folder, leading to a folder outside. No work folder is left in
// the new root or in the folders renamed away, and nothing is made where the link leads.
void HonestProgramsFlow::renamed_temporary_folder() {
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
    const auto answered = [&](const char* step, const char* shot) {
        SCOPED_TRACE(step);
        const fs::path root = fs::canonical(tmp) / root_name;
        const std::string mark = std::string("the temporary folder ") + step;
        const auto [py, c] = both_right_under(s, root, mark, shot);
        std::printf("    %-14s %-40s %-8s %s\n", shot, step, std::string(name(py)).c_str(), std::string(name(c)).c_str());
        EXPECT_EQ(work_folders(root), "");
        for (const fs::path& old : renamed) EXPECT_EQ(work_folders(old / root_name), "") << old;
        EXPECT_TRUE(fs::is_empty(outside));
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
    answered("made again with a link at the root's name", "linked");
    std::error_code ec;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp / root_name, ec)));
    EXPECT_FALSE(fs::exists(world.app_dir() / "logs" / "panic.log", ec))
        << read_file(world.app_dir() / "logs" / "panic.log");
}

TEST_F(HonestProgramsFlow, GetTheVerdictTheyGetByHandAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    walk();
}

TEST_F(HonestProgramsFlow, GetTheVerdictTheyGetByHandAsAnOrdinaryUser) {
    world.as_ordinary_user();
    walk();
}

TEST_F(HonestProgramsFlow, RightUnderARelativeOrLinkedTemporaryFolderAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    temporary_folders();
}

TEST_F(HonestProgramsFlow, RightUnderARelativeOrLinkedTemporaryFolderAsAnOrdinaryUser) {
    world.as_ordinary_user();
    temporary_folders();
}

TEST_F(HonestProgramsFlow, RightAfterTheTemporaryFolderIsRenamedAndMadeAgainAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    renamed_temporary_folder();
}

TEST_F(HonestProgramsFlow, RightAfterTheTemporaryFolderIsRenamedAndMadeAgainAsAnOrdinaryUser) {
    world.as_ordinary_user();
    renamed_temporary_folder();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
