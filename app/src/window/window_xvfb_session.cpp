#include "window/window_xvfb_session.hpp"

#include "window/startup.hpp"
#include "window/window_host.hpp"
#include "window/window_xvfb_support.hpp"
#include "window/window_xvfb_waits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <thread>

namespace calivorn_self_teaching_lib::window {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What every step may await: until(condition) settles once the condition holds, asked again every
// `every` ms (the end of the session is its guard).
constexpr std::string_view page_waits =
    "const until = async (condition, every = 20) => {"
    " while (!condition()) await new Promise((r) => setTimeout(r, every)); };\n";

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

nlohmann::json run_session(const fs::path& home, Session session) {
    int out[2];
    // Close-on-exec: the web view's own processes must not hold the pipe open.
    if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::setenv("HOME", home.c_str(), 1);
        if (!testing::init_gtk()) ::_exit(3);
        WindowOptions options{build_app_context(), home / "webview"};
        options.delays = {100ms, 100ms};
        options.close_grace = 300ms;
        options.start_url = session.start_url;
        auto results = std::make_shared<nlohmann::json>(nlohmann::json::array());
        auto started = std::make_shared<bool>(false);
        options.on_load_finished = [&session, results, started](WindowHost& host) {
            if (*started) return;
            *started = true;
            auto next = std::make_shared<std::function<void(std::size_t)>>();
            *next = [&session, results, &host, next](std::size_t i) {
                if (i == session.steps.size()) {
                    // The page's own listener is gone; the host closes the window after the grace period.
                    host.evaluate("window.__QUORVEL__ = {event(){}, channel(){}};", [&host](std::string) { host.request_close(); });
                    return;
                }
                host.evaluate(std::string(page_waits) + session.steps[i], [&session, results, &host, next, i](std::string json) {
                    results->push_back(nlohmann::json::parse(json, nullptr, false));
                    if (i == 0 && session.between) {
                        std::thread([&session, &host, next] {
                            session.between(host);
                            host.post([next] { (*next)(1); });
                        }).detach();
                    } else {
                        (*next)(i + 1);
                    }
                });
            };
            (*next)(0);
        };
        auto host = WindowHost::create(std::move(options));
        (void)register_managed_state(host->state(), nullptr);
        // A session that never gets through its steps ends all the same, with fewer results; a wait of
        // its own has given up before then.
        testing::close_after(*host, 2 * testing::hang_guard);
        host->run();
        std::string text = results->dump() + "\n";
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text = read_all(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "session status " << status;
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json evaluate_now(WindowHost& host, std::string body, std::chrono::milliseconds patience) {
    auto answer = std::make_shared<std::promise<std::string>>();
    auto result = answer->get_future();
    host.evaluate(std::move(body), [answer](std::string json) { answer->set_value(std::move(json)); });
    if (result.wait_for(patience) != std::future_status::ready) return nullptr;
    return nlohmann::json::parse(result.get(), nullptr, false);
}

bool wait_in_page(WindowHost& host, const std::string& condition) {
    // A page on its way out may answer with an error, or not at all: the next one is asked again.
    return testing::wait_until([&] { return evaluate_now(host, "return !!(" + condition + ");", 5s) == true; }, 20ms);
}

std::string console_hook(std::string_view prefix) {
    return fmt::format(R"(
      window.__console = []; window.__batches = [];
      let open = false;
      for (const m of ['debug', 'info', 'warn', 'error', 'log']) {{
        const original = console[m].bind(console);
        console[m] = (...args) => {{
          const text = String(args[0]);
          if (text.startsWith('{0}') || text.startsWith('[log] ')) {{
            window.__console.push([m, text]);
            if (!open) {{ open = true; window.__batches.push(0); queueMicrotask(() => {{ open = false; }}); }}
            window.__batches[window.__batches.length - 1]++;
          }}
          original(...args);
        }};
      }}
    )",
                       prefix);
}

}  // namespace calivorn_self_teaching_lib::window
