/*
 * Checks exact-answer judging through a table of small questions, then the form of the result, the
 * refusal of another strategy and the rules on their own. Table rows become questions through one
 * helper and are judged by one validator, which holds for unrelated questions because judging
 * keeps nothing between calls. Later tests change a single question step by step, so the order of
 * their statements matters.
 */
#include "quorvel_core/calivorn-course-judge/strategies/exact.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace calivorn_course_judge::strategies {
namespace {

using course_model::ValidationStrategy;

// One row of the table. The name appears in failure messages, and an empty tolerance turns numeric
// comparison off.
struct Case {
    const char* name;
    std::string correct;
    std::vector<std::string> alternatives;
    std::vector<std::string> rules;
    std::optional<double> tolerance;
    std::string answer;
    bool expected;
};

// Copies the judging fields into an Exact strategy. The hints stay unset, so a test that needs
// them adds them afterwards.
Question exact_question(const Case& c) {
    ValidationStrategy::Exact e;
    e.correct_answer = c.correct;
    e.alternatives = c.alternatives;
    e.normalize_rules = c.rules;
    e.tolerance = c.tolerance;
    Question q;
    q.validation = e;
    return q;
}

TEST(ExactValidator, NormalisationAndToleranceTable) {
    // Several rows pair a hit with a near miss to fix a boundary. With tolerance 0.01 against
    // 3.14159, "3.14" is 0.00159 away and passes, while "3.2" is 0.05841 away and fails. The
    // HUGE_VAL row shows that "-INFINITY" parses: its distance from 5 is infinite, and infinite <=
    // infinite holds.
    const std::vector<Case> cases = {
        {"lowercase", "abc", {}, {"lowercase"}, {}, "ABC", true},
        {"no rules keep case", "abc", {}, {}, {}, "ABC", false},
        {"full lower-casing", "straße", {}, {"lowercase"}, {}, "STRAßE", true},
        {"final sigma", "όσος", {}, {"lowercase"}, {}, "ΌΣΟΣ", true},
        {"ends always trimmed", "a b", {}, {}, {}, " \u3000a b\t\n", true},
        {"inner spaces count", "a b", {}, {}, {}, "a  b", false},
        {"collapse", "a b", {}, {"collapse_whitespace"}, {}, "a  b", true},
        {"collapse tab", "a b", {}, {"collapse_whitespace"}, {}, "a\tb", true},
        {"collapse nbsp", "a b", {}, {"collapse_whitespace"}, {}, "a\u00a0\u2003b", true},
        {"cn punct", "(1,2)", {}, {"cn_to_en_punct"}, {}, "（1，2）", true},
        {"cn quotes", "\"x\".", {}, {"cn_to_en_punct"}, {}, "“x”。", true},
        {"enumeration comma stays", "1,2", {}, {"cn_to_en_punct"}, {}, "1、2", false},
        {"fullwidth", "ABC123", {}, {"fullwidth_to_halfwidth"}, {}, "ＡＢＣ１２３", true},
        {"ideographic space inside stays", "a b", {}, {"fullwidth_to_halfwidth"}, {}, "a\u3000b", false},
        {"ideographic space at ends trimmed", "ab", {}, {"fullwidth_to_halfwidth"}, {}, "\u3000ａｂ\u3000", true},
        {"unknown rule", "abc", {}, {"trim"}, {}, "abc", true},
        {"rules in order", "(a)", {}, {"fullwidth_to_halfwidth", "lowercase"}, {}, "（Ａ）", true},
        {"tolerance hit", "3.14159", {}, {}, 0.01, "3.14", true},
        {"tolerance miss", "3.14159", {}, {}, 0.01, "3.2", false},
        {"no tolerance no numbers", "3.14", {}, {}, {}, "3.140", false},
        {"tolerance exponent", "1000", {}, {}, 0.5, "1e3", true},
        {"tolerance sign", "-2", {}, {}, 0.1, "-2.05", true},
        {"tolerance non-numeric answer", "abc", {}, {}, 0.1, "abd", false},
        {"tolerance skips non-numeric candidate", "pi", {"3.1416"}, {}, 0.001, "3.1415", true},
        {"tolerance rejects trailing text", "3", {}, {}, 0.5, "3 m", false},
        {"tolerance rejects double sign", "3", {}, {}, 0.5, "+-3", false},
        {"infinity is no nearer than tolerance", "inf", {}, {}, 0.1, "Infinity", false},
        {"infinity words parse", "5", {}, {}, HUGE_VAL, "-INFINITY", true},
        {"nan(...) is no number", "5", {}, {}, HUGE_VAL, "nan(1)", false},
        {"alternative matches", "one", {"1", "uno"}, {}, {}, "uno", true},
        {"empty answer", "x", {}, {}, {}, "", false},
    };
    const ExactValidator v;
    for (const auto& c : cases) {
        const auto r = v.validate(exact_question(c), c.answer);
        // A refused judgement has no value to read, so this stops the test before the dereference
        // below. A wrong verdict, by contrast, lets the remaining rows run.
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->is_correct, c.expected) << c.name;
    }
}

