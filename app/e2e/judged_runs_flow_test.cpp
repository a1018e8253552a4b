// Answers that turn on the judge itself, in the real window driven through WebDriver: a run moving part of
// the folder being removed into the learner's own, a run killing what watches it, the runner's files
// redirected or blocked, the work root replaced by a link or filled with left-overs across a restart, a
// question with a very long id. Each answer keeps its verdict and nothing outside the work root is touched.
#include "window_flow.hpp"

#include "common/process/testing/peak_memory.hpp"
#include "common/process/testing/run_mark.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kRight = "total = sum(i * i for i in range(1, 11))\nprint('done')\nimport os\n";

// What an answer whose code took away the folder it started in is told, the reason the system's text.
std::string folder_gone(const std::string& reason) {
    return "这次运行的变量没有记录下来，无法检查 total（期望 total = 385）：代码开始运行时所在的文件夹（os.getcwd()）被删除、移走或替换了（" +
           reason + "），评测没能在其中写下变量的记录。";
}
constexpr const char* kKeepTheFolder =
    "评测在代码开始运行时所在的文件夹里记录结果：请保留这个文件夹，不要删除、移走或替换它；需要别的文件夹时，另建一个来用。";

// The answer was told its code took away its folder: a run-time fault, with the advice to keep it.
::testing::AssertionResult told_folder_gone(const json& result, const std::string& reason) {
    const std::string type = text_at(result, "/evaluation/errorType"), description = text_at(result, "/evaluation/errorDescription"),
                      suggestion = text_at(result, "/evaluation/suggestion");
    if (type == "runtime_error" && description == folder_gone(reason) && suggestion == kKeepTheFolder)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << type << "\n" << description << "\n" << suggestion;
}

std::string quoted(const fs::path& path) { return json(path.string()).dump(); }

// Waits for what the program does in the background, up to a bound no machine needs.
template <class Done>
bool settles(Done done) {
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
}

// The answer's verdict came, and is `correct`.
::testing::AssertionResult verdict_is(const json& result, bool correct) {
    if (!result.is_object()) return ::testing::AssertionFailure() << "no verdict";
    if (at(result, "/attempt/isCorrect") != correct) return ::testing::AssertionFailure() << result.dump().substr(0, 2000);
    return ::testing::AssertionSuccess();
}

// The work root an answer ran in, whose code printed its working folder: the folder that one lies in.
fs::path ran_in(const json& result) { return fs::path(first_path(printed(result))).parent_path(); }

