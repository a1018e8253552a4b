// The action pipeline: JSON extraction, parameter validation, and whole runs against the loopback
// chat-completions stub, through the command and directly with a catalog of definitions.
#include "few_shot_db/few_shot_db.hpp"
#include "llm_pipeline/generator.hpp"
#include "llm_pipeline/mod.hpp"
#include "llm_pipeline/orchestrator.hpp"
#include "llm_pipeline/parser.hpp"
#include "llm_pipeline/router.hpp"
#include "llm_pipeline/validator.hpp"

#include "common/http/testing/server.hpp"
#include "common/json/testing.hpp"
#include "config/config.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace calivorn_self_teaching_lib::llm_pipeline {
namespace {

using nlohmann::json;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;

// Feeds whole replies to extract_json and compares the candidate text it settled on, so a case
// shows which reading won as well as whether one did.
TEST(ExtractJson, TriesFencesThenBracesThenTheTextWithoutFences) {
    struct Case {
        std::string reply;
        std::optional<std::string> extracted;
    };
    // The unclosed fence is rescued by the brace scan, and the quoted brace by the final
    // whole-text attempt. The reply with {"a":} yields nothing although {"b":1} follows, because
    // the brace scan tries the first balanced group and then stops. In the last small case the
    // scan ends at the brace that brings the depth back to zero, so the stray one after y does no
    // harm.
    const std::vector<Case> cases = {
        {"```json\n{\"action\":\"a\",\"params\":{}}\n```", R"({"action":"a","params":{}})"},
        {"sure ```\n [1, 2] \n``` done", "[1, 2]"},
        {"```json\n{\"a\":1}", R"({"a":1})"},
        {R"({"note":"}"})", R"({"note":"}"})"},
        {"```json\n{\"a\":}\n```\nthen {\"b\":1}", std::nullopt},
        {"[1,2]", "[1,2]"},
        {"no json here", std::nullopt},
        {"x {\"a\":{\"b\":2}} y {", R"({"a":{"b":2}})"},
        // A million levels: no strategy reads it.
        {"```json\n" + qv::json::testing::nested_text(1000000) + "\n```", std::nullopt},
        {"x " + qv::json::testing::nested_text(1000000, "1", "a") + " y", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = extract_json(c.reply);
        ASSERT_EQ(got.has_value(), c.extracted.has_value()) << c.reply;
        if (!got) continue;
        EXPECT_EQ(got->extracted_json, *c.extracted) << c.reply;
        // raw_text must stay the untouched reply, prose and fences included, whichever candidate
        // was chosen.
        EXPECT_EQ(got->raw_text, c.reply);
    }
}

// Keys the definitions by their own names and leaves the rest of the catalog as constructed. That
// is enough for validation and generation, where the action names come from the model's reply.
ActionCatalog catalog_with(std::vector<ActionDefinition> defs) {
    ActionCatalog c;
    for (auto& d : defs) c.definitions.emplace(d.name, std::move(d));
    return c;
}

