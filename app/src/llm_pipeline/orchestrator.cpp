/*
 * Takes one user request through routing, parameter generation and validation, in that order, with
 * each stage working on the previous one's result. Progress and failures leave only as events. A
 * run that reaches an outcome sends Done or Error as its last event, while one that is stopped
 * returns silently and lets the closing queue tell the reader.
 */
#include "llm_pipeline/orchestrator.hpp"

#include "llm_pipeline/generator.hpp"
#include "llm_pipeline/router.hpp"
#include "llm_pipeline/validator.hpp"

namespace calivorn_self_teaching_lib::llm_pipeline {

namespace {
// A minimum other than "medium" or "high" accepts everything, even a confidence the router made
// up. With "medium", an unknown confidence fails just as "low" does.
bool confidence_passes(const std::string& min, const std::string& confidence) {
    if (min == "medium") return confidence == "high" || confidence == "medium";
    if (min == "high") return confidence == "high";
    return true;
}
}  // namespace

void run_pipeline(const std::string& user_message, const nlohmann::json& context, const ActionCatalog& catalog,
                  const PipelineSettings& settings, const PipelineEvents::Sender& events,
                  const chat::WatchCell::Observer& cancel) {
    using E = PipelineEvent;
    // Polled only between stages, so a stop takes effect once the current stage has returned.
    auto stopped = [&] { return cancel.get() || events.closed(); };
    // Shared because the generator's tasks each keep a reference to the client. The configuration
    // is loaded anew for each run.
    auto client = std::make_shared<const calivorn_llm_client::client::LlmClient>(load_llm_config());

    if (stopped()) return;
    send_event(events, {E::StageStarted{"routing", "分析用户意图..."}});
    auto routed = route_request(*client, build_router_prompt(catalog, context, user_message), settings.temperature, events);
    if (!routed) {
        send_event(events, {E::StageFailed{"routing", routed.error()}});
        // Error comes last because `llm_pipeline_start` stops reading at the first final event;
        // anything sent after it would be lost.
        send_event(events, {E::Error{routed.error()}});
        return;
    }
    const RouterResult& route = *routed;
    if (!confidence_passes(settings.min_confidence, route.confidence)) {
        const std::string reason = route.reasoning.value_or("置信度过低");
        // Routing itself worked, so the stage counts as completed even though the run ends in an
        // error.
        send_event(events, {E::StageCompleted{"routing", "置信度: " + route.confidence + " - " + reason}});
        send_event(events, {E::Error{"无法确定操作: " + reason + " (置信度: " + route.confidence + ")"}});
        return;
    }
    // Finding nothing to do is a normal end, hence Done and not Error.
    if (route.actions.empty()) {
        send_event(events, {E::StageCompleted{"routing", "未识别到可执行的操作"}});
        send_event(events, {E::Done{"未识别到可执行的操作"}});
        return;
    }
    send_event(events,
               {E::StageCompleted{"routing", "匹配到: " + quoted_list(route.actions) + " (置信度: " + route.confidence + ")"}});

    if (stopped()) return;
    send_event(events, {E::StageStarted{"generating", "生成 " + std::to_string(route.actions.size()) + " 个 action 的参数..."}});
    auto generated = generate_all(client, catalog, settings, route.actions, user_message, context, events);
    // Reached only when no action at all produced a result; after a partial failure the run goes
    // on with the rest.
    if (generated.empty()) {
        send_event(events, {E::StageFailed{"generating", "所有 action 的参数生成均失败"}});
        send_event(events, {E::Error{"参数生成失败"}});
        return;
    }

    if (stopped()) return;
    send_event(events, {E::StageStarted{"validating", "验证生成的参数..."}});
    ValidationOutcome outcome = validate_actions(generated, catalog);
    // One run can send both validation events: failures first, then the requests that passed.
    if (!outcome.errors.empty()) {
        std::vector<std::string> errors;
        for (const ValidationFailure& f : outcome.errors) errors.push_back(f.action + ": " + f.message);
        send_event(events, {E::ValidationFailed{std::move(errors)}});
    }
    if (!outcome.valid.empty()) send_event(events, {E::ValidationPassed{outcome.valid}});
    send_event(events, {E::StageCompleted{"validating", "验证完成"}});
    // The counts come from validation alone. If three actions are routed and one fails in
    // generation, that one appears in neither number, only in its own StageFailed event.
    send_event(events, {E::Done{"流水线执行完成 (" + std::to_string(outcome.valid.size()) + " 个成功, " +
                                std::to_string(outcome.errors.size()) + " 个失败)"}});
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
