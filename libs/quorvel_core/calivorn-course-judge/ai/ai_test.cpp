/*
 * Exercises the AI side of judging: pulling code out of an LLM reply, reading an error analysis,
 * comparing a run with the expected outputs, and the whole transpile-and-validate path. The first
 * three groups call the functions directly with literal replies and hand-made runs. The fixture
 * tests instead queue LLM replies on an HTTP stub and then call the full path, so a reply must be
 * pushed before the call that needs it. Many expectations compare exact texts, so rewording a
 * message or prompt means changing them here too.
 */
#include "common/http/testing/server.hpp"
#include "quorvel_core/calivorn-course-execution/cli/marvex.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"
#include "quorvel_core/calivorn-course-judge/ai/comparator.hpp"
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"
#include "quorvel_core/calivorn-course-judge/ai/transpile.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

namespace calivorn_course_judge::ai {
namespace {

namespace fs = std::filesystem;
namespace exec = calivorn_course_execution;
using namespace std::chrono_literals;
using course_model::ExpectedOutput;
using course_model::ValidationStrategy;
using qv::http::testing::ChatStub;

TEST(ExtractCodeBlock, FencesAndFallbacks) {
    // A case holds the reply, the language tag asked for and the code expected back. In the last
    // one the code follows the tag on the same line, so extraction must not rely on a line break
    // after the tag.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Here:\n```python\nx = 1\n```\nDone.", "python", "x = 1"},
        {"```matlab\r\ny = 2;\n```", "python", "y = 2;"},  // any fence, its first line skipped
        {"```\ny = 2;", "matlab", "```\ny = 2;"},           // no closing fence: the whole reply
        {"  z = 3;  ", "matlab", "z = 3;"},
        {"```matlab y = 4;```", "matlab", "y = 4;"},
    };
    for (const auto& [reply, tag, code] : cases) EXPECT_EQ(transpile::extract_code_block(reply, tag), code) << reply;
}

TEST(ErrorAnalysis, RepliesAndFallbacks) {
    using error_analyzer::ErrorAnalysis;
    using error_analyzer::parse_error_analysis;
    // A key missing from the reply stays empty instead of becoming an empty string.
    EXPECT_EQ(parse_error_analysis("```json\n{\"error_type\":\"t\",\"error_description\":\"d\"}\n```"),
              (ErrorAnalysis{"t", "d", std::nullopt, std::nullopt}));
    // Without a fence, the text between the first "{" and the last "}" is parsed, so prose around
    // the object does no harm.
    EXPECT_EQ(parse_error_analysis("看这里 {\"error_description\":\"d\",\"hint\":\"h\"} 完"),
              (ErrorAnalysis{std::nullopt, "d", std::nullopt, "h"}));
    // The braces stand in the wrong order, so there is no span to cut out. The fallback
    // description is the reply as received, with its outer spaces kept.
    EXPECT_EQ(parse_error_analysis(" } 然后 { "), (ErrorAnalysis{"ai_analysis_fallback", " } 然后 { ", std::nullopt,
                                                                 std::nullopt}));
    // Valid JSON that is not an object counts as no analysis.
    EXPECT_EQ(parse_error_analysis("[1]").error_type, "ai_analysis_fallback");
    // A million levels deep, whole or as a member: no analysis to read.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    for (const std::string& reply : {deep, "{\"error_description\":" + deep + "}"})
        EXPECT_EQ(parse_error_analysis(reply).error_type, "ai_analysis_fallback");
    // A number is not accepted as the description, which triggers the fallback, yet the readable
    // suggestion "s" is kept.
    EXPECT_EQ(parse_error_analysis("{\"error_description\":3,\"suggestion\":\"s\"}"),
              (ErrorAnalysis{"ai_analysis_fallback", "{\"error_description\":3,\"suggestion\":\"s\"}", "s",
                             std::nullopt}));

    // One character over the 2000 kept in the step, so the cut and its "..." both show.
    const auto e = error_analyzer::analysis_evaluation(parse_error_analysis("{\"error_description\":\"d\"}"),
                                                       std::string(2001, 'r'));
    EXPECT_EQ(e.score, "wrong");
    EXPECT_EQ(e.steps.at(0).id, "ai_error_analysis");
    EXPECT_EQ(e.steps[0].output["llm_raw_response"], std::string(2000, 'r') + "...");
    // Absent fields are written as null, so the step's "parsed" object has all four keys.
    EXPECT_EQ(e.steps[0].output["parsed"], JsonValue::parse(R"({"error_type":null,"error_description":"d",
        "suggestion":null,"hint":null})"));

    Question q;
    q.content = "求和";
    exec::types::RunOutput run;
    run.exit_code = -1;
    // One character over the limit of 800 for console text in the prompt.
    run.stdout = std::string(801, 'o');
    const std::string prompt = error_analyzer::error_analysis_user_prompt(q, "s = 1", run, {ExpectedOutput::ConsoleContains{"3"}});
    EXPECT_TRUE(prompt.starts_with("题目：求和\n期望输出：[{\"type\":\"consoleContains\",\"substring\":\"3\"}]\n"));
    EXPECT_NE(prompt.find("- 退出码：-1\n"), std::string::npos);
    EXPECT_NE(prompt.find(std::string(800, 'o') + "...\n"), std::string::npos);
    // With no diagnostics the prompt says "无" instead of leaving the section blank.
    EXPECT_NE(prompt.find("- 诊断信息：\n无\n"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("{{\n  \"error_type\": \"错误类型标识\",\n  \"error_description\": \"详细错误描述\",\n"
                                 "  \"suggestion\": \"指出错误位置与修改方向（禁止给出正确代码或答案）\",\n"
                                 "  \"hint\": \"下一步思考方向\"\n}}"));
    // size() counts bytes, not characters, so an edit that changes a prompt's UTF-8 length must
    // update its number here.
    EXPECT_EQ(error_analyzer::error_analysis_system_prompt().size(), 1026u);
    EXPECT_EQ(transpile::transpile_system_prompt().size(), 401u);
}

TEST(AiComparison, ChecksKindsAndResultsFile) {
    auto work = strategies::code_execution::create_work_dir("vrk-ai", "cmp");
    ASSERT_TRUE(work);
    // x is written as an integer on purpose: the cases below tell 3 from 3.0.
    exec::testing::write_text(work->path() / "results.json", R"({"x": 3, "y": 2.5})");
    exec::types::RunOutput run;
    // Builds an expected variable named x; leaving out the tolerance asks for strict equality of
    // type and value.
    const auto x = [](JsonValue v, std::optional<double> tol = std::nullopt) {
        return ExpectedOutput(ExpectedOutput::Variable{"x", std::move(v), tol});
    };
    struct Case {
        std::vector<ExpectedOutput> expected;
        int exit_code;
        bool passed;
        std::optional<std::string> kind;
    };
    // No variables are passed to the comparison, so the x entries are checked against
    // results.json. With tolerance 0.0 the numbers are compared as doubles, and 3 matches 3.0.
    // With exit code 1 and a missing "hi", the first failed output names the error and
    // "runtime_error" is not used.
    const std::vector<Case> cases = {
        {{x(3)}, 0, true, std::nullopt},
        {{x(3.0)}, 0, false, "variable_wrong_value: x"},  // integer against floating point
        {{x(3.0, 0.0)}, 0, true, std::nullopt},
        {{x(3)}, 1, false, "runtime_error"},
        {{ExpectedOutput::ConsoleContains{"hi"}, x(4)}, 1, false, "console_missing: hi"},
        {{ExpectedOutput::Visualization{}}, 0, false, "visualization_mismatch"},
        {{ExpectedOutput::PlotFile{"results.json"}}, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        run.exit_code = c.exit_code;
        const auto r = comparator::compare_with_expected(run, {}, c.expected, work->held());
        EXPECT_EQ(r.passed, c.passed) << c.expected.front().to_json_value().dump();
        EXPECT_EQ(r.error_kind, c.kind) << c.expected.front().to_json_value().dump();
        // One step for the run itself plus one for each expected output. The check is fatal
        // because the lines below index into the steps.
        ASSERT_EQ(r.steps.size(), c.expected.size() + 1);
        EXPECT_EQ(r.steps[0].id, "execution");
        EXPECT_EQ(r.steps[1].id, "expected:" + course_model::debug_string(c.expected.front()));
    }
    // The step ids of the transpiled run are the entries' own, whatever language was compared.
    EXPECT_EQ(comparator::compare_with_expected(run, {}, {x(3, 0.5)}, work->held()).steps.at(1).id,
              R"(expected:Variable { name: "x", value: Number(3), tolerance: Some(0.5) })");
    run.exit_code = 0;
    // Only a non-empty list of plot files counts for a visualization; the test never creates this
    // file.
    run.plot_files = {work->path() / "figure.ucv"};
    EXPECT_TRUE(comparator::compare_with_expected(run, {}, {ExpectedOutput::Visualization{}}, work->held()).passed);
    // A results file nested a million levels deep holds no value to compare.
    exec::testing::write_text(work->path() / "results.json",
                              "{\"x\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}");
    const auto deep = comparator::compare_with_expected(run, {}, {x(3)}, work->held());
    EXPECT_FALSE(deep.passed);
    EXPECT_EQ(deep.error_kind, "variable_wrong_value: x");
    strategies::code_execution::remove_work_dir(*work);

    EXPECT_TRUE(comparator::strict_json_equal(JsonValue::parse("[1, {\"a\": [2.5]}]"), JsonValue::parse("[1, {\"a\": [2.5]}]")));
    // Element types matter inside arrays too: integer 1 differs from floating-point 1.0.
    EXPECT_FALSE(comparator::strict_json_equal(JsonValue::parse("[1]"), JsonValue::parse("[1.0]")));
    EXPECT_TRUE(comparator::strict_json_equal(JsonValue::parse("-1"), JsonValue(-1)));
}

// Fixture for the full path: the LLM client talks to the stub, while the runner holds the engine
// that executes the transpiled code.
class Transpile : public exec::testing::StandinTest {
protected:
    // Makes a new client on each call; the stub is shared, so queued replies and recorded requests
    // carry over between calls within a test.
    std::shared_ptr<calivorn_llm_client::client::LlmClient> client() {
        calivorn_llm_client::client::LlmConfig config;
        config.base_url = stub.base_url();
        config.api_key = "k";
        return std::make_shared<calivorn_llm_client::client::LlmClient>(
            config, calivorn_llm_client::client::ClientLimits{{5s, 2s}, {5s, 2s}});
    }
    // The question text carries an {answer} placeholder, which PassingRunDecides expects to be
    // filled with the learner's input in the prompt.
    Question question(std::vector<ExpectedOutput> expected) {
        course_model::MatlabValidationConfig m;
        m.expected_outputs = std::move(expected);
        Question q;
        q.id = "ai/1";
        q.content = "写出 {answer} 的平方";
        q.validation = ValidationStrategy::CodeExecution{m, ""};
        q.ai_enhancement.emplace();
        return q;
    }
    ChatStub stub;
    exec::code_runner::EngineRunner runner{std::make_shared<const exec::cli::marvex::MarvexCliEngine>()};
};

TEST_F(Transpile, PassingRunDecides) {
    // The code in this reply leads to a run in which y is 4, the value the question expects. One
    // reply is enough, since a passing run asks for no analysis.
    stub.push(ChatStub::answer("```matlab\n%! var y 4\n```"));
    const Question q = question({ExpectedOutput::Variable{"y", 4, std::nullopt}});
    auto r = transpile::transpile_and_validate(*client(), q, "2^2", runner);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->is_correct);
    EXPECT_EQ(r->evaluation->suggestion, "AI 转译执行成功，结果符合预期。");
    EXPECT_TRUE(r->run_output);
    const auto body = JsonValue::parse(stub.requests().at(0).body);
    EXPECT_EQ(body["messages"][1]["content"],
              "题目要求：写出 2^2 的平方\n学生输入：2^2\n期望变量名：y\n期望结果类型：Number(4)\n\n请生成 MATLAB 代码（只返回代码块）：");
    // This is 0.1 held as a float and widened to double, which is why the literal is not 0.1.
    EXPECT_EQ(body["temperature"], 0.10000000149011612);
}

TEST_F(Transpile, FailingRunGetsTheAnalysisOverlay) {
    // Two replies are queued because two requests follow: the first yields code that sets y to 5
    // instead of 4, the second answers the error analysis.
    stub.push(ChatStub::answer("```matlab\n%! var y 5\n```"));
    stub.push(ChatStub::answer(R"({"error_description":"平方算错了","hint":"再想想"})"));
    auto r = transpile::transpile_and_validate(*client(), question({ExpectedOutput::Variable{"y", 4, std::nullopt}}),
                                               "2*3", runner);
    // A wrong answer is still a successful result with is_correct false; errors are kept for cases
    // where no verdict could be reached.
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->is_correct);
    EXPECT_EQ(r->evaluation->error_type, "variable_wrong_value: y");  // the analysis named none
    EXPECT_EQ(r->evaluation->error_description, "平方算错了");
    // The analysis gave no suggestion, so a default text stands in, while its description and hint
    // are taken over.
    EXPECT_EQ(r->evaluation->suggestion, "请逐步验证计算过程，注意元素级运算符（.*、.^）与矩阵运算符的区别。");
    EXPECT_EQ(r->evaluation->next_hint, "再想想");
    // The comparison's steps stay in front when the analysis is laid over them.
    EXPECT_EQ(r->evaluation->steps.at(0).id, "execution");
}

TEST_F(Transpile, Failures) {
    auto q = question({});
    // An answer of spaces counts as empty and is turned down before a request is sent, as the
    // empty request list shows.
    auto empty = transpile::transpile_and_validate(*client(), q, "  ", runner);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "Validation failed: empty answer");
    EXPECT_TRUE(stub.requests().empty());

