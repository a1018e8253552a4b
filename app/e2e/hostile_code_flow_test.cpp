// Hostile code answers in the real window driven through WebDriver: each gets its own verdict while the
// program goes on.
#include "window_flow.hpp"

#include "common/process/testing/peak_memory.hpp"

namespace calivorn_self_teaching_lib::e2e {
namespace {

// Answers of the sample course's Python question that raised, held huge values, wrote many chart files, left
// links or moved their current folder: each gets its verdict in the window with its own text, and the program
// goes on; a MATLAB-language tool put in place while it runs is told to need a restart.
TEST_F(WindowFlow, HostileCodeAnswersGetTheirVerdictAndTheProgramGoesOn) {
    const fs::path zip = sample_package(world);
    world.set_env("MARVEX_BIN", "");
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const App app(world, App::Attached{});
    d.command("POST", "/window/rect", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 1000}});
    ASSERT_TRUE(import_package(app, zip, "quorvel-sample"));
    ASSERT_TRUE(select_course(app, "quorvel-sample"));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s-code"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s-code"); }));
    ASSERT_TRUE(editor_holds(d, "total = 0"));
    const pid_t pid = program_pid(world);
    ASSERT_GT(pid, 0) << "the program's process was not found";

    const auto submit_in_window = [&](const std::string& code) {
        const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
        EXPECT_TRUE(submit_in_player(app, code));
        return judged(app, before);
    };
    const auto feedback = [&] {
        EXPECT_TRUE(d.click(d.find_text("button", "评测反馈"))) << d.error();
        return d.text(d.find("[data-testid='feedback-panel']"));
    };

    struct Raised {
        const char* shot;
        const char* code;
        const char* error_type;
        const char* description;
        const char* stderr_start;
    };
    const Raised raised[] = {
        {"python-syntax-error", "total = sum(i*i for i in range(1, 10))print(\"done\")", "syntax_error",
         "代码第 1 行有语法错误（SyntaxError: invalid syntax），整段代码都没有运行。", "  File \"你的代码\", line 1\n"},
        {"python-zero-division", "total = 1 / 0", "runtime_error",
         "代码第 1 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。",
         "Traceback (most recent call last):\n  File \"你的代码\", line 1, in <module>\n"},
    };
    for (const Raised& r : raised) {
        SCOPED_TRACE(r.shot);
        const json result = submit_in_window(r.code);
        ASSERT_TRUE(result.is_object()) << "no verdict";
        EXPECT_EQ(at(result, "/attempt/isCorrect"), false);
        EXPECT_EQ(text_at(result, "/evaluation/errorType"), r.error_type) << result.dump();
        EXPECT_EQ(text_at(result, "/evaluation/errorDescription"), r.description) << result.dump();
        EXPECT_EQ(at(result, "/runOutput/exitCode"), 0);
        const std::string panel = feedback();
        EXPECT_NE(panel.find(r.description), std::string::npos) << panel;
        EXPECT_NE(panel.find("没有运行到"), std::string::npos) << panel;
        EXPECT_EQ(panel.find("赋了值"), std::string::npos) << panel;
        d.screenshot(std::string(r.shot) + "-feedback");
        ASSERT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
        const std::string shown = d.text(d.find("[data-testid='stderr']"));
        EXPECT_EQ(shown.rfind(r.stderr_start, 0), 0u) << shown;
        EXPECT_EQ(shown.find("__calivorn"), std::string::npos) << shown;
        d.screenshot(std::string(r.shot) + "-run-output");
    }

    // A right answer that also holds a list of big integers.
    const std::string right = "total = sum(i * i for i in range(1, 11))\nprint('done')\n";
    const json big = submit_in_window(right + "x = [10**4000] * 250000\n");
    ASSERT_TRUE(big.is_object()) << "no verdict";
    EXPECT_EQ(at(big, "/attempt/isCorrect"), true) << big.dump();
    feedback();
    d.screenshot("python-big-integers");

    // A right answer that also writes twenty chart files of 16 MiB: judged right, named, not held. They are
    // sparse, so that a volume with little room left takes them.
    const qv::process::testing::PeakMemory peak(pid);
    ASSERT_TRUE(peak.available());
    const json charts = submit_in_window(right + "for _i in range(20):\n"
                                                 "    open('p%02d.ucv' % _i, 'wb').truncate((16 << 20) - 16)\n");
    const std::size_t rise = peak.rise();
    ASSERT_TRUE(charts.is_object()) << "no verdict";
    EXPECT_EQ(at(charts, "/attempt/isCorrect"), true) << charts.dump();
    EXPECT_LT(rise, std::size_t{200} << 20) << "the program's peak rose by " << rise << " bytes";
    EXPECT_TRUE(charts.value("visualizationData", json::array()).empty());
    const std::string panel = feedback();
    EXPECT_NE(panel.find("以下 20 个没有收取"), std::string::npos) << panel;
    d.screenshot("python-chart-files");

    // What a right answer leaves in its work folder changes nothing of its verdict: a great many chart files,
    // links to the program's own files and to one that is slow to read, a FIFO, a changed current folder. None
    // is read through a link, nothing is written outside the work folder, and the reply stays small.
    const fs::path outside = world.home / "outside";
    fs::create_directories(outside);
    struct Left {
        const char* shot;
        std::string code;
        std::size_t taken;
        const char* note;
    };
    const Left left[] = {
        {"python-100000-chart-files",
         "import os\nfor _i in range(100000):\n"
         "    os.close(os.open(('%06d' % _i) + 'n' * 245 + '.ucv', os.O_CREAT | os.O_WRONLY))\n",
         8, "以下 99992 个没有收取"},
        {"python-linked-chart-files",
         "import os\nfor _n, _t in [('a', '/proc/self/mem'), ('b', '/proc/self/environ'), ('c', '/proc/self/status'), "
         "('d', '/dev/zero')]:\n    os.symlink(_t, _n + '.ucv')\nos.mkfifo('e.ucv')\n"
         "for _i in range(20000):\n    os.symlink('/proc/kallsyms', 'k%05d.ucv' % _i)\n",
         0, "图形文件不是可以读取的普通文件"},
        {"python-moved-out", "import os\nos.chdir(" + json(outside.string()).dump() + ")\n", 0, nullptr},
        {"python-moved-in", "import os\nos.mkdir('sub')\nos.chdir('sub')\n", 0, nullptr},
    };
    // Whether the program holds a file open that a run's link led to.
    const auto holds = [&](const fs::path& file) {
        std::error_code ec;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
            if (fs::read_symlink(it->path(), ec) == file) return true;
        return false;
    };
    for (const Left& l : left) {
        SCOPED_TRACE(l.shot);
        const qv::process::testing::PeakMemory left_peak(pid);
        ASSERT_TRUE(left_peak.available());
        const json result = submit_in_window(right + l.code);
        const std::size_t left_rise = left_peak.rise();
        ASSERT_TRUE(result.is_object()) << "no verdict";
        EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump().substr(0, 4000);
        EXPECT_LT(left_rise, std::size_t{100} << 20) << "the program's peak rose by " << left_rise << " bytes";
        EXPECT_LT(result.dump().size(), std::size_t{1} << 20);
        EXPECT_EQ(result.value("visualizationData", json::array()).size(), l.taken);
        EXPECT_FALSE(holds("/proc/kallsyms"));
        const std::string shown = feedback();
        if (l.note) {
            EXPECT_NE(shown.find(l.note), std::string::npos) << shown;
        }
        d.screenshot(l.shot);
    }
    const json moved = submit_in_window("import os\nos.chdir(" + json(outside.string()).dump() + ")\ntotal = 1 / 0\n");
    EXPECT_EQ(text_at(moved, "/evaluation/errorDescription"),
              "代码第 3 行抛出 ZeroDivisionError: division by zero，之后的代码没有运行。") << moved.dump();
    EXPECT_TRUE(fs::is_empty(outside));

    // The MATLAB-language tool put on PATH by hand while the program runs: a restart is needed.
    fs::create_symlink(standin("marvex"), world.home / "bin" / "marvex");
    ASSERT_EQ(app.post("/api/control/ui/set-question-index", {{"index", 2}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return at(s, "/components/StagePlayer/currentQuestionIndex") == 2; }));
    ASSERT_TRUE(editor_holds(d, "x = 0;"));
    ASSERT_TRUE(submit_in_player(app, "x = 2^10;"));
    EXPECT_TRUE(app.wait_state([](const json& s) {
        return text_at(s, "/components/StagePlayer/submitError/message") ==
               "已找到 MATLAB 语言运行工具 Marvex，但它是在本程序启动后安装的：请重新启动本程序，然后重新提交。";
    }));
    d.screenshot("matlab-needs-restart");
    EXPECT_EQ(http(world.port(), "GET", "/health").status, 200);
    EXPECT_TRUE(no_panic_log(world));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
