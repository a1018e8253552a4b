/*
 * Turns routed action names into JSON parameters by asking the LLM once for each name found in the
 * catalog. `generate_all` copies the definition, runs `generate_params` as an asynchronous task
 * and collects the outcomes batch by batch. `generate_params` builds the two prompts, makes the
 * blocking call and extracts JSON from the reply. Failures it detects are sent as events and yield
 * an empty optional, so one lost action doesn't end the others.
 */
#include "llm_pipeline/generator.hpp"

#include "common/json/record.hpp"
#include "common/json/writer.hpp"
#include "llm_pipeline/parser.hpp"

#include <future>

namespace calivorn_self_teaching_lib::llm_pipeline {

using nlohmann::json;

namespace {
std::string pretty(const json& v) {
    std::string out;
    qv::json::Writer w(out, true);
    w.value(v);
    return out;
}
}  // namespace

// Returns a copy, so the caller may move from it, as `generate_all` does, without touching the
// catalog.
std::optional<ActionDefinition> lookup_action_definition(const ActionCatalog& catalog, const std::string& name) {
    auto it = catalog.definitions.find(name);
    if (it == catalog.definitions.end()) return std::nullopt;
    return it->second;
}

// The constraints and examples sections, headings included, are left out when there is nothing to
// list; `max_examples` of 0 also drops the examples.
std::string generator_system_prompt(const ActionDefinition& d, std::uint64_t max_examples) {
    std::string s = "You are a parameter extractor for VTK viewer action \"" + d.name + "\".\n\nACTION DESCRIPTION: " +
                    d.description + "\n\nPARAMETERS SCHEMA:\n" + pretty(d.parameters) + "\n\n";
    if (!d.constraints.empty()) {
        s += "CONSTRAINTS:\n";
        for (const std::string& c : d.constraints) s += "  - " + c + "\n";
        s += "\n";
    }
    if (max_examples > 0 && !d.examples.empty()) {
        s += "EXAMPLES:\n";
        std::uint64_t shown = 0;
        for (const ActionExample& e : d.examples) {
            // Compares before incrementing: with a maximum of 3, `shown` is 0, 1 and 2 for the
            // printed examples, and the fourth meets 3 and stops.
            if (shown++ == max_examples) break;
            s += "  User: " + e.user + "\n  Output: " + qv::json::to_text(e.output) + "\n\n";
        }
    }
    // The form for a missing parameter is JSON as well. `generate_params` doesn't look at its
    // "error" field, so an extracted reply of that form is passed on like any other.
    s +=
        "RULES:\n"
        "1. Return ONLY: {\"action\":\"...\",\"params\":{...}}\n"
        "2. No markdown, no explanation, no code blocks.\n"
        "3. Use ONLY valid parameter values from examples or user request.\n"
        "4. If required parameter missing: {\"action\":\"...\",\"error\":\"Missing: ...\"}";
    return s;
}

std::string generator_user_message(const ActionDefinition& d, const json& context, const std::string& user_message) {
    return "CURRENT CONTEXT:\n" + pretty(context) + "\n\nACTION: " + d.name + "\n\nUSER REQUEST:\n" + user_message;
}

// The result carries the `action` passed in, not the name the model wrote in its reply. The JSON
// is extracted here but not checked against the definition's schema.
std::optional<GeneratedAction> generate_params(const calivorn_llm_client::client::LlmProvider& client,
                                               const ActionDefinition& definition, const std::string& user_message,
                                               const json& context, const std::string& action,
                                               std::uint64_t max_examples, float temperature,
                                               const PipelineEvents::Sender& events) {
    // Calls of one batch run at the same time and share the event queue, so the action's name in
    // the stage tells their events apart.
    const std::string stage = "generating:" + action;
    auto reply = client.chat_completion(generator_system_prompt(definition, max_examples),
                                        generator_user_message(definition, context, user_message), temperature);
    if (!reply) {
        send_event(events, {PipelineEvent::StageFailed{stage, reply.error().to_string()}});
        return std::nullopt;
    }
    auto extracted = extract_json(*reply);
    if (!extracted) {
        send_event(events, {PipelineEvent::StageFailed{stage, "Failed to extract JSON: " + *reply}});
        return std::nullopt;
    }
    // The event must be built first: it copies the reply, which the next statement moves into the
    // result.
    send_event(events, {PipelineEvent::JsonExtracted{stage, *reply, extracted->extracted_json, true}});
    return GeneratedAction{action, std::move(*reply), std::move(extracted->value)};
}

// Unknown names and failed calls leave no gap, so the result can be shorter than `actions`; match
// entries by their `action`, not by position. A name routed twice is generated twice.
std::vector<GeneratedAction> generate_all(const std::shared_ptr<const calivorn_llm_client::client::LlmProvider>& client,
                                          const ActionCatalog& catalog, const PipelineSettings& settings,
                                          const std::vector<std::string>& actions, const std::string& user_message,
                                          const json& context, const PipelineEvents::Sender& events) {
    std::vector<GeneratedAction> results;
    std::vector<std::future<std::optional<GeneratedAction>>> batch;
    // Takes the futures in the order they were started, so a later call that finishes first still
    // comes later in the results. `get` rethrows what a task threw; catching it inside the loop
    // keeps the rest of the batch.
    auto await_batch = [&] {
        for (auto& task : batch) {
            try {
                if (auto generated = task.get()) results.push_back(std::move(*generated));
            } catch (...) {
                // A task that ended abnormally adds nothing.
            }
        }
        batch.clear();
    };
    for (const std::string& name : actions) {
        auto definition = lookup_action_definition(catalog, name);
        if (!definition) {
            send_event(events, {PipelineEvent::StageFailed{"generating:" + name, "Unknown action: " + name}});
            continue;
        }
        // `std::launch::async` makes the calls run concurrently instead of being deferred until
        // `get`. Each task owns its copies and a share of the client, so it depends on no local of
        // the loop.
        batch.push_back(std::async(std::launch::async, [client, definition = std::move(*definition), user_message,
                                                        context, name, settings, events] {
            return generate_params(*client, definition, user_message, context, name, settings.max_examples,
                                   settings.temperature, events);
        }));
        // Waits for the whole batch, not for one free place: with a batch size of 3, seven known
        // names run as 3, 3 and 1. A size of 0 acts like 1, because the check follows the push.
        if (batch.size() >= settings.batch_size) await_batch();
    }
    // Collects the last, partly filled batch; with nothing pending it does nothing.
    await_batch();
    return results;
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