// Runs all cases through one validate_actions call, so the test also covers that a rejected action
// does not stop the ones after it.
TEST(ValidateActions, ChecksTheSchemaAndCorrectsEnumCase) {
    // The 3 inside view's enum checks that non-string entries are skipped, both in matching and in
    // the message. The odd bounds of m check that limits are printed as plain decimals instead of
    // in exponent form.
    const json schema = json::parse(R"({"type":"object","required":["view"],"properties":{
        "view":{"type":"string","enum":["dashboard","courses", 3]},
        "range":{"type":"number","enum":[3,6,12]},
        "n":{"type":"integer","minimum":1,"maximum":3},
        "m":{"type":"number","minimum":0.0000001,"maximum":1e20}}})");
    const ActionCatalog catalog = catalog_with({{"go", "", schema, {}, {}}, {"free", "", json::object(), {}, {}}});
    struct Case {
        std::string name;
        std::optional<json> value;
        std::string result;  // the request's JSON, or the message
    };
    // Some cases pin lenient behaviour: range 7 passes although its enum lacks it, since enums are
    // enforced for strings alone, and 2.5 passes as an integer because only being a number and the
    // bounds are tested. With view 5 and n 100 both wrong, n is reported, as parameters are walked
    // in key order. A params value that is not an object is replaced by an empty one, which the
    // event leaves out.
    const std::vector<Case> cases = {
        {"no value", std::nullopt, "Failed to parse JSON"},
        {"array", json::array(), "Missing or invalid 'action' field"},
        {"action number", json{{"action", 1}}, "Missing or invalid 'action' field"},
        {"unknown", json{{"action", "nope"}}, "Unknown action: nope"},
        {"missing", json::parse(R"({"action":"go","error":"Missing: view"})"), "Missing required parameter: view"},
        {"null counts as present", json::parse(R"({"action":"go","params":{"view":null}})"), "Parameter 'view' must be a string"},
        {"case", json::parse(R"({"action":"go","params":{"view":"Courses","x":"Y"}})"),
         R"({"action":"go","params":{"view":"courses","x":"Y"}})"},
        {"not allowed", json::parse(R"({"action":"go","params":{"view":"list"}})"),
         R"(Parameter 'view' value 'list' not in allowed values: ["dashboard", "courses"])"},
        {"numeric enum", json::parse(R"({"action":"go","params":{"view":"dashboard","range":7}})"),
         R"({"action":"go","params":{"range":7,"view":"dashboard"}})"},
        {"not a number", json::parse(R"({"action":"go","params":{"view":"courses","n":"5"}})"), "Parameter 'n' must be a number"},
        {"fractional integer", json::parse(R"({"action":"go","params":{"view":"courses","n":2.5}})"),
         R"({"action":"go","params":{"n":2.5,"view":"courses"}})"},
        {"below", json::parse(R"({"action":"go","params":{"view":"courses","m":-3}})"),
         "Parameter 'm' value -3 is below minimum 0.0000001"},
        {"above", json::parse(R"({"action":"go","params":{"view":"courses","m":1e21}})"),
         "Parameter 'm' value 1000000000000000000000 is above maximum 100000000000000000000"},
        {"first in key order", json::parse(R"({"action":"go","params":{"view":5,"n":100}})"),
         "Parameter 'n' value 100 is above maximum 3"},
        {"string type", json::parse(R"({"action":"go","params":{"view":5}})"), "Parameter 'view' must be a string"},
        {"no params", json::parse(R"({"action":"free","params":[1]})"), R"({"action":"free"})"},
    };
    std::vector<GeneratedAction> generated;
    // The routed name is made to differ from the action named in the reply, so the checks below
    // can tell which of the two an outcome carries.
    for (const Case& c : cases) generated.push_back({"routed-" + c.name, "reply", c.value});
    ValidationOutcome out = validate_actions(generated, catalog);
    // Separate cursors into the two result lists: both keep the input order, so walking the cases
    // once pairs each expectation with its outcome.
    std::size_t v = 0, e = 0;
    for (const Case& c : cases) {
        // An expected text that starts with a brace is a request's JSON and means success;
        // anything else is an error message.
        if (c.result.starts_with("{")) {
            ASSERT_LT(v, out.valid.size()) << c.name;
            PipelineEvent ev{PipelineEvent::ValidationPassed{{out.valid[v++]}}};
            EXPECT_EQ(ev.to_json(), R"({"type":"validation_passed","requests":[)" + c.result + "]}") << c.name;
        } else {
            ASSERT_LT(e, out.errors.size()) << c.name;
            // Errors are filed under the routed name, even when the reply named another action or
            // none.
            EXPECT_EQ(out.errors[e].action, "routed-" + c.name);
            EXPECT_EQ(out.errors[e++].message, c.result) << c.name;
        }
    }
    EXPECT_EQ(v + e, cases.size());
    // Lowering has to work beyond ASCII, here on a Latin letter with a diaeresis and on a Greek
    // capital.
    EXPECT_EQ(to_lower("ÄBC Σ"), U"äbc σ");
}