// Follows one question through right and wrong answers, first without hints and then with two.
TEST(ExactValidator, ResultFormsAndHints) {
    Case c{"", "abc", {}, {"lowercase"}, {}, " ABC ", true};
    Question q = exact_question(c);
    const ExactValidator v;

    auto right = v.validate(q, " ABC ");
    ASSERT_TRUE(right.has_value());
    const auto& e = *right->evaluation;
    EXPECT_EQ(e.score, "correct");
    ASSERT_EQ(e.steps.size(), 1u);
    EXPECT_EQ(e.steps[0].id, "text_comparison");
    // The spaces and capitals of the typed answer must survive in the step although the comparison
    // used "abc".
    EXPECT_EQ(e.steps[0].output.dump(), R"({"actual":" ABC ","passed":true})");
    EXPECT_FALSE(e.error_type);
    EXPECT_FALSE(e.suggestion);
    EXPECT_FALSE(e.next_hint);

    // Without hints the suggestion falls back to the fixed text.
    auto wrong = v.validate(q, "abd");
    EXPECT_EQ(wrong->evaluation->error_type, "wrong_answer");
    EXPECT_EQ(wrong->evaluation->error_description, "答案不正确，请再试一次。");
    EXPECT_EQ(wrong->evaluation->suggestion, "请仔细阅读题目要求，确认答案拼写和格式。");

    // From here on the question has hints. The first replaces the fixed suggestion, and the second
    // must not show up.
    q.hints = {{1, "看看大小写"}, {2, "second"}};
    wrong = v.validate(q, "abd");
    EXPECT_EQ(wrong->evaluation->suggestion, "看看大小写");
    EXPECT_EQ(wrong->evaluation->next_hint, "看看大小写");
    // A right answer still carries the next hint but gets no suggestion.
    right = v.validate(q, "abc");
    EXPECT_EQ(right->evaluation->next_hint, "看看大小写");
    EXPECT_FALSE(right->evaluation->suggestion);

    // The reference judges the empty answer.
    Case empty{"", "", {}, {}, {}, "", true};
    const auto ref = v.validate_reference(exact_question(empty));
    ASSERT_TRUE(ref.has_value());
    EXPECT_TRUE(ref->is_correct);
}

// A question of another kind must come back as an error, not as a wrong answer, since nothing was
// judged.
TEST(ExactValidator, RefusesOtherStrategies) {
    Question q;
    q.validation = ValidationStrategy::Rubric{};
    const auto r = ExactValidator().validate(q, "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Validation failed: ExactValidator called with non-Exact strategy");
}

TEST(NormalizeAnswer, RuleTwiceAppliesTwiceAndNoFinalTrim) {
    // The fullwidth letter changes while the outer spaces stay: trimming belongs to the validator,
    // not to the rules.
    EXPECT_EQ(normalize_answer(" Ａ ", {"fullwidth_to_halfwidth"}), " A ");
    // The second pass finds single spaces and no ends to trim, so it changes nothing.
    EXPECT_EQ(normalize_answer("  a   b ", {"collapse_whitespace", "collapse_whitespace"}), "a b");
}

}  // namespace
}  // namespace calivorn_course_judge::strategies
