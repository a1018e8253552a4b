// The real window under a virtual X server, driven through sessions of window_xvfb_session.hpp, and the
// program itself on a temporary home.
#include "window/window_host.hpp"

#include "window/window_xvfb_session.hpp"
#include "window/window_xvfb_waits.hpp"

#include "config/paths.hpp"
#include "host/host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

namespace calivorn_self_teaching_lib::window {
namespace {

namespace fs = std::filesystem;

// Calls through the bridge the way the front end does (the global script API takes the same way); a
// rejection becomes {"rejected": message}.
constexpr std::string_view call_js = R"(
const call = (cmd, args = {}) => window.__QUORVEL_API__.core.invoke(cmd, args)
  .then((v) => ({value: v}), (e) => ({rejected: e}));
)";

std::string step(std::string_view body) { return std::string(call_js) + std::string(body); }

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
    testing::TempHome home_;
};

TEST_F(RealWindow, LoadsTheFrontEndAndCarriesCommandsChannelsAndEvents) {
    Session s;
    // The page's own bridge installs its listener when the bundle runs, which on a busy machine can be
    // after the load finished: wait for it before putting the probe in its place.
    s.steps.push_back(step(R"(
      await until(() => window.__QUORVEL__);
      const bridge = !!window.__QUORVEL__;
      const seen = [];
      window.__QUORVEL__ = {event: (n, p) => seen.push(['event', n, p]), channel: (i, m) => seen.push(['channel', i, m])};
      window.__seen = seen;
      return {
        bridge,
        root: !!document.getElementById('root'),
        title: document.title,
        info: await call('cmd_get_app_info'),
        unknown: await call('no_such_command'),
        badArgs: await call('get_course', {}),
        dropped: await call('plugin:opener|open_path', {path: '/'}),
        fsWrite: await call('plugin:fs|write_text_file', {path: '/tmp/x', data: 'x'}),
        maximized: await call('plugin:window|is_maximized'),
        storage: (localStorage.setItem('probe', String(Number(localStorage.getItem('probe') || 0) + 1)), localStorage.getItem('probe')),
      };)"));
    s.between = [](WindowHost& host) {
        (void)host.send_channel(7, R"({"n":1})");
        (void)host.emit("probe-event", R"({"a":2})");
        (void)host.send_channel(7, R"({"n":3})");
    };
    s.steps.push_back(R"(
      await until(() => window.__seen.length >= 3);
      return window.__seen;)");
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2) << r.dump();
    const auto& first = r[0];
    ASSERT_TRUE(first.is_object()) << r.dump();
    EXPECT_TRUE(first["bridge"].get<bool>());
    EXPECT_TRUE(first["root"].get<bool>());
    EXPECT_EQ(first["info"]["value"]["name"], "Quorvel") << first.dump();
    EXPECT_EQ(first["unknown"]["rejected"], "Command no_such_command not found");
    EXPECT_TRUE(first["badArgs"]["rejected"].get<std::string>().starts_with("invalid args `courseId` for command `get_course`"));
    EXPECT_TRUE(first["dropped"].contains("rejected"));
    EXPECT_EQ(first["fsWrite"]["rejected"], "plugin:fs|write_text_file is not supported");
    EXPECT_EQ(first["maximized"]["value"], false);
    EXPECT_EQ(first["storage"], "1");
    EXPECT_EQ(r[1], nlohmann::json::parse(R"([["channel",7,{"n":1}],["event","probe-event",{"a":2}],["channel",7,{"n":3}]])"));

    // The window closed itself after the unanswered close request; local storage survives the restart.
    Session again;
    again.steps.push_back("return localStorage.getItem('probe');");
    EXPECT_EQ(run_session(home_.path(), again), nlohmann::json::parse(R"(["1"])"));
}

// The window opens at its configured 1400 x 918, or at the screen's work area where that is smaller (the
// test runs on a 1600 x 1000 and on a 1280 x 800 screen).
TEST_F(RealWindow, OpensWithinTheWorkAreaOfTheScreen) {
    Session s;
    s.steps.push_back(R"(
      await until(() => window.innerWidth !== 0);
      return {width: window.innerWidth, height: window.innerHeight, screenWidth: screen.availWidth,
              screenHeight: screen.availHeight};)");
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 1) << r.dump();
    const int screen_width = r[0]["screenWidth"].get<int>(), screen_height = r[0]["screenHeight"].get<int>();
    ASSERT_GT(screen_width, 0) << r.dump();
    EXPECT_EQ(r[0]["width"], std::min(1400, screen_width)) << r.dump();
    EXPECT_EQ(r[0]["height"], std::min(918, screen_height)) << r.dump();
}

