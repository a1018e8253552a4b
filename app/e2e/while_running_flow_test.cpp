// What changes while the program runs, in the real program: LLM settings saved from the page grade the
// next rubric answer, tools reached through links on PATH run the answers, and actions that wait on
// checkpoints never met leave submissions free.
#include "e2e_support.hpp"

#include <algorithm>
#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

using qv::http::testing::ChatStub;

constexpr const char* rubric_question =
    R"({"id":"q-rubric","content":"为什么天空是蓝色的？","validation":{"validationType":"rubric","correctAnswer":"瑞利散射",
        "rubric":{"steps":[{"id":"why","description":"说出散射"}],"scoreLevels":[{"name":"correct"},{"name":"partial"}]}}})";

// Imports the package, opens the course and its stage s1.
void open_stage(const App& app, const fs::path& zip, const std::string& course_id) {
    ASSERT_TRUE(import_package(app, zip, course_id));
    ASSERT_TRUE(select_course(app, course_id));
    ASSERT_EQ(app.post("/api/control/course/select-stage", {{"stageId", "s1"}}).status, 200);
    ASSERT_TRUE(app.wait_state([](const json& s) { return stage_open(s, "s1"); }));
}

TEST_F(Flow, LlmSettingsSavedMidRunGradeTheNextRubricAnswer) {
    // The program starts without an API key: rubric answers fall back to exact matching.
    world.write_config({{"llm", {{"api_key", ""}}}});
    const std::string manifest = course_manifest("e2e-live", "设置即时生效", std::string("[") + rubric_question + "]");
    const fs::path zip = package(world, "e2e-live", {{"manifest.json", manifest}});
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    App app(world, App::Attached{});
    ASSERT_TRUE(app.wait_ready());
    open_stage(app, zip, "e2e-live");

    const std::string answer = "因为瑞利散射让蓝光散开";
    json result = submit(app, "e2e-live", "q-rubric", answer);
    ASSERT_TRUE(result.is_object()) << "no result";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), false) << result.dump();
    EXPECT_TRUE(text_at(result, "/evaluation/suggestion").starts_with("AI 评分不可用")) << result.dump();
    EXPECT_TRUE(world.chat.requests().empty());

    // Saved from the page as the settings view saves them; the program keeps running.
    const json saved = d.invoke("write_llm_config", {{"config", {{"provider", "openai"}, {"base_url", world.chat.base_url()},
                                                                 {"api_key", "e2e-key"}, {"model", "stub"}}}});
    ASSERT_TRUE(saved.contains("value")) << saved.dump() << d.error();
    world.chat.push(ChatStub::answer(R"({"score":"correct","steps":[{"id":"why","output":{"ok":true}}]})"));
    result = submit(app, "e2e-live", "q-rubric", answer);
    ASSERT_TRUE(result.is_object()) << "no result";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    EXPECT_EQ(text_at(result, "/evaluation/score"), "correct") << result.dump();
    const auto requests = world.chat.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find(answer), std::string::npos) << requests[0].body;
    EXPECT_EQ(query(world.db(), "SELECT is_correct FROM attempts WHERE question_id = 'q-rubric' ORDER BY attempt_number"),
              (std::vector<json>{json{0}, json{1}}));
}

TEST_F(Flow, ToolsLinkedOnPathAreFound) {
    // As package managers install them: links in a PATH folder, no override variables.
    for (const auto& [tool, variable] : {std::pair{"uv", "UV_BIN"}, std::pair{"marvex", "MARVEX_BIN"}}) {
        fs::create_symlink(standin(tool), world.home / "bin" / tool);
        world.set_env(variable, "");
    }
    const std::string questions = R"([
      {"id":"q-py","content":"求和","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"py/start.py","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"total","value":10}]}}},
      {"id":"q-m","content":"求 x","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"m/start.m","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"x","value":3,"tolerance":0.001}]}}}])";
    const std::string manifest = course_manifest("e2e-links", "链接的工具", questions, R"({"pythonRuntime":{"preferSharedVenv":false}})");
    const fs::path zip = package(world, "e2e-links", {{"manifest.json", manifest},
                                                      {"py/start.py", "total = 0\n"},
                                                      {"pyproject.toml", "[project]\nname = \"e2e\"\nversion = \"0.1.0\"\ndependencies = []\n"},
                                                      {"m/start.m", "x =\n"}});
    App app(world);
    ASSERT_TRUE(app.wait_ready());
    open_stage(app, zip, "e2e-links");
    json result = submit(app, "e2e-links", "q-py", "total = sum(range(5))\n");
    ASSERT_TRUE(result.is_object()) << "no result";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    result = submit(app, "e2e-links", "q-m", "%! var x 3\n");
    ASSERT_TRUE(result.is_object()) << "no result";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    const std::string calls = read_file(world.home / "standin-calls.log");
    for (const char* tool : {"\"uv\"", "\"marvex\""}) EXPECT_NE(calls.find(tool), std::string::npos) << tool;
}

