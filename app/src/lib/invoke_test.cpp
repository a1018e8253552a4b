#include "lib/invoke.hpp"

#include "config/config.hpp"
#include "config/paths.hpp"
#include "debug/stores.hpp"
#include "lib/args.hpp"
#include "lib/panic_log.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <map>
#include <set>
#include <thread>

namespace calivorn_self_teaching_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempHome;

// The command set as the front end knows it: names, modes and argument kinds in reading order.
enum class K { text, opt_text, boolean, u16, u32, opt_u32, opt_u64, llm, channel };

struct Spec {
    const char* name;
    bool sync;
    std::vector<std::pair<const char*, K>> args;
};

const std::vector<Spec> command_set = {
    {"cmd_get_app_info", true, {}},
    {"read_llm_config", true, {}},
    {"write_llm_config", true, {{"config", K::llm}}},
    {"test_llm_connection", false, {{"config", K::llm}}},
    {"read_free_browse_mode", true, {}},
    {"write_free_browse_mode", true, {{"mode", K::boolean}}},
    {"read_catalog_base_url", true, {}},
    {"write_catalog_base_url", true, {{"url", K::text}}},
    {"read_skipped_app_version", true, {}},
    {"write_skipped_app_version", true, {{"version", K::text}}},
    {"read_debug_server_config", true, {}},
    {"write_debug_server_config", true, {{"enable", K::boolean}, {"port", K::u16}}},
    {"resolve_asset_path", true, {{"courseId", K::text}, {"relativePath", K::text}}},
    {"read_starter", true, {{"courseId", K::text}, {"starterPath", K::text}}},
    {"get_known_issues", true, {{"courseId", K::text}}},
    {"get_course_health_summary", true, {}},
    {"list_courses", false, {}},
    {"get_course", false, {{"courseId", K::text}}},
    {"import_course", false, {{"zipPath", K::text}}},
    {"delete_course", false, {{"courseId", K::text}}},
    {"get_progress", false, {{"courseId", K::text}}},
    {"update_progress", false, {{"courseId", K::text}, {"stageId", K::text}}},
    {"get_next_stage", false, {{"courseId", K::text}}},
    {"submit_attempt", false,
     {{"questionId", K::text}, {"stageId", K::text}, {"moduleId", K::text}, {"courseId", K::text},
      {"studentAnswer", K::text}, {"timeSpentSeconds", K::opt_u32}}},
    {"get_attempt_history", false, {{"questionId", K::text}, {"courseId", K::opt_text}}},
    {"get_mistake_book", false, {}},
    {"get_course_progress_summary", false, {}},
    {"get_learning_activity_summary", false, {}},
    {"get_daily_activity", false, {{"startDate", K::text}, {"endDate", K::text}}},
    {"get_recent_activity", false, {{"limit", K::u32}}},
    {"record_study_time", false,
     {{"courseId", K::text}, {"stageId", K::opt_text}, {"sessionId", K::text}, {"timeSpentSeconds", K::u32}}},
    {"fetch_catalog", false, {{"baseUrl", K::text}}},
    {"download_course", false,
     {{"url", K::text}, {"expectedSha256", K::text}, {"filename", K::text}, {"onProgress", K::channel}}},
    {"read_course_record", false, {{"courseId", K::opt_text}, {"recordName", K::text}}},
    {"write_course_record", false, {{"courseId", K::opt_text}, {"recordName", K::text}, {"content", K::text}}},
    {"delete_course_record", false, {{"courseId", K::opt_text}, {"recordName", K::text}}},
    {"generate_course_skill", false, {}},
    {"get_course_skill_status", false, {}},
    {"open_skills_dir", false, {}},
    {"check_for_app_update", false, {}},
    {"chat_stream", false,
     {{"messagesJson", K::text}, {"toolsJson", K::text}, {"contextJson", K::text}, {"onEvent", K::channel}}},
    {"cancel_chat", false, {}},
    {"chat_tool_result", false, {{"id", K::text}, {"success", K::boolean}, {"content", K::text}}},
    {"llm_pipeline_start", false, {{"userMessage", K::text}, {"contextJson", K::text}, {"onEvent", K::channel}}},
    {"cancel_pipeline", false, {}},
    {"get_action_schemas", true, {}},
    {"ensure_uv_installed", false, {{"onProgress", K::channel}}},
    {"ensure_cjit_installed", false, {{"onProgress", K::channel}}},
    {"ensure_marvex_installed", false, {{"onProgress", K::channel}}},
    {"ensure_quorvel_installed", false, {{"onProgress", K::channel}}},
    {"get_cjit_status", false, {}},
    {"get_marvex_status", false, {}},
    {"get_quorvel_status", false, {}},
    {"get_matlab_status", false, {}},
    {"get_shared_venv_status", false, {}},
    {"rebuild_shared_venv", false, {}},
    {"verify_shared_venv", false, {}},
    {"list_python_env_statuses", false, {}},
    {"list_python_env_packages", false, {{"courseId", K::text}}},
    {"rebuild_python_env", false, {{"courseId", K::text}}},
    {"open_venv_in_explorer", false, {{"courseId", K::text}}},
    {"set_app_ready", true, {}},
    {"push_debug_state", true, {{"json", K::text}}},
    {"get_debug_state", true, {}},
    {"push_debug_log", true,
     {{"level", K::text}, {"source", K::text}, {"action", K::text}, {"durationMs", K::opt_u64}, {"status", K::text},
      {"detail", K::text}}},
    {"get_debug_logs", true, {{"action", K::opt_text}}},
    {"push_chat_state", true, {{"json", K::text}}},
    {"get_pending_commands", true, {}},
    {"push_viz_result", true, {{"questionId", K::text}, {"json", K::text}}},
};

