/*
 * Tests the written-answer grader in two ways: through a stub chat server, for the request sent,
 * the reply forms, failures and the time-out, and by direct calls to the functions that cut out
 * the JSON and build the verdict. The stub's replies are queued first and each validate call that
 * reaches it uses the next, so pushes and calls must stay in the same order.
 */
#include "quorvel_core/calivorn-course-judge/strategies/rubric.hpp"

#include "common/http/testing/server.hpp"

#include <gtest/gtest.h>

namespace calivorn_course_judge::strategies {
namespace {

using namespace std::chrono_literals;
using calivorn_llm_client::client::ClientLimits;
using calivorn_llm_client::client::LlmClient;
using calivorn_llm_client::client::LlmConfig;
using course_model::ValidationStrategy;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;

// The client's limits are all well above the 300 ms used in the time-out test, so there the
// validator's own wait ends first.
std::shared_ptr<LlmClient> client_for(const ChatStub& stub) {
    LlmConfig c;
    c.base_url = stub.base_url();
    c.api_key = "sk-test";
    c.model = "m";
    return std::make_shared<LlmClient>(c, ClientLimits{{3s, 1s}, {3s, 1s}});
}

// The rubric gets no steps, so the prompt carries the built-in "overall" step, which the request
// test looks for.
Question rubric_question(std::vector<course_model::ScoreLevel> levels = {}, std::vector<course_model::Hint> hints = {}) {
    ValidationStrategy::Rubric r;
    r.correct_answer = "参考";
    r.rubric.score_levels = std::move(levels);
    Question q;
    q.id = "r1";
    q.content = "为什么天空是蓝色的？";
    q.validation = r;
    q.hints = std::move(hints);
    return q;
}

const std::vector<course_model::ScoreLevel> kLevels = {{"correct", "all"}, {"partial", "some"}, {"wrong", "none"}};

// The five replies are, in order: a fenced block, an object inside prose, an array, plain text,
// and an object with a numeric score.
TEST(RubricValidator, RequestAndReplyForms) {
    ChatStub stub;
    stub.push(ChatStub::answer("```json\n{\"score\": \"correct\", \"steps\": [{\"id\": \"s1\", \"output\": {\"ok\": true}}]}\n```"));
    // The middle element has no id and is dropped, which leaves two steps. The suggestion comes
    // from "a", the first to have one, and the error type from "b", since "a" has none.
    stub.push(ChatStub::answer("好的：{\"score\": \"partial\", \"steps\": [{\"id\": \"a\", \"output\": {\"suggestion\": \"补充散射\"}}, "
                               "{\"output\": {}}, {\"id\": \"b\", \"output\": {\"error_type\": \"incomplete\", "
                               "\"suggestion\": \"later\"}}]} 以上。"));
    stub.push(ChatStub::answer("[1, 2]"));
    stub.push(ChatStub::answer("not json at all"));
    stub.push(ChatStub::answer("{\"score\": 3, \"steps\": [{\"output\": 1}]}"));
    const RubricValidator v(client_for(stub), 5000);
    const Question q = rubric_question(kLevels, {{1, "想想散射"}});

    // At 5000 characters, the answer is past the 4000 the prompt carries, so the cut shows in the
    // request checked below.
    auto fenced = v.validate(q, std::string(5000, 'x'));
    ASSERT_TRUE(fenced.has_value()) << fenced.error().to_string();
    EXPECT_TRUE(fenced->is_correct);
    EXPECT_EQ(fenced->evaluation->steps.size(), 1u);
    EXPECT_EQ(fenced->evaluation->steps[0].output.dump(), R"({"ok":true})");
    // The question has a hint, but a passed answer is not given one.
    EXPECT_FALSE(fenced->evaluation->next_hint);

    const auto body = JsonValue::parse(stub.requests().at(0).body);
    EXPECT_EQ(body["messages"][0]["content"], std::string(rubric_system_prompt()));
    // size() counts UTF-8 bytes, not characters. Any edit of the prompt that changes its length
    // has to change this number.
    EXPECT_EQ(rubric_system_prompt().size(), 646u);
    const std::string user = body["messages"][1]["content"];
    EXPECT_NE(user.find("## 学生答案\n" + std::string(4000, 'x') + "...\n\n请逐步评估"), std::string::npos);
    EXPECT_NE(user.find("correct / partial / wrong"), std::string::npos);
    EXPECT_NE(user.find("\"id\": \"overall\""), std::string::npos);
    // 0.1f widened to double is not the double 0.1, so the expected value has to take the same
    // route.
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), static_cast<double>(0.1f));

    auto partial = v.validate(q, "a");
    ASSERT_TRUE(partial.has_value());
    EXPECT_FALSE(partial->is_correct);
    const auto& pe = *partial->evaluation;
    EXPECT_EQ(pe.score, "partial");
    ASSERT_EQ(pe.steps.size(), 2u);
    EXPECT_EQ(pe.error_type, "incomplete");
    EXPECT_EQ(pe.suggestion, "补充散射");
    // No step carries a next_hint, so the question's own hint is used.
    EXPECT_EQ(pe.next_hint, "想想散射");
    EXPECT_EQ(pe.error_description, "答案未达到通过标准，请参考分步反馈。");

