// End-to-end tests of the real program: a world of stand-ins (a temporary home with its settings, the
// chat-completions stub, the catalog and storage host, the tool stand-ins, a recording opener), the
// program started in it under the test's X server, and the two drivers: the automation server and
// WebKitGTK's WebDriver.
#pragma once

#include "common/http/testing/held_port.hpp"
#include "common/http/testing/server.hpp"
#include "window/window_xvfb_waits.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
// Every wait polls for what it expects until the hang guard has passed.
using testing::hang_guard;
using testing::wait_until;

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
    json value() const { return json::parse(body, nullptr, false); }
};

// The value at a JSON pointer ("/course/currentStage/id"), or null when the path is missing.
json at(const json& value, const std::string& pointer);
// The text at a JSON pointer, or empty.
std::string text_at(const json& value, const std::string& pointer);

// One request on a fresh loopback connection, read to its end (chunked bodies decoded).
HttpAnswer http(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body = {},
                std::string_view extra_headers = {});

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content);
// Hands `path`, and everything under it, to `user` (nothing to do when that is this process's user).
void hand_over(const fs::path& path, uid_t user);
// A zip archive of (name, content) entries, written with Python's zipfile.
void make_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries);

// A tool stand-in of the source tree (libs/.../testing/<name>).
fs::path standin(const std::string& name);
// A tool package: a script that hands its arguments to this tool's stand-in; `before` runs first.
std::string forwarder(const std::string& tool, std::string_view before = {});

// The rows of an SQL query on the application's database, each a JSON array of its columns.
std::vector<json> query(const fs::path& db, const std::string& sql);

// A course manifest with one quiz stage per question list, as the package's "manifest.json".
std::string course_manifest(std::string_view id, std::string_view title, std::string_view questions_json,
                            std::string_view extra_members = {});

// Everything outside the program for one test. Artefacts (log, screenshots) go to
// <build>/e2e-artefacts/<test name>, kept after the test.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    fs::path home;
    fs::path artefacts;
    // The automation server's, held for the world's whole life: the program is started on it again and
    // again, and a port let go between its runs may be another test's WebDriver's by the next start.
    std::uint16_t port() const { return port_hold_.port(); }
    qv::http::testing::ChatStub chat;
    qv::http::testing::StaticServer storage;

    fs::path data_dir() const { return home / ".quorvel"; }
    fs::path app_dir() const { return data_dir() / "calivorn-self-teaching"; }
    fs::path db() const { return app_dir() / "self_teaching.db"; }
    fs::path records() const { return data_dir() / "records"; }
    // The links and folders the program asked the system opener to open, one a line.
    std::string opened() const;
    // The environment of the program (and of the WebDriver, which passes it on).
    std::vector<std::string> environment() const;
    // Overrides a variable of the program's environment (a hanging tool, say).
    void set_env(std::string name, std::string value);
    // The folder the program and its WebDriver start in (the program inherits the WebDriver's); when
    // empty, the test's own.
    fs::path start_dir;
    // The program started: the build's, or a copy in the home when the user it runs as may not reach that.
    fs::path program;
    // The settings file: the automation server on `port()`, the stub as LLM service, the storage host as
    // catalog; `extra` members are merged over it.
    void write_config(const json& extra = json::object());

    // From now on the program and its WebDriver run as an ordinary user (uid and gid 65534) when the tests
    // run as root: the home and artefacts are handed to that user, the X server's cookie is copied where it
    // may read it, and the tool stand-ins and the program are used from copies when it may not reach the
    // source or the build tree (a checkout in a private folder).
    void as_ordinary_user();
    // The user the program runs as.
    uid_t user() const { return user_; }
    // Hands `path`, and everything under it, to that user.
    void hand_over(const fs::path& path) const;

private:
    qv::http::testing::HeldPort port_hold_;
    std::vector<std::pair<std::string, std::string>> overrides_;
    uid_t user_;
};

// The program, started in a world. Its standard output and error go to artefacts/app-<n>.log.
class App {
public:
    explicit App(World& world, std::vector<std::string> args = {});
    // The program that a WebDriver started in the world: driven, not owned.
    struct Attached {};
    App(World& world, Attached) : world_(world), attached_(true) {}
    ~App();  // ends it: exit route, then SIGTERM, then SIGKILL
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for /health and the page's set_app_ready (or the back end's fallback).
    ::testing::AssertionResult wait_ready();
    HttpAnswer get(std::string_view path) const;
    HttpAnswer post(std::string_view path, const json& body) const;
    // The page's latest debug snapshot.
    json state() const;
    // Polls the snapshot until `check` holds on it.
    ::testing::AssertionResult wait_state(const std::function<bool(const json&)>& check) const;
    void kill_now();  // SIGKILL and reap
    // Whether the process has ended (reaped).
    bool ended();
    const fs::path& log_path() const { return log_; }

