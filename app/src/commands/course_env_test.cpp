// The Python-environment commands through the uv stand-in, called by name on a test host.
#include "commands/course.hpp"
#include "commands/course_env.hpp"
#include "commands/course_setup.hpp"

#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "platform/opener.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/sync.hpp"
#include "quorvel_core/calivorn-course-manager/repository/sqlite/course.hpp"
#include "quorvel_core/course_model/course.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace calivorn_self_teaching_lib::commands::course {
namespace {

namespace fs = std::filesystem;
namespace python_env = calivorn_course_execution::python_env;
using nlohmann::json;
using testing::LogCapture;
using testing::TempDir;
using testing::TempHome;
using testing::read_test_file;
using testing::write_test_file;

fs::path standin(const char* name) {
    // QV_SOURCE_DIR names the source tree; without it the tests must be started from that tree's
    // top folder.
    const char* root = std::getenv("QV_SOURCE_DIR");
    return fs::path(root ? root : ".") / "libs/quorvel_core/calivorn-course-execution/testing" / name;
}

class EnvCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_->manage_repositories(config::app_data_dir() / "self_teaching.db"));
        // Kept because some tests point PATH at nothing to hide uv; TearDown restores it from
        // here.
        if (const char* path = std::getenv("PATH")) path_ = path;
        ::setenv("UV_BIN", standin("uv").c_str(), 1);
        ::setenv("QV_STANDIN_LOG", (log_dir_.path() / "calls.jsonl").c_str(), 1);
        ::setenv("CALIVORN_PYPI_INDEX", "https://index.example/simple", 1);
    }
    void TearDown() override {
        for (const char* v : {"UV_BIN", "QV_STANDIN_LOG", "CALIVORN_PYPI_INDEX"}) ::unsetenv(v);
        ::setenv("PATH", path_.c_str(), 1);
    }

    // Stores a course folder and its record; `runtime` null leaves out pythonRuntime.
    void store(const std::string& id, const json& runtime, const std::string& pyproject = "") {
        // The smallest manifest used here; modules and knowledgeGraph are present but empty.
        json manifest = {{"id", id}, {"title", "T " + id}, {"description", ""}, {"version", "1"},
                         {"modules", json::array()}, {"knowledgeGraph", json::array()}};
        if (!runtime.is_null()) manifest["pythonRuntime"] = runtime;
        const fs::path dir = config::courses_dir() / id;
        // The manifest is stored twice on purpose: commands taking a course id read this file,
        // while the status list reads the database record saved below.
        write_test_file(dir / "manifest.json", manifest.dump());
        if (!pyproject.empty()) write_test_file(dir / "pyproject.toml", pyproject);
        auto course = course_model::Course::from_json(manifest.dump());
        ASSERT_TRUE(course);
        auto repo = host_->state().get<calivorn_course_manager::repository::sqlite::SqliteRepository>();
        ASSERT_TRUE(repo->save_course(*course, manifest.dump()));
    }
    // The argument lists of the uv calls so far, and forgets them.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        std::istringstream lines(read_test_file(log_dir_.path() / "calls.jsonl"));
        for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line)["argv"]);
        // Removing the log makes the next call of this method return only what ran in between.
        fs::remove(log_dir_.path() / "calls.jsonl");
        return out;
    }

    // Members are destroyed in reverse order, so the host goes first, while the folders it works
    // in still exist.
    TempHome home_;
    TempDir log_dir_;
    std::string path_;
    std::shared_ptr<TestHost> host_ = TestHost::make();
};

// Together with preferSharedVenv false, this makes the tests below get a course with its own
// .venv.
constexpr const char* own_deps = "[project]\nname = \"c\"\ndependencies = [\"rich\"]\n";

