/*
 * Checks the judge's parts that need no code run: the lookup of validators by kind, the shortening
 * of console text at its exact limits, the records made from a run, and the wording of errors. The
 * last test lives in the course manager's namespace and follows the same judge errors through
 * their conversion, so a change to a message usually has to be made in both tables.
 */
#include "quorvel_core/calivorn-course-judge/dispatcher.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_judge {
namespace {

using course_model::ValidationStrategy;

// Has the one validator for Exact. The context gets a null runner, which is enough because build
// just requires a context to be present and validate doesn't consult it.
Dispatcher exact_dispatcher() {
    DispatcherBuilder b;
    b.context(CodeExecutionValidator::make(nullptr, ".", "assets/data")).register_exact();
    // build can be called on an rvalue only, so the named builder has to be moved.
    return std::move(b).build();
}

Question question_with(ValidationStrategy strategy) {
    Question q;
    q.id = "q1";
    q.validation = std::move(strategy);
    return q;
}

TEST(Dispatcher, KindsWithoutValidatorFailWithTheirName) {
    // With Exact alone registered, each kind in the table misses the lookup and must come back as
    // NoValidator carrying that kind's name.
    const Dispatcher d = exact_dispatcher();
    const std::vector<std::pair<ValidationStrategy, std::string>> cases = {
        {ValidationStrategy::ExactCode{}, "ExactCode"},
        {ValidationStrategy::LuaJit{}, "LuaJit"},
        {ValidationStrategy::Rubric{}, "Rubric"},
        {ValidationStrategy::CodeExecution{}, "CodeExecution"},
    };
    for (const auto& [strategy, name] : cases) {
        const auto r = d.validate(question_with(strategy), "x");
        // Must be an ASSERT: the next lines read error(), which makes sense only for a failed
        // result.
        ASSERT_FALSE(r.has_value()) << name;
        ASSERT_NE(r.error().get_if<JudgeError::NoValidator>(), nullptr);
        EXPECT_EQ(r.error().to_string(), "No validator registered for strategy: " + name);
    }
}

TEST(Dispatcher, ExactQuestionsReachTheExactValidator) {
    ValidationStrategy::Exact e;
    e.correct_answer = "42";
    // The spaces around 42 are deliberate: the exact validator has to accept them.
    const auto r = exact_dispatcher().validate(question_with(e), " 42 ");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_correct);
    EXPECT_EQ(r->evaluation->score, "correct");
}

TEST(Dispatcher, RegisteringTwiceKeepsOne) {
    DispatcherBuilder b;
    // The second registration overwrites the entry under the same key, so the count stays 1 rather
    // than 2.
    b.register_exact().register_exact();
    EXPECT_EQ(b.validator_count(), 1u);
}

TEST(DispatcherDeathTest, BuildWithoutContextStops) {
    // The pattern is matched against what the dying process wrote to stderr, so it is tied to the
    // message in build.
    EXPECT_DEATH(DispatcherBuilder().build(), "DispatcherBuilder::build called without context");
}

TEST(Output, KeepTailCountsCharacters) {
    // Exactly 8000 characters is still within the limit, so the text comes back whole without a
    // marker line.
    const auto [same, cut0] = output::keep_tail(std::string(8000, 'a'));
    EXPECT_EQ(same.size(), 8000u);
    EXPECT_FALSE(cut0);

    // 8001 characters are one too many: 8001 - 8000 = 1 is omitted, the leading "b", and the
    // marker names that count.
    const auto [tail, cut1] = output::keep_tail("b" + std::string(8000, 'a'));
    EXPECT_TRUE(cut1);
    EXPECT_EQ(tail, "…（已省略前 1 字符）\n" + std::string(8000, 'a'));

    // Each of these characters takes 3 bytes, so the text is 24003 bytes long. The marker must
    // still say 1 omitted, which a count in bytes would not give.
    std::string chinese;
    for (int i = 0; i < 8001; ++i) chinese += "字";
    const auto [cn, cut2] = output::keep_tail(chinese);
    EXPECT_TRUE(cut2);
    EXPECT_EQ(cn.substr(0, cn.find('\n')), "…（已省略前 1 字符）");

    // 8001 bytes of Chinese text are 2667 characters.
    const auto [short_cn, cut3] = output::keep_tail(chinese.substr(0, 8001));
    EXPECT_FALSE(cut3);
    EXPECT_EQ(short_cn.size(), 8001u);
}