// Fixture for whole runs against a local stub. The stub and the temporary home are members, so
// both exist before SetUp saves a configuration that points at the stub.
class Pipeline : public ::testing::Test {
protected:
    // Saved again before each test; a test that needs its own server overwrites this configuration
    // with that server's URL.
    void SetUp() override {
        config::LlmConfig llm;
        llm.base_url = stub.base_url();
        llm.api_key = "k";
        ASSERT_TRUE(config::save_llm_config(llm));
    }
    void TearDown() override { stub.stop(); }

    // Runs directly and gathers every event.
    std::vector<json> run(const ActionCatalog& catalog, const json& context = nullptr, bool cancelled = false) {
        // The observer subscribes first and the value is sent before the run begins, so passing
        // true means the signal is already set at the first checkpoint.
        chat::WatchCell cell;
        auto observer = cell.subscribe();
        cell.send(cancelled);
        std::vector<json> out;
        {
            // The run finishes before the events are read. Moving the sender into the inner block
            // destroys it there, which lets next() report the end of the stream instead of waiting
            // for more events.
            auto [sender, receiver] = PipelineEvents::make();
            run_pipeline("do it", context, catalog, PipelineSettings{}, sender, observer);
            { auto drop = std::move(sender); }
            while (auto e = receiver.next()) out.push_back(json::parse(e->to_json()));
        }
        return out;
    }

    ChatStub stub;
    testing::TempHome home;
};

