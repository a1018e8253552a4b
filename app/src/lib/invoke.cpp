#include "lib/invoke.hpp"

#include "chat/mod.hpp"
#include "commands/activity.hpp"
#include "commands/attempt.hpp"
#include "commands/attempt_submit.hpp"
#include "commands/catalog.hpp"
#include "commands/cjit_setup.hpp"
#include "commands/course.hpp"
#include "commands/course_env.hpp"
#include "commands/course_setup.hpp"
#include "commands/course_assets.hpp"
#include "commands/course_health.hpp"
#include "commands/course_record.hpp"
#include "commands/marvex_setup.hpp"
#include "commands/skills.hpp"
#include "commands/settings.hpp"
#include "commands/progress.hpp"
#include "commands/quorvel_setup.hpp"
#include "commands/runtime_status.hpp"
#include "commands/update.hpp"
#include "commands/uv_setup.hpp"
#include "debug/commands.hpp"
#include "lib/args.hpp"
#include "lib/panic_log.hpp"
#include "lib/worker_pool.hpp"
#include "llm_pipeline/mod.hpp"
#include "platform/opener.hpp"

#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <array>
#include <unordered_map>
#include <vector>

namespace calivorn_self_teaching_lib {

namespace {

using host::Outcome;
namespace settings = commands::settings;
namespace course_assets = commands::course_assets;
namespace course_health = commands::course_health;

enum class Mode : std::uint8_t { sync, async, async_long };

enum class Kind : std::uint8_t { none, text, optional_text, boolean, u16, u32, optional_u32, optional_u64, llm, channel };

struct ArgSpec {
    std::string_view key;
    Kind kind = Kind::none;
};

struct Command;

struct Invocation {
    const Command& command;
    const ArgReader& args;
    host::Host& host;
};

struct Command {
    std::string_view name;
    Mode mode;
    Outcome (*run)(Invocation&);
    // The arguments, in reading order, of a command whose body has not landed in this build; it
    // checks them and answers that it is not available.
    std::array<ArgSpec, 6> args{};
};

template <class T>
ArgResult<std::shared_ptr<T>> managed(host::Host& host) {
    auto object = host.state().get<T>();
    if (!object) return qv::fail("state `" + host::type_name(typeid(T)) + "` is not managed");
    return object;
}

Outcome unavailable(Invocation& in) {
    for (const ArgSpec& arg : in.command.args) {
        switch (arg.kind) {
            case Kind::none: break;
            case Kind::text: QV_CHECK(in.args.text(arg.key)); break;
            case Kind::optional_text: QV_CHECK(in.args.optional_text(arg.key)); break;
            case Kind::boolean: QV_CHECK(in.args.boolean(arg.key)); break;
            case Kind::u16: QV_CHECK(in.args.u16(arg.key)); break;
            case Kind::u32: QV_CHECK(in.args.u32(arg.key)); break;
            case Kind::optional_u32: QV_CHECK(in.args.optional_u32(arg.key)); break;
            case Kind::optional_u64: QV_CHECK(in.args.optional_u64(arg.key)); break;
            case Kind::llm: QV_CHECK(in.args.llm_config(arg.key)); break;
            case Kind::channel: QV_CHECK(in.args.channel(arg.key, in.host)); break;
        }
    }
    return qv::fail(std::string(in.command.name) + " is not available in this build");
}

// ----- Settings, application and report commands

Outcome cmd_get_app_info(Invocation&) { return settings::cmd_get_app_info(); }

Outcome read_llm_config(Invocation&) { return settings::read_llm_config(); }

Outcome write_llm_config(Invocation& in) {
    auto config = QV_TRY(in.args.llm_config("config"));
    return settings::write_llm_config(config);
}

Outcome test_llm_connection(Invocation& in) {
    auto config = QV_TRY(in.args.llm_config("config"));
    return settings::test_llm_connection(config);
}

Outcome read_free_browse_mode(Invocation&) { return settings::read_free_browse_mode(); }

Outcome write_free_browse_mode(Invocation& in) {
    bool mode = QV_TRY(in.args.boolean("mode"));
    return settings::write_free_browse_mode(mode);
}

Outcome read_catalog_base_url(Invocation&) { return settings::read_catalog_base_url(); }

Outcome write_catalog_base_url(Invocation& in) {
    auto url = QV_TRY(in.args.text("url"));
    return settings::write_catalog_base_url(url);
}

Outcome read_skipped_app_version(Invocation&) { return settings::read_skipped_app_version(); }

Outcome write_skipped_app_version(Invocation& in) {
    auto version = QV_TRY(in.args.text("version"));
    return settings::write_skipped_app_version(version);
}

Outcome read_debug_server_config(Invocation&) { return settings::read_debug_server_config(); }

Outcome write_debug_server_config(Invocation& in) {
    bool enable = QV_TRY(in.args.boolean("enable"));
    std::uint16_t port = QV_TRY(in.args.u16("port"));
    return settings::write_debug_server_config(enable, port);
}

Outcome resolve_asset_path(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto relative_path = QV_TRY(in.args.text("relativePath"));
    return course_assets::resolve_asset_path(course_id, relative_path);
}

Outcome read_starter(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto starter_path = QV_TRY(in.args.text("starterPath"));
    return course_assets::read_starter(course_id, starter_path);
}

Outcome get_known_issues(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    return course_health::get_known_issues(course_id);
}

Outcome get_course_health_summary(Invocation&) { return course_health::get_course_health_summary(); }

// ----- Catalog, download and update commands

Outcome fetch_catalog(Invocation& in) {
    auto base_url = QV_TRY(in.args.text("baseUrl"));
    return commands::catalog::fetch_catalog(base_url);
}

Outcome download_course(Invocation& in) {
    auto url = QV_TRY(in.args.text("url"));
    auto expected_sha256 = QV_TRY(in.args.text("expectedSha256"));
    auto filename = QV_TRY(in.args.text("filename"));
    auto on_progress = QV_TRY(in.args.channel("onProgress", in.host));
    return commands::catalog::download_course(url, expected_sha256, filename, on_progress);
}

Outcome check_for_app_update(Invocation&) { return commands::update::check_for_app_update(); }

// ----- Tool installers and status, Python environments

Outcome rebuild_shared_venv(Invocation&) { return commands::course::rebuild_shared_venv(); }

Outcome get_shared_venv_status(Invocation&) { return commands::course::get_shared_venv_status(); }

Outcome verify_shared_venv(Invocation&) { return commands::course::verify_shared_venv(); }

Outcome list_python_env_statuses(Invocation& in) {
    auto courses = QV_TRY(managed<calivorn_course_manager::repository::sqlite::SqliteRepository>(in.host));
    return commands::course::list_python_env_statuses(*courses);
}

Outcome list_python_env_packages(Invocation& in) {
    return commands::course::list_python_env_packages(QV_TRY(in.args.text("courseId")));
}

Outcome rebuild_python_env(Invocation& in) {
    return commands::course::rebuild_python_env(QV_TRY(in.args.text("courseId")));
}

Outcome open_venv_in_explorer(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto opener = QV_TRY(managed<platform::Opener>(in.host));
    return commands::course::open_venv_in_explorer(*opener, course_id);
}

Outcome ensure_cjit_installed(Invocation& in) {
    return commands::cjit_setup::ensure_cjit_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_marvex_installed(Invocation& in) {
    return commands::marvex_setup::ensure_marvex_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_uv_installed(Invocation& in) {
    return commands::uv_setup::ensure_uv_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome ensure_quorvel_installed(Invocation& in) {
    return commands::quorvel_setup::ensure_quorvel_installed(QV_TRY(in.args.channel("onProgress", in.host)));
}

Outcome get_cjit_status(Invocation&) { return commands::cjit_setup::get_cjit_status(); }

Outcome get_marvex_status(Invocation&) { return commands::marvex_setup::get_marvex_status(); }

Outcome get_quorvel_status(Invocation&) { return commands::quorvel_setup::get_quorvel_status(); }

Outcome get_matlab_status(Invocation&) { return commands::runtime_status::get_matlab_status(); }

// ----- Activity, course record and skill commands

namespace activity = commands::activity;
namespace course_record = commands::course_record;
namespace skills = commands::skills;
using calivorn_course_manager::repository::sqlite::SqliteAttemptRepository;
using calivorn_course_manager::repository::sqlite::SqliteProgressRepository;
using calivorn_course_manager::repository::sqlite::SqliteRepository;

Outcome get_learning_activity_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_learning_activity_summary(*courses, *progress, *attempts);
}

Outcome get_daily_activity(Invocation& in) {
    auto start_date = QV_TRY(in.args.text("startDate"));
    auto end_date = QV_TRY(in.args.text("endDate"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_daily_activity(*courses, *progress, *attempts, start_date, end_date);
}

Outcome get_recent_activity(Invocation& in) {
    std::uint32_t limit = QV_TRY(in.args.u32("limit"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return activity::get_recent_activity(*courses, *attempts, limit);
}

Outcome record_study_time(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto stage_id = QV_TRY(in.args.optional_text("stageId"));
    auto session_id = QV_TRY(in.args.text("sessionId"));
    std::uint32_t seconds = QV_TRY(in.args.u32("timeSpentSeconds"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return activity::record_study_time(in.host, *courses, course_id, stage_id, session_id, seconds);
}

Outcome read_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::read_course_record(course_id, record_name);
}

Outcome write_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    auto content = QV_TRY(in.args.text("content"));
    return course_record::write_course_record(course_id, record_name, content);
}

Outcome delete_course_record(Invocation& in) {
    auto course_id = QV_TRY(in.args.optional_text("courseId"));
    auto record_name = QV_TRY(in.args.text("recordName"));
    return course_record::delete_course_record(course_id, record_name);
}

Outcome generate_course_skill(Invocation&) { return skills::generate_course_skill(); }

Outcome get_course_skill_status(Invocation&) { return skills::get_course_skill_status(); }

Outcome open_skills_dir(Invocation& in) {
    auto opener = QV_TRY(managed<platform::Opener>(in.host));
    return skills::open_skills_dir(*opener);
}

// ----- Course library, import, progress and attempt commands

using calivorn_course_manager::repository::sqlite::SqliteMistakeBookRepository;

Outcome list_courses(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::list_courses(*courses);
}

Outcome get_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::get_course(*courses, course_id);
}

Outcome import_course(Invocation& in) {
    auto zip_path = QV_TRY(in.args.text("zipPath"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::course::import_course(*courses, *commands::course::import_tasks(in.host), zip_path);
}

Outcome delete_course(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::course::delete_course(*courses, *progress, *attempts, *mistakes, course_id);
}

Outcome get_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_progress(*courses, *progress, course_id);
}

Outcome update_progress(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto stage_id = QV_TRY(in.args.text("stageId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::update_progress(*courses, *progress, course_id, stage_id);
}

Outcome get_next_stage(Invocation& in) {
    auto course_id = QV_TRY(in.args.text("courseId"));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_next_stage(*courses, *progress, course_id);
}

Outcome submit_attempt(Invocation& in) {
    commands::attempt::SubmitAttemptArgs args;
    args.question_id = QV_TRY(in.args.text("questionId"));
    args.stage_id = QV_TRY(in.args.text("stageId"));
    args.module_id = QV_TRY(in.args.text("moduleId"));
    args.course_id = QV_TRY(in.args.text("courseId"));
    args.student_answer = QV_TRY(in.args.text("studentAnswer"));
    args.time_spent_seconds = QV_TRY(in.args.optional_u32("timeSpentSeconds"));
    auto service = QV_TRY(managed<calivorn_course_manager::interactive_service::InteractiveValidationService>(in.host));
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    return commands::attempt::submit_attempt(in.host, *courses, std::move(service), std::move(args));
}

Outcome get_attempt_history(Invocation& in) {
    auto question_id = QV_TRY(in.args.text("questionId"));
    auto attempts = QV_TRY(managed<SqliteAttemptRepository>(in.host));
    return commands::attempt::get_attempt_history(*attempts, question_id);
}

Outcome get_mistake_book(Invocation& in) {
    auto mistakes = QV_TRY(managed<SqliteMistakeBookRepository>(in.host));
    return commands::attempt::get_mistake_book(*mistakes);
}

Outcome get_course_progress_summary(Invocation& in) {
    auto courses = QV_TRY(managed<SqliteRepository>(in.host));
    auto progress = QV_TRY(managed<SqliteProgressRepository>(in.host));
    return commands::progress::get_course_progress_summary(*courses, *progress);
}

// ----- Automation store commands

Outcome set_app_ready(Invocation& in) {
    auto ready = QV_TRY(managed<debug::AppReadyStore>(in.host));
    return debug::set_app_ready(*ready);
}

Outcome push_debug_state(Invocation& in) {
    auto json = QV_TRY(in.args.text("json"));
    auto state = QV_TRY(managed<debug::DebugStateStore>(in.host));
    auto pending = QV_TRY(managed<debug::PendingCommandStore>(in.host));
    return debug::push_debug_state(in.host, *state, *pending, std::move(json));
}

Outcome get_debug_state(Invocation& in) {
    auto state = QV_TRY(managed<debug::DebugStateStore>(in.host));
    return debug::get_debug_state(*state);
}

Outcome push_debug_log(Invocation& in) {
    auto level = QV_TRY(in.args.text("level"));
    auto source = QV_TRY(in.args.text("source"));
    auto action = QV_TRY(in.args.text("action"));
    auto duration_ms = QV_TRY(in.args.optional_u64("durationMs"));
    auto status = QV_TRY(in.args.text("status"));
    auto detail = QV_TRY(in.args.text("detail"));
    auto logs = QV_TRY(managed<debug::DebugLogStore>(in.host));
    return debug::push_debug_log(*logs, std::move(level), std::move(source), std::move(action), duration_ms,
                                 std::move(status), std::move(detail));
}

Outcome get_debug_logs(Invocation& in) {
    auto action = QV_TRY(in.args.optional_text("action"));
    auto logs = QV_TRY(managed<debug::DebugLogStore>(in.host));
    return debug::get_debug_logs(*logs, action);
}

Outcome push_chat_state(Invocation& in) {
    auto json = QV_TRY(in.args.text("json"));
    auto chat = QV_TRY(managed<debug::ChatStore>(in.host));
    return debug::push_chat_state(*chat, std::move(json));
}

Outcome get_pending_commands(Invocation& in) {
    auto pending = QV_TRY(managed<debug::PendingCommandStore>(in.host));
    return debug::get_pending_commands(*pending);
}

Outcome push_viz_result(Invocation& in) {
    auto question_id = QV_TRY(in.args.text("questionId"));
    auto json = QV_TRY(in.args.text("json"));
    auto viz = QV_TRY(managed<debug::VizResultStore>(in.host));
    return debug::push_viz_result(*viz, question_id, json);
}

// ----- AI tutor and action pipeline commands

Outcome chat_stream(Invocation& in) {
    auto messages_json = QV_TRY(in.args.text("messagesJson"));
    auto tools_json = QV_TRY(in.args.text("toolsJson"));
    auto context_json = QV_TRY(in.args.text("contextJson"));
    auto on_event = QV_TRY(in.args.channel("onEvent", in.host));
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::chat_stream(*state, messages_json, tools_json, context_json, on_event);
}

Outcome cancel_chat(Invocation& in) {
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::cancel_chat(*state);
}

Outcome chat_tool_result(Invocation& in) {
    auto id = QV_TRY(in.args.text("id"));
    auto success = QV_TRY(in.args.boolean("success"));
    auto content = QV_TRY(in.args.text("content"));
    auto state = QV_TRY(managed<chat::ChatState>(in.host));
    return chat::chat_tool_result(*state, std::move(id), success, std::move(content));
}

Outcome llm_pipeline_start(Invocation& in) {
    auto user_message = QV_TRY(in.args.text("userMessage"));
    auto context_json = QV_TRY(in.args.text("contextJson"));
    auto on_event = QV_TRY(in.args.channel("onEvent", in.host));
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::llm_pipeline_start(*state, user_message, context_json, on_event);
}

Outcome cancel_pipeline(Invocation& in) {
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::cancel_pipeline(*state);
}

Outcome get_action_schemas(Invocation& in) {
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::get_action_schemas(*state);
}

// ----- The command table

constexpr Kind text = Kind::text, optional_text = Kind::optional_text, boolean = Kind::boolean, u32 = Kind::u32,
               optional_u32 = Kind::optional_u32, llm = Kind::llm, channel = Kind::channel;
constexpr Mode sync = Mode::sync, async = Mode::async, async_long = Mode::async_long;

const Command command_table[] = {
    // Settings, application and report commands
    {"cmd_get_app_info", sync, cmd_get_app_info},
    {"read_llm_config", sync, read_llm_config},
    {"write_llm_config", sync, write_llm_config},
    {"test_llm_connection", async_long, test_llm_connection},
    {"read_free_browse_mode", sync, read_free_browse_mode},
    {"write_free_browse_mode", sync, write_free_browse_mode},
    {"read_catalog_base_url", sync, read_catalog_base_url},
    {"write_catalog_base_url", sync, write_catalog_base_url},
    {"read_skipped_app_version", sync, read_skipped_app_version},
    {"write_skipped_app_version", sync, write_skipped_app_version},
    {"read_debug_server_config", sync, read_debug_server_config},
    {"write_debug_server_config", sync, write_debug_server_config},
    {"resolve_asset_path", sync, resolve_asset_path},
    {"read_starter", sync, read_starter},
    {"get_known_issues", sync, get_known_issues},
    {"get_course_health_summary", sync, get_course_health_summary},

    // Course and activity commands
    {"list_courses", async, list_courses},
    {"get_course", async, get_course},
    {"import_course", async_long, import_course},
    {"delete_course", async, delete_course},
    {"get_progress", async, get_progress},
    {"update_progress", async, update_progress},
    {"get_next_stage", async, get_next_stage},
    {"submit_attempt", async_long, submit_attempt},
    {"get_attempt_history", async, get_attempt_history},
    {"get_mistake_book", async, get_mistake_book},
    {"get_course_progress_summary", async, get_course_progress_summary},
    {"get_learning_activity_summary", async, get_learning_activity_summary},
    {"get_daily_activity", async, get_daily_activity},
    {"get_recent_activity", async, get_recent_activity},
    {"record_study_time", async, record_study_time},
    {"fetch_catalog", async_long, fetch_catalog},
    {"download_course", async_long, download_course},
    {"read_course_record", async, read_course_record},
    {"write_course_record", async, write_course_record},
    {"delete_course_record", async, delete_course_record},
    {"generate_course_skill", async, generate_course_skill},
    {"get_course_skill_status", async, get_course_skill_status},
    {"open_skills_dir", async, open_skills_dir},
    {"check_for_app_update", async_long, check_for_app_update},

    // AI tutor and action pipeline commands
    {"chat_stream", async_long, chat_stream},
    {"cancel_chat", async, cancel_chat},
    {"chat_tool_result", async, chat_tool_result},
    {"llm_pipeline_start", async_long, llm_pipeline_start},
    {"cancel_pipeline", async, cancel_pipeline},
    {"get_action_schemas", sync, get_action_schemas},

    // Tool and Python environment commands
    {"ensure_uv_installed", async_long, ensure_uv_installed},
    {"ensure_cjit_installed", async_long, ensure_cjit_installed},
    {"ensure_marvex_installed", async_long, ensure_marvex_installed},
    {"ensure_quorvel_installed", async_long, ensure_quorvel_installed},
    {"get_cjit_status", async, get_cjit_status},
    {"get_marvex_status", async, get_marvex_status},
    {"get_quorvel_status", async, get_quorvel_status},
    {"get_matlab_status", async, get_matlab_status},
    {"get_shared_venv_status", async_long, get_shared_venv_status},
    {"rebuild_shared_venv", async_long, rebuild_shared_venv},
    {"verify_shared_venv", async_long, verify_shared_venv},
    {"list_python_env_statuses", async_long, list_python_env_statuses},
    {"list_python_env_packages", async_long, list_python_env_packages},
    {"rebuild_python_env", async_long, rebuild_python_env},
    {"open_venv_in_explorer", async, open_venv_in_explorer},

    // Automation store commands
    {"set_app_ready", sync, set_app_ready},
    {"push_debug_state", sync, push_debug_state},
    {"get_debug_state", sync, get_debug_state},
    {"push_debug_log", sync, push_debug_log},
    {"get_debug_logs", sync, get_debug_logs},
    {"push_chat_state", sync, push_chat_state},
    {"get_pending_commands", sync, get_pending_commands},
    {"push_viz_result", sync, push_viz_result},
};

static_assert(std::size(command_table) == 69);

const Command* find_command(std::string_view name) {
    static const std::unordered_map<std::string_view, const Command*> by_name = [] {
        std::unordered_map<std::string_view, const Command*> m;
        for (const Command& c : command_table) m.emplace(c.name, &c);
        return m;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

void run_and_answer(const Command& command, host::Host& host, const host::Payload& payload,
                    host::Reply& reply) noexcept {
    try {
        ArgReader args(command.name, payload);
        Invocation in{command, args, host};
        reply.answer(command.run(in));
    } catch (...) {
        PanicInfo info = PanicInfo::of(std::current_exception());
        write_panic_log(info);
        reply.reject("command " + std::string(command.name) + " failed unexpectedly: " +
                     (info.message ? *info.message : "<non-string panic>"));
    }
}

struct Task {
    const Command* command;
    std::shared_ptr<host::Host> host;
    host::Payload payload;
    host::Reply reply;
};

}  // namespace

bool invoke_handler(host::Host& host, host::Call& call) noexcept {
    const Command* command = find_command(call.name);
    if (!command) return false;
    host::Reply reply = std::move(call.reply);
    reply.set_command(command->name);
    if (command->mode == Mode::sync) {
        run_and_answer(*command, host, call.payload, reply);
        return true;
    }
    try {
        auto task = std::make_shared<Task>(Task{command, host.shared_from_this(), std::move(call.payload), std::move(reply)});
        runtime().spawn(command->mode == Mode::async_long ? Lane::long_waits : Lane::short_jobs,
                        [task] { run_and_answer(*task->command, *task->host, task->payload, task->reply); });
    } catch (...) {
        // A task that could not start is dropped with its reply, which then rejects the call.
        PanicInfo info = PanicInfo::of(std::current_exception());
        write_panic_log(info);
        reply.reject("command " + std::string(command->name) + " could not start: " +
                     (info.message ? *info.message : "<non-string panic>"));
    }
    return true;
}

std::span<const std::string_view> command_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const Command& c : command_table) v.push_back(c.name);
        return v;
    }();
    return names;
}

std::optional<CommandMode> command_mode(std::string_view name) {
    const Command* command = find_command(name);
    if (!command) return std::nullopt;
    return command->mode == Mode::sync ? CommandMode::sync : CommandMode::async;
}

void handle_window_event(host::Host& host, WindowEvent& event) noexcept {
    if (event.kind != WindowEvent::Kind::close_requested) return;
    event.close_prevented = true;
    try {
        (void)host.emit("close-requested", "null");
    } catch (...) {
        // A failed emit is ignored.
    }
}

}  // namespace calivorn_self_teaching_lib
