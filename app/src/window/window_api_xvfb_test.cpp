// The real window's global script API and the log's copy in the page's console, under a virtual X
// server, driven through sessions of window_xvfb_session.hpp.
#include "window/window_host.hpp"

#include "window/window_xvfb_session.hpp"
#include "window/window_xvfb_support.hpp"

#include "common/logging/log.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace calivorn_self_teaching_lib::window {
namespace {

using nlohmann::json;

// Each test gets a fixture of its own, and with it a separate home whose path goes to run_session.
class GlobalApi : public ::testing::Test {
protected:
    // Skipping in SetUp also keeps the test body from running, so without a display the tests
    // count as skipped, not failed.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
    testing::TempHome home_;
};

// Calls the members of the page's API once for real and compares each answer or refusal with its
// exact text. The first step leaves three dialogs open, `between` answers them from the host's
// side, and the second step collects their results.
TEST_F(GlobalApi, EveryPluginIsOnTheObjectAndEachCallReachesItsCommandOrItsRefusal) {
    Session s;
    // `settle` turns a rejection into a plain value, so a refused call does not end the step and
    // its text can be compared. The dialog promises are kept on `window` and not awaited here:
    // they settle only once `between` has answered, which comes after this step. Events may arrive
    // later than emit resolves, hence the wait for two entries in `seen`.
    s.steps.push_back(console_hook("webview ") + R"(
      const api = window.__QUORVEL_API__;
      const members = {};
      for (const k of Object.keys(api)) members[k] = Object.keys(api[k]).sort();
      const settle = (p) => p.then((v) => ({value: v}), (e) => ({rejected: e}));
      const seen = [];
      await api.event.listen('api-probe', (e) => seen.push([e.event, e.payload]));
      let once = 0;
      await api.event.once('api-probe', () => once++);
      window.__dialogs = Promise.all([settle(api.dialog.open({title: 'probe-open'})),
                                      settle(api.dialog.save({title: 'probe-save'})),
                                      settle(api.dialog.message('probe text', {title: 'probe-message'}))]);
      const emitted = [await settle(api.event.emit('api-probe', {n: 1})), await settle(api.event.emit('api-probe', 2))];
      await until(() => seen.length >= 2);
      const logged = await settle(api.log.warn('webview probe line'));
      await until(() => window.__console.length > 0);
      return {
        members, hostHidden: !Object.keys(api).includes('__host'),
        name: await settle(api.app.getName()), version: await settle(api.app.getVersion()),
        identifier: await settle(api.app.getIdentifier()),
        info: await settle(api.core.invoke('cmd_get_app_info')),
        unknown: await settle(api.core.invoke('no_such_command')),
        maximized: await settle(api.window.getCurrentWindow().isMaximized()),
        onTop: await settle(api.window.getCurrentWindow().setAlwaysOnTop('yes')),
        emitted, seen, once, badEvent: await settle(api.event.emit('no spaces')),
        fsWrite: await settle(api.fs.writeTextFile('/tmp/qv-api-probe', 'x')),
        fsRead: await settle(api.fs.readTextFile('/etc/hostname')),
        logged, console: window.__console,
        badLevel: await settle(api.core.invoke('plugin:log|log', {level: 9, message: 'x'})),
        openUrl: await settle(api.opener.openUrl('file:///etc/passwd')),
        openPath: await settle(api.opener.openPath('/')),
        reveal: await settle(api.opener.revealItemInDir('relative/path')),
        src: api.core.convertFileSrc('/a b/c.png'),
      };)");
    // Three is the number of dialogs that the first step opened. What was shown is written into
    // the page, where the next step can return it.
    s.between = [](WindowHost& host) {
        const auto answered = testing::answer_dialogs(host, 3);
        // Kept with the session's results: `between` runs in the session's own process.
        host.evaluate("window.__answered = " + json(answered).dump() + "; return null;", [](std::string) {});
    };
    // Waits for `__answered` first, because the evaluation in `between` is started without waiting
    // for its end.
    s.steps.push_back(R"(
      await until(() => window.__answered);
      return {dialogs: await window.__dialogs, answered: window.__answered};)");
    // One result comes back per step, in order: r[0] is the API probe and r[1] the dialogs.
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2) << r.dump();
    const json& a = r[0];
    ASSERT_TRUE(a.is_object()) << r.dump();
    // The page sorted each member list, so the order here must be sorted too; capitals come first,
    // which puts `Channel` before `convertFileSrc`. A member added to the API or removed from it
    // fails here.
    EXPECT_EQ(a["members"], json::parse(R"({
      "core": ["Channel", "convertFileSrc", "invoke"],
      "event": ["emit", "listen", "once"],
      "app": ["getFrameworkVersion", "getIdentifier", "getName", "getVersion"],
      "window": ["getCurrentWindow"],
      "dialog": ["message", "open", "save"],
      "fs": ["create", "exists", "mkdir", "readDir", "readFile", "readTextFile", "writeFile", "writeTextFile"],
      "log": ["debug", "error", "info", "trace", "warn"],
      "opener": ["openPath", "openUrl", "revealItemInDir"]})"));
    EXPECT_TRUE(a["hostHidden"].get<bool>());
    EXPECT_EQ(a["name"], json::parse(R"({"value":"Quorvel"})"));
    EXPECT_EQ(a["version"], json::parse(R"({"value":"0.1.3"})"));
    EXPECT_EQ(a["identifier"], json::parse(R"({"value":"com.ostrevan.quorvel"})"));
    EXPECT_EQ(a["info"]["value"]["name"], "Quorvel");
    EXPECT_EQ(a["unknown"]["rejected"], "Command no_such_command not found");
    EXPECT_EQ(a["maximized"]["value"], false);
    // The page passed the string 'yes' as the value, and the refusal names both the argument and
    // the command.
    EXPECT_EQ(a["onTop"]["rejected"], "invalid args `value` for command `set_always_on_top`");
    EXPECT_EQ(a["emitted"], json::parse(R"([{"value":null},{"value":null}])"));
    EXPECT_EQ(a["seen"], json::parse(R"([["api-probe",{"n":1}],["api-probe",2]])"));
    // Two events were emitted, yet the `once` listener ran for the first alone.
    EXPECT_EQ(a["once"], 1);
    // The name 'no spaces' contains a space, which is enough for the event argument to be refused.
    EXPECT_EQ(a["badEvent"]["rejected"], "invalid args `event` for command `emit`");
    // Writing is refused by the settled decision; reading meets the empty path scope.
    EXPECT_EQ(a["fsWrite"]["rejected"], "plugin:fs|write_text_file is not supported");
    EXPECT_EQ(a["fsRead"]["rejected"], "forbidden path: /etc/hostname");
    EXPECT_EQ(a["logged"]["value"], nullptr);
    // The page's log line went through the log and came back to the console at its level.
    EXPECT_EQ(a["console"], json::parse(R"([["warn","webview webview probe line"]])"));
    EXPECT_EQ(a["badLevel"]["rejected"], "invalid args `level` for command `log`");
    EXPECT_EQ(a["openUrl"]["rejected"], "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(a["openPath"]["rejected"], "plugin:opener|open_path not allowed by the window's permissions");
    EXPECT_EQ(a["reveal"]["rejected"], "path does not exist: relative/path");
    // The whole path is encoded as one segment: each slash becomes %2F and the space %20, so '/a
    // b/c.png' ends as %2Fa%20b%2Fc.png.
    EXPECT_EQ(a["src"], "asset://localhost/%2Fa%20b%2Fc.png");

    // The three dialogs were shown with what the page asked; cancelling a file dialog answers null.
    const json& d = r[1];
    ASSERT_TRUE(d.is_object()) << r.dump();
    // Sorted because the three dialogs are open at once and the test does not depend on the order
    // in which they were answered.
    auto shown = d["answered"].get<std::vector<std::string>>();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"message:probe-message:probe text", "open:probe-open", "save:probe-save"}));
    // These follow the order of the page's Promise.all, which is open, save, message: null for the
    // two file dialogs and true for the message.
    EXPECT_EQ(d["dialogs"], json::parse(R"([{"value":null},{"value":null},{"value":true}])"));
}

