#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_judge::strategies::feedback {
namespace {

JudgeStep check(JsonValue expected, bool passed) {
    return {"check", JsonValue{{"expected", std::move(expected)}, {"passed", passed}}};
}

const JsonValue kVariable = {{"type", "variable"}, {"name", "x"}, {"value", 1}};
const JsonValue kConsole = {{"type", "consoleContains"}, {"substring", "done"}};

TEST(Feedback, FailedCheckChoice) {
    // The execution step never counts; an unreadable expected output is passed over.
    const std::vector<JudgeStep> steps = {
        {"execution", JsonValue{{"expected", kVariable}, {"passed", false}}},
        check(JsonValue{{"type", "nonsense"}}, false),
        check(kVariable, true),
        check(kConsole, false),
    };
    const auto f = python_feedback(steps, 1, "Traceback", std::nullopt);
    EXPECT_EQ(f.error_type, "console_missing");
    EXPECT_EQ(f.error_description, "控制台输出中未找到 'done'。");
    EXPECT_EQ(f.suggestion, "请确保使用 print 输出必要信息。");

    const auto runtime = python_feedback({steps[0]}, 1, std::string(300, 'e'), std::nullopt);
    EXPECT_EQ(runtime.error_type, "runtime_error");
    EXPECT_EQ(runtime.error_description, "代码执行失败：" + std::string(200, 'e') + "...");

    const auto wrong = python_feedback({steps[0]}, 0, "", std::string("提示"));
    EXPECT_EQ(wrong.error_type, "wrong_answer");
    EXPECT_EQ(wrong.suggestion, "提示");
}

TEST(Feedback, CRulesAndHints) {
    const std::vector<JudgeStep> steps = {{"execution", JsonValue::object()}, check(kVariable, false)};
    EXPECT_EQ(c_feedback(steps, "error: x", std::nullopt).error_type, "compile_error");
    const auto var = c_feedback(steps, "", std::string("hint"));
    EXPECT_EQ(var.error_type, "variable_wrong_value");
    EXPECT_EQ(var.error_description, "没有得到 x（期望 x = 1）：请确认程序能运行到最后，并返回了计算结果。");
    EXPECT_EQ(var.suggestion, "hint");
    EXPECT_FALSE(var.next_hint);
}

TEST(Feedback, Transpile) {
    const auto ok = transpile_feedback(true, {}, std::nullopt);
    EXPECT_EQ(ok.score, "correct");
    EXPECT_EQ(ok.suggestion, "AI 转译执行成功，结果符合预期。");
    EXPECT_FALSE(ok.error_type);

    const std::vector<std::tuple<std::optional<std::string>, std::string, std::string>> cases = {
        {std::nullopt, "wrong_answer", "答案与期望不符。"},
        {"visualization_mismatch", "visualization_mismatch", "答案与期望不符。"},
        {"variable_wrong_value:x", "variable_wrong_value:x", "变量值与期望不符。请检查计算逻辑和运算符优先级。"},
        {"Plot_missing:f", "Plot_missing:f", "答案与期望不符。"},
        {"runtime_error", "runtime_error", "代码执行失败。请检查语法错误。"},
    };
    for (const auto& [kind, type, description] : cases) {
        const auto e = transpile_feedback(false, {}, kind);
        EXPECT_EQ(e.score, "wrong");
        EXPECT_EQ(e.error_type, type);
        EXPECT_EQ(e.error_description, description);
    }
}

}  // namespace
}  // namespace calivorn_course_judge::strategies::feedback