// Follows the shared environment from nothing: create and install, a second rebuild, status, the
// health check, and at last the answers with uv gone.
TEST_F(EnvCommands, SharedVenvCreateInstallStatusVerify) {
    LogCapture log;
    const fs::path venv = python_env::shared_venv_dir();
    auto rebuilt = host_->call("rebuild_shared_venv");
    ASSERT_TRUE(rebuilt.ok) << rebuilt.error();
    EXPECT_EQ(rebuilt.value(), "Shared Python venv rebuilt at " + venv.string() + ".");
    auto c = calls();
    // One call creates the environment and one installs. No course is stored, so no calivorn_py
    // folder is found and only the five index packages are asked for.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"venv", venv.string(), "--python", ">=3.11,<3.14"}));
    EXPECT_EQ(c[1], (std::vector<std::string>{"pip", "install", "--python", python_env::venv_python_exe(venv).string(),
                                              "--default-index", "https://index.example/simple", "numpy>=1.24",
                                              "scipy>=1.10", "scikit-learn>=1.3", "plotly>=5.0", "pandas>=2.2"}));
    EXPECT_TRUE(log.contains("sync_shared_venv: calivorn_py_dir " +
                             (config::courses_dir() / "_no_calivorn_py_yet").string() + " does not exist"));

    // The venv exists now: a listing, no new venv; calivorn-py is missing, so it installs again.
    ASSERT_TRUE(host_->call("rebuild_shared_venv").ok);
    c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0][1], "list");
    EXPECT_EQ(c[1][1], "install");

    auto status = host_->call("get_shared_venv_status").value();
    EXPECT_EQ(status["exists"], true);
    EXPECT_EQ(status["uvAvailable"], true);
    EXPECT_EQ(status["pythonVersion"], ">=3.10");
    EXPECT_EQ(status["venvPath"], venv.string());
    EXPECT_GT(status["sizeBytes"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(status["packages"].is_array());

    auto health = host_->call("verify_shared_venv").value();
    EXPECT_EQ(health["healthy"], false);
    EXPECT_EQ(health["venvExists"], true);
    EXPECT_TRUE(std::find(health["missingPackages"].begin(), health["missingPackages"].end(), "calivorn-py") !=
                health["missingPackages"].end());
    // uv and the environment are both there, so the missing packages are the first issue in the
    // list.
    EXPECT_TRUE(health["issues"][0].get<std::string>().starts_with("缺失 ")) << health;

    ::unsetenv("UV_BIN");
    ::setenv("PATH", "/nonexistent", 1);
    // The environment still exists on disk, so the absent uv is the only issue; neither the
    // package check nor the import runs without it.
    EXPECT_EQ(host_->call("verify_shared_venv").value()["issues"], json::array({"uv 未安装"}));
    EXPECT_EQ(host_->call("rebuild_shared_venv").error(),
              "shared venv sync failed: uv not found. Install uv (" + std::string(python_env::uv_install_docs) +
                  ") or set UV_BIN.");
}

// Stores one course with its own environment, two that share and one without pythonRuntime, then
// goes through the commands that take a course id.
TEST_F(EnvCommands, PerCourseVenvSyncListAndStatus) {
    // The empty pythonVersion checks that the default applies: uv is given ">=3.10" below.
    store("own", {{"pythonVersion", ""}, {"preferSharedVenv", false}}, own_deps);
    store("shared1", {{"preferSharedVenv", true}});
    store("shared2", {{"preferSharedVenv", true}});
    store("plain", nullptr);

    auto rebuilt = host_->call("rebuild_python_env", {{"courseId", "own"}});
    ASSERT_TRUE(rebuilt.ok) << rebuilt.error();
    EXPECT_EQ(rebuilt.value(), "Python environment for course 'own' rebuilt.");
    auto c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"sync", "--python", ">=3.10", "--default-index",
                                              "https://index.example/simple"}));

    auto packages = host_->call("list_python_env_packages", {{"courseId", "own"}});
    ASSERT_TRUE(packages.ok) << packages.error();
    EXPECT_TRUE(packages.value().is_array());

    auto statuses = host_->call("list_python_env_statuses").value();
    ASSERT_EQ(statuses.size(), 3u) << statuses;  // "plain" has no pythonRuntime
    std::map<std::string, json> by_id;
    // Keyed by id so that the checks don't depend on the order of the list.
    for (const auto& s : statuses) by_id[s["courseId"]] = s;
    EXPECT_EQ(by_id["own"]["venvKind"], "perCourse");
    EXPECT_EQ(by_id["own"]["pythonVersion"], ">=3.10");
    EXPECT_EQ(by_id["own"]["venvExists"], true);
    EXPECT_EQ(by_id["own"]["courseTitle"], "T own");
    EXPECT_EQ(by_id["shared1"]["venvKind"], "shared");
    EXPECT_EQ(by_id["shared1"]["usesDefault"], true);
    EXPECT_EQ(by_id["shared1"]["venvPath"], by_id["shared2"]["venvPath"]);
    EXPECT_EQ(by_id["shared1"]["uvLockExists"], false);

    ASSERT_TRUE(host_->call("open_venv_in_explorer", {{"courseId", "own"}}).ok);
    // The test host's opener only records folders, so no desktop is needed.
    EXPECT_EQ(host_->opener()->opened(), (std::vector<fs::path>{config::courses_dir() / "own" / ".venv"}));
    // Nothing in this test has built the shared environment, so its folder is absent.
    EXPECT_EQ(host_->call("open_venv_in_explorer", {{"courseId", "shared1"}}).error(),
              "venv does not exist: " + python_env::shared_venv_dir().string());

    // A lock file: the locked sync first; when it fails uv runs again without "--locked".
    write_test_file(config::courses_dir() / "own" / "uv.lock", "not the stand-in's lock");
    // Drops the calls made by the listings above, so that the count below covers the rebuild
    // alone.
    calls();
    (void)host_->call("rebuild_python_env", {{"courseId", "own"}});
    c = calls();
    ASSERT_EQ(c.size(), 2u);
    // Index 3 comes after "sync", "--python" and the version.
    EXPECT_EQ(c[0][3], "--locked");
    EXPECT_EQ(std::count(c[1].begin(), c[1].end(), "--locked"), 0);

    // "missing" is a well-formed name without a folder, while the others are refused as names; the
    // answer starts the same for all four.
    for (const char* id : {"..", "a/b", "missing", "."}) {
        auto answer = host_->call("rebuild_python_env", {{"courseId", id}});
        EXPECT_TRUE(answer.error().starts_with("Course instance directory not found: ")) << id << answer.error();
    }

    ::unsetenv("UV_BIN");
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_TRUE(host_->call("rebuild_python_env", {{"courseId", "own"}}).error().starts_with("uv is not installed. Install uv ("));
    // The shared branch leaves the test for uv to the sync, hence the different wording.
    EXPECT_TRUE(host_->call("rebuild_python_env", {{"courseId", "shared1"}})
                    .error()
                    .starts_with("shared venv sync failed: uv not found. Install uv ("));
}

