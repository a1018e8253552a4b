#include "window/window_host.hpp"

#include "common/logging/log.hpp"
#include "common/time/time.hpp"
#include "config/paths.hpp"
#include "lib/panic_log.hpp"
#include "window/startup.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace calivorn_self_teaching_lib::window {
namespace {

// Builds the context on a thread with an 8 MiB stack and waits for it.
AppContext context_on_big_stack() {
    struct Job {
        std::optional<AppContext> context;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, +[](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
            j->context = build_app_context();
        } catch (...) {
            std::fputs("failed to build the generated application context\n", stderr);
            std::_Exit(101);
        }
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) fatal("unable to create thread with 8MiB stack: " + std::error_code(err, std::system_category()).message());
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

// The log file of the application: <data home>/<identifier>/logs/<product>.log, beside standard error.
void attach_log_file(const AppContext& context) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base = xdg && *xdg ? std::filesystem::path(xdg) : config::user_home_dir() / ".local/share";
    std::filesystem::path dir = base / context.identifier / "logs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto file = std::make_shared<std::ofstream>(dir / (context.product_name + ".log"), std::ios::app);
    if (!*file) return;
    auto mutex = std::make_shared<std::mutex>();
    qv::log::add_listener([file, mutex](qv::log::Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(*mutex);
        *file << qv::time::utc_timestamp_now() << ' ' << qv::log::level_name(level) << ' ' << target << ' ' << message
              << std::endl;
    });
}

}  // namespace

int run(int argc, char** argv) {
    CoreObjects core = run_startup();
    if (!gtk_init_check(&argc, &argv)) fatal("error while running the application: cannot open the display");
    WindowOptions options{context_on_big_stack(), config::app_data_dir() / "webview", {}, std::chrono::seconds(3), {}};
    attach_log_file(options.context);
    auto host = WindowHost::create(std::move(options));
    if (auto registered = register_managed_state(host->state(), &core); !registered) fatal(registered.error());
    host->run();
    return 0;
}

}  // namespace calivorn_self_teaching_lib::window