private:
    World& world_;
    bool attached_ = false;
    pid_t pid_ = -1;
    fs::path log_;
};

// The whole virtual screen as a PNG in the world's artefacts; answers its path.
fs::path screenshot(const World& world, const std::string& name);

// A WebDriver session on the program: WebKitWebDriver started on a port held for it, with the world's
// environment, the program started by it with "--automation"; a script may run as long as the hang guard.
class Driver {
public:
    explicit Driver(World& world, std::vector<std::string> args = {});
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool ok() const { return !session_.empty(); }
    const std::string& error() const { return error_; }
    // One WebDriver command: its "value" member, or null with error() set.
    json command(std::string_view method, const std::string& path, const json& body = json::object());
    // The element found by a CSS selector once there is one: its reference, or empty.
    std::string find(const std::string& css);
    // The first element whose text contains `text` among those matching `css`, once there is one.
    std::string find_text(const std::string& css, const std::string& text);
    // The same now: empty when there is none.
    std::string find_text_now(const std::string& css, const std::string& text);
    bool click(const std::string& element);
    bool type(const std::string& element, const std::string& text);
    std::string text(const std::string& element);
    json script(const std::string& body, const json& args = json::array());
    // One command of the program called from the page, as its own scripts call it: {"value": answer}
    // or {"error": message}, with "messages" holding what the host sent on a channel passed as the
    // argument `channel` (none when empty).
    json invoke(const std::string& cmd, const json& args = json::object(), const std::string& channel = {});
    // A screenshot of the screen, into the world's artefacts.
    fs::path screenshot(const std::string& name);

private:
    World& world_;
    pid_t driver_pid_ = -1;
    qv::http::testing::HeldPort port_hold_;
    std::string session_;
    std::string error_;
    fs::path log_;
};

// The code editor has loaded its question's starter text, which holds `text`: an answer set before then
// would be replaced by it.
::testing::AssertionResult editor_holds(Driver& d, const std::string& text);

// Prints the program's logs and names the last screenshot when the running test has failed.
void report_failure(const World& world);
// The program wrote no panic log in the world (else its text).
::testing::AssertionResult no_panic_log(const World& world);

// A flow: one world, reported on failure.
class Flow : public ::testing::Test {
protected:
    void TearDown() override { report_failure(world); }
    World world;
};

// A course package in the world's home folder: the entries under one top folder named by the course id.
fs::path package(const World& world, const std::string& course_id,
                 const std::vector<std::pair<std::string, std::string>>& entries);
// Serves "<folder>/manifest.json" from the world's storage host, naming `version` and the package under
// it for the platform `key` (this platform's when empty).
void publish(World& world, const std::string& folder, const std::string& version, const std::string& file,
             const std::string& body, std::string_view key = {});
// A package of one stage with two exact questions: q1 "2 + 2 = ?" (answer 4) and q2 "3 + 3 = ?" (answer 6).
fs::path two_sums_package(const World& world, const std::string& course_id, const std::string& title);
// The sample course of the source tree (examples/sample-course), packaged by its script into the
// world's home folder.
fs::path sample_package(const World& world);
// Imports a package through the automation server and waits until the page lists the course.
::testing::AssertionResult import_package(const App& app, const fs::path& zip, const std::string& course_id);
::testing::AssertionResult select_course(const App& app, const std::string& course_id);
// The stage is the page's current one and its player is there, taking the automation server's answers and
// clicks (the player says so in the snapshot once it listens for them).
bool stage_open(const json& state, const std::string& stage_id);
// Puts `answer` into the open stage player through the automation server and waits until the player
// holds it.
::testing::AssertionResult set_player_answer(const App& app, const std::string& answer);
// That, then the player's submit button clicked through the automation server.
::testing::AssertionResult submit_in_player(const App& app, const std::string& answer);
// Submits an answer of the stage (by default "s1") through the automation server and answers the page's
// summary of the attempt's result once a new one has arrived (null when none came).
json submit(const App& app, const std::string& course_id, const std::string& question_id, const std::string& answer,
            const std::string& stage_id = "s1");

}  // namespace calivorn_self_teaching_lib::e2e