TEST_F(EnvCommands, OpensTheVenvWithTheDesktopsHandler) {
    store("own", {{"preferSharedVenv", false}}, own_deps);
    // An empty folder is enough, since the command only asks whether it exists before opening it.
    fs::create_directories(config::courses_dir() / "own" / ".venv");
    // A recording xdg-open first on PATH.
    TempDir bin;
    const fs::path record = bin.path() / "opened";
    // The script writes to a .tmp file and then renames it, so the waiting loop below can't see a
    // record that exists but is still incomplete. printf with %s adds no newline, which lets the
    // comparison be exact.
    write_test_file(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".tmp'\nmv '" +
                                                record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (bin.path().string() + ":" + path_).c_str(), 1);
    platform::SystemOpener opener;
    ASSERT_TRUE(open_venv_in_explorer(opener, "own"));
    // The opener may return before the script has finished, so this waits up to 500 times 10 ms,
    // five seconds in all.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_test_file(record), (config::courses_dir() / "own" / ".venv").string());
}

TEST_F(EnvCommands, SharedSyncsRunOneAtATime) {
    // Unserialised, both would find no pyvenv.cfg and create the venv twice.
    auto first = host_->start("rebuild_shared_venv", host::Payload(json::object()));
    // Started before the first is waited for, so the two requests can overlap.
    auto second = host_->start("rebuild_shared_venv", host::Payload(json::object()));
    ASSERT_TRUE(first->wait().ok);
    ASSERT_TRUE(second->wait().ok);
    std::vector<std::string> order;
    // A pip call is known by its second word, so "pip install" becomes "install"; a call of "venv"
    // keeps its first.
    for (const auto& call : calls()) order.push_back(call[0] == "pip" ? call[1] : call[0]);
    // The first rebuild creates and installs. The second finds the environment and lists it, then
    // installs again because calivorn-py is still missing. Interleaved runs would give another
    // order.
    EXPECT_EQ(order, (std::vector<std::string>{"venv", "install", "list", "install"}));
}

// The import-time tasks, run where they are started so the log can be read at once.
struct InlineTasks : ImportTasks {
    void spawn(std::function<void()> task) override { task(); }
};

// Runs the import-time sync for both kinds of course and reads the log, the only place where its
// outcome shows. The last part takes uv away and checks that a failed installation ends the task.
TEST_F(EnvCommands, ImportTasksSyncAndLog) {
    LogCapture log;
    InlineTasks tasks;
    store("own", {{"preferSharedVenv", false}}, own_deps);
    store("shared1", {{"preferSharedVenv", true}});
    auto repo = host_->state().get<calivorn_course_manager::repository::sqlite::SqliteRepository>();
    start_course_env_sync(tasks, *repo->get_course("own"), config::courses_dir() / "own");
    start_course_env_sync(tasks, *repo->get_course("shared1"), config::courses_dir() / "shared1");
    // The tasks ran inside the two calls above, so both messages are already there, in the order
    // of the calls.
    EXPECT_EQ(log.messages(qv::log::Level::info, log_target),
              (std::vector<std::string>{"Python course 'own' .venv synced",
                                        "Python course 'shared1' uses shared venv at " +
                                            python_env::shared_venv_dir().string() + " (synced)"}));

    // Without uv, the task installs it first; an unreachable index ends it before any sync.
    ::unsetenv("UV_BIN");
    ::setenv("PATH", "/nonexistent", 1);
    ::setenv("CALIVORN_PYPI_INDEX", "http://index.example/simple", 1);
    // Empties the call log, so that its absence at the end proves uv was not run again.
    calls();
    start_course_env_sync(tasks, *repo->get_course("own"), config::courses_dir() / "own");
    auto warnings = log.messages(qv::log::Level::warn, log_target);
    // The capture covers the whole test, so a count of one also shows that the two earlier syncs
    // logged no warning under this target.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "[sync] uv auto-install failed for course 'own': 无法连接 PyPI 镜像源：only https addresses "
                           "are accepted。URL: http://index.example/simple/uv/ (venv sync skipped; will retry on next "
                           "import or judge attempt)");
    EXPECT_FALSE(fs::exists(log_dir_.path() / "calls.jsonl"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::course