// The API's scripts are injected only into pages that match the application's address pattern, so
// a page from elsewhere must not see the object.
TEST_F(GlobalApi, PagesOutsideTheApplicationGetNoGlobalObject) {
    Session s;
    s.start_url = "data:text/html,<p>elsewhere</p>";
    s.steps.push_back("return typeof window.__QUORVEL_API__;");
    EXPECT_EQ(run_session(home_.path(), s), json::parse(R"(["undefined"])"));
}

// Logs from the host's side between two steps: three lines that check level, encoding and length,
// then a burst that overruns the console's queue. The second step checks that the burst's lines
// were either shown or counted as dropped.
TEST_F(GlobalApi, LogLinesReachThePageConsoleAndABurstStaysWithinTheBound) {
    // Has to be well above the queue's bound, since the test also requires that some lines are
    // dropped.
    constexpr int burst = 100000;
    Session s;
    s.steps.push_back(console_hook("window_test ") + "return null;");
    // Runs in the session's own process, so redirecting descriptors 1 and 2 leaves the test
    // runner's output alone.
    s.between = [](WindowHost&) {
        // The burst stays out of the test's output.
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        qv::log::info("window_test", "a line after start");
        // The lone byte 0xff is not valid UTF-8 and must reach the page as U+FFFD.
        qv::log::warn("window_test", "not UTF-8: \xff.");
        qv::log::error("window_test", "{}", std::string(3 * console_line_bytes, 'x'));
        // If these lines were wrongly queued or counted as dropped, the total could approach
        // 200000 and break the upper limit checked below.
        for (int i = 0; i < burst; ++i) qv::log::debug("window_test", "never shown {}", i);  // below the level
        for (int i = 0; i < burst; ++i) qv::log::info("window_test", "burst {}", i);
    };
    // Doubled braces are fmt's escape for single ones, and {0} becomes the burst size. `accounted`
    // adds the burst lines shown to the numbers in the "not copied" lines, so 60000 shown and
    // 40000 dropped would end the wait. slice(18) removes 'window_test burst ', leaving the line's
    // number. Texts over 40 units are shortened to their first 12, their length and whether they
    // end with the ellipsis.
    s.steps.push_back(fmt::format(R"(
      const accounted = () => {{
        let lines = 0, dropped = 0;
        for (const [, t] of window.__console) {{
          if (t.startsWith('window_test burst ')) lines++;
          const m = /^\[log\] (\d+) lines were not copied to this console$/.exec(t);
          if (m) dropped += Number(m[1]);
        }}
        return {{lines, dropped}};
      }};
      await until(() => {{
        const a = accounted();
        return a.lines + a.dropped >= {0};
      }}, 50);
      const numbers = window.__console.filter(([, t]) => t.startsWith('window_test burst ')).map(([, t]) => Number(t.slice(18)));
      return {{
        first: window.__console.slice(0, 3).map(([m, t]) => [m, t.length > 40 ? t.slice(0, 12) + '…' + t.length + ':' + t.endsWith('…') : t]),
        accounted: accounted(),
        ordered: numbers.every((n, i) => i === 0 || n > numbers[i - 1]),
        hidden: window.__console.some(([, t]) => t.includes('never shown')),
        largestBatch: Math.max(...window.__batches),
      }};)",
                                  burst));
    auto r = run_session(home_.path(), s);
    ASSERT_TRUE(r.is_array() && r.size() == 2) << r.dump().substr(0, 2000);
    const json& got = r[1];
    ASSERT_TRUE(got.is_object()) << r.dump().substr(0, 2000);
    // A long line is cut at the bound, after its target and a space, and ends with "…" (one UTF-16 unit).
    const std::size_t page_length = std::string_view("window_test ").size() + console_line_bytes + 1;
    // The first two texts are under 40 units and come back whole; the third comes back in the
    // shortened form, with its length in the middle.
    EXPECT_EQ(got["first"], json::array({json::array({"info", "window_test a line after start"}),
                                         json::array({"warn", "window_test not UTF-8: \uFFFD."}),
                                         json::array({"error", "window_test …" + std::to_string(page_length) + ":true"})}))
        << got.dump();
    // Every line of the burst reached the console or was counted where it was dropped, in order (the
    // counts also take the program's own lines that came meanwhile), and no evaluation carried more
    // than the queue's bound and its count line.
    const int lines = got["accounted"]["lines"], dropped = got["accounted"]["dropped"];
    EXPECT_GE(lines + dropped, burst) << got.dump();
    EXPECT_LE(lines + dropped, burst + 20) << got.dump();
    EXPECT_GT(dropped, 0);
    // Numbers must rise strictly but may skip: 5, 6, 900 passes, as dropped lines leave gaps,
    // while a repeated or late line fails.
    EXPECT_TRUE(got["ordered"].get<bool>());
    EXPECT_FALSE(got["hidden"].get<bool>());
    EXPECT_LE(got["largestBatch"].get<std::size_t>(), console_pending_lines + 1);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
