/*
 * Turns a failed run into feedback for the learner by asking an LLM what went wrong. The question,
 * code, expected outputs and run are filled into a prompt template, and the reply is searched for
 * a JSON object whose string fields become the evaluation. A reply that can't be read this way is
 * not an error: its opening text becomes the description under a fallback type. The raw reply,
 * shortened, is stored next to the parsed fields, so a step shows both what was said and what was
 * understood.
 */
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"

#include "common/json/value_io.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"

namespace calivorn_course_judge::ai::error_analyzer {

namespace {

// Asks for JSON, which parse_error_analysis relies on, and forbids giving the answer away, since
// suggestion and hint are passed on to the evaluation as they come.
constexpr std::string_view kSystemPrompt =
    "你是一位经验丰富的 MATLAB 编程教学助手。你的任务是分析学生代码的执行结果，找出错误原因，并给出结构化的诊断反馈。\n"
    "\n"
    "分析维度：\n"
    "1. 语法错误：括号不匹配、变量名拼写错误、关键字误用等\n"
    "2. 逻辑错误：算法思路正确但实现有误、运算符优先级问题、索引越界等\n"
    "3. 运行时错误：未定义变量、维度不匹配、函数参数错误等\n"
    "4. 输出错误：代码能运行但结果与期望不符、精度问题、单位错误等\n"
    "\n"
    "输出要求：\n"
    "- 用中文描述错误原因，具体且 actionable\n"
    "- 严格禁止泄露答案：修复建议(suggestion)只能指出错误的**位置与修改方向**（如\"第X行变量名拼写错误，应改为正确变量名\"、\"运算符优先级问题，需加括号\"），**绝对不得**给出完整或部分的正确代码、正确表达式或最终数值答案。要让学生自己动手改。\n"
    "- hint 只给思考方向，不要直接给完整答案\n"
    "- 必须返回合法的 JSON 格式";

// The placeholder names must match those replaced in error_analysis_user_prompt, and the four keys
// at the end must match those read by parse_error_analysis.
constexpr std::string_view kUserTemplate =
    "题目：{question}\n"
    "期望输出：{expected}\n"
    "学生代码：\n"
    "```matlab\n"
    "{code}\n"
    "```\n"
    "\n"
    "执行结果：\n"
    "- 退出码：{exit_code}\n"
    "- 标准输出：\n"
    "{stdout}\n"
    "- 标准错误：\n"
    "{stderr}\n"
    "- 诊断信息：\n"
    "{diagnostics}\n"
    "\n"
    "请分析错误原因并返回 JSON。注意：suggestion 字段只描述错误位置和修改方向，**不要写正确的代码或表达式**，不要给出最终答案数值：\n"
    "{{\n"
    "  \"error_type\": \"错误类型标识\",\n"
    "  \"error_description\": \"详细错误描述\",\n"
    "  \"suggestion\": \"指出错误位置与修改方向（禁止给出正确代码或答案）\",\n"
    "  \"hint\": \"下一步思考方向\"\n"
    "}}";

// The text worth parsing: the whole reply, a ```json block, or the span from the first "{" to the last "}".
std::string json_candidate(std::string_view reply) {
    const std::string_view t = qv::text::trim(reply);
    // Tried first so that a reply that is valid JSON as a whole is not cut at a fence or brace
    // inside one of its strings.
    if (!qv::json::parse_or_discarded(t).is_discarded()) return std::string(t);
    constexpr std::string_view kOpen = "```json";
    if (const auto open = t.find(kOpen); open != std::string_view::npos) {
        const auto body = open + kOpen.size();
        const auto close = t.find("```", body);
        // Without a closing fence the whole text is returned. It has already failed to parse, so
        // the caller ends in its fallback.
        return std::string(close == std::string_view::npos ? t : qv::text::trim(t.substr(body, close - body)));
    }
    const auto first = t.find('{');
    const auto last = t.rfind('}');
    // The order check matters for text such as "} x {", where the unsigned length last - first + 1
    // would wrap around.
    if (first != std::string_view::npos && last != std::string_view::npos && last >= first)
        return std::string(t.substr(first, last - first + 1));
    return std::string(t);
}

JsonValue or_null(const std::optional<std::string>& v) { return v ? JsonValue(*v) : JsonValue(nullptr); }

}  // namespace

std::string_view error_analysis_system_prompt() { return kSystemPrompt; }

std::string error_analysis_user_prompt(const Question& question, std::string_view code,
                                       const calivorn_course_execution::types::RunOutput& run,
                                       const std::vector<course_model::ExpectedOutput>& expected) {
    // Builds a JSON array by hand, as each entry appends its own JSON. One console entry for "3"
    // gives [{"type":"consoleContains","substring":"3"}], and an empty list gives [].
    std::string expected_text = "[";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i) expected_text += ',';
        expected[i].write_json(expected_text);
    }
    expected_text += ']';
    std::string diagnostics;
    // One line for each diagnostic, with its severity in brackets before the message.
    for (const auto& d : run.diagnostics) {
        if (!diagnostics.empty()) diagnostics += '\n';
        diagnostics += "[";
        diagnostics += calivorn_course_execution::types::display_name(d.severity);
        diagnostics += "] " + d.message;
    }
    if (run.diagnostics.empty()) diagnostics = "无";
    std::string prompt = output::replace_all(kUserTemplate, "{question}", question.content);
    prompt = output::replace_all(prompt, "{expected}", expected_text);
    prompt = output::replace_all(prompt, "{code}", code);
    prompt = output::replace_all(prompt, "{exit_code}", std::to_string(run.exit_code));
    // Console output is shortened to keep the prompt bounded: 801 characters become the first 800
    // plus "...".
    prompt = output::replace_all(prompt, "{stdout}", output::truncate_chars(run.stdout, 800));
    prompt = output::replace_all(prompt, "{stderr}", output::truncate_chars(run.stderr, 800));
    return output::replace_all(prompt, "{diagnostics}", diagnostics);
}

