/*
 * Runs the window hooks against a test host, a fake web view and a recording opener, and judges
 * them by the log lines they write, the calls they make and the state they leave. The page-load
 * test uses zero delays but still has to wait, because the hook's work runs on timers away from
 * the test's thread. The setup tests work in a temporary home; one talks to the real debug server
 * over a loopback socket.
 */
#include "window/hooks.hpp"
#include "window/startup.hpp"

#include "action/result_store.hpp"
#include "chat/mod.hpp"
#include "common/http/testing/held_port.hpp"
#include "common/logging/log.hpp"
#include "config/config.hpp"
#include "config/paths.hpp"
#include "debug/http_server.hpp"
#include "debug/stores.hpp"
#include "lib/test_host.hpp"
#include "llm_pipeline/mod.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace calivorn_self_teaching_lib::window {
namespace {

using namespace std::chrono_literals;

// Collects log messages from any thread and lets a test wait for them. The listener captures this,
// so the object must stay where it is and the destructor has to unregister it before the members
// go.
struct WaitingLog {
    WaitingLog() {
        id = qv::log::add_listener([this](qv::log::Level, std::string_view, std::string_view m) {
            std::lock_guard lock(mutex);
            lines.emplace_back(m);
        });
    }
    ~WaitingLog() { qv::log::remove_listener(id); }
    int count(std::string_view fragment) {
        std::lock_guard lock(mutex);
        int n = 0;
        // Adds 1 for each line that holds the fragment, however often it occurs within that line.
        for (const auto& l : lines) n += l.find(fragment) != std::string::npos;
        return n;
    }
    bool wait_for(std::string_view fragment, int times = 1) {
        // Polls 500 times with 10 ms between, so a missing line fails after about 5 seconds, while
        // a line already there returns at once. More lines than asked for also count as success.
        for (int i = 0; i < 500; ++i) {
            if (count(fragment) >= times) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int id;
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Records what the hooks ask of a view. The mutex guards shown and scripts because the probe calls
// eval from a worker while the test reads; icons_tried has none, as setup_app tries the icons on
// the caller's own thread.
struct FakeView : WebView {
    std::string name = "main";
    std::mutex mutex;
    int shown = 0;
    std::vector<std::string> scripts;
    std::vector<std::string> icons_tried;
    std::string good_icon;
    std::string label() const override { return name; }
    void show_window() override {
        std::lock_guard lock(mutex);
        ++shown;
    }
    std::optional<std::string> current_url() override { return "quorvel://localhost/index.html"; }
    void eval(std::string script) override {
        std::lock_guard lock(mutex);
        scripts.push_back(std::move(script));
    }
    bool set_icon_from_file(const std::filesystem::path& file) override {
        icons_tried.push_back(file.generic_string());
        // With good_icon left empty no real path matches, so each icon is refused.
        return file.generic_string() == good_icon;
    }
    std::size_t script_count() {
        std::lock_guard lock(mutex);
        return scripts.size();
    }
};

// Zero delays make both timers due at once, in place of the default 3 and 8 seconds.
constexpr HookDelays no_wait{0ms, 0ms};

TEST(PageLoadHook, OnlyTheEndOfLoadingOfTheMainViewActs) {
    auto host = TestHost::make();
    WaitingLog log;
    auto other = std::make_shared<FakeView>();
    other->name = "second";
    handle_page_load(*host, other, {"quorvel://localhost/", true}, no_wait);
    auto view = std::make_shared<FakeView>();
    handle_page_load(*host, view, {"quorvel://localhost/", false}, no_wait);
    // Can be checked without waiting, because the hook logs and shows the window on the calling
    // thread before it sets its timers.
    EXPECT_EQ(log.count("main webview finished loading"), 0);
    EXPECT_EQ(view->shown + other->shown, 0);

    handle_page_load(*host, view, {"quorvel://localhost/", true}, no_wait);
    ASSERT_TRUE(log.wait_for("[ready-fallback]"));
    EXPECT_TRUE(host->state().get<debug::AppReadyStore>()->is_ready());
    ASSERT_TRUE(log.wait_for("[webview-check] window url: quorvel://localhost/index.html"));
    // The URL line is logged before the first eval, so having seen it does not mean that the
    // scripts have run. The loop waits for the four evals that webview_check makes.
    for (int i = 0; i < 500 && view->script_count() < 4; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(view->script_count(), 4u);
    EXPECT_EQ(view->shown, 1);

    // A reload starts a second probe and fallback; the flag is set, so no second warning.
    handle_page_load(*host, view, {"quorvel://localhost/", true}, no_wait);
    // Waits for the second URL line. The probe's own scripts also contain [inject-check], not this
    // tag, so two matches mean two probes.
    ASSERT_TRUE(log.wait_for("[webview-check]", 2));
    // That no second warning comes cannot be waited for, so the second fallback gets 50 ms to run
    // before the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.count("main webview finished loading"), 2);
    EXPECT_EQ(log.count("[ready-fallback]"), 1);
}

TEST(ReadyFallback, AReadyFrontEndIsLeftAlone) {
    WaitingLog log;
    auto store = std::make_shared<debug::AppReadyStore>();
    store->set_ready();
    ready_fallback(store);
    EXPECT_EQ(log.count("[ready-fallback]"), 0);
}

// Covers local hosts with and without a port, in upper case and as bracketed IPv6, then schemes
// without a host, and last the four links that must leave.
TEST(NavigationHook, LocalPagesStayAndOutsideLinksGoToTheOpener) {
    TestHost::RecordingOpener opener;
    struct Case {
        std::string_view url;
        bool stays;
    } cases[] = {
        {"quorvel://localhost/index.html", true}, {"http://localhost:5173/x", true}, {"http://127.0.0.1:9/", true},
        {"http://[::1]:8080/a", true},           {"https://LOCALHOST/", true},     {"file:///tmp/a.html", true},
        {"data:text/html,hi", true},             {"about:blank", true},            {"https://example.org/page", false},
        {"http://user@example.org/", false},     {"mailto:someone@example.org", false}, {"tel:+123", false},
    };
    for (const auto& c : cases) EXPECT_EQ(open_external_link(opener, c.url), c.stays) << c.url;
    auto opened = opener.opened();
    // The opener is asked once for each of the four cases marked false, in table order, so index 0
    // is the https page and index 3 the tel link. The text must arrive unchanged, with its double
    // slash intact.
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0].string(), "https://example.org/page");
    EXPECT_EQ(opened[3].string(), "tel:+123");
}

TEST(SetupHook, LogsTheServerSettingAndTriesTheIconsInOrder) {
    testing::TempHome home;
    auto host = TestHost::make();
    WaitingLog log;
    auto cwd = std::filesystem::current_path();
    // The icon paths are relative, so the test moves into the temporary home and goes back right
    // after the hook, before its checks.
    std::filesystem::current_path(home.path());
    std::filesystem::create_directories("desktop/icons");
    std::filesystem::create_directories("icons");
    // The first file exists but the fake view refuses it, which proves that the search goes on
    // past a refused icon and not just past a missing one.
    std::ofstream("desktop/icons/icon.png") << "not an image";
    std::ofstream("icons/icon.png") << "image";
    FakeView view;
    view.good_icon = "icons/icon.png";
    setup_app(*host, &view);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(log.count("[debug] debug HTTP server disabled by config (port 9870 unused)"), 1);
    EXPECT_EQ(view.icons_tried, (std::vector<std::string>{"desktop/icons/icon.png", "icons/icon.png"}));
}

// Sends one raw request and reads until the server closes the connection, as its Connection: close
// header announces; a server that kept it open would block the loop. A refused connection gives a
// text that no expected answer matches.
std::string http_exchange(std::uint16_t port, std::string_view request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "no connection";
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[1024];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

TEST(SetupHook, StartsTheAutomationServerWhenEnabled) {
    testing::TempHome home;
    const qv::http::testing::HeldPort held;
    const std::uint16_t port = held.port();
    // The setting must be saved before setup_app runs, because the hook loads the config itself.
    ASSERT_TRUE(config::update_config([&](config::ConfigFile& c) {
        c.debug_api_server_enable = true;
        c.debug_api_server_port = port;
    }));
    auto host = TestHost::make();
    // The activity routes need the three repositories; without them run_activity answers with an
    // error and the 200 checks below would fail.
    ASSERT_TRUE(host->manage_repositories(config::app_data_dir() / "self_teaching.db"));
    testing::LogCapture log;
    // With no window the hook skips the icons but still starts the server.
    setup_app(*host, nullptr);
    EXPECT_TRUE(log.contains("[debug] HTTP server listening on http://127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(http_exchange(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\n"
              "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    // The server reaches the managed stores: a queued control command is the host's.
    http_exchange(port, "POST /api/control/app/reload HTTP/1.1\r\n\r\n");
    EXPECT_EQ(host->state().get<debug::PendingCommandStore>()->names(), std::vector<std::string>{"reload"});
    const std::string manifest = http_exchange(port, "GET /api/manifest HTTP/1.1\r\n\r\n");
    // The blank line that ends the headers is part of the pattern, so the match also proves that
    // the manifest body begins with this member.
    EXPECT_NE(manifest.find("\r\n\r\n"
                            R"({"action_component_map":{"navigate_to_recent_activity":{"primary":)"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(R"("action_schemas":[],"state_schema":{)"), std::string::npos) << manifest;
    for (const char* route :
         {"/api/activity/course-progress", "/api/activity/daily?start=2026-01-01", "/api/activity/recent"})
        EXPECT_TRUE(
            http_exchange(port, std::string("GET ") + route + " HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"))
            << route;
    // A second host on the same port only warns.
    auto other = TestHost::make();
    // The first host still owns its running server, so the port is taken and the second start has
    // to fail. Setup must still return normally.
    setup_app(*other, nullptr);
    EXPECT_TRUE(log.contains("[debug] Could not start debug HTTP server on 127.0.0.1:" + std::to_string(port)));
    host->state().get<debug::DebugHttpServer>()->stop();
}

TEST(ManagedState, RegisteringTwiceNamesTheType) {
    host::StateRegistry state;
    ASSERT_TRUE(register_managed_state(state, nullptr));
    EXPECT_EQ(state.get<debug::ChatStore>()->snapshot(), "[]");
    EXPECT_FALSE(state.get<debug::AppReadyStore>()->is_ready());
    // The second registration fails at its first duplicate and names that type. The checks after
    // it show that the states from the first call are still in place.
    auto again = register_managed_state(state, nullptr);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "state `calivorn_self_teaching_lib::chat::ChatState` is already managed");
    EXPECT_TRUE(state.get<chat::ChatState>());
    EXPECT_TRUE(state.get<llm_pipeline::PipelineState>());
    EXPECT_FALSE(state.get<action::result_store::ActionResultStore>()->get("x"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