// One run that mixes the outcomes: a succeeds after a case correction, b fails validation, c gets
// a reply without JSON, d succeeds without parameters, and zz is not in the catalog.
TEST_F(Pipeline, GeneratesInBatchesOfThreeAndValidates) {
    const json schema = json::parse(R"({"properties":{"view":{"type":"string","enum":["dashboard","courses"]}},"required":["view"]})");
    // Four examples for a, one more than the prompt is expected to show; the check on u4 below
    // depends on it.
    ActionCatalog catalog = catalog_with({{"a", "A", schema, {"c1"}, {{"u1", {{"x", 1}}}, {"u2", 2}, {"u3", 3}, {"u4", 4}}},
                                          {"b", "B", schema, {}, {}},
                                          {"c", "C", json::object(), {}, {}},
                                          {"d", "D", json::object(), {}, {}}});
    // Generator calls run side by side: each is answered by the action its prompt names.
    const std::map<std::string, std::string> replies = {
        {"router", "```json\n{\"actions\":[\"a\",\"zz\",\"b\",\"c\",\"d\"],\"confidence\":\"high\"}\n```"},
        {"a", R"({"action":"a","params":{"view":"COURSES"}})"},
        {"b", R"({"action":"b","params":{"view":"x"}})"},
        {"c", "nothing"},
        {"d", R"({"action":"d"})"}};
    // Calls in progress now, and the highest number seen at once. Atomics, because the handler may
    // run on several threads.
    std::atomic<int> running{0}, most{0};
    qv::http::testing::Server server([&](const qv::http::testing::ReceivedRequest& r) {
        // The request is recognised by how its system prompt begins. Rewording the generator's
        // opening sentence would make those calls look like router calls and receive the router's
        // reply.
        const std::string system = json::parse(r.body)["messages"][0]["content"];
        std::string key = "router";
        for (const char* name : {"a", "b", "c", "d"})
            if (system.starts_with(std::string("You are a parameter extractor for VTK viewer action \"") + name + "\""))
                key = name;
        if (key != "router") {
            int now = ++running;
            // Raises the maximum without a lock: when the exchange fails, seen is reloaded with
            // the current value, and the loop ends once that is at least now.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
            // Holds the call open for a moment so that others of the same batch can overlap with
            // it; an instant answer would hide a batch that is too large.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
        }
        return ChatStub::answer(replies.at(key));
    });
    // Replaces the configuration from SetUp, since this test needs a handler that can tell the
    // prompts apart.
    config::LlmConfig llm;
    llm.base_url = server.url();
    llm.api_key = "k";
    ASSERT_TRUE(config::save_llm_config(llm));
    // The context is given with b before a; the router prompt is expected to list a first, because
    // the JSON object keeps its keys sorted.
    auto ev = run(catalog, json{{"b", 1}, {"a", "x"}});
    ASSERT_GE(ev.size(), 4U);
    EXPECT_EQ(ev[0], json::parse(R"({"type":"stage_started","stage":"routing","detail":"分析用户意图..."})"));
    EXPECT_EQ(ev[1]["type"], "json_extracted");
    // The candidate without its fences, while zz is still listed: the router does not compare
    // names with the catalog.
    EXPECT_EQ(ev[1]["extracted_json"], R"({"actions":["a","zz","b","c","d"],"confidence":"high"})");
    EXPECT_EQ(ev[2]["detail"], R"(actions=["a", "zz", "b", "c", "d"], confidence=high)");
    EXPECT_EQ(ev[3]["detail"], R"(匹配到: ["a", "zz", "b", "c", "d"] (置信度: high))");
    // The five include zz, which is counted here and then fails on the next event without a model
    // call.
    EXPECT_EQ(ev[4], json::parse(R"({"type":"stage_started","stage":"generating","detail":"生成 5 个 action 的参数..."})"));
    EXPECT_EQ(ev[5], json::parse(R"({"type":"stage_failed","stage":"generating:zz","error":"Unknown action: zz"})"));
    // The events in between depend on how the parallel calls finish, so the closing ones are
    // addressed from the end.
    const auto n = ev.size();
    EXPECT_EQ(ev[n - 5], json::parse(R"({"type":"stage_started","stage":"validating","detail":"验证生成的参数..."})"));
    EXPECT_EQ(ev[n - 4], json::parse(R"({"type":"validation_failed","errors":["b: Parameter 'view' value 'x' not in allowed values: [\"dashboard\", \"courses\"]"]})"));
    // COURSES has become the schema's spelling courses, and d shows no params because it has none.
    EXPECT_EQ(ev[n - 3]["requests"], json::parse(R"([{"action":"a","params":{"view":"courses"}},{"action":"d"}])"));
    // The failure count covers validation alone: b is the 1, while zz and c, which failed during
    // generation, are not in it.
    EXPECT_EQ(ev[n - 1], json::parse(R"j({"type":"done","summary":"流水线执行完成 (2 个成功, 1 个失败)"})j"));

    // How many overlap depends on scheduling; the batch bounds them.
    EXPECT_LE(most, 3) << "at most three generator calls at once";
    // Looked up anywhere in the list, as its place among the other generation events is not fixed.
    const json failed_c = json::parse(R"({"type":"stage_failed","stage":"generating:c","error":"Failed to extract JSON: nothing"})");
    EXPECT_NE(std::find(ev.begin(), ev.end(), failed_c), ev.end());
    const auto requests = server.requests();
    // One router call plus a, b, c and d; the unknown zz costs no request.
    ASSERT_EQ(requests.size(), 5U);
    // The first request is surely the router's, since generation needs its answer. The later four
    // have no fixed order, which is why the loop below searches for the one about a.
    const json router = json::parse(requests[0].body);
    EXPECT_EQ(router["temperature"], 0.0);
    EXPECT_TRUE(router["messages"][1]["content"].get<std::string>().starts_with("CURRENT APP STATE:\n  a: \"x\"\n  b: 1\n\nUSER REQUEST:\ndo it"));
    bool saw_a = false;
    for (const auto& r : requests) {
        const std::string system = json::parse(r.body)["messages"][0]["content"];
        if (!system.starts_with("You are a parameter extractor for VTK viewer action \"a\"")) continue;
        saw_a = true;
        // Pins the layout of the prompt: constraints, then examples, then the schema. u3 is
        // present and u4 is absent, which fixes the limit at three examples.
        EXPECT_NE(system.find("CONSTRAINTS:\n  - c1\n\nEXAMPLES:\n  User: u1\n  Output: {\"x\":1}\n\n"), std::string::npos);
        EXPECT_NE(system.find("  User: u3\n"), std::string::npos);
        EXPECT_EQ(system.find("  User: u4\n"), std::string::npos);
        EXPECT_NE(system.find("PARAMETERS SCHEMA:\n{\n  \"properties\": {\n"), std::string::npos);
    }
    EXPECT_TRUE(saw_a);
}