// What a frame (or a foreign page) can try: the handler of its own world, its own document, the top
// document and the global script API. It tells its parent that it has tried, and reports to it with
// postMessage when asked: by then the parent has had a call of its own answered, after anything these
// tries could have set off.
constexpr std::string_view frame_probe = R"(
const r = {};
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel;
r.handler = typeof h;
const detail = JSON.stringify({id: 987654321, cmd: 'cmd_get_app_info', args: {}});
const take = (doc, make) => !doc.dispatchEvent(new make('quorvel:call', {cancelable: true, detail}));
r.ownDocument = take(document, CustomEvent);
try { r.topDocument = take(top.document, top.CustomEvent); } catch (e) { r.topDocument = 'unreachable'; }
try { r.topApi = typeof top.__QUORVEL_API__; } catch (e) { r.topApi = 'unreachable'; }
r.ownApi = typeof window.__QUORVEL_API__;
document.addEventListener('quorvel:reply', () => { r.answered = true; });
top.postMessage({call: {cmd: 'cmd_get_app_info'}}, '*');
window.addEventListener('message', (e) => { if (e.data === 'report') parent.postMessage({probe: NAME, r}, '*'); });
parent.postMessage({tried: NAME}, '*');
)";

std::string probe_page(std::string_view name) {
    std::string script(frame_probe);
    for (std::size_t at; (at = script.find("NAME")) != std::string::npos;) script.replace(at, 4, "'" + std::string(name) + "'");
    return "<script>" + script + "</script>";
}

// Only the top document of the application's page leads to the bridge: a sandboxed srcdoc frame and a
// data: frame find no handler, no bridge on their own document and no way to the top one; the page's
// own world holds no handler, and nothing it can read holds the launch's key.
TEST_F(RealWindow, FramesOtherWorldsAndForeignPagesReachNoCommand) {
    auto encoded = [](const std::string& html) {
        std::string out;
        for (unsigned char c : html) {
            if (std::isalnum(c)) out.push_back(static_cast<char>(c));
            else out += fmt::format("%{:02X}", c);
        }
        return out;
    };
    Session app;
    app.steps.push_back(step(fmt::format(R"(
      const tried = new Set(), reports = {{}};
      window.addEventListener('message', (e) => {{
        if (e.data && e.data.tried) tried.add(e.data.tried);
        if (e.data && e.data.probe) reports[e.data.probe] = e.data.r;
      }});
      // Answers to the frames' calls would come to the top document, where the bridge is.
      let replies = 0;
      document.addEventListener('quorvel:reply', (e) => {{ if (JSON.parse(e.detail).id === 987654321) replies++; }});
      const sandboxed = document.createElement('iframe');
      sandboxed.sandbox = 'allow-scripts';
      sandboxed.srcdoc = {0};
      const data = document.createElement('iframe');
      data.src = 'data:text/html,{1}';
      document.body.append(sandboxed, data);
      await until(() => tried.size === 2);
      // The page's own call, answered after any answer to what the frames tried; then their reports.
      const ownCall = await call('cmd_get_app_info');
      for (const frame of [sandboxed, data]) frame.contentWindow.postMessage('report', '*');
      await until(() => Object.keys(reports).length === 2);
      // Every function of the page's world that the window put there, and the document.
      const sources = [];
      const walk = (o, depth) => {{
        if (!o || depth > 3) return;
        for (const k of Object.getOwnPropertyNames(o)) {{
          let v;
          try {{ v = o[k]; }} catch (e) {{ continue; }}
          if (typeof v === 'function') {{ sources.push(Function.prototype.toString.call(v)); walk(v.prototype, depth + 1); }}
          else if (v && typeof v === 'object') walk(v, depth + 1);
        }}
      }};
      walk(window.__QUORVEL_API__, 0);
      walk(window.__QUORVEL__, 0);
      const keyLike = /[0-9a-f]{{48}}/;
      let oldWay;
      try {{ oldWay = Object.getPrototypeOf(webkit.messageHandlers.quorvel).postMessage.toString(); }} catch (e) {{ oldWay = 'none'; }}
      return {{
        reports, replies, oldWay, ownCall,
        pageHandler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel),
        keyInSources: sources.some((t) => keyLike.test(t)), sources: sources.length,
        keyInDocument: keyLike.test(document.documentElement.outerHTML),
      }};)",
                                        host::json_string(probe_page("srcdoc")).text(),
                                        encoded(probe_page("data")))));
    auto r = run_session(home_.path(), app);
    ASSERT_TRUE(r.is_array() && r.size() == 1 && r[0].is_object()) << r.dump();
    const auto& got = r[0];
    const auto nothing = nlohmann::json::parse(R"({"handler":"undefined","ownDocument":false,"topDocument":"unreachable",
                                                   "topApi":"unreachable","ownApi":"undefined"})");
    for (const char* frame : {"srcdoc", "data"}) EXPECT_EQ(got["reports"][frame], nothing) << frame << ": " << got.dump();
    EXPECT_EQ(got["replies"], 0) << got.dump();
    EXPECT_EQ(got["ownCall"]["value"]["name"], "Quorvel") << got.dump();
    EXPECT_EQ(got["oldWay"], "none");
    EXPECT_EQ(got["pageHandler"], "undefined");
    EXPECT_GT(got["sources"].get<int>(), 20);
    EXPECT_FALSE(got["keyInSources"].get<bool>());
    EXPECT_FALSE(got["keyInDocument"].get<bool>());

    // A foreign page in the window gets neither the bridge nor the global object.
    Session foreign;
    foreign.start_url = "data:text/html,<p>elsewhere</p>";
    foreign.steps.push_back(R"(
      const detail = JSON.stringify({id: 1, cmd: 'cmd_get_app_info', args: {}});
      return {taken: !document.dispatchEvent(new CustomEvent('quorvel:call', {cancelable: true, detail})),
              api: typeof window.__QUORVEL_API__,
              handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel)};)");
    auto f = run_session(home_.path(), foreign);
    EXPECT_EQ(f, nlohmann::json::parse(R"([{"taken":false,"api":"undefined","handler":"undefined"}])"));
}