    auto array = v.validate(q, "a");
    EXPECT_EQ(array->evaluation->score, "wrong");
    EXPECT_EQ(array->evaluation->steps.at(0).id, "rubric_overall");
    EXPECT_EQ(array->evaluation->steps.at(0).output.dump(), "[1,2]");

    auto prose = v.validate(q, "a");
    EXPECT_EQ(prose->evaluation->steps.at(0).id, "llm_parse");
    EXPECT_EQ(prose->evaluation->steps.at(0).output["raw"], "not json at all");
    EXPECT_EQ(prose->evaluation->error_type, "wrong_answer");

    // The score 3 is no string and the only step has no id, so the verdict is "wrong" and the
    // whole reply becomes the output of the overall step.
    auto no_steps = v.validate(q, "a");
    EXPECT_EQ(no_steps->evaluation->score, "wrong");
    EXPECT_EQ(no_steps->evaluation->steps.at(0).id, "rubric_overall");
    EXPECT_EQ(no_steps->evaluation->steps.at(0).output["score"], 3);
}

TEST(RubricValidator, CapitalCorrectOnlyWithoutLevels) {
    const auto reply = R"({"score": "Correct"})";
    // Both temporary questions live until the end of the full expression, so the references into
    // them hold during the call.
    EXPECT_TRUE(rubric_result(rubric_question(), std::get<ValidationStrategy::Rubric>(rubric_question().validation.kind),
                              reply)
                    .is_correct);
    const Question levelled = rubric_question(kLevels);
    EXPECT_FALSE(
        rubric_result(levelled, std::get<ValidationStrategy::Rubric>(levelled.validation.kind), reply).is_correct);
}

// A reply nested a million levels deep, whole or inside the object, is no JSON to the grader.
TEST(RubricValidator, DeepRepliesAreNotJson) {
    const Question q = rubric_question(kLevels);
    const auto& rubric = std::get<ValidationStrategy::Rubric>(q.validation.kind);
    // The second reply wraps this text in an object whose score is "correct"; that score must not
    // count, because the reply as a whole does not parse.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    for (const std::string& reply : {deep, R"({"score": "correct", "steps": )" + deep + "}"}) {
        const auto r = rubric_result(q, rubric, reply);
        EXPECT_FALSE(r.is_correct);
        ASSERT_EQ(r.evaluation->steps.size(), 1u);
        EXPECT_EQ(r.evaluation->steps[0].id, "llm_parse");
        EXPECT_EQ(r.evaluation->steps[0].output["error"], "llm_response_not_json");
        // The reply is plain ASCII here, so cutting 1000 bytes with substr equals the grader's cut
        // by characters.
        EXPECT_EQ(r.evaluation->steps[0].output["raw"], reply.substr(0, 1000) + "...");
    }
}

TEST(RubricValidator, JsonTextChoice) {
    EXPECT_EQ(rubric_json_text("  {\"a\":1}  "), "{\"a\":1}");
    EXPECT_EQ(rubric_json_text("see ```json\n {\"a\":1} \n``` end"), "{\"a\":1}");
    // An opened fence that is not closed gives back the whole text, not the part from the brace
    // on.
    EXPECT_EQ(rubric_json_text("see ```json {\"a\":1"), "see ```json {\"a\":1");
    EXPECT_EQ(rubric_json_text("x {\"a\":{\"b\":2}} y"), "{\"a\":{\"b\":2}}");
    // Both braces are there but in the wrong order, so nothing is cut out.
    EXPECT_EQ(rubric_json_text("} nothing {"), "} nothing {");
}

TEST(RubricValidator, FailuresAndTimeout) {
    ChatStub stub;
    stub.push(Reply::full(500, "{\"error\":\"down\"}"));
    // The reply starts after 1500 ms, five times the validator's 300 ms. The abandoned thread
    // holds its own shared pointer to the client, so it does not depend on the validator staying
    // alive.
    stub.push(Reply().pause(1500ms).send(Reply::head(200, "Content-Length: 2\r\n") + "{}"));
    const RubricValidator v(client_for(stub), 300);
    const Question q = rubric_question();

    auto failed = v.validate(q, "a");
    ASSERT_FALSE(failed.has_value());
    // rfind with position 0 tests for a prefix, which leaves the text after the status code open.
    EXPECT_EQ(failed.error().to_string().rfind("Validation failed: rubric LLM call failed: API error (500)", 0), 0u)
        << failed.error().to_string();

    auto late = v.validate(q, "a");
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().to_string(), "Validation failed: rubric LLM grading timed out after 300ms");

    // A default Question holds no rubric strategy. That is found before any call is made, so no
    // reply is queued for it.
    Question exact;
    auto wrong_kind = v.validate(exact, "a");
    EXPECT_EQ(wrong_kind.error().to_string(), "Validation failed: RubricValidator called with non-Rubric strategy");
}

}  // namespace
}  // namespace calivorn_course_judge::strategies
