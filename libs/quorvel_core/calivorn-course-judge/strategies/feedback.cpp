/*
 * Turns failed checks and failed runs into the error type, description and advice a learner reads.
 * The functions for C, Python and MATLAB differ mainly in which cause they put first: a run that
 * broke, a record that could not be written or read, or a check that did not pass. For a failed
 * check they take the first readable one from the steps and share the wording for its kind.
 * Transpiled runs are worded from an error-kind string instead. The functions keep no state; what
 * they know comes in as arguments.
 */
#include "quorvel_core/calivorn-course-judge/strategies/feedback.hpp"

#include "quorvel_core/calivorn-course-judge/output.hpp"

#include "common/process/process.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <fmt/format.h>

namespace calivorn_course_judge::strategies::feedback {
namespace {

// Used when neither the run nor a readable failed check gives anything more exact to say.
constexpr const char* kWrongDescription = "答案与期望不符，请检查计算逻辑。";
constexpr const char* kWrongSuggestion = "对照题目要求，逐步验证每一步的计算结果。";
using calivorn_course_execution::types::kFolderGone;

// The question's hint, when there is one, takes the place of the fallback advice. The description
// stays as it is, so the learner still sees what went wrong.
FeedbackText make(std::string type, std::string description, std::string_view fallback,
                  const std::optional<std::string>& hint) {
    return {std::move(type), std::move(description), hint ? *hint : std::string(fallback), std::nullopt};
}

struct FailedCheck {
    course_model::ExpectedOutput expected;
    JsonValue actual;
};

// The first failed check after the execution step, with what it saw; unreadable ones are passed over.
std::optional<FailedCheck> first_failed(const std::vector<JudgeStep>& steps) {
    // Step 0 is the execution itself, so the search starts at 1. An empty list gives no result.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const auto& out = steps[i].output;
        if (!out.is_object()) continue;
        const auto passed = out.find("passed");
        const auto expected = out.find("expected");
        // A step counts as failed only with a boolean false here; a missing or otherwise typed
        // "passed" is skipped.
        if (passed == out.end() || !passed->is_boolean() || passed->get<bool>()) continue;
        if (expected == out.end()) continue;
        auto read = course_model::ExpectedOutput::from_json_value(*expected);
        if (!read) continue;
        const auto actual = out.find("actual");
        // A missing "actual" becomes null, which later reads as a variable that was not obtained.
        return FailedCheck{std::move(read).value(), actual == out.end() ? JsonValue() : *actual};
    }
    return std::nullopt;
}

// Advice per language: the MATLAB language's element-wise operators mean nothing to a C or Python answer.
struct Advice {
    // One text for each kind of check: a variable's value, a plot file, and text on the console.
    std::string_view variable, plot, console;
};
constexpr Advice matlab_advice{"请检查计算逻辑，注意运算符优先级、矩阵索引和元素级运算符（如 .^）。",
                               "请确保调用绘图函数（如 plot、surf）并生成图形。",
                               "请确保使用 disp 或 fprintf 输出必要信息。"};
constexpr Advice python_advice{"请检查计算逻辑，注意运算符优先级、索引从 0 开始，以及 / 与 // 的区别。",
                               "请确保用 matplotlib 绘图（如 plt.plot），并用 plt.savefig 保存为题目要求的文件名。",
                               "请确保使用 print 输出必要信息。"};
constexpr Advice c_advice{"请检查计算逻辑，注意运算符优先级、整数除法会截断小数，以及函数是否返回了计算结果。",
                          "请确保程序写出了题目要求的文件。", "请确保使用 printf 输出必要信息。"};

// MATLAB is also the fallback for a value outside the three cases.
const Advice& advice_for(Language language) {
    switch (language) {
        case Language::Python: return python_advice;
        case Language::C: return c_advice;
        case Language::Matlab: break;
    }
    return matlab_advice;
}

// The compiler's text is about the scaffold's call of the entry function: it names the judge's code, or
// the function as an undefined symbol.
bool calls_the_entry(std::string_view stderr_text, std::string_view signature) {
    // These are words to look for in the compiler's output, so they must stay the same as the name
    // the judge's code carries there.
    if (stderr_text.find("评测代码") != std::string_view::npos) return true;
    // Takes the function name out of the signature: "double *area(double r)" is cut to "double
    // *area", and what follows the last space or star is "area".
    std::string_view head = qv::text::trim(signature.substr(0, signature.find('(')));
    if (const auto space = head.find_last_of(" *"); space != std::string_view::npos) head.remove_prefix(space + 1);
    // An empty name is ruled out first, since it would turn the search into one for two bare
    // quotes. The name must stand in single quotes and the text must also say "undefined".
    return !head.empty() && stderr_text.find("undefined") != std::string_view::npos &&
           stderr_text.find("'" + std::string(head) + "'") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> first_hint(const Question& question) {
    if (question.hints.empty()) return std::nullopt;
    return question.hints.front().content;
}

std::string raised_text(const RaisedError& raised) {
    const std::string where = raised.line ? fmt::format("代码第 {} 行", *raised.line) : std::string("代码");
    const std::string what = raised.message.empty() ? raised.type : raised.type + ": " + raised.message;
    if (raised.syntax) return fmt::format("{}有语法错误（{}）", where, what);
    return fmt::format("{}抛出 {}", where, what);
}

std::string failed_check_text(const course_model::ExpectedOutput& expected, const JsonValue& actual,
                              Language language, const RaisedError* raised, bool variables_recorded) {
    const auto* v = std::get_if<course_model::ExpectedOutput::Variable>(&expected.kind);
    // An exception explains the failure unless a variable was recorded in spite of it; then the
    // value is compared as usual. After a syntax error nothing ran, so that reason holds for any
    // check.
    if (raised && (raised->syntax || !v || actual.is_null())) {
        if (raised->syntax) return "没有运行到：代码有语法错误，一行也没有运行";
        if (raised->line) return fmt::format("没有运行到：代码在第 {} 行抛出异常后停止", *raised->line);
        return "没有运行到：代码抛出异常后停止";
    }
    // Other kinds of check have no text here, and the caller gets an empty string.
    if (!v) return {};
    // The marks stand in for a value that could not be had, so they are sorted out before anything
    // is printed as a value.
    if (calivorn_course_execution::types::is_unread_mark(actual))
        return fmt::format("变量文件超过了读取上限，没有读到 {}，无法比较", v->name);
    if (calivorn_course_execution::types::is_too_large_mark(actual)) return fmt::format("变量 {} 太大，无法比较", v->name);
    const std::string want = v->name + " = " + value_as_written(v->value, language);
    // Without a record, nobody can tell whether the variable was assigned, so the text says it
    // could not be checked. With a record, null means the code did not produce it.
    if (actual.is_null() && !variables_recorded)
        return fmt::format("这次运行的变量没有记录下来，无法检查 {}（期望 {}）", v->name, want);
    if (actual.is_null()) return fmt::format("没有得到 {}（期望 {}）", v->name, want);
    return fmt::format("期望 {}，实际 {} = {}", want, v->name, value_as_written(actual, language));
}

std::string output_cut_note() {
    // The shift turns bytes into whole MiB: 8388608 >> 20 is 8.
    return fmt::format("程序的输出超过了 {} MiB 的上限，超出的部分已被截断，未参与检查。",
                       qv::process::default_output_limit >> 20);
}

namespace {

// The first ten names, "……" when `count` (all there are) is more.
std::string first_names(const std::vector<std::string>& names, std::size_t count) {
    // The mark for "more" depends on count, not on the list's length, because the list may hold
    // fewer names than there are files: 3 names with a count of 12 give the 3 names and the mark.
    constexpr std::size_t shown = 10;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) list += (i ? "、" : "") + names[i];
    if (count > shown) list += "……";
    return list;
}

}  // namespace

std::string untaken_files_note(const std::vector<std::string>& left_out, std::size_t left_out_count,
                               const std::vector<std::string>& unreadable, std::size_t max_files,
                               std::uintmax_t max_bytes) {
    // Stays empty when no file was left out or unreadable, so an empty result means there is
    // nothing to report.
    std::string note;
    if (!left_out.empty())
        note = fmt::format("图形文件超过了每次运行收取的上限（最多 {} 个，共 {} MiB），以下 {} 个没有收取，也不会显示：{}",
                           max_files, max_bytes >> 20, left_out_count, first_names(left_out, left_out_count));
    else if (left_out_count)  // only counted: none of them is named
        note = fmt::format("图形文件超过了每次运行收取的上限（最多 {} 个，共 {} MiB），另有 {} 个没有收取，也不会显示",
                           max_files, max_bytes >> 20, left_out_count);
    if (!unreadable.empty()) {
        // The separator is needed only when the part about the limit came first.
        if (!note.empty()) note += "；";
        note += fmt::format("以下 {} 个图形文件不是可以读取的普通文件（例如链接、管道或文件夹），没有收取，也不会显示：{}",
                            unreadable.size(), first_names(unreadable, unreadable.size()));
    }
    return note;
}

FeedbackText feedback_for_expected(const course_model::ExpectedOutput& expected, const JsonValue& actual,
                                   Language language, const std::optional<std::string>& hint,
                                   bool variables_recorded, const Unrecorded& why) {
    using E = course_model::ExpectedOutput;
    // The reasons for a missing variable are tried from the most exact to the most general, so
    // moving a branch changes which explanation wins.
    const Advice& advice = advice_for(language);
    if (const auto* v = std::get_if<E::Variable>(&expected.kind)) {
        // No exception is passed in, so this text describes the variable itself.
        const std::string seen = failed_check_text(expected, actual, language, nullptr, variables_recorded);
        // The usual advice about operators and indexing would not help with a value too big to
        // compare, so this case has its own.
        if (calivorn_course_execution::types::is_too_large_mark(actual))
            return make("variable_wrong_value", seen + "。", "请确认这个变量的大小符合题目要求。", hint);
        // For C the record holds the entry function's result, for the other languages the
        // variables, and the messages name it accordingly.
        const std::string_view record = language == Language::C ? "函数返回的结果" : "变量的记录";
        std::string description;
        if (!actual.is_null()) {
            description = fmt::format("变量 {} 的值与期望不符：{}。", v->name, seen);
        } else if (!variables_recorded && why.unwritten.starts_with(kFolderGone)) {
            // The code took away the folder it started in, where the record is written: not a wrong value.
            description = fmt::format("{}：代码开始运行时所在的文件夹（{}）被删除、移走或替换了（{}），评测没能在其中写下{}。",
                                      seen, language == Language::C ? "getcwd()" : "os.getcwd()",
                                      why.unwritten.substr(kFolderGone.size()), record);
            // Built directly instead of through make, so the question's hint does not replace this
            // advice: a hint about the task would not tell the learner to leave the folder alone.
            // The type is a runtime error for the same reason.
            return {"runtime_error", std::move(description),
                    "评测在代码开始运行时所在的文件夹里记录结果：请保留这个文件夹，不要删除、移走或替换它；需要别的文件夹时，另建一个来用。",
                    std::nullopt};
        } else if (!variables_recorded && !why.unread.empty()) {
            // A record that was found but could not be read comes before one that could not be
            // written.
            description = fmt::format("{}：评测找到了{}，却没能读取它（{}）。", seen, record, why.unread);
        } else if (!variables_recorded && !why.unwritten.empty()) {
            description = fmt::format("{}：评测没能写下{}（{}）。", seen, record, why.unwritten);
        } else if (!variables_recorded) {
            // Reached when no reason is known, so the text names the likely causes: an early exit
            // or changed files.
            description = seen + "：程序结束前没能写下变量的记录。请确认代码没有提前结束进程，也没有改动工作文件夹和其中以 "
                                 "__calivorn_ 开头的文件。";
        } else if (language == Language::C) {  // the scaffold writes the entry function's result
            // The record exists but holds no result.
            description = fmt::format("{}：请确认程序能运行到最后，并返回了计算结果。", seen);
        } else {
            description = fmt::format("{}：请确认代码给变量 {} 赋了值。", seen, v->name);
        }
        return make("variable_wrong_value", std::move(description), advice.variable, hint);
    }
    if (const auto* p = std::get_if<E::PlotFile>(&expected.kind))
        return make("plot_missing", fmt::format("未检测到图形输出文件 '{}'。", p->filename), advice.plot, hint);
    if (const auto* c = std::get_if<E::ConsoleContains>(&expected.kind))
        return make("console_missing", fmt::format("控制台输出中未找到 '{}'。", c->substring), advice.console, hint);
    // Any kind of check not handled above ends here.
    return make("visualization_mismatch", "可视化输出与期望不符。", "请检查绘图命令和数据，确保图形输出正确。", hint);
}

FeedbackText c_feedback(const std::vector<JudgeStep>& steps, std::string_view stderr_text,
                        const std::optional<std::string>& hint, std::string_view entry_signature,
                        const Unrecorded& why) {
    // Trouble with the record goes ahead of stderr, which may hold text that does not explain the
    // missing result. If no check failed, the usual order below applies.
    if (!why.unwritten.empty() || !why.unread.empty())
        if (auto failed = first_failed(steps))
            return feedback_for_expected(failed->expected, failed->actual, Language::C, hint, false, why);
    // Any text on stderr is treated as a failed build or run and hides the failed checks.
    if (!stderr_text.empty()) {
        const std::string signature(qv::text::trim(entry_signature));
        // A compiler message about the judge's call is answered with the signature to define;
        // general syntax advice would send the learner to the wrong place.
        const std::string suggestion =
            !signature.empty() && calls_the_entry(stderr_text, signature)
                ? fmt::format("评测代码会调用 {}：请确认你按这个签名定义了它，函数名、参数和返回类型都要一致。", signature)
                : std::string("请检查语法错误、未声明的变量、缺少分号或括号不匹配。");
        return make("compile_error", "C 代码编译/运行失败：" + output::truncate_chars(stderr_text, 200), suggestion, hint);
    }
    // With stderr empty, the program is taken to have run, and the first failed check explains the
    // result.
    if (auto failed = first_failed(steps)) return feedback_for_expected(failed->expected, failed->actual, Language::C, hint);
    return make("wrong_answer", kWrongDescription, kWrongSuggestion, hint);
}

FeedbackText python_feedback(const std::vector<JudgeStep>& steps, std::int32_t exit_code, std::string_view stderr_text,
                             const std::optional<std::string>& hint, const RaisedError* raised,
                             bool variables_recorded, const Unrecorded& why) {
    // The order runs from the earliest cause to the latest: a syntax error stops everything, an
    // exception stops the rest, and only then is a failed check worth explaining on its own.
    if (raised && raised->syntax)
        return make("syntax_error", raised_text(*raised) + "，整段代码都没有运行。",
                    "请检查这一行：括号和引号是否配对、冒号和缩进是否正确、两条语句是否写在了同一行。", hint);
    if (raised)
        return make("runtime_error", raised_text(*raised) + "，之后的代码没有运行。",
                    "请对照「运行输出」中的报错信息修改代码，让它能运行到最后。", hint);
    if (auto failed = first_failed(steps))
        return feedback_for_expected(failed->expected, failed->actual, Language::Python, hint, variables_recorded,
                                     why);
    // A non-zero exit code matters here only when there is no raised error and no readable failed
    // check.
    if (exit_code != 0)
        return make("runtime_error", "代码执行失败：" + output::truncate_chars(stderr_text, 200),
                    "请检查代码语法、缩进与变量名。", hint);
    return make("wrong_answer", kWrongDescription, kWrongSuggestion, hint);
}

FeedbackText matlab_feedback(const std::vector<JudgeStep>& steps, const calivorn_course_execution::types::RunOutput& run,
                             bool allow_mlint_warnings, const std::optional<std::string>& hint) {
    // A failed run comes before diagnostics and checks, since both say little about code that did
    // not finish.
    if (run.exit_code != 0)
        return make("runtime_error", "代码执行失败：" + output::truncate_chars(run.stderr, 200),
                    "请检查代码语法，确保变量名正确、括号匹配、语句以分号结尾。", hint);
    // When warnings are not allowed, any diagnostic is reported in place of a failed check, even
    // if a value is wrong too.
    if (run.diagnostics.empty() || allow_mlint_warnings) {
        if (auto failed = first_failed(steps))
            return feedback_for_expected(failed->expected, failed->actual, Language::Matlab, hint);
        return make("wrong_answer", kWrongDescription, kWrongSuggestion, hint);
    }
    std::string messages;
    for (const auto& d : run.diagnostics) {
        // Puts the separator between messages and none before the first.
        if (!messages.empty()) messages += "; ";
        messages += d.message;
    }
    return make("mlint_warning", "代码存在风格或潜在问题：" + messages, "请参考诊断信息修改代码风格。", hint);
}

JudgeEvaluation transpile_feedback(bool passed, std::vector<JudgeStep> steps, std::optional<std::string> error_kind) {
    JudgeEvaluation e;
    e.steps = std::move(steps);
    // A pass sets the score and a fixed suggestion and leaves the error fields untouched.
    if (passed) {
        e.score = "correct";
        e.suggestion = "AI 转译执行成功，结果符合预期。";
        return e;
    }
    e.score = "wrong";
    // A failure without a kind is treated as a plain wrong answer.
    const std::string type = error_kind ? *error_kind : std::string("wrong_answer");
    // Compares just the start of the type. substr stops at the end of a shorter type, so such a
    // type simply does not match.
    const auto starts = [&](std::string_view p) { return std::string_view(type).substr(0, p.size()) == p; };
    // These kinds carry a detail after the colon, as in "variable_wrong_value:x", so they are
    // matched by prefix, while "runtime_error" below must match whole.
    if (starts("variable_wrong_value:")) {
        e.error_description = "变量值与期望不符。请检查计算逻辑和运算符优先级。";
        e.suggestion = "请逐步验证计算过程，注意元素级运算符（.*、.^）与矩阵运算符的区别。";
    } else if (starts("plot_missing:")) {
        e.error_description = "未检测到图形输出。请确保调用了绘图函数。";
        e.suggestion = "确保调用 plot、surf 等绘图函数，并在代码末尾保存图形。";
    } else if (starts("console_missing:")) {
        e.error_description = "控制台输出中未找到期望内容。请使用 disp 或 fprintf 输出。";
        e.suggestion = "使用 disp() 或 fprintf() 输出题目要求的文本信息。";
    } else if (type == "runtime_error") {
        e.error_description = "代码执行失败。请检查语法错误。";
        e.suggestion = "检查变量是否已定义、括号是否匹配、函数参数是否正确。";
    } else {
        e.error_description = "答案与期望不符。";
        e.suggestion = "对照题目要求，检查每一步的计算结果。";
    }
    // The type is stored in full, with any detail after the colon, although the texts above do not
    // show it.
    e.error_type = type;
    return e;
}

}  // namespace calivorn_course_judge::strategies::feedback
