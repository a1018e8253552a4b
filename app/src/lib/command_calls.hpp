// The adapters between the command table and the command bodies: each reads its call's arguments
// and the managed state it needs, then runs the command. Private to the dispatcher.
#pragma once

#include "host/host.hpp"
#include "lib/args.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace calivorn_self_teaching_lib::command_calls {

// The mode decides where a command runs. invoke_handler runs a sync command on its own caller's
// thread before it returns; async goes to the short_jobs lane and async_long to long_waits.
// command_mode reports both queued modes as async.
enum class Mode : std::uint8_t { sync, async, async_long };

enum class Kind : std::uint8_t { none, text, optional_text, boolean, u16, u32, optional_u32, optional_u64, llm, channel };

// A default-made spec has an empty key and Kind::none, which marks a free slot: a command with two
// arguments fills two of the six slots in Command::args and the other four are passed over.
struct ArgSpec {
    std::string_view key;
    Kind kind = Kind::none;
};

// Declared ahead because the two types refer to each other: Invocation holds a Command reference,
// and Command::run takes an Invocation.
struct Command;

// Borrows everything and owns nothing. run_and_answer builds it and the ArgReader on its stack, so
// both end when run returns; work that outlives the call must hold its own copies or shared
// pointers.
struct Invocation {
    const Command& command;
    const ArgReader& args;
    host::Host& host;
};

// An aggregate, so a table row is written as name, mode and function in that order, with args left
// to empty specs. Reordering the members changes what the rows mean.
struct Command {
    std::string_view name;
    Mode mode;
    // The Outcome carries success and failure alike, and run_and_answer passes it to the reply. An
    // exception that leaves the function is caught there and becomes a rejection.
    host::Outcome (*run)(Invocation&);
    // The arguments, in reading order, of a command whose body has not landed in this build; it
    // checks them and answers that it is not available.
    std::array<ArgSpec, 6> args{};
};

// Looks the object up by its C++ type alone. Adapters keep the returned shared pointer in a local
// and lend the body a reference, so the object stays alive until the body has returned.
template <class T>
ArgResult<std::shared_ptr<T>> managed(host::Host& host) {
    auto object = host.state().get<T>();
    // A type with no object becomes an error that names it, so adapters can dereference the result
    // without a null test of their own.
    if (!object) return qv::fail("state `" + host::type_name(typeid(T)) + "` is not managed");
    return object;
}

// Settings, application, report, catalog, update, tool and Python environment commands.
host::Outcome cmd_get_app_info(Invocation& in);
// Declaring a command here does not make it callable: invoke_handler finds it only through its row
// in command_table.
host::Outcome read_llm_config(Invocation& in);
host::Outcome write_llm_config(Invocation& in);
host::Outcome test_llm_connection(Invocation& in);
host::Outcome read_free_browse_mode(Invocation& in);
host::Outcome write_free_browse_mode(Invocation& in);
host::Outcome read_catalog_base_url(Invocation& in);
host::Outcome write_catalog_base_url(Invocation& in);
host::Outcome read_skipped_app_version(Invocation& in);
host::Outcome write_skipped_app_version(Invocation& in);
host::Outcome read_debug_server_config(Invocation& in);
host::Outcome write_debug_server_config(Invocation& in);
host::Outcome resolve_asset_path(Invocation& in);
host::Outcome read_starter(Invocation& in);
host::Outcome get_known_issues(Invocation& in);
host::Outcome get_course_health_summary(Invocation& in);
host::Outcome fetch_catalog(Invocation& in);
host::Outcome download_course(Invocation& in);
host::Outcome check_for_app_update(Invocation& in);
host::Outcome rebuild_shared_venv(Invocation& in);
host::Outcome get_shared_venv_status(Invocation& in);
host::Outcome verify_shared_venv(Invocation& in);
host::Outcome list_python_env_statuses(Invocation& in);
host::Outcome list_python_env_packages(Invocation& in);
host::Outcome rebuild_python_env(Invocation& in);
host::Outcome open_venv_in_explorer(Invocation& in);
host::Outcome ensure_cjit_installed(Invocation& in);
host::Outcome ensure_marvex_installed(Invocation& in);
host::Outcome ensure_uv_installed(Invocation& in);
host::Outcome ensure_quorvel_installed(Invocation& in);
host::Outcome get_cjit_status(Invocation& in);
host::Outcome get_marvex_status(Invocation& in);
host::Outcome get_quorvel_status(Invocation& in);
host::Outcome get_matlab_status(Invocation& in);

// Activity, course record, skill, course library, progress and attempt commands.
host::Outcome get_learning_activity_summary(Invocation& in);
host::Outcome get_daily_activity(Invocation& in);
host::Outcome get_recent_activity(Invocation& in);
host::Outcome record_study_time(Invocation& in);
host::Outcome read_course_record(Invocation& in);
host::Outcome write_course_record(Invocation& in);
host::Outcome delete_course_record(Invocation& in);
host::Outcome generate_course_skill(Invocation& in);
host::Outcome get_course_skill_status(Invocation& in);
host::Outcome open_skills_dir(Invocation& in);
host::Outcome list_courses(Invocation& in);
host::Outcome get_course(Invocation& in);
host::Outcome import_course(Invocation& in);
host::Outcome delete_course(Invocation& in);
host::Outcome get_progress(Invocation& in);
host::Outcome update_progress(Invocation& in);
host::Outcome get_next_stage(Invocation& in);
host::Outcome submit_attempt(Invocation& in);
host::Outcome get_attempt_history(Invocation& in);
host::Outcome get_mistake_book(Invocation& in);
host::Outcome get_course_progress_summary(Invocation& in);

// Automation store, AI tutor and action pipeline commands.
host::Outcome set_app_ready(Invocation& in);
host::Outcome push_debug_state(Invocation& in);
host::Outcome get_debug_state(Invocation& in);
host::Outcome push_debug_log(Invocation& in);
host::Outcome get_debug_logs(Invocation& in);
host::Outcome push_chat_state(Invocation& in);
host::Outcome get_pending_commands(Invocation& in);
host::Outcome push_viz_result(Invocation& in);
host::Outcome chat_stream(Invocation& in);
host::Outcome cancel_chat(Invocation& in);
host::Outcome chat_tool_result(Invocation& in);
host::Outcome llm_pipeline_start(Invocation& in);
host::Outcome cancel_pipeline(Invocation& in);
host::Outcome get_action_schemas(Invocation& in);

}  // namespace calivorn_self_teaching_lib::command_calls
