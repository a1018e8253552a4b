/*
 * Prepares the application before its event loop, reacts to a finished page load, and decides
 * whether a navigation stays in the web view. Setup seeds the courses in the background, then
 * reads the config and, if enabled, starts a debug HTTP server that works on the stores in the
 * host's managed state. A finished load of the main view shows the window and sets two timers: one
 * logs the page's condition, the other marks the app ready if nothing else has. The stores must be
 * managed before setup runs, since the server's handles are filled only once.
 */
#include "window/hooks.hpp"

#include "action/result_store.hpp"
#include "commands/activity.hpp"
#include "commands/course.hpp"
#include "commands/course_setup.hpp"
#include "commands/progress.hpp"
#include "commands/settings.hpp"
#include "common/logging/log.hpp"
#include "config/config.hpp"
#include "debug/http_server.hpp"
#include "debug/routes.hpp"
#include "debug/stores.hpp"
#include "lib/worker_pool.hpp"
#include "llm_pipeline/mod.hpp"
#include "platform/opener.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/attempt.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/progress.hpp"

#include <algorithm>
#include <cctype>

namespace calivorn_self_teaching_lib::window {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can become.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

struct UrlParts {
    std::string scheme;
    std::optional<std::string> host;
};

UrlParts split_url(std::string_view url) {
    UrlParts parts;
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return parts;
    parts.scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return parts;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // An IPv6 host has colons of its own, so it is cut at the bracket: [::1]:8080 gives [::1],
    // brackets kept. With no closing bracket, npos + 1 wraps to 0 and the host comes out empty.
    if (authority.starts_with('[')) {
        host = authority.substr(0, authority.find(']') + 1);
    } else if (auto port = authority.find(':'); port != std::string_view::npos) {
        host = authority.substr(0, port);
    }
    if (!host.empty()) parts.host = lower(host);
    return parts;
}

// One activity operation over the managed repositories, as the front-end commands run it.
qv::Result<std::string, std::string> run_activity(const host::StateRegistry& state, std::string_view which,
                                                  const debug::ServerHandles::ActivityArgs& args) {
    namespace sqlite = calivorn_course_manager::repository::sqlite;
    auto courses = state.get<sqlite::SqliteRepository>();
    auto progress = state.get<sqlite::SqliteProgressRepository>();
    auto attempts = state.get<sqlite::SqliteAttemptRepository>();
    if (!courses || !progress || !attempts) return qv::fail(std::string("repositories are not managed"));
    host::Outcome outcome = host::json_null();
    // A name other than the three tested here gets the course progress summary.
    if (which == "daily")
        outcome = commands::activity::get_daily_activity(*courses, *progress, *attempts, args.start, args.end);
    else if (which == "recent")
        outcome = commands::activity::get_recent_activity(*courses, *attempts, args.limit);
    else if (which == "summary")
        outcome = commands::activity::get_learning_activity_summary(*courses, *progress, *attempts);
    else
        outcome = commands::progress::get_course_progress_summary(*courses, *progress);
    if (!outcome) return qv::fail(std::string(outcome.error()));
    return std::move(outcome).value().text();
}

// Starts the automation server over the managed stores; it lives in the managed state until the
// host goes.
void start_debug_server(host::Host& host, std::uint16_t port) {
    constexpr std::string_view debug_target = "calivorn_self_teaching_lib::debug";
    debug::ServerHandles handles;
    auto& state = host.state();
    if (auto s = state.get<debug::DebugStateStore>()) handles.state = s;
    if (auto s = state.get<debug::ChatStore>()) handles.chat = s;
    if (auto s = state.get<debug::VizResultStore>()) handles.viz = s;
    if (auto s = state.get<debug::AppReadyStore>()) handles.ready = s;
    if (auto s = state.get<debug::DebugLogStore>()) handles.logs = s;
    if (auto s = state.get<debug::PendingCommandStore>()) handles.pending = s;
    handles.results = state.get<action::result_store::ActionResultStore>();
    handles.schedule = schedule_automation;
    // The host's state will own the server and the server owns these handles, so a strong pointer
    // to the host would close a cycle and keep all of them alive.
    handles.host = host.weak_from_this();
    if (auto pipeline = state.get<llm_pipeline::PipelineState>()) {
        // Both lambdas share ownership of the pipeline state, and they stay unset when no such
        // state is managed.
        handles.cancel_pipeline = [pipeline] { pipeline->cancel.send(true); };
        handles.manifest = [pipeline] { return llm_pipeline::manifest_json(*pipeline); };
    }
    handles.activity = [weak = host.weak_from_this()](
                           std::string_view which,
                           const debug::ServerHandles::ActivityArgs& args) -> qv::Result<std::string, std::string> {
        // The locked pointer holds the host, and with it the state, for the whole operation; once
        // the host is gone the request gets an error instead.
        auto alive = weak.lock();
        if (!alive) return qv::fail(std::string("the application is closing"));
        return run_activity(alive->state(), which, args);
    };
    handles.test_llm = [](const config::LlmConfig& llm) { return commands::settings::run_llm_connection_test(llm); };
    auto server = debug::DebugHttpServer::start(
        port, [handles](const debug::HttpRequest& request) { return debug::debug_http_route(request, handles); });
    // A server that cannot start, for example because its port is taken, costs only a warning; the
    // rest of setup goes on.
    if (!server) {
        qv::log::warn(debug_target, "[debug] Could not start debug HTTP server on 127.0.0.1:{}: {}", port,
                      server.error());
        return;
    }
    qv::log::info(debug_target, "[debug] HTTP server listening on http://127.0.0.1:{}", port);
    state.manage(std::shared_ptr<debug::DebugHttpServer>(std::move(server).value()));
}

}  // namespace

