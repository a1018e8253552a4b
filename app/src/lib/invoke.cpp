/*
 * Dispatches a named host call to its command and sees to the answer. invoke_handler finds the row
 * in command_table, then either runs the command at once or packs command, host, payload and reply
 * into a Task for the queue of its lane. Both paths end in run_and_answer, which builds the
 * Invocation, runs the adapter and answers the reply; exceptions go through reject_thrown. The
 * table is constant, while the name map, the name list and the two turn queues are built on first
 * use and then shared by later calls.
 */
#include "lib/invoke.hpp"

#include "chat/mod.hpp"
#include "debug/commands.hpp"
#include "lib/command_calls.hpp"
#include "lib/panic_log.hpp"
#include "lib/turn_queue.hpp"
#include "lib/worker_pool.hpp"
#include "common/logging/log.hpp"
#include "llm_pipeline/mod.hpp"

#include <system_error>
#include <unordered_map>
#include <vector>

namespace calivorn_self_teaching_lib {

namespace command_calls {

using host::Outcome;

// ----- Automation store commands

Outcome set_app_ready(Invocation& in) {
    auto ready = QV_TRY(managed<debug::AppReadyStore>(in.host));
    return debug::set_app_ready(*ready);
}

Outcome push_debug_state(Invocation& in) {
    auto json = QV_TRY(in.args.text("json"));
    auto state = QV_TRY(managed<debug::DebugStateStore>(in.host));
    // Looked up before the push begins, so a host without this store gets an error and the state
    // store is left as it was.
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
    // The stream runs on the long_waits lane and this command on short_jobs, so a cancel does not
    // queue behind the stream it is meant to stop. The two meet only in this ChatState.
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
    // Split over two lanes as the chat commands are: llm_pipeline_start is async_long, while this
    // cancel is async and takes its turn on short_jobs.
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::cancel_pipeline(*state);
}

Outcome get_action_schemas(Invocation& in) {
    auto state = QV_TRY(managed<llm_pipeline::PipelineState>(in.host));
    return llm_pipeline::get_action_schemas(*state);
}

}  // namespace command_calls

namespace {

using host::Outcome;
using namespace command_calls;

[[maybe_unused]] Outcome unavailable(Invocation& in) {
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

// ----- The command table

constexpr Kind text = Kind::text, optional_text = Kind::optional_text, boolean = Kind::boolean, u32 = Kind::u32,
               optional_u32 = Kind::optional_u32, llm = Kind::llm, channel = Kind::channel;
constexpr Mode sync = Mode::sync, async = Mode::async, async_long = Mode::async_long;

// The one list of callable commands; lookup, name list and mode query all read it. A sync row
// holds up the thread that called invoke_handler, so slow work belongs in the other two modes.
// Rows live as long as the program, which lets the name map and queued tasks keep plain pointers
// to them.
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

// Adding or removing a row stops the build until this number is changed too. The groups above add
// up as 16 + 24 + 6 + 15 + 8 = 69.
static_assert(std::size(command_table) == 69);

const Command* find_command(std::string_view name) {
    // Built once, on the first lookup; the language makes that initialisation safe when several
    // threads arrive together. Keys view the names in the table and values point at its rows, so
    // nothing is copied. emplace keeps the first entry, so a second row with the same name would
    // not be found.
    static const std::unordered_map<std::string_view, const Command*> by_name = [] {
        std::unordered_map<std::string_view, const Command*> m;
        for (const Command& c : command_table) m.emplace(c.name, &c);
        return m;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

// The answer of a command that threw. Memory or a thread that the system would not give is the
// command's own failure ("output too large" for a submission, whose judged run is the likely cause);
// anything else is a fault, recorded in the panic log. `what` names the step ("failed unexpectedly").
void reject_thrown(const Command& command, host::Reply& reply, const std::exception_ptr& error,
                   std::string_view what) noexcept {
    // The outer try covers the handling itself: joining the message strings or writing the panic
    // log can throw, and this function is noexcept, so an escaping exception would end the
    // process.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            qv::log::warn("calivorn_self_teaching_lib", "command {} ran out of memory", command.name);
            return reply.reject(command.name == std::string_view("submit_attempt") ? "output too large" : "out of memory");
        } catch (const std::system_error& e) {
            // Only the "try again" condition, which a thread start reports when resources run out,
            // is answered here. A system_error with any other code leaves this handler without
            // returning and goes on to the panic log below.
            if (e.code() == std::errc::resource_unavailable_try_again)
                return reply.reject("command " + std::string(command.name) + " could not start a thread: " +
                                    e.code().message());
        } catch (...) {
        }
        // Reached by whatever did not return above. The log is written before the rejection, so
        // the record is made before the caller hears of the failure.
        PanicInfo info = PanicInfo::of(error);
        write_panic_log(info);
        // For get_course throwing an error with the text "bad row", the caller reads "command
        // get_course failed unexpectedly: bad row". The placeholder stands in when the exception
        // gave no message.
        reply.reject("command " + std::string(command.name) + " " + std::string(what) + ": " +
                     (info.message ? *info.message : "<non-string panic>"));
    } catch (...) {
        // A fixed text, because building the detailed one may be just what failed.
        reply.reject("out of memory");
    }
}

void run_and_answer(const Command& command, host::Host& host, const host::Payload& payload,
                    host::Reply& reply) noexcept {
    try {
        // Built inside the try, so a payload that makes the reader throw ends in a rejection as
        // well. Both locals last only until run returns.
        ArgReader args(command.name, payload);
        Invocation in{command, args, host};
        // A failed Outcome takes this path too; only exceptions go to reject_thrown.
        reply.answer(command.run(in));
    } catch (...) {
        reject_thrown(command, reply, std::current_exception(), "failed unexpectedly");
    }
}

// Holds all that a queued command needs after invoke_handler has returned. The host is shared so
// that it outlives the wait, and payload and reply are moved in; command may stay a plain pointer
// because table rows are never destroyed before the program ends. The member order is the one used
// to initialise the Task in invoke_handler.
struct Task {
    const Command* command;
    std::shared_ptr<host::Host> host;
    host::Payload payload;
    host::Reply reply;
};

// Asynchronous commands take their lane's threads in turns by command name. Kept to the end of the
// process, as the pool is.
TurnQueue& command_turns(Mode mode) {
    // The first call creates both queues, whichever mode it asks for. They are never deleted, so
    // no destructor runs at exit while jobs may still refer to them.
    static TurnQueue* short_jobs = new TurnQueue(runtime(), Lane::short_jobs);
    static TurnQueue* long_waits = new TurnQueue(runtime(), Lane::long_waits);
    // Everything but async_long gets the short queue; sync commands do not come here, as
    // invoke_handler has already run them.
    return mode == Mode::async_long ? *long_waits : *short_jobs;
}

}  // namespace

// Returns false only for an unknown name, and then leaves the call's reply and payload unmoved for
// the caller. True means that the call was taken on, not that the command succeeded.
bool invoke_handler(host::Host& host, host::Call& call) noexcept {
    const Command* command = find_command(call.name);
    if (!command) return false;
    host::Reply reply = std::move(call.reply);
    // Set before either path can answer or reject.
    reply.set_command(command->name);
    // The payload is only borrowed here, since the command has finished and answered before the
    // return.
    if (command->mode == Mode::sync) {
        run_and_answer(*command, host, call.payload, reply);
        return true;
    }
    std::shared_ptr<Task> task;
    try {
        // The host must be owned by a shared_ptr, or shared_from_this() throws. Braced
        // initialisers are evaluated left to right, so that happens before payload and reply are
        // moved.
        task = std::make_shared<Task>(Task{command, host.shared_from_this(), std::move(call.payload), std::move(reply)});
        // The lambda holds its own share of the task, which keeps payload and reply alive until
        // the job is done. Once the post has succeeded, this thread must leave the reply alone, as
        // the job may already be using it.
        auto started = command_turns(command->mode).post(
            command->name, [task] { run_and_answer(*task->command, *task->host, task->payload, task->reply); });
        // A refused post comes back as a value and not as an exception. The job will not run, so
        // the reply is rejected here.
        if (!started) task->reply.reject("command " + std::string(command->name) + " could not start: " + started.error());
    } catch (...) {
        reject_thrown(*command, task ? task->reply : reply, std::current_exception(), "could not start");
    }
    // Still true after a failed start: the name was known, and the failure is reported through the
    // reply.
    return true;
}

std::span<const std::string_view> command_names() {
    // Filled once, in table order, and kept for the life of the process, so the returned span
    // stays valid after the call.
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
    // The outside view has two modes: import_course is async_long in the table and comes out as
    // CommandMode::async, while read_starter stays sync.
    return command->mode == Mode::sync ? CommandMode::sync : CommandMode::async;
}

void handle_window_event(host::Host& host, WindowEvent& event) noexcept {
    if (event.kind != WindowEvent::Kind::close_requested) return;
    // Set before the emit, so the window stays open even if sending the event throws. The close
    // then depends on whoever handles "close-requested".
    event.close_prevented = true;
    try {
        (void)host.emit("close-requested", "null");
    } catch (...) {
        // A failed emit is ignored.
    }
}

}  // namespace calivorn_self_teaching_lib