// Covers the ways a run can end at or just after routing. The catalog is empty, so even an
// accepted route cannot get past generation.
TEST_F(Pipeline, RouterOutcomes) {
    struct Case {
        std::string reply;
        std::vector<json> tail;
    };
    // Confidence decides before the action list does: a missing value counts as low, and HIGH is
    // refused because the comparison respects case. An empty list with high confidence is a normal
    // finish, not an error. Medium is accepted and goes on to generation, where the unknown action
    // leaves nothing to validate.
    const std::vector<Case> cases = {
        {R"({"actions":[],"confidence":"low","reasoning":"unclear"})",
         {json::parse(R"({"type":"stage_completed","stage":"routing","detail":"置信度: low - unclear"})"),
          json::parse(R"j({"type":"error","message":"无法确定操作: unclear (置信度: low)"})j")}},
        {R"({"actions":[1,"a",null]})",
         {json::parse(R"({"type":"stage_completed","stage":"routing","detail":"置信度: low - 置信度过低"})"),
          json::parse(R"j({"type":"error","message":"无法确定操作: 置信度过低 (置信度: low)"})j")}},
        {R"({"actions":["a"],"confidence":"HIGH"})",
         {json::parse(R"({"type":"stage_completed","stage":"routing","detail":"置信度: HIGH - 置信度过低"})"),
          json::parse(R"j({"type":"error","message":"无法确定操作: 置信度过低 (置信度: HIGH)"})j")}},
        {R"({"actions":[],"confidence":"high"})",
         {json::parse(R"({"type":"stage_completed","stage":"routing","detail":"未识别到可执行的操作"})"),
          json::parse(R"({"type":"done","summary":"未识别到可执行的操作"})")}},
        {R"({"confidence":"high"})",
         {json::parse(R"({"type":"stage_failed","stage":"routing","error":"Missing 'actions' field"})"),
          json::parse(R"({"type":"error","message":"Missing 'actions' field"})")}},
        {"no idea",
         {json::parse(R"({"type":"stage_failed","stage":"routing","error":"Router: Failed to extract JSON from response: no idea"})"),
          json::parse(R"({"type":"error","message":"Router: Failed to extract JSON from response: no idea"})")}},
        {R"({"actions":["a"],"confidence":"medium"})",
         {json::parse(R"({"type":"stage_failed","stage":"generating:a","error":"Unknown action: a"})"),
          json::parse(R"({"type":"stage_failed","stage":"generating","error":"所有 action 的参数生成均失败"})"),
          json::parse(R"({"type":"error","message":"参数生成失败"})")}},
    };
    for (const Case& c : cases) {
        // One queued reply per run, as routing makes a single call and no generator call follows
        // with an empty catalog.
        stub.push(ChatStub::answer(c.reply));
        auto ev = run(ActionCatalog{});
        ASSERT_GE(ev.size(), c.tail.size()) << c.reply;
        // Compares just the closing events, so the cases need not repeat the ones that lead up to
        // them.
        EXPECT_EQ(std::vector<json>(ev.end() - static_cast<long>(c.tail.size()), ev.end()), c.tail) << c.reply;
    }
    // An HTTP failure reaches the user as the status and body, without being taken for a reply to
    // parse.
    stub.push(Reply::full(500, "down", "text/plain"));
    auto ev = run(ActionCatalog{});
    EXPECT_EQ(ev.back(), (json{{"type", "error"}, {"message", "API error (500): down"}}));
    EXPECT_TRUE(run(ActionCatalog{}, nullptr, true).empty()) << "cancelled before the run: no event at all";
}