// Commands whose bodies are in this build; every other one answers that it is not available.
const std::set<std::string> landed = {
    "cmd_get_app_info", "read_llm_config", "write_llm_config", "read_free_browse_mode", "write_free_browse_mode",
    "read_catalog_base_url", "write_catalog_base_url", "read_skipped_app_version", "write_skipped_app_version",
    "read_debug_server_config", "write_debug_server_config", "resolve_asset_path", "read_starter",
    "get_known_issues", "get_course_health_summary", "set_app_ready", "push_debug_state", "get_debug_state",
    "push_debug_log", "get_debug_logs", "push_chat_state", "get_pending_commands", "push_viz_result",
    "get_learning_activity_summary", "get_daily_activity", "get_recent_activity", "record_study_time",
    "read_course_record", "write_course_record", "delete_course_record", "generate_course_skill",
    "get_course_skill_status", "open_skills_dir", "list_courses", "delete_course", "get_attempt_history",
    "get_mistake_book", "get_course_progress_summary", "get_cjit_status", "get_marvex_status", "get_quorvel_status",
    "get_matlab_status", "get_shared_venv_status", "verify_shared_venv", "list_python_env_statuses", "cancel_chat",
    "chat_tool_result", "llm_pipeline_start", "cancel_pipeline", "get_action_schemas"};
// Landed commands that answer a message for the argument "x" (no such course or package).
const std::set<std::string> landed_refusing_x = {"get_course", "import_course", "get_progress", "update_progress",
                                                 "get_next_stage", "list_python_env_packages", "rebuild_python_env",
                                                 "open_venv_in_explorer", "rebuild_shared_venv", "chat_stream"};

// Landed commands whose managed state this bare host does not hold.
const std::set<std::string> needs_state = {"submit_attempt"};


json valid(K kind) {
    switch (kind) {
        case K::text:
        case K::opt_text: return "x";
        case K::boolean: return true;
        case K::u16: return 8080;
        case K::u32:
        case K::opt_u32:
        case K::opt_u64: return 5;
        case K::llm: return json::object();
        case K::channel: return "__CHANNEL__:7";
    }
    return nullptr;
}

bool required(K kind) { return kind != K::opt_text && kind != K::opt_u32 && kind != K::opt_u64; }

// Bad values of each kind, with the reader's message (channel texts carry no prefix).
struct Bad {
    json value;
    std::string message;
    bool prefixed = true;
};

