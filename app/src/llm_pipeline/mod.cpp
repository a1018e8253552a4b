/*
 * Connects a pipeline run to its caller: `llm_pipeline_start` puts `run_pipeline` on a separate
 * thread and relays its events, as JSON, to the caller's channel until the run ends or the channel
 * fails. The state's `cancel` cell is the signal shared by the start and cancel commands and the
 * running thread. The catalog and settings are copied for each run. The remaining functions build
 * the state from the built-in data and render its catalog as JSON.
 */
#include "llm_pipeline/mod.hpp"

#include "common/json/record.hpp"
#include "chat/events.hpp"
#include "common/json/value_io.hpp"
#include "common/json/writer.hpp"
#include "llm_pipeline/orchestrator.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::llm_pipeline {

namespace {

// Parameters that are empty or not an object leave the key out, so such a request is written as
// just {"action":"..."}.
void write_request(qv::json::Writer& w, const ActionRequest& r) {
    w.begin_object();
    w.key("action"), w.string(r.action);
    if (r.params.is_object() && !r.params.empty()) w.key("params"), w.value(r.params);
    w.end_object();
}

// A visitor with one overload for each alternative of the event variant; a new event type needs
// its own here. The overloads write keys and values only, so the surrounding object has to be open
// already. The comma operator runs left to right, which puts each key before its value and "type"
// first.
struct Write {
    qv::json::Writer& w;
    void type(std::string_view t) const { w.key("type"), w.string(t); }
    void field(std::string_view k, std::string_view v) const { w.key(k), w.string(v); }
    void operator()(const PipelineEvent::StageStarted& e) const {
        type("stage_started"), field("stage", e.stage), field("detail", e.detail);
    }
    void operator()(const PipelineEvent::StageCompleted& e) const {
        type("stage_completed"), field("stage", e.stage), field("detail", e.detail);
    }
    void operator()(const PipelineEvent::StageFailed& e) const {
        type("stage_failed"), field("stage", e.stage), field("error", e.error);
    }
    void operator()(const PipelineEvent::JsonExtracted& e) const {
        type("json_extracted"), field("stage", e.stage), field("raw_text", e.raw_text);
        field("extracted_json", e.extracted_json);
        w.key("parse_success"), w.boolean(e.parse_success);
    }
    void operator()(const PipelineEvent::ValidationPassed& e) const {
        type("validation_passed");
        w.key("requests");
        w.begin_array();
        for (const ActionRequest& r : e.requests) write_request(w, r);
        w.end_array();
    }
    void operator()(const PipelineEvent::ValidationFailed& e) const {
        type("validation_failed");
        w.key("errors");
        w.begin_array();
        for (const std::string& s : e.errors) w.string(s);
        w.end_array();
    }
    void operator()(const PipelineEvent::Done& e) const { type("done"), field("summary", e.summary); }
    void operator()(const PipelineEvent::Error& e) const { type("error"), field("message", e.message); }
    void operator()(const PipelineEvent::DebugLog& e) const {
        type("debug_log"), field("level", e.level), field("source", e.source), field("action", e.action);
        field("detail", e.detail);
    }
};

}  // namespace

std::string PipelineEvent::to_json() const { return chat::event_object_json<Write>(v); }

void send_event(const PipelineEvents::Sender& events, PipelineEvent event) { (void)events.send(std::move(event)); }

config::LlmConfig load_llm_config() { return config::read_config().llm; }

// An empty list gives "[]".
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        qv::json::append_escaped(out, names[i]);
    }
    return out + "]";
}

std::shared_ptr<PipelineState> make_pipeline_state() {
    auto state = std::make_shared<PipelineState>();
    few_shot_db::FewShotIndex index = few_shot_db::load_builtin_index();
    few_shot_db::AppManifest manifest = few_shot_db::load_builtin_manifest();
    state->catalog.index = std::move(index.actions);
    state->catalog.version = std::move(index.version);
    state->catalog.last_updated = std::move(index.last_updated);
    state->catalog.component_map = std::move(manifest.action_component_map);
    state->catalog.state_schema = std::move(manifest.state_schema);
    return state;
}

// Blocks the calling thread for the length of the relay. The outcome is null however the run went;
// success and failure reach the caller only as events.
host::Outcome llm_pipeline_start(PipelineState& state, const std::string& user_message, const std::string& context_json,
                                 const host::Channel& on_event) {
    // Context that doesn't parse is no error: the run goes on with a JSON null.
    nlohmann::json context;
    if (auto parsed = qv::json::from_text<nlohmann::json>(context_json)) context = std::move(*parsed);
    chat::WatchCell::Observer cancel = state.cancel.subscribe();
    // Clears a cancel left by an earlier run. This has to happen before the thread starts, or the
    // new run could stop at its first check.
    state.cancel.send(false);
    auto [sender, receiver] = PipelineEvents::make();
    // The run is a thread of its own holding the only sender; the queue closes when it ends.
    std::thread([user_message, context = std::move(context), catalog = state.catalog, settings = state.settings,
                 sender = std::move(sender), cancel] {
        // The arguments are the thread's own copies, since a detached run can outlast this call,
        // for example when the channel fails during an LLM call.
        run_pipeline(user_message, context, catalog, settings, sender, cancel);
    }).detach();
    // Ends without a final event when the run was stopped early: the thread then drops the sender
    // and the closed queue yields nothing more.
    while (auto event = receiver.next()) {
        if (!on_event.send(event->to_json())) {
            // With no one listening, asks the run to stop at its next check between stages.
            state.cancel.send(true);
            break;
        }
        // Tested after sending, so the final event itself still reaches the caller.
        if (event->is_final()) break;
    }
    // After an early break the run may still be sending; closing makes its later events drop and
    // gives its stop check a second reason to end.
    receiver.close();
    return host::json_null();
}

// Only sets the flag and returns at once. The run reads it between stages, so an LLM call already
// under way is not cut short. With no run active, the next start clears it.
host::Outcome cancel_pipeline(PipelineState& state) {
    state.cancel.send(true);
    return host::json_null();
}

std::string manifest_json(const PipelineState& state) {
    nlohmann::json components = nlohmann::json::object();
    for (const auto& [name, ref] : state.catalog.component_map)
        components[name] = nlohmann::json{{"primary", ref.primary}};
    // Filled by position: version, last update, then the actions. The two strings could be swapped
    // without a compile error.
    few_shot_db::FewShotIndex index{state.catalog.version, state.catalog.last_updated, state.catalog.index};
    nlohmann::json manifest = nlohmann::json::object();
    manifest["action_component_map"] = std::move(components);
    // The summaries come as JSON text; parsing them first embeds an array in the manifest rather
    // than one quoted string. Text that doesn't parse throws.
    manifest["action_schemas"] =
        qv::json::parse_or_throw(few_shot_db::schema_summaries_json(few_shot_db::list_action_schemas(index)));
    manifest["state_schema"] = state.catalog.state_schema;
    return qv::json::to_text(manifest);
}

host::Outcome get_action_schemas(const PipelineState& state) {
    few_shot_db::FewShotIndex index{state.catalog.version, state.catalog.last_updated, state.catalog.index};
    // Here the text is the whole answer, so it is passed on as it is, without the parsing that
    // `manifest_json` needs.
    return host::JsonText::raw(few_shot_db::schema_summaries_json(few_shot_db::list_action_schemas(index)));
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
