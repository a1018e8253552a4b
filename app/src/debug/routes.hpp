// The automation server's route table: one HttpRequest to one HttpResponse.
#pragma once

#include "debug/http_request.hpp"
#include "debug/stores.hpp"
#include "host/host.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_llm_client::client {
struct LlmConfig;
}

namespace calivorn_self_teaching_lib::action {
namespace result_store {
class ActionResultStore;
}
}  // namespace calivorn_self_teaching_lib::action

namespace calivorn_self_teaching_lib::debug {

// What every connection shares.
struct ServerHandles {
    std::shared_ptr<DebugStateStore> state = std::make_shared<DebugStateStore>();
    std::shared_ptr<ChatStore> chat = std::make_shared<ChatStore>();
    std::shared_ptr<VizResultStore> viz = std::make_shared<VizResultStore>();
    std::shared_ptr<AppReadyStore> ready = std::make_shared<AppReadyStore>();
    std::shared_ptr<DebugLogStore> logs = std::make_shared<DebugLogStore>();
    std::shared_ptr<PendingCommandStore> pending = std::make_shared<PendingCommandStore>();
    std::shared_ptr<action::result_store::ActionResultStore> results;
    // Runs one poll of an action evaluation once the delay has passed, on the application's worker
    // pool and without holding a thread meanwhile; false when it cannot be scheduled.
    std::function<bool(std::chrono::milliseconds, std::function<void()>)> schedule;
    // Emits the control events to the front end; none in a host-less server.
    std::weak_ptr<host::Host> host;
    // Sends the LLM action pipeline its cancel signal.
    std::function<void()> cancel_pipeline;
    // The action manifest of the LLM pipeline as JSON text.
    std::function<std::string()> manifest;
    // Runs one activity operation ("daily", "recent", "summary", "course-progress") with its
    // arguments: its JSON result or its error text.
    struct ActivityArgs {
        std::string start, end;
        std::uint32_t limit = 20;
    };
    std::function<qv::Result<std::string, std::string>(std::string_view which, const ActivityArgs& args)> activity;
    // One chat completion with the stored LLM settings: the success message or the failure text.
    std::function<qv::Result<std::string, std::string>(const calivorn_llm_client::client::LlmConfig&)> test_llm;
};

// The first value of `key` in the query: "+" is a space and %XX a byte, then read as UTF-8 with
// invalid bytes replaced. Null when no pair has that key.
std::optional<std::string> query_param(std::string_view query, std::string_view key);

HttpResponse debug_http_route(const HttpRequest& request, const ServerHandles& handles);

}  // namespace calivorn_self_teaching_lib::debug
