// The real window under a virtual X server taking input from outside the page: files dropped onto the view
// and the native file dialogs, driven through sessions of window_xvfb_session.hpp.
#include "window/window_host.hpp"

#include "window/window_xvfb_session.hpp"
#include "window/window_xvfb_support.hpp"
#include "window/window_xvfb_waits.hpp"

#include "common/http/testing/server.hpp"
#include "common/logging/log.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace calivorn_self_teaching_lib::window {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
    testing::TempHome home_;
};

fs::path artefacts() {
    const char* root = std::getenv("QV_E2E_ARTEFACTS");
    return fs::path(root ? root : "e2e-artefacts") / "WindowInput";
}

// A file dragged from another window and dropped onto the view leaves the page where it is and reaches it as
// "drag-enter", "drag-over" and "drag-drop" events; a drag that leaves the view again ends in "drag-leave".
TEST_F(WindowInput, AFileDroppedOntoTheViewReachesThePageAsEventsAndThePageStays) {
    const fs::path file = home_.path() / "拖放/course.zip";
    testing::write_test_file(file, "PK");
    Session s;
    s.steps.push_back(R"(
      window.__marker = 'kept';
      window.__drops = [];
      for (const name of ['drag-enter', 'drag-over', 'drag-drop', 'drag-leave'])
        await window.__QUORVEL_API__.event.listen('quorvel://' + name, (e) => window.__drops.push([name, e.payload]));
      return location.href;)");
    s.between = [file](WindowHost& host) {
        // Kept with the session's results: `between` runs in the session's own process.
        const bool dropped = testing::drag_file_onto_view(host, file, 300, 200, true) == testing::DragEnd::taken;
        const bool left = testing::drag_file_onto_view(host, file, 500, 300, false) == testing::DragEnd::refused;
        host.evaluate(fmt::format("window.__dragged = [{}, {}]; return null;", dropped, left), [](std::string) {});
    };
    s.steps.push_back(R"(
      const ended = () => window.__drops.filter(([n]) => n === 'drag-drop' || n === 'drag-leave').length;
      await until(() => ended() >= 2 && window.__dragged);
      return {href: location.href, marker: window.__marker, drops: window.__drops, dragged: window.__dragged};)");
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2 && r[1].is_object()) << r.dump();
    const json& got = r[1];
    EXPECT_EQ(got["dragged"], json::parse("[true,true]"));
    EXPECT_EQ(got["href"], r[0]);
    EXPECT_EQ(got["marker"], "kept");
    json names = json::array();
    for (const auto& event : got["drops"])
        if (names.empty() || names.back() != event[0]) names.push_back(event[0]);
    EXPECT_EQ(names, json::parse(R"(["drag-enter","drag-over","drag-drop","drag-enter","drag-over","drag-leave"])"))
        << got.dump();
    const json paths = json::array({file.string()});
    int enters = 0;
    for (const auto& event : got["drops"]) {
        const std::string name = event[0];
        const json& payload = event[1];
        if (name == "drag-enter") {
            ++enters;
            EXPECT_EQ(payload["paths"], paths) << payload.dump();
            EXPECT_TRUE(payload["position"]["x"].is_number() && payload["position"]["y"].is_number()) << payload.dump();
        } else if (name == "drag-over") {
            EXPECT_EQ(payload.size(), 1u) << payload.dump();
            EXPECT_TRUE(payload["position"]["x"].is_number()) << payload.dump();
        } else if (name == "drag-drop") {
            EXPECT_EQ(payload, json({{"paths", paths}, {"position", {{"x", 300}, {"y", 200}}}}));
        } else {
            EXPECT_EQ(payload, nullptr);
        }
    }
    EXPECT_EQ(enters, 2);
}

// A page of a loopback server that listens as the application's page does, through the front end's bridge,
// the global script API and the console; whatever it hears it reports to the server at once (a synchronous
// request), so that nothing it heard is lost when the view leaves it.
constexpr std::string_view listening_page = R"(<!doctype html><p>elsewhere</p><script>
const report = (kind, what) => {
  const request = new XMLHttpRequest();
  request.open('POST', '/heard', false);
  request.send(JSON.stringify([kind, what]));
};
window.__QUORVEL__ = {event: (n, p) => report('event', [n, p]), channel: (i, m) => report('channel', [i, m])};
window.__QUORVEL_API__ = {__host: {event: (n, p) => report('api event', [n, p]), channel: (i, m) => report('api channel', [i, m])}};
for (const m of ['debug', 'info', 'warn', 'error', 'log']) console[m] = (...args) => report('console', [m, String(args[0])]);
window.__listening = true;
</script>)";