ErrorAnalysis parse_error_analysis(std::string_view reply) {
    ErrorAnalysis analysis;
    const JsonValue doc = qv::json::parse_or_discarded(json_candidate(reply));
    if (doc.is_object()) {
        // A missing key, a null and a value of another type all read as absent, so one badly typed
        // field does not spoil the others.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto it = doc.find(key);
            if (it == doc.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        analysis.error_type = text("error_type");
        analysis.error_description = text("error_description");
        analysis.suggestion = text("suggestion");
        analysis.hint = text("hint");
    }
    // The description is the one required field. Without it any type the reply named is replaced,
    // but a suggestion or hint already read is kept. The description is cut from the original
    // reply, not from the extracted candidate.
    if (!analysis.error_description) {
        analysis.error_type = "ai_analysis_fallback";
        analysis.error_description = output::truncate_chars(reply, 500);
    }
    return analysis;
}

JudgeEvaluation analysis_evaluation(const ErrorAnalysis& analysis, std::string_view reply) {
    JudgeEvaluation e;
    e.score = "wrong";
    // The step keeps absent fields as null through or_null, while the evaluation's own fields
    // below stay empty optionals.
    e.steps.push_back({std::string(ai_analysis_step_id),
                       {{"llm_raw_response", output::truncate_chars(reply, 2000)},
                        {"parsed",
                         {{"error_type", or_null(analysis.error_type)},
                          {"error_description", or_null(analysis.error_description)},
                          {"suggestion", or_null(analysis.suggestion)},
                          {"hint", or_null(analysis.hint)}}}}});
    e.error_type = analysis.error_type;
    e.error_description = analysis.error_description;
    e.suggestion = analysis.suggestion;
    e.next_hint = analysis.hint;
    return e;
}

qv::Result<JudgeEvaluation, JudgeError> analyze_error(const calivorn_llm_client::client::LlmProvider& llm,
                                                      const Question& question, std::string_view code,
                                                      const calivorn_course_execution::types::RunOutput& run,
                                                      const std::vector<course_model::ExpectedOutput>& expected) {
    // The low temperature keeps replies to the same prompt more alike.
    auto reply = llm.chat_completion(kSystemPrompt, error_analysis_user_prompt(question, code, run, expected), 0.1f);
    if (!reply)
        return qv::fail(JudgeError(JudgeError::ValidationFailed{"LLM error analysis failed: " + reply.error().to_string()}));
    // From here on there is no failure path: an unreadable reply still gives an evaluation, with
    // the fallback type.
    return analysis_evaluation(parse_error_analysis(*reply), *reply);
}

}  // namespace calivorn_course_judge::ai::error_analyzer