    stub.push(qv::http::testing::Reply::full(500, "{}"));
    auto down = transpile::transpile_and_validate(*client(), q, "x", runner);
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().to_string().starts_with("Validation failed: LLM transpile failed: API error (500)"));

    // A fenced block with nothing in it is an error of its own, not a run of empty code.
    stub.push(ChatStub::answer("```matlab\n```"));
    auto blank = transpile::transpile_and_validate(*client(), q, "x", runner);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().to_string(), "Validation failed: LLM returned empty code");

    stub.push(ChatStub::answer("```matlab\nsystem('rm -rf ~')\n```"));
    auto blocked = transpile::transpile_and_validate(*client(), q, "x", runner);
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().get_if<JudgeError::SecurityBlocked>(), nullptr);
    // No engine call has been recorded so far in this test, so the blocked code was stopped before
    // execution.
    EXPECT_TRUE(calls().empty());

    // The Exact strategy carries no code execution settings, so the call fails even though the
    // reply holds usable code.
    q.validation = ValidationStrategy::Exact{};
    stub.push(ChatStub::answer("x = 1;"));
    auto exact = transpile::transpile_and_validate(*client(), q, "x", runner);
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error().to_string(), "Validation failed: code validation config missing");
}

}  // namespace
}  // namespace calivorn_course_judge::ai