TEST(Output, TruncateChars) {
    EXPECT_EQ(output::truncate_chars(std::string(500, 'x'), 500), std::string(500, 'x'));
    EXPECT_EQ(output::truncate_chars(std::string(501, 'x'), 500), std::string(500, 'x') + "...");
    // Two characters end at byte 6 of 9, so the cut falls between characters and the dots follow.
    EXPECT_EQ(output::truncate_chars("一二三", 2), "一二...");
    // A limit of 0 cuts nothing from an empty text, so no dots are added.
    EXPECT_EQ(output::truncate_chars("", 0), "");
}

TEST(Records, RunOutputAndDiagnostics) {
    calivorn_course_execution::types::RunOutput run;
    // One character past the console limit, to make the record report truncation.
    run.stdout = std::string(8001, 'o');
    run.stderr = "err";
    run.duration_ms = 12;
    run.exit_code = -1;
    run.diagnostics = {{3, std::nullopt, "bad", calivorn_course_execution::types::DiagnosticSeverity::Warning}};
    const auto out = JudgeRunOutput::from_run(run);
    EXPECT_TRUE(out.truncated);
    EXPECT_EQ(out.stderr, "err");
    EXPECT_EQ(out.duration_ms, 12u);
    EXPECT_EQ(out.exit_code, -1);
    const auto diags = JudgeDiagnostic::from_diagnostics(run.diagnostics);
    ASSERT_EQ(diags.size(), 1u);
    // The severity arrives as its name in text, and the missing second position stays empty
    // instead of becoming 0.
    EXPECT_EQ(diags[0], (JudgeDiagnostic{3, std::nullopt, "Warning", "bad"}));
}

TEST(Records, ErrorTexts) {
    calivorn_course_execution::code_guard::GuardReport report;
    // One blocked and two warnings give the 3 in the message: warnings count as violations too.
    report.blocked.resize(1);
    report.warnings.resize(2);
    EXPECT_EQ(JudgeError(JudgeError::SecurityBlocked{report}).to_string(),
              "code blocked by safety scanner: 3 violation(s)");
    EXPECT_EQ(JudgeError(JudgeError::ValidationFailed{"x"}).to_string(), "Validation failed: x");
    EXPECT_EQ(JudgeError(JudgeError::AssetNotFound{"a/b"}).to_string(), "Asset not found: a/b");
    EXPECT_EQ(JudgeError(JudgeError::CodeExecution{"c"}).to_string(), "Code execution error: c");
    EXPECT_EQ(JudgeError(JudgeError::FeatureNotEnabled{"lua"}).to_string(), "Feature not enabled: lua");
}

}  // namespace
}  // namespace calivorn_course_judge

namespace calivorn_course_manager {
namespace {

using calivorn_course_judge::JudgeError;
using calivorn_course_judge::StrategyKind;

TEST(FromJudgeError, KindsAndTexts) {
    calivorn_course_execution::code_guard::GuardReport report;
    report.blocked.resize(2);
    report.warnings.resize(3);
    // Unlike the judge's own text, the reason after "Validation failed: " starts in lower case.
    // The scanner's count is again the sum, 2 + 3 = 5.
    const std::vector<std::pair<JudgeError, std::string>> cases = {
        {JudgeError::NoValidator{StrategyKind::CodeExecution},
         "Validation failed: no validator registered for strategy: CodeExecution"},
        {JudgeError::FeatureNotEnabled{"lua"}, "Validation failed: feature not enabled: lua"},
        {JudgeError::ValidationFailed{"bad"}, "Validation failed: bad"},
        {JudgeError::AssetNotFound{"a.csv"}, "Asset not found: a.csv"},
        {JudgeError::CodeExecution{"boom"}, "Code execution error: boom"},
        {JudgeError::Io{std::make_error_code(std::errc::permission_denied), "denied"}, "IO error: denied"},
        {JudgeError::SecurityBlocked{report}, "code blocked by safety scanner: 5 violation(s)"},
    };
    for (const auto& [judge, text] : cases) EXPECT_EQ(CourseManagerError::from_judge_error(judge).to_string(), text);
    // The text alone would not show a wrong kind, so these two are also checked by type.
    EXPECT_TRUE(CourseManagerError::from_judge_error(JudgeError::AssetNotFound{"x"}).is<CourseManagerError::AssetNotFound>());
    EXPECT_TRUE(CourseManagerError::from_judge_error(JudgeError::SecurityBlocked{report})
                    .is<CourseManagerError::SecurityBlocked>());
}

}  // namespace
}  // namespace calivorn_course_manager
