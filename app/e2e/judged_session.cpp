#include "judged_session.hpp"

#include <algorithm>
#include <chrono>

namespace calivorn_self_teaching_lib::e2e {

using Clock = std::chrono::steady_clock;
using honest::Outcome;

void Session::question(int index, const std::string& editor) {
    EXPECT_EQ(app.post("/api/control/ui/set-question-index", {{"index", index}}).status, 200);
    EXPECT_TRUE(
        app.wait_state([&](const json& s) { return at(s, "/components/StagePlayer/currentQuestionIndex") == index; }));
    EXPECT_TRUE(editor_holds(d, editor));
}

Verdict Session::judge(const std::string& code) {
    const json before = at(app.state(), "/course/lastAttemptResult/attempt/id");
    // A submission's error stays shown, on every question, until the next answer is sent, and an error
    // alike in its place may be this answer's or still that one. The learner's 修改后重试 takes one it
    // has away first; one without it (a time limit's, which comes no sooner than the limit) is marked, and
    // an unmarked one is this answer's.
    const auto error_shown = [&] {
        return d.script("return document.querySelector('[data-testid=submit-error]') !== null;") == true;
    };
    if (const std::string retry = d.find_text_now("[data-testid=submit-error] button", "修改后重试"); !retry.empty()) {
        EXPECT_TRUE(d.click(retry)) << d.error();
        EXPECT_TRUE(wait_until([&] { return !error_shown(); })) << "the submission error stayed";
    }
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

std::vector<std::string> Session::bubbles() {
    feedback();
    const json texts = d.script(
        "return [...document.querySelectorAll('[data-testid=feedback-panel] > div')]"
        ".map((e) => e.textContent);");
    std::vector<std::string> out;
    if (texts.is_array())
        for (const json& t : texts) out.push_back(t.is_string() ? t.get<std::string>() : std::string());
    return out;
}

std::string Session::run_output() {
    EXPECT_TRUE(d.click(d.find_text("button", "运行输出"))) << d.error();
    return d.text(d.find("[data-testid='stdout']"));
}

std::string right_python_printing_where(const std::string& mark) {
    return honest::right_python(mark) + "import os\nprint(os.environ['CALIVORN_WORK_DIR'])\nprint(os.getcwd())\n";
}

std::string right_c_printing_where(const std::string& mark) {
    return "#include <stdio.h>\n#include <unistd.h>\n\n/* " + mark +
           " */\nint solve(void)\n{\n    char here[4096];\n"
           "    printf(\"%s\\n\", getcwd(here, sizeof here) ? here : \"(getcwd failed)\");\n"
           "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n"
           "    return sum;\n}\n";
}

::testing::AssertionResult paths_under(const std::string& text, const fs::path& root) {
    int paths = 0;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.starts_with("/")) continue;
        ++paths;
        if (!line.starts_with(root.string() + "/"))
            return ::testing::AssertionFailure() << line << " is not under " << root;
    }
    if (paths == 0) return ::testing::AssertionFailure() << "no path in " << text;
    return ::testing::AssertionSuccess();
}

Outcome right_c_under(Session& s, const fs::path& root, const std::string& mark, const std::string& shot) {
    s.question(1, "int solve(void)");
    const Verdict cv = s.judge(right_c_printing_where(mark));
    EXPECT_EQ(cv.outcome, Outcome::right) << cv.message << cv.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(cv.result), root));
    s.feedback();
    s.d.screenshot(shot + "-c");
    return cv.outcome;
}

std::pair<Outcome, Outcome> both_right_under(Session& s, const fs::path& root, const std::string& mark,
                                             const std::string& shot) {
    const Verdict py = s.judge(right_python_printing_where(mark));
    EXPECT_EQ(py.outcome, Outcome::right) << py.message << py.result.dump().substr(0, 2000);
    EXPECT_TRUE(paths_under(printed(py.result), root));
    s.feedback();
    s.d.screenshot(shot + "-python");
    return {py.outcome, right_c_under(s, root, mark, shot)};
}

std::string work_folders(const fs::path& root) {
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (const std::string name = it->path().filename().string(); name.starts_with("vrk-")) names += " " + name;
    return names;
}

}  // namespace calivorn_self_teaching_lib::e2e