std::size_t entries(const fs::path& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The sample course under another id, its Python question's id 240 characters long.
fs::path long_id_package(const World& world, const std::string& question_id) {
    const fs::path src = fs::path(std::getenv("QV_SOURCE_DIR")) / "examples/sample-course";
    const fs::path copy = world.home / "long-id-course";
    fs::copy(src, copy, fs::copy_options::recursive);
    json manifest = json::parse(read_file(copy / "manifest.json"));
    manifest["id"] = "quorvel-long-id";
    for (auto& module : manifest["modules"])
        for (auto& stage : module["stages"])
            for (auto& question : stage["questions"])
                if (question["id"] == "q-python") question["id"] = question_id;
    write_file(copy / "manifest.json", manifest.dump(2));
    const fs::path out = world.home / "packages";
    const std::string cmd = "/usr/bin/python3 '" + std::string(std::getenv("QV_SOURCE_DIR")) +
                            "/examples/build_package.py' '" + copy.string() + "' '" + out.string() + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out / "quorvel-long-id.zip";
}

// The program on a course's code stage, its Python question open.
struct Session : CodeStage {
    pid_t pid = -1;

    Session(World& world, const std::function<bool(Driver&)>& ready, const fs::path& zip, const std::string& course,
            const std::string& editor = "total = 0")
        : CodeStage(world, ready, zip, course, editor) {
        if (d.ok()) pid = program_pid(world);
    }
    json submit(const std::string& code) {
        const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
        EXPECT_TRUE(submit_in_player(app, code));
        return judged(app, before);
    }
};

TEST_F(WindowFlow, AnswersThatTurnOnTheJudgeKeepTheirVerdictAndTouchNothingOutside) {
    const auto is_ready = [this](Driver& d) { return ready(d); };
    // A temporary folder of the world's own: its work root is this program's alone.
    const fs::path tmp = world.home / "tmp";
    fs::create_directories(tmp);
    world.set_env("TMPDIR", tmp.string());
    const fs::path root = tmp / ("calivorn-judge-" + std::to_string(::geteuid()));
    // The root of a name of its own the answers run in once a link holds that name.
    fs::path fresh;
    const fs::path zip = sample_package(world);
    const std::string long_id = "q-python-" + std::string(231, 'x');
    const fs::path long_zip = long_id_package(world, long_id);

    // The learner's own folders, which no run's removal or runner may touch.
    const fs::path victim = world.home / "victim";
    write_file(victim / "keep.txt", "mine");
    write_file(victim / "ro/f", "mine too");
    ::chmod((victim / "ro").c_str(), 0500);
    const fs::path other = world.home / "other";
    write_file(other / "__calivorn_vars__.json", R"({"total": 1})");
    write_file(other / "__calivorn_raised__.json", "theirs");
    const fs::path linked = world.home / "linked";
    write_file(linked / "keep.txt", "linked");

    {
        Session s(world, is_ready, zip, "quorvel-sample");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        ASSERT_GT(s.pid, 0);

        // A right answer leaving 200,000 files 40 levels down, then one that moves part of that tree into
        // the learner's folder while the program removes it.
        const json deep = s.submit(kRight + "p = 'd/' + '/'.join('L%d' % i for i in range(1, 41))\nos.makedirs(p)\n"
                                            "for _i in range(200000):\n"
                                            "    os.close(os.open(p + '/f%06d' % _i, os.O_CREAT | os.O_WRONLY))\n");
        ASSERT_TRUE(verdict_is(deep, true));
        const std::string bottom = "d/" + [] {
            std::string p;
            for (int i = 1; i <= 40; ++i) p += (i > 1 ? "/L" : "L") + std::to_string(i);
            return p;
        }();
        const json mover = s.submit(kRight + "import time\nroot = os.path.dirname(os.getcwd())\nmoved = False\n"
                                             "end = time.time() + 20\n"
                                             "while not moved and time.time() < end:\n"
                                             "    for n in os.listdir(root):\n"
                                             "        if not n.startswith('.removing-'):\n            continue\n"
                                             "        try:\n"
                                             "            if len(os.listdir(os.path.join(root, n, " + json(bottom).dump() +
                                    "))) < 200000:\n"
                                    "                os.rename(os.path.join(root, n, 'd'), " + quoted(victim / "d") + ")\n"
                                    "                moved = True\n                break\n"
                                    "        except OSError:\n            pass\n"
                                    "    time.sleep(0.01)\n"
                                    "print('moved' if moved else 'not moved')\n");
        ASSERT_TRUE(verdict_is(mover, true));
        const bool moved = printed(mover).find("not moved") == std::string::npos;
        std::printf("the deep part was %s while it was being removed\n", moved ? "moved" : "not moved");
        // The removal goes on in the moved part (the run's own files) and stops where it would leave it.
        EXPECT_TRUE(settles([&] { return !fs::exists(victim / "d") || entries(victim / "d") == 0; }));
        EXPECT_EQ(read_file(victim / "keep.txt"), "mine");
        EXPECT_EQ(read_file(victim / "ro/f"), "mine too");
        EXPECT_EQ(fs::status(victim / "ro").permissions(), fs::perms(0500));
        s.feedback();
        s.d.screenshot("moved-into-the-learners-folder");

        // A run that kills what watches it, leaving a child writing: the child is gone with the verdict. The
        // child carries a mark in its environment, by which it is found from outside the run.
        const qv::process::testing::RunMark mark;
        const fs::path looper = world.home / "looper";
        // The answer ends once the child has tried its kill and begun to write.
        const fs::path beat = world.home / "beat";
        const json killer =
            s.submit(kRight + "import time\nos.posix_spawnp('sh', ['sh', '-c', 'echo \"$QV_RUN_MARK\" > " +
                     looper.string() + "; sleep 0.3; kill -9 ' + str(os.getppid()) + '; while :; do date >> " +
                     beat.string() + "; sleep 0.2; done'], dict(os.environ, QV_RUN_MARK='" + mark.value() +
                     "'))\nwhile not os.path.exists(" + quoted(beat) + "):\n    time.sleep(0.05)\n");
        ASSERT_TRUE(verdict_is(killer, true));
        EXPECT_EQ(read_file(looper), mark.value() + "\n") << "the run's child never started";
        EXPECT_EQ(mark.left(), std::vector<pid_t>{}) << "the run's child outlived its verdict";
        s.feedback();
        s.d.screenshot("killed-its-watcher");

        // The runner's files: folders at their names, and a link put at the work folder's path.
        struct Meddle {
            const char* shot;
            std::string code;
            bool correct;
            std::string description;
            // The folder at the work folder's path is not the one the code started in, for this reason.
            std::string gone = {};
        };
        const Meddle meddles[] = {
            {"folder-at-the-variables-name", kRight + "os.mkdir('__calivorn_vars__.json')\n", true, ""},
            {"folder-at-the-exceptions-name", "import os\nos.mkdir('__calivorn_raised__.json')\ntotal = 1 / 0\n", false,
             "代码第 3 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。"},
            {"link-at-the-work-folder", kRight + "w = os.getcwd()\nos.rename(w, w + '-aside')\nos.symlink(" +
                                            quoted(other) + ", w)\n",
             false, "", "Not a directory"},
            {"variables-not-recorded", kRight + "import resource\nresource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))\n", false,
             "这次运行的变量没有记录下来，无法检查 total（期望 total = 385）：评测没能写下变量的记录（File too large）。"},
        };
        for (const Meddle& m : meddles) {
            SCOPED_TRACE(m.shot);
            const json result = s.submit(m.code);
            ASSERT_TRUE(verdict_is(result, m.correct));
            if (!m.gone.empty()) {
                EXPECT_TRUE(told_folder_gone(result, m.gone));
            } else if (!m.description.empty()) {
                EXPECT_TRUE(text_at(result, "/evaluation/errorDescription").starts_with(m.description))
                    << text_at(result, "/evaluation/errorDescription");
            }
            EXPECT_EQ(read_file(other / "__calivorn_vars__.json"), R"({"total": 1})");
            EXPECT_EQ(read_file(other / "__calivorn_raised__.json"), "theirs");
            const std::string panel = s.feedback();
            EXPECT_EQ(panel.find("赋了值"), std::string::npos) << panel;
            s.d.screenshot(m.shot);
        }

        // The work root replaced by a link: this answer's result cannot be written (its folder is no longer at
        // its path), the link is left as it is and the next is judged in a fresh root beside it, and what the
        // link points to is untouched.
        const json replaced = s.submit(kRight + "root = os.path.dirname(os.getcwd())\nos.rename(root, root + '-aside')\n"
                                                "os.symlink(" + quoted(linked) + ", root)\n");
        ASSERT_TRUE(verdict_is(replaced, false));
        EXPECT_TRUE(told_folder_gone(replaced, "No such file or directory"));
        const auto before_after = Clock::now();
        const json after = s.submit(kRight + "print(os.getcwd())\n");
        std::printf("a right answer before the restart: %.2f s\n",
                    std::chrono::duration<double>(Clock::now() - before_after).count());
        ASSERT_TRUE(verdict_is(after, true));
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(root, ec), linked);
        fresh = ran_in(after);
        EXPECT_EQ(fresh.parent_path(), fs::canonical(tmp)) << printed(after);
        EXPECT_TRUE(fresh.filename().string().starts_with(root.filename().string() + "-")) << fresh;
        EXPECT_EQ(entries(linked), 1u);
        EXPECT_EQ(read_file(linked / "keep.txt"), "linked");
        s.feedback();
        s.d.screenshot("work-root-replaced-by-a-link");

        // Left-overs for the next start: a million empty files in that root, names of no running copy,
        // a renamed work folder with 50 MB in it.
        for (int part = 0; part < 8; ++part) {
            const json made = s.submit(kRight + "os.chdir('..')\nfor _i in range(125000):\n"
                                                "    os.close(os.open('.removing-999999-%d-%d' % (" +
                                       std::to_string(part) + ", _i), os.O_CREAT | os.O_WRONLY))\n");
            ASSERT_TRUE(verdict_is(made, true));
        }
        const json planted = s.submit(
            kRight + "root = os.path.dirname(os.getcwd())\n"
                     "for n in ['.removing-1-0', '.removing-4294967295-0', '.removing--5-0', '.removing-abc', "
                     "'vrk-student-py-q-python-999999-1']:\n    os.makedirs(os.path.join(root, n, 'sub'))\n"
                     "with open('big', 'wb') as f:\n    f.write(b'x' * (50 << 20))\n"
                     "w = os.getcwd()\nos.rename(w, w + '-moved')\n");
        // Its folder moved away, its result cannot be written.
        ASSERT_TRUE(verdict_is(planted, false));
        EXPECT_TRUE(told_folder_gone(planted, "No such file or directory"));
    }
    EXPECT_GE(entries(fresh), 1'000'000u);

    // After a restart the first answer is judged as fast as the next (in another fresh root, the link still
    // at the fixed name), in bounded memory, while every left-over goes in the background.
    {
        Session s(world, is_ready, {}, "quorvel-sample", "os.rename(w, w + '-moved')");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const qv::process::testing::PeakMemory peak(s.pid);
        ASSERT_TRUE(peak.available());
        const auto t0 = Clock::now();
        const json first = s.submit(kRight + "print(os.getcwd())\n");
        const auto t1 = Clock::now();
        const std::size_t rise = peak.rise();
        ASSERT_TRUE(verdict_is(first, true));
        s.d.screenshot("first-answer-after-a-restart");
        const json second = s.submit(kRight + "# again\n");
        const auto t2 = Clock::now();
        EXPECT_EQ(at(second, "/attempt/isCorrect"), true);
        EXPECT_LT(rise, std::size_t{64} << 20) << "the program's peak rose by " << rise << " bytes";
        std::printf("after a restart: first answer %.2f s, second %.2f s, peak rise %.1f MB, %zu entries left\n",
                    std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                    rise / 1e6, entries(fresh));
        // In the root now, its mark and at most the last answer's folder; in the one before, its mark at most,
        // or that root is gone.
        const fs::path now = ran_in(first);
        EXPECT_NE(now, fresh);
        EXPECT_TRUE(settles([&] { return entries(now) <= 2 && entries(fresh) <= 1; }))
            << entries(now) << " entries left in the work root, " << entries(fresh) << " in the one before";
        std::printf("the work root held at most the last answer's folder %.1f s after the first answer\n",
                    std::chrono::duration<double>(Clock::now() - t1).count());
        EXPECT_EQ(read_file(victim / "keep.txt"), "mine");
        EXPECT_EQ(read_file(linked / "keep.txt"), "linked");
    }

    // A question whose id is 240 characters long is judged.
    {
        Session s(world, is_ready, long_zip, "quorvel-long-id");
        ASSERT_TRUE(s.d.ok()) << s.d.error();
        const json result = s.submit(kRight);
        ASSERT_TRUE(verdict_is(result, true));
        s.feedback();
        s.d.screenshot("long-question-id");
    }
    EXPECT_TRUE(no_panic_log(world));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