// On a loopback page in the view, a file dropped onto the window is refused and leaves the page where it is,
// and neither the drop nor the host's events, channel messages, log lines and probes reach the page, not
// even an event sent the moment the view is asked back to the application's page; back there, drops and
// log lines reach the page again.
TEST_F(WindowInput, OnALoopbackPageDropsAndTheHostsLinesReachNothingAndBackOnTheApplicationsPageDropsReachItAgain) {
    using qv::http::testing::Reply;
    const fs::path file = home_.path() / "拖放/course.zip";
    testing::write_test_file(file, "PK");
    qv::http::testing::Server server([](const qv::http::testing::ReceivedRequest& request) {
        if (request.target == "/page.html") return Reply::full(200, listening_page, "text/html; charset=utf-8");
        return Reply::full(200, "", "text/plain");
    });
    const std::string foreign = server.url() + "/page.html", app = "quorvel://localhost/index.html";
    Session s;
    s.steps.push_back(fmt::format("location.href = {}; return null;", json(foreign).dump()));
    s.between = [&](WindowHost& host) {
        json seen;
        {
            // The other page is shown, has loaded and has been probed.
            testing::LogCapture log;
            seen["shown"] = wait_in_page(host, "window.__listening === true");
            const std::string probed = "[webview-check] window url: " + foreign;
            seen["probed"] = testing::wait_until([&] { return log.contains(probed); }, std::chrono::milliseconds(20));
        }
        qv::log::info("window_test", "a line while another page is shown");
        (void)host.emit("probe-event", R"({"n":1})");
        (void)host.send_channel(7, R"({"n":2})");
        seen["foreignDrop"] = testing::drag_file_onto_view(host, file, 300, 200, true) == testing::DragEnd::refused;
        // The page runs the host's scripts in the order they were sent: this one after all of the above.
        seen["after"] = evaluate_now(host, "return {href: location.href, listening: window.__listening === true};");
        testing::load_then(host, app, [&host] { (void)host.emit("probe-event", R"({"n":3})"); });
        seen["back"] = wait_in_page(host, "location.href === " + json(app).dump() + " && !!window.__QUORVEL_API__");
        evaluate_now(host, console_hook("window_test ") + R"(
          window.__drops = [];
          for (const name of ['drag-enter', 'drag-drop'])
            await window.__QUORVEL_API__.event.listen('quorvel://' + name, (e) => window.__drops.push([name, e.payload]));
          return null;)");
        qv::log::info("window_test", "a line on the application's page");
        seen["appDrop"] = testing::drag_file_onto_view(host, file, 300, 200, true) == testing::DragEnd::taken;
        host.evaluate("window.__seen = " + seen.dump() + "; return null;", [](std::string) {});
    };
    s.steps.push_back(R"(
      await until(() => window.__seen && window.__console.length && window.__drops.some(([n]) => n === 'drag-drop'));
      return {seen: window.__seen, console: window.__console, drops: window.__drops};)");
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2 && r[1].is_object()) << r.dump();
    const json& got = r[1];
    EXPECT_EQ(got["seen"], json::parse(fmt::format(R"({{"shown":true,"probed":true,"foreignDrop":true,
                                                       "after":{{"href":{},"listening":true}},"back":true,"appDrop":true}})",
                                                   json(foreign).dump())))
        << got.dump();
    std::vector<std::string> heard, loaded;
    for (const auto& request : server.requests())
        (request.target == "/heard" ? heard : loaded).push_back(request.target == "/heard" ? request.body : request.target);
    EXPECT_EQ(loaded, std::vector<std::string>{"/page.html"});
    EXPECT_TRUE(heard.empty()) << "the other page heard " << heard.size() << ", first: " << heard.front();

    // The application's page hears its own lines again, and only those logged while it is shown.
    EXPECT_EQ(got["console"], json::parse(R"([["info","window_test a line on the application's page"]])")) << got.dump();
    const json paths = json::array({file.string()});
    ASSERT_EQ(got["drops"].size(), 2u) << got.dump();
    EXPECT_EQ(got["drops"][0][0], "drag-enter");
    EXPECT_EQ(got["drops"][0][1]["paths"], paths) << got.dump();
    EXPECT_EQ(got["drops"][1], json::array({"drag-drop", {{"paths", paths}, {"position", {{"x", 300}, {"y", 200}}}}}))
        << got.dump();
}

// Each native file dialog shows over the window with its title and its buttons 取消 and 打开 or 保存; the
// screen as xwd reads it (the end-to-end screenshots' capture) holds the dialog's own pixels where it lies,
// and each answers what the learner chose.
TEST_F(WindowInput, TheFileDialogsAreDrawnOverTheWindowAndAnswer) {
    const fs::path folder = home_.path() / "课程包";
    testing::write_test_file(folder / "course.zip", "PK");
    Session s;
    s.steps.push_back("window.__answers = []; return null;");
    s.between = [folder](WindowHost& host) {
        struct Case {
            const char* kind;
            const char* call;
            fs::path choose;
        };
        const Case cases[] = {
            {"open", "open({filters: [{name: '课程包', extensions: ['zip']}]})", folder / "course.zip"},
            {"save", "save({defaultPath: 'course.zip'})", folder / "saved.zip"},
            {"folder", "open({directory: true})", folder},
        };
        json shots = json::array();
        for (const Case& c : cases) {
            host.evaluate(fmt::format("window.__QUORVEL_API__.dialog.{}.then((v) => window.__answers.push(['{}', v]),"
                                      " (e) => window.__answers.push(['{}', 'failed: ' + e])); return null;",
                                      c.call, c.kind, c.kind),
                          [](std::string) {});
            auto dialog = testing::wait_for_file_dialog(host);
            json shot = {{"kind", c.kind}};
            if (dialog) {
                testing::Picture seen;
                const double share = testing::shown_share(*dialog, dialog->screen, seen);
                testing::save_png(dialog->screen, artefacts() / (std::string(c.kind) + "-screen.png"));
                testing::save_png(seen, artefacts() / (std::string(c.kind) + "-dialog.png"));
                shot.update({{"shown", dialog->kind}, {"title", dialog->title}, {"buttons", dialog->buttons},
                             {"same", share}, {"colours", testing::colour_count(dialog->own)}});
            }
            shot["accepted"] = testing::accept_file_dialog(host, c.choose.string());
            shots.push_back(shot);
        }
        host.evaluate("window.__shots = " + shots.dump() + "; return null;", [](std::string) {});
    };
    s.steps.push_back(R"(
      await until(() => window.__shots && window.__answers.length >= 3);
      return {shots: window.__shots, answers: window.__answers};)");
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2 && r[1].is_object()) << r.dump();
    const json& got = r[1];
    const json expected = json::parse(R"({"open": ["打开文件", ["取消", "打开"]], "save": ["保存文件", ["取消", "保存"]],
                                          "folder": ["选择文件夹", ["取消", "打开"]]})");
    ASSERT_EQ(got["shots"].size(), 3u) << got.dump();
    for (const json& shot : got["shots"]) {
        const json& kind = shot["kind"];
        EXPECT_EQ(shot["shown"], kind) << shot.dump();
        EXPECT_EQ(shot["title"], expected[kind.get<std::string>()][0]) << shot.dump();
        EXPECT_EQ(shot["buttons"], expected[kind.get<std::string>()][1]) << shot.dump();
        // Drawn widgets, not one colour; and the capture, read right after the dialog's own pixels, shows them.
        EXPECT_GT(shot.value("colours", 0), 20) << shot.dump();
        EXPECT_GT(shot.value("same", 0.0), 0.97) << shot.dump();
        EXPECT_TRUE(shot["accepted"].get<bool>()) << shot.dump();
    }
    EXPECT_EQ(got["answers"], json::parse(fmt::format(R"([["open",{}],["save",{}],["folder",{}]])",
                                                      json((folder / "course.zip").string()).dump(),
                                                      json((folder / "saved.zip").string()).dump(),
                                                      json(folder.string()).dump())))
        << got.dump();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
