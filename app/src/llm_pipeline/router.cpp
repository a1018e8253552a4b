/*
 * Builds the router's prompts and turns the model's reply into a list of action names with a
 * confidence. The system prompt is assembled from the catalog, the user prompt from the app state
 * and the request. The reply goes through extract_json and a shape check, with events sent on the
 * way. Names are not compared with the catalog here, and the confidence is passed on as written,
 * so judging both is left to the caller.
 */
#include "llm_pipeline/router.hpp"

#include "common/json/record.hpp"
#include "llm_pipeline/parser.hpp"

#include <set>

namespace calivorn_self_teaching_lib::llm_pipeline {

using nlohmann::json;

// Values are written as JSON text, so a string keeps its quotes: {"a":"x"} gives a: "x", indented
// by two spaces.
std::vector<std::string> state_lines(const json& context) {
    std::vector<std::string> lines;
    if (!context.is_object()) return lines;
    for (const auto& [key, value] : context.items()) lines.push_back("  " + key + ": " + qv::json::to_text(value));
    return lines;
}

RouterPrompt build_router_prompt(const ActionCatalog& catalog, const json& context, const std::string& user_message) {
    std::string s =
        "You are an action router for a self-teaching / learning application.\n"
        "Your job is to identify which action(s) best match the user's request.\n"
        "\n"
        "APP LAYOUT:\n"
        "  - Dashboard: learning activity overview (heatmap, recent activity)\n"
        "  - Course list: browse and open courses\n"
        "  - Chat panel: natural-language command interface\n"
        "\n"
        "AVAILABLE ACTIONS (by UI area):\n";
    // Ordered containers keep components and actions in a stable order, so the same catalog yields
    // the same prompt.
    std::map<std::string, std::set<std::string>> groups;
    for (const auto& [action, ref] : catalog.component_map) groups[ref.primary].insert(action);
    for (const auto& [component, actions] : groups) {
        s += "  — " + component + " —\n";
        for (const std::string& action : actions) {
            // An action that is mapped but has no index entry is left out, as there is no
            // description to show; its component heading remains.
            auto entry = catalog.index.find(action);
            if (entry != catalog.index.end()) s += "  " + action + " — " + entry->second.description + "\n";
        }
        s += "\n";
    }
    s +=
        "RULES:\n"
        "1. 根据 action 的归属组件分类，不要跨组件混淆\n"
        "2. Return ONLY a JSON object: {\"actions\":[\"name1\",\"name2\"],\"confidence\":\"high|medium|low\"}\n"
        "3. No explanation, no markdown, no text outside JSON.\n"
        "4. List actions in logical execution order.\n"
        "5. If no match: {\"actions\":[],\"confidence\":\"low\",\"reasoning\":\"...\"}\n"
        "6. NEVER invent action names.\n"
        "7. 用户可能在一次请求中隐含多个步骤，应拆分为多个 action 并排序。";

    std::string u = "CURRENT APP STATE:\n";
    for (const std::string& line : state_lines(context)) u += line + "\n";
    u += "\nUSER REQUEST:\n" + user_message;
    return {std::move(s), std::move(u)};
}

qv::Result<RouterResult, std::string> route_request(const calivorn_llm_client::client::LlmProvider& client,
                                                    const RouterPrompt& prompt, float temperature,
                                                    const PipelineEvents::Sender& events) {
    auto reply = client.chat_completion(prompt.system, prompt.user, temperature);
    if (!reply) return qv::fail(reply.error().to_string());
    auto extracted = extract_json(*reply);
    if (!extracted) return qv::fail("Router: Failed to extract JSON from response: " + *reply);
    // Sent before the shape checks, so a reply that parses but is then refused can still be seen
    // in the events.
    send_event(events, {PipelineEvent::JsonExtracted{"routing", *reply, extracted->extracted_json, true}});
    auto value = qv::json::from_text<json>(extracted->extracted_json);
    if (!value) return qv::fail("Invalid router JSON: " + value.error().to_string());
    auto actions = value->is_object() ? value->find("actions") : value->end();
    // Past this point the value is known to be an object, which the lookups below rely on.
    if (!value->is_object() || actions == value->end() || !actions->is_array())
        return qv::fail(std::string("Missing 'actions' field"));
    RouterResult result;
    // Entries that are not strings are dropped without failing the route: [1,"a",null] becomes
    // ["a"].
    for (const json& a : *actions)
        if (a.is_string()) result.actions.push_back(a.get<std::string>());
    auto confidence = value->find("confidence");
    // A missing or non-string confidence counts as low, the cautious reading.
    result.confidence = confidence != value->end() && confidence->is_string() ? confidence->get<std::string>() : "low";
    if (auto reasoning = value->find("reasoning"); reasoning != value->end() && reasoning->is_string())
        result.reasoning = reasoning->get<std::string>();
    send_event(events, {PipelineEvent::DebugLog{"info", "llm_pipeline:router", "route_completed",
                                                "actions=" + quoted_list(result.actions) + ", confidence=" +
                                                    result.confidence}});
    return result;
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