void handle_page_load(host::Host& host, const std::shared_ptr<WebView>& view, const PageLoad& event,
                      HookDelays delays) {
    // A null view, a view not labelled main and the start of a load are all ignored, so the window
    // is not shown before its page has loaded.
    if (!view || view->label() != "main" || !event.finished) return;
    qv::log::info(log_target, "main webview finished loading");
    view->show_window();
    // Both run once their delay is over, from a timer: no thread waits for them.
    runtime().spawn_after(Lane::short_jobs, delays.probe, [view] { webview_check(view); });
    // The timer holds the store itself and not the host, so it neither extends the host's life nor
    // depends on it.
    if (auto store = host.state().get<debug::AppReadyStore>())
        runtime().spawn_after(Lane::short_jobs, delays.ready_grace, [store] { ready_fallback(store); });
}

void webview_check(const std::shared_ptr<WebView>& view) {
    if (auto url = view->current_url()) qv::log::info(log_target, "[webview-check] window url: {}", *url);
    view->eval("console.log('[inject-check] __QUORVEL__=' + typeof window.__QUORVEL__)");
    view->eval("console.log('[inject-check] __QUORVEL_API__=' + typeof window.__QUORVEL_API__)");
    view->eval("console.log('[inject-check] readyState=' + document.readyState)");
    view->eval("console.log('[inject-check] root=' + (document.getElementById('root') ? 'exists' : 'missing'))");
}

void ready_fallback(const std::shared_ptr<debug::AppReadyStore>& store) {
    // Makes repeated page loads harmless: once the flag is set, later fallbacks return without a
    // warning.
    if (store->is_ready()) return;
    qv::log::warn(log_target,
                  "[ready-fallback] frontend did not call set_app_ready within grace period; marking app ready as "
                  "backend fallback");
    store->set_ready();
}

bool open_external_link(platform::Opener& opener, std::string_view url) {
    UrlParts parts = split_url(url);
    static constexpr std::string_view local_hosts[] = {"localhost", "127.0.0.1", "[::1]"};
    if (parts.host && std::find(std::begin(local_hosts), std::end(local_hosts), *parts.host) != std::end(local_hosts))
        return true;
    if (parts.scheme == "quorvel") return true;
    if (parts.scheme == "http" || parts.scheme == "https" || parts.scheme == "mailto" || parts.scheme == "tel") {
        qv::log::info(log_target, "opening external link in system browser: {}", url);
        // xdg-open takes links as well as folders.
        (void)opener.open_folder(std::filesystem::path(std::string(url)));
        return false;
    }
    return true;
}

void setup_app(host::Host& host, WebView* main_window) {
    namespace sqlite = calivorn_course_manager::repository::sqlite;
    if (auto courses = host.state().get<sqlite::SqliteRepository>()) {
        auto tasks = commands::course::import_tasks(host);
        // The lambda captures shared pointers, so the repository and the tasks last until seeding
        // ends, even though setup returns long before.
        runtime().spawn(Lane::long_waits, [courses, tasks] { commands::course::seed_builtin_courses(*courses, *tasks); });
    }
    // Migration comes first so that the load below reads the settings as it leaves them.
    config::migrate_legacy_config();
    config::ConfigFile settings = config::load_config();
    if (settings.debug_api_server_enable) {
        start_debug_server(host, settings.debug_api_server_port);
    } else {
        qv::log::info(log_target, "[debug] debug HTTP server disabled by config (port {} unused)",
                      settings.debug_api_server_port);
    }
    if (!main_window) return;
    for (std::string_view file : icon_files) {
        std::filesystem::path path(file);
        std::error_code ec;
        // The error_code overload keeps a failed lookup from throwing; such a file counts as
        // missing. The paths are relative, so they depend on the current directory. An icon that
        // exists but is refused lets the loop try the next.
        if (!std::filesystem::exists(path, ec)) continue;
        if (main_window->set_icon_from_file(path)) break;
    }
}

}  // namespace calivorn_self_teaching_lib::window