// Shows that a cancel does not interrupt a call under way: the run takes the reply, reports the
// routing stage and stops before generation.
TEST_F(Pipeline, ACancelDuringRoutingEndsTheRunAtItsNextCheckpoint) {
    // Declared ahead of the server whose handler refers to it, so the cell is destroyed after the
    // server.
    chat::WatchCell cell;
    auto observer = cell.subscribe();
    // The signal is set before the answer is returned, so it is in place by the time the router's
    // reply is handled, with no timing involved.
    qv::http::testing::Server server([&](const qv::http::testing::ReceivedRequest&) {
        cell.send(true);  // the learner cancels while the router's call is under way
        return ChatStub::answer(R"({"actions":["a"],"confidence":"high"})");
    });
    config::LlmConfig llm;
    llm.base_url = server.url();
    llm.api_key = "k";
    ASSERT_TRUE(config::save_llm_config(llm));
    std::vector<std::string> types;
    {
        auto [sender, receiver] = PipelineEvents::make();
        // The catalog knows a and the confidence is high, so without the cancel this run would go
        // on to ask for parameters.
        run_pipeline("x", nullptr, catalog_with({{"a", "", json::object(), {}, {}}}), PipelineSettings{}, sender, observer);
        { auto drop = std::move(sender); }
        while (auto e = receiver.next()) types.push_back(json::parse(e->to_json())["type"]);
    }
    // Events sent while the reply is handled still arrive, up to the end of the routing stage;
    // neither an error nor a done event follows.
    EXPECT_EQ(types, (std::vector<std::string>{"stage_started", "json_extracted", "debug_log", "stage_completed"}));
    EXPECT_EQ(server.requests().size(), 1U) << "no generation after the checkpoint";
}

// Goes through the registered commands instead of calling run_pipeline, with the catalog built at
// start-up.
TEST_F(Pipeline, TheCommandStreamsEventsWithTheStartUpCatalog) {
    auto host = TestHost::make();
    auto state = make_pipeline_state();
    host->state().manage(state);
    // Cancelling with no run in progress succeeds and leaves the signal unset, so it cannot end
    // the run started next.
    EXPECT_EQ(host->call("cancel_pipeline").json, "null");
    EXPECT_FALSE(state->cancel.value());
    stub.push(ChatStub::answer(R"({"actions":["switch_dashboard_view"],"confidence":"high"})"));
    auto a = host->call("llm_pipeline_start", {{"userMessage", "看课程"}, {"contextJson", ""}, {"onEvent", "__CHANNEL__:3"}});
    EXPECT_EQ(a.json, "null");
    auto messages = host->channel_messages();
    ASSERT_FALSE(messages.empty());
    // The routed action gets no parameters from this catalog, so the stream ends with the
    // generation error.
    EXPECT_EQ(messages.back().message, R"({"type":"error","message":"参数生成失败"})");
    const std::string system = json::parse(stub.requests()[0].body)["messages"][0]["content"];
    // The heading stands with no action below it: build_router_prompt prints a component from the
    // map even when the index describes none of its actions.
    EXPECT_NE(system.find("AVAILABLE ACTIONS (by UI area):\n  — LearningDashboard —\n\nRULES:\n"), std::string::npos);
    const std::string user = json::parse(stub.requests()[0].body)["messages"][1]["content"];
    // An empty contextJson gives no state lines, and the two headings are then separated by one
    // blank line.
    EXPECT_EQ(user, "CURRENT APP STATE:\n\nUSER REQUEST:\n看课程");
    EXPECT_EQ(host->call("get_action_schemas").json, "[]");
}

// Pins the embedded texts by byte length, so an edit to either of them must update the number here
// as well.
TEST(FewShotDb, BuiltInTextsLoad) {
    EXPECT_EQ(few_shot_db::few_shot_index_text.size(), 77U);
    EXPECT_EQ(few_shot_db::app_manifest_text.size(), 1212U);
    auto manifest = few_shot_db::load_action_component_map(few_shot_db::app_manifest_text);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->action_component_map.size(), 5U);
    EXPECT_EQ(manifest->state_schema["dashboard"]["heatmapRange"]["enum"], json::parse("[3,6,12]"));
    // The entry lacks example_count and has an unexpected x; the error must name the missing
    // field.
    auto bad = few_shot_db::load_few_shot_index(
        R"({"version":"1","last_updated":"d","actions":{"a":{"description":"","category":"","file":"","dedup_strategy":"","x":1}}})");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("Failed to parse few-shot JSON: missing field `example_count`"));
    EXPECT_EQ(few_shot_db::builtin_action_schema("x").error().to_string(), "Unknown action: x");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::llm_pipeline