// A text argument holding a lone UTF-16 surrogate reaches its command, read with a replacement character;
// where the text is wrong for the command, the command's argument error answers.
TEST_F(RealWindow, ALoneSurrogateInAnArgumentReachesTheCommand) {
    Session s;
    s.steps.push_back(step(R"(
      const seen = [];
      await window.__QUORVEL_API__.event.listen('surrogate-probe', (e) => seen.push(e.payload));
      const emitted = await call('plugin:event|emit', {event: 'surrogate-probe', payload: {text: 'x\ud800y', low: '\udc00'}});
      await until(() => seen.length > 0);
      return {emitted, seen, badName: await call('plugin:event|emit', {event: 'x\ud800y'})};)"));
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 1 && r[0].is_object()) << r.dump();
    EXPECT_EQ(r[0]["emitted"], nlohmann::json::parse(R"({"value":null})"));
    EXPECT_EQ(r[0]["seen"], nlohmann::json::parse(R"([{"text":"x\ufffdy","low":"\ufffd"}])"));
    EXPECT_EQ(r[0]["badName"]["rejected"], "invalid args `event` for command `emit`");
}

TEST_F(RealWindow, TheAssetSchemeServesRangesInsideTheCoursesFolderOnly) {
    const fs::path courses = home_.path() / ".quorvel/calivorn-self-teaching/courses";
    testing::write_test_file(courses / "c1/media/clip.bin", "0123456789abcdef");
    testing::write_test_file(home_.path() / ".quorvel/calivorn-self-teaching/secret.db", "secret");
    fs::create_symlink(home_.path() / ".quorvel/calivorn-self-teaching/secret.db", courses / "c1/link.db");
    auto url = [](const fs::path& p) {
        std::string out;
        for (unsigned char c : p.string()) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
            else out += fmt::format("%{:02X}", c);
        }
        return "asset://localhost/" + out;
    };
    Session s;
    s.steps.push_back(fmt::format(R"(
      const get = (u, range) => fetch(u, range ? {{headers: {{Range: range}}}} : {{}}).then(
        async (r) => ({{status: r.status, body: await r.text(), range: r.headers.get('Content-Range')}}),
        (e) => ({{refused: true}}));
      return [await get('{0}', 'bytes=2-5'), await get('{0}'), await get('{1}'), await get('{2}'),
              await get('{0}', 'bytes=12-')];)",
                                  url(courses / "c1/media/clip.bin"), url(courses / "c1/link.db"),
                                  url(courses / "../secret.db")));
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 1) << r.dump();
    EXPECT_EQ(r[0][0], nlohmann::json::parse(R"({"status":206,"body":"2345","range":"bytes 2-5/16"})"));
    EXPECT_EQ(r[0][1]["body"], "0123456789abcdef");
    EXPECT_EQ(r[0][2], nlohmann::json::parse(R"({"refused":true})"));
    EXPECT_EQ(r[0][3], nlohmann::json::parse(R"({"refused":true})"));
    EXPECT_EQ(r[0][4], nlohmann::json::parse(R"({"status":206,"body":"cdef","range":"bytes 12-15/16"})"));
}

