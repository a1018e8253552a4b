/*
 * Puts the program's long-lived objects into the host's state registry. One error string runs
 * through all the registrations: the first type that is already managed fills it, later calls then
 * leave the registry alone, and the function returns that text or success. Objects registered
 * before a failure are not taken back, so the registry is then left partly filled.
 */
#include "window/startup.hpp"

#include "action/result_store.hpp"
#include "chat/mod.hpp"
#include "debug/stores.hpp"
#include "llm_pipeline/mod.hpp"
#include "quorvel_core/calivorn-course-manager/interactive_service.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/mistake_book.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

namespace calivorn_self_teaching_lib::window {
namespace {

// Once `error` is set this returns true without touching the registry, so the first failure's text
// survives; the outcome is read from `error`, not from the result.
template <class T>
bool manage(host::StateRegistry& state, std::shared_ptr<T> object, std::string& error) {
    if (!error.empty() || state.manage(std::move(object))) return true;
    error = "state `" + host::type_name(typeid(T)) + "` is already managed";
    return false;
}

}  // namespace

qv::Status<std::string> register_managed_state(host::StateRegistry& state, const CoreObjects* core) {
    std::string error;
    manage(state, std::make_shared<chat::ChatState>(), error);
    if (core) {
        manage(state, core->courses, error);
        manage(state, core->progress, error);
        manage(state, core->attempts, error);
        manage(state, core->mistakes, error);
        manage(state, core->service, error);
    }
    // Tested out here because the argument would be built before `manage` could look at `error`.
    if (error.empty()) manage(state, llm_pipeline::make_pipeline_state(), error);
    manage(state, std::make_shared<debug::DebugStateStore>(), error);
    manage(state, std::make_shared<debug::DebugLogStore>(), error);
    manage(state, std::make_shared<debug::ChatStore>(), error);
    manage(state, std::make_shared<debug::AppReadyStore>(), error);
    manage(state, std::make_shared<debug::PendingCommandStore>(), error);
    manage(state, std::make_shared<action::result_store::ActionResultStore>(), error);
    manage(state, std::make_shared<debug::VizResultStore>(), error);
    if (!error.empty()) return qv::fail(std::move(error));
    return {};
}

}  // namespace calivorn_self_teaching_lib::window