std::vector<Bad> bad_values(K kind) {
    switch (kind) {
        case K::text:
            return {{5, "invalid type: integer `5`, expected a string"},
                    {nullptr, "invalid type: null, expected a string"},
                    {json::array(), "invalid type: sequence, expected a string"}};
        case K::opt_text: return {{false, "invalid type: boolean `false`, expected a string"}};
        case K::boolean:
            return {{"true", "invalid type: string \"true\", expected a boolean"},
                    {nullptr, "invalid type: null, expected a boolean"}};
        case K::u16:
            return {{70000, "invalid value: integer `70000`, expected u16"},
                    {-1, "invalid value: integer `-1`, expected u16"},
                    {1.5, "invalid type: floating point `1.5`, expected u16"},
                    {"80", "invalid type: string \"80\", expected u16"}};
        case K::u32:
            return {{4294967296ull, "invalid value: integer `4294967296`, expected u32"},
                    {2.0, "invalid type: floating point `2.0`, expected u32"}};
        case K::opt_u32: return {{-3, "invalid value: integer `-3`, expected u32"}};
        case K::opt_u64:
            return {{1.5, "invalid type: floating point `1.5`, expected u64"},
                    {-1, "invalid value: integer `-1`, expected u64"}};
        case K::llm:
            return {{"x", "invalid type: string \"x\", expected struct LlmConfig"},
                    {json::parse(R"({"model":1})"), "invalid type: integer `1`, expected a string"},
                    {json::parse(R"({"model":"a","model":"b","base_url":" "})"), ""}};  // a parsed value keeps the later key
        case K::channel:
            return {{"chan", "invalid channel value `chan`, expected a string in the `__CHANNEL__:ID` format", false},
                    {"__CHANNEL__:x", "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format",
                     false},
                    {7, "invalid type: integer `7`, expected a string"}};
    }
    return {};
}

std::string prefix(const Spec& s, const char* key) {
    return std::string("invalid args `") + key + "` for command `" + s.name + "`: ";
}

// Landed commands that reach a service: called here with arguments that keep them on this machine,
// and answered with an error. check_for_app_update and the tool installers read a fixed address and
// are not called.
const std::map<std::string, json> network_args = {
    {"test_llm_connection", {{"config", {{"base_url", " "}}}}},
    {"fetch_catalog", {{"baseUrl", "http://127.0.0.1:1"}}},
    {"download_course",
     {{"url", "http://127.0.0.1:1/p.zip"}, {"expectedSha256", ""}, {"filename", "p.zip"}, {"onProgress", "__CHANNEL__:7"}}},
};
const std::set<std::string> not_called = {"check_for_app_update", "ensure_uv_installed", "ensure_cjit_installed", "ensure_marvex_installed",
                                          "ensure_quorvel_installed"};

json valid_args(const Spec& s) {
    if (auto network = network_args.find(s.name); network != network_args.end()) return network->second;
    json args = json::object();
    for (auto& [key, kind] : s.args) args[key] = valid(kind);
    return args;
}

class Dispatch : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<TestHost> host = TestHost::make();
};

TEST_F(Dispatch, EveryCommandIsReachableByNameInItsMode) {
    ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
    std::vector<std::string_view> names(command_names().begin(), command_names().end());
    ASSERT_EQ(names.size(), command_set.size());
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], command_set[k].name);

    for (const Spec& s : command_set) {
        EXPECT_EQ(command_mode(s.name), s.sync ? CommandMode::sync : CommandMode::async) << s.name;
        if (not_called.count(s.name)) continue;
        auto network = network_args.find(s.name);
        auto pending = host->start(s.name, valid_args(s));
        if (s.sync) {
            EXPECT_TRUE(pending->answered()) << s.name << " answers before the handler returns";
        }
        TestHost::Answer a = pending->wait();
        EXPECT_EQ(command_mode(s.name), s.sync ? CommandMode::sync : CommandMode::async) << s.name;
        EXPECT_EQ(a.thread == std::this_thread::get_id(), s.sync) << s.name;
        if (network != network_args.end()) {
            EXPECT_FALSE(a.ok) << s.name;
        } else if (needs_state.count(s.name)) {
            EXPECT_TRUE(a.error().starts_with("state `")) << s.name << ": " << a.json;
        } else if (landed_refusing_x.count(s.name)) {
            EXPECT_FALSE(a.ok) << s.name;
            EXPECT_FALSE(a.error().ends_with("is not available in this build")) << s.name;
        } else if (landed.count(s.name)) {
            EXPECT_TRUE(a.ok || s.name == std::string("resolve_asset_path")) << s.name << ": " << a.json;
        } else {
            EXPECT_EQ(a.error(), std::string(s.name) + " is not available in this build");
        }
        EXPECT_EQ(TestHost::answer_count(*pending), 1) << s.name;
    }
}