// The program itself on a temporary home, its output gathered until every line of `until` has appeared or it ends
// (standard output, and standard error too unless `stdout_only`).
struct ProgramRun {
    int status = -1;  // exit status; -1 when it was stopped
    std::string output;
};

ProgramRun run_program(const fs::path& home, const std::vector<std::string_view>& until, bool stdout_only = false) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(stdout_only ? ::open("/dev/null", O_WRONLY) : out[1], 2);
        ::close(out[0]);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::chdir(home.c_str());
        ::execl(QV_PROGRAM, QV_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ProgramRun run;
    char buf[4096];
    bool stopped = false, killed = false;
    // A program that neither ends nor says all of `until` within the hang guard is killed.
    const auto deadline = std::chrono::steady_clock::now() + testing::hang_guard;
    while (true) {
        if (!killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{out[0], POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                ::kill(pid, SIGKILL);
                killed = true;
                continue;
            }
        }
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.output.append(buf, static_cast<std::size_t>(n));
        if (!stopped && !until.empty() &&
            std::all_of(until.begin(), until.end(), [&](std::string_view l) { return run.output.find(l) != std::string::npos; })) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(RealWindow, TheProgramStartsOnAFreshHomeAndThePageMarksItReady) {
    // The log's lines go to standard output. The page says it is ready once its first view is drawn, so the
    // start-up fallback never speaks.
    auto run = run_program(home_.path(), {"[webview-check] window url:", "[debug] set_app_ready"}, true);
    for (std::string_view line : {"main webview finished loading", "[debug] debug HTTP server disabled by config (port 9870 unused)",
                                  "[debug] set_app_ready: the front end is ready",
                                  "[webview-check] window url: quorvel://localhost/index.html"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("[ready-fallback]"), std::string::npos) << run.output;
    const fs::path data = home_.path() / ".quorvel/calivorn-self-teaching";
    EXPECT_TRUE(fs::exists(data / "self_teaching.db"));
    EXPECT_TRUE(fs::exists(data / ".migrated"));
    EXPECT_TRUE(fs::is_directory(home_.path() / ".quorvel/records"));
    std::string log = testing::read_test_file(home_.path() / ".local/share/com.ostrevan.quorvel/logs/Quorvel.log");
    EXPECT_NE(log.find("main webview finished loading"), std::string::npos) << log;
}

TEST(StartUpFailure, EndsWithTheFatalTextThePanicLogLineAndStatus101) {
    testing::TempHome home;
    fs::create_directories(home.path() / ".quorvel/calivorn-self-teaching/self_teaching.db");
    auto run = run_program(home.path(), {});
    EXPECT_EQ(run.status, 101);
    EXPECT_NE(run.output.find("Failed to open course repository: "), std::string::npos) << run.output;
    std::string panic = testing::read_test_file(home.path() / ".quorvel/calivorn-self-teaching/logs/panic.log");
    EXPECT_NE(panic.find("Failed to open course repository: "), std::string::npos) << panic;

    // A home that cannot hold folders fails one step earlier.
    testing::write_test_file(home.path() / "file-home", "");
    auto early = run_program(home.path() / "file-home", {});
    EXPECT_EQ(early.status, 101);
    EXPECT_NE(early.output.find("Failed to create app data directory: "), std::string::npos) << early.output;
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