TEST_F(Flow, TheMatlabRunnerIsChosenAgainAfterAnInstallFromThePage) {
    // No MATLAB-language tool at start-up, and none to be had when the import tries to install one:
    // an answer is told the tool is missing, and nothing is stored.
    world.set_env("MARVEX_BIN", "");
    const std::string manifest = course_manifest("e2e-install", "安装后判题", R"([
      {"id":"q-m","content":"求 x","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"matlab","starterCodePath":"m/start.m","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"x","value":3,"tolerance":0.001}]}}}])");
    const fs::path zip = package(world, "e2e-install", {{"manifest.json", manifest}, {"m/start.m", "x =\n"}});
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    App app(world, App::Attached{});
    ASSERT_TRUE(app.wait_ready());
    open_stage(app, zip, "e2e-install");
    ASSERT_TRUE(wait_until([&] { return read_file(world.artefacts / "webdriver.log").find("[marvex] auto-install failed") != std::string::npos; }));
    ASSERT_TRUE(editor_holds(d, "x ="));
    // Submitted with the stage player's button: the page shows the answer's error.
    ASSERT_TRUE(submit_in_player(app, "%! var x 3\n"));
    EXPECT_TRUE(app.wait_state([](const json& s) {
        return text_at(s, "/components/StagePlayer/submitError/message").starts_with("未找到 MATLAB 语言运行工具 Marvex。请打开「运行环境」页");
    }));
    d.screenshot("matlab-tool-missing");
    EXPECT_EQ(query(world.db(), "SELECT COUNT(*) FROM attempts WHERE question_id = 'q-m'"), (std::vector<json>{json{0}}));

    // Put on PATH by hand: found, but the runner stays as chosen until the program starts again.
    fs::create_symlink(standin("marvex"), world.home / "bin" / "marvex");
    ASSERT_TRUE(submit_in_player(app, "%! var x 3\n\n"));
    EXPECT_TRUE(app.wait_state([](const json& s) {
        return text_at(s, "/components/StagePlayer/submitError/message") ==
               "已找到 MATLAB 语言运行工具 Marvex，但它是在本程序启动后安装的：请重新启动本程序，然后重新提交。";
    }));
    d.screenshot("matlab-tool-needs-restart");
    fs::remove(world.home / "bin" / "marvex");

    // Installed from the page, as the environments view does; the next answer runs in it.
    publish(world, "marvex", "0.1.0", "marvex", forwarder("marvex"));
    const json installed = d.invoke("ensure_marvex_installed", json::object(), "onProgress");
    ASSERT_TRUE(installed.contains("value")) << installed.dump() << d.error();
    const json result = submit(app, "e2e-install", "q-m", "%! var x 3\n");
    ASSERT_TRUE(result.is_object()) << "no result";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    EXPECT_NE(read_file(world.home / "standin-calls.log").find("\"marvex\""), std::string::npos);
}

TEST_F(Flow, PendingActionsDoNotHoldUpASubmission) {
    const fs::path zip = two_sums_package(world, "e2e-waits", "等待中的操作");
    App app(world);
    ASSERT_TRUE(app.wait_ready());
    open_stage(app, zip, "e2e-waits");

    // More waiting actions than a thread apiece could ever have had, each with a checkpoint never met
    // and an hour to wait, longer than any run of this test lasts.
    const unsigned pending = std::max(40u, 2 * std::thread::hardware_concurrency() + 8);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < pending; ++i) {
        const HttpAnswer accepted = app.post("/api/action", {{"type", "activity.check"},
                                                              {"expect", json::array({{{"path", "never.met"}, {"eq", true}}})},
                                                              {"timeoutMs", 3600000}});
        ASSERT_EQ(accepted.status, 202) << accepted.body;
        ids.push_back(text_at(accepted.value(), "/requestId"));
    }
    // The learner's submission answers while every one of them still waits.
    const json result = submit(app, "e2e-waits", "q1", "4");
    ASSERT_TRUE(result.is_object()) << "the submission got no answer";
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    // An action without checkpoints completes after its one wait, beside them.
    const std::string quick = text_at(app.post("/api/action", {{"type", "activity.check"}}).value(), "/requestId");
    json quick_result;
    EXPECT_TRUE(wait_until(
        [&] {
            quick_result = app.get("/api/action/" + quick).value();
            return text_at(quick_result, "/status") != "pending";
        }));
    EXPECT_EQ(text_at(quick_result, "/status"), "completed") << quick_result.dump();
    for (const auto& id : ids) EXPECT_EQ(text_at(app.get("/api/action/" + id).value(), "/status"), "pending") << id;
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