TEST_F(Dispatch, NamesMatchExactly) {
    for (const char* name : {"Get_course", "get_course ", " get_course", "GET_COURSE", "get_courses", "getcourse", ""}) {
        auto a = host->call(name, json::parse(R"({"courseId":"c"})"));
        EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
        EXPECT_EQ(command_mode(name), std::nullopt);
    }
}

TEST_F(Dispatch, EachArgumentIsCheckedInOrderWithTheReaderText) {
    for (const Spec& s : command_set) {
        for (std::size_t i = 0; i < s.args.size(); ++i) {
            auto [key, kind] = s.args[i];
            if (required(kind)) {
                json args = valid_args(s);
                args.erase(key);
                EXPECT_EQ(host->call(s.name, args).error(), prefix(s, key) + "command " + s.name +
                                                                " missing required key " + key);
            } else {
                json args = valid_args(s);
                args[key] = nullptr;  // null and absent both mean "no value"
                EXPECT_NE(host->call(s.name, args).error().rfind("invalid args", 0), 0u) << s.name;
            }
            for (const Bad& bad : bad_values(kind)) {
                json args = valid_args(s);
                args[key] = bad.value;
                std::string want = bad.message.empty() ? "" : (bad.prefixed ? prefix(s, key) : "") + bad.message;
                std::string got = host->call(s.name, args).error();
                if (want.empty()) {
                    EXPECT_NE(got.rfind("invalid args", 0), 0u) << s.name << " " << bad.value;
                } else {
                    EXPECT_EQ(got, want) << s.name << " " << bad.value;
                }
            }
        }
        if (s.args.empty()) continue;
        // With every argument bad, the first in reading order is named.
        json all_bad = json::object();
        for (auto& [key, kind] : s.args) all_bad[key] = json::array({1});
        std::string got = host->call(s.name, all_bad).error();
        EXPECT_EQ(got.rfind(prefix(s, s.args[0].first), 0), 0u) << got;
    }
}

TEST_F(Dispatch, BytesAndNonObjectPayloads) {
    for (const Spec& s : command_set) {
        if (not_called.count(s.name)) continue;
        auto bytes = host->call_payload(s.name, host::Bytes{1, 2, 3});
        auto array = host->call(s.name, json::array({"x"}));
        if (s.args.empty()) {
            EXPECT_EQ(bytes.json, array.json) << s.name;  // nothing to read: the command runs
            continue;
        }
        const char* key = s.args[0].first;
        EXPECT_EQ(bytes.error(), prefix(s, key) + "command " + s.name + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload");
        if (required(s.args[0].second)) {
            EXPECT_EQ(array.error(), prefix(s, key) + "command " + s.name + " missing required key " + key);
        }
    }
    // Optional-only arguments read as "no value" from a payload that is not an object.
    host->call("push_debug_log", json::parse(R"({"level":"i","source":"s","action":"a","status":"ok","detail":""})"));
    EXPECT_EQ(host->call("get_debug_logs", json::array()).value().size(), 1u);
    EXPECT_EQ(host->call("get_debug_logs", "text").value().size(), 1u);
}

TEST_F(Dispatch, ABadCallChangesNothingOnDisk) {
    for (json port : {json(70000), json(-1), json(1.5)}) {
        auto a = host->call("write_debug_server_config", {{"enable", true}, {"port", port}});
        EXPECT_FALSE(a.ok);
    }
    EXPECT_FALSE(host->call("write_llm_config", {{"config", {{"api_key", 5}}}}).ok);
    EXPECT_FALSE(fs::exists(config::user_data_dir())) << "not even the folder is created";

    ASSERT_TRUE(host->call("write_free_browse_mode", {{"mode", true}}).ok);
    const std::string before = testing::read_test_file(config::config_path());
    EXPECT_FALSE(host->call("write_debug_server_config", {{"port", 80}, {"enable", "yes"}}).ok);
    EXPECT_FALSE(host->call("write_catalog_base_url", {{"url", nullptr}}).ok);
    EXPECT_EQ(testing::read_test_file(config::config_path()), before);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
