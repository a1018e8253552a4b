/*
 * Checks the Chinese failure texts built from judge steps: which failed check is told, how the
 * run's outcome sets the error type, and when the question's hint takes the place of the general
 * advice. The tests build the step lists by hand and pass them straight to python_feedback,
 * c_feedback and transpile_feedback, so no learner code runs. Descriptions are mostly compared as
 * whole strings, so a change of wording in those functions has to be repeated here.
 */
#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_judge::strategies::feedback {
namespace {

// Puts the expectation under "expected" and the verdict under "passed". No captured value is
// given, so a failed variable check built here is told as "没有得到 x", not as a wrong value.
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
    // The exit code is 1 and stderr is not empty, yet the failed check is what gets told. Of the
    // four steps, the first three are passed over (execution, unreadable, passed), which leaves
    // the console check.
    const auto f = python_feedback(steps, 1, "Traceback", std::nullopt);
    EXPECT_EQ(f.error_type, "console_missing");
    EXPECT_EQ(f.error_description, "控制台输出中未找到 'done'。");
    EXPECT_EQ(f.suggestion, "请确保使用 print 输出必要信息。");

    // With no check besides the execution step, exit code 1 decides. The 300 characters of stderr
    // are cut to 200 and "..." is added.
    const auto runtime = python_feedback({steps[0]}, 1, std::string(300, 'e'), std::nullopt);
    EXPECT_EQ(runtime.error_type, "runtime_error");
    EXPECT_EQ(runtime.error_description, "代码执行失败：" + std::string(200, 'e') + "...");

    // Exit code 0 and no failed check to tell ends in the general wrong_answer, with the
    // question's hint as the suggestion.
    const auto wrong = python_feedback({steps[0]}, 0, "", std::string("提示"));
    EXPECT_EQ(wrong.error_type, "wrong_answer");
    EXPECT_EQ(wrong.suggestion, "提示");
}

TEST(Feedback, CRulesAndHints) {
    const std::vector<JudgeStep> steps = {{"execution", JsonValue::object()}, check(kVariable, false)};
    // In C, this stderr comes before the failed check; the same steps with empty stderr are told
    // by the variable check.
    EXPECT_EQ(c_feedback(steps, "error: x", std::nullopt).error_type, "compile_error");
    const auto var = c_feedback(steps, "", std::string("hint"));
    EXPECT_EQ(var.error_type, "variable_wrong_value");
    EXPECT_EQ(var.error_description, "没有得到 x（期望 x = 1）：请确认程序能运行到最后，并返回了计算结果。");
    EXPECT_EQ(var.suggestion, "hint");
    // The hint is already the suggestion, so it is not given a second time as next_hint.
    EXPECT_FALSE(var.next_hint);
}

// A variable the run could not record, by why: a file found but not readable, the folder the code started
// in taken away (a fault of the code, whatever the question hints), or the record not written.
TEST(Feedback, UnrecordedVariablesAreToldWhy) {
    const std::vector<JudgeStep> steps = {{"execution", JsonValue::object()}, check(kVariable, false)};
    const std::string unrecorded = "这次运行的变量没有记录下来，无法检查 x（期望 x = 1）：";
    const std::string gone = "评测在代码开始运行时所在的文件夹里记录结果：请保留这个文件夹，不要删除、移走或替换它；需要别的文件夹时，另建一个来用。";
    // Builds the sentence for a lost start folder. Language changes two parts: the call named
    // (getcwd() or os.getcwd()) and what could not be written (the function's result or the
    // variables' record).
    const auto folder = [](Language language, std::string_view reason) {
        return std::string("代码开始运行时所在的文件夹（") + (language == Language::C ? "getcwd()" : "os.getcwd()") +
               "）被删除、移走或替换了（" + std::string(reason) + "），评测没能在其中写下" +
               (language == Language::C ? "函数返回的结果" : "变量的记录") + "。";
    };
    struct Case {
        Language language;
        Unrecorded why;
        std::string type, description;
        bool hinted;  // the question's hint is the suggestion
    };
    // The prefix "工作文件夹已被移走或替换：" makes an unwritten reason a runtime_error, and only the words
    // after it reach the description. "Too many open files" lacks the prefix, so it stays
    // variable_wrong_value and keeps the hint.
    const Case cases[] = {
        {Language::Python, {.unread = "Permission denied"}, "variable_wrong_value",
         unrecorded + "评测找到了变量的记录，却没能读取它（Permission denied）。", true},
        {Language::C, {.unread = "Permission denied"}, "variable_wrong_value",
         unrecorded + "评测找到了函数返回的结果，却没能读取它（Permission denied）。", true},
        {Language::Python, {.unwritten = "工作文件夹已被移走或替换：No such file or directory"}, "runtime_error",
         unrecorded + folder(Language::Python, "No such file or directory"), false},
        {Language::Python, {.unwritten = "工作文件夹已被移走或替换：Not a directory"}, "runtime_error",
         unrecorded + folder(Language::Python, "Not a directory"), false},
        {Language::Python, {.unwritten = "工作文件夹已被移走或替换：原处现在是另一个文件夹"}, "runtime_error",
         unrecorded + folder(Language::Python, "原处现在是另一个文件夹"), false},
        {Language::C, {.unwritten = "工作文件夹已被移走或替换：No such file or directory"}, "runtime_error",
         unrecorded + folder(Language::C, "No such file or directory"), false},
        {Language::C, {.unwritten = "工作文件夹已被移走或替换：原处现在是另一个文件夹"}, "runtime_error",
         unrecorded + folder(Language::C, "原处现在是另一个文件夹"), false},
        {Language::Python, {.unwritten = "Too many open files"}, "variable_wrong_value",
         unrecorded + "评测没能写下变量的记录（Too many open files）。", true},
        {Language::C, {.unwritten = "Too many open files"}, "variable_wrong_value",
         unrecorded + "评测没能写下函数返回的结果（Too many open files）。", true},
    };
    for (const Case& c : cases) {
        // The rows share the same assertions, so the trace tells which row failed.
        SCOPED_TRACE(c.description);
        // The C scaffold's complaint is on stderr.
        const std::string told = "评测没能写下 x 的结果：" + std::string(c.why.unwritten);
        // The conditional makes a temporary std::string that lives until the call returns, long
        // enough for the string_view parameter. Unlike "error: x" above, this stderr must not turn
        // into a compile error. Python is told by variables_recorded = false, a flag c_feedback
        // does not take.
        const auto f = c.language == Language::C
                           ? c_feedback(steps, c.why.unwritten.empty() ? "" : told, std::string("提示"), "", c.why)
                           : python_feedback(steps, 0, "", std::string("提示"), nullptr, false, c.why);
        EXPECT_EQ(f.error_type, c.type);
        EXPECT_EQ(f.error_description, c.description);
        // For a lost folder the fixed advice wins over the question's hint.
        EXPECT_EQ(f.suggestion, c.hinted ? "提示" : gone);
        EXPECT_FALSE(f.next_hint);
    }
}

TEST(Feedback, Transpile) {
    const auto ok = transpile_feedback(true, {}, std::nullopt);
    EXPECT_EQ(ok.score, "correct");
    EXPECT_EQ(ok.suggestion, "AI 转译执行成功，结果符合预期。");
    EXPECT_FALSE(ok.error_type);

    // A given kind comes back unchanged as the error type, suffix included, and a missing one
    // becomes wrong_answer. Only the description varies: "variable_wrong_value:x" gets the
    // variable text despite its suffix, while "Plot_missing:f" gets the general one.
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
