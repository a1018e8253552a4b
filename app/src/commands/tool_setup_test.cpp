// The tool install and status commands, called by name against a loopback storage server.
#include "commands/cjit_setup.hpp"
#include "commands/course.hpp"
#include "commands/marvex_setup.hpp"

#include "common/http/sha256.hpp"
#include "common/http/testing/server.hpp"
#include "common/process/platform.hpp"
#include "config/config.hpp"
#include "lib/test_host.hpp"
#include "quorvel_core/calivorn-quorvel-env/tools.hpp"
#include "quorvel_core/calivorn-quorvel-env/uv.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace calivorn_self_teaching_lib::commands {
namespace {

namespace fs = std::filesystem;
namespace env = calivorn_quorvel_env;
using nlohmann::json;
using qv::http::testing::Reply;
using qv::http::testing::StaticServer;
using testing::LogCapture;
using testing::TempDir;
using testing::TempHome;

class ToolCommands : public ::testing::Test {
protected:
    // Every test starts with the loopback server as storage base; a test that needs another base
    // sets it again.
    void SetUp() override { set_base(server_.url() + "/store"); }

    static void set_base(std::optional<std::string> base) {
        ASSERT_TRUE(config::update_config([&](config::ConfigFile& c) { c.catalog_base_url = base; }));
    }
    // Puts a manifest for the running platform and its package on the server, both under version
    // 9.9.9. The digest is computed from the body unless `sum` is given, which is how a test
    // forces a checksum mismatch.
    void publish(const std::string& folder, const std::string& body, std::string sum = {}) {
        if (sum.empty()) sum = qv::http::sha256_hex(body);
        json manifest = {{"version", "9.9.9"},
                         {"targets", {{qv::platform::tool_platform_key(), {{"file", "pkg"}, {"sha256", sum}}}}}};
        server_.set_file("/store/" + folder + "/manifest.json", manifest.dump(), "application/json");
        server_.set_file("/store/" + folder + "/9.9.9/pkg", body);
    }
    TestHost::Answer install(const std::string& command) {
        return host_->call(command, {{"onProgress", "__CHANNEL__:3"}});
    }
    // Returns everything the host has received since the test began, not just the messages of the
    // last install, so indexes and counts run on across several calls.
    std::vector<json> messages() const {
        std::vector<json> out;
        for (const auto& m : host_->channel_messages()) out.push_back(json::parse(m.message));
        return out;
    }

    // Declared first so that it is destroyed last, after the host and the server.
    TempHome home_;
    StaticServer server_;
    std::shared_ptr<TestHost> host_ = TestHost::make();
};

TEST_F(ToolCommands, InstallAnswersThePathAndClosesWithDone) {
    publish("quorvel-cli", "quorvel tool");
    auto answer = install("ensure_quorvel_installed");
    ASSERT_TRUE(answer.ok) << answer.error();
    const std::string path = env::exe_path(env::quorvel_tool).string();
    EXPECT_EQ(answer.value(), path);
    // The manifest offers 9.9.9, yet the message says 0.1.0: ensure_installed reports the tool's
    // pinned version, not the manifest's.
    EXPECT_EQ(messages().back(), (json{{"type", "done"}, {"path", path}, {"version", "0.1.0"}}));
    // The raw text is compared as well, because parsed objects are equal whatever the order of
    // their keys.
    EXPECT_EQ(host_->channel_messages().back().message,
              R"({"type":"done","path":")" + path + R"(","version":"0.1.0"})");
    EXPECT_EQ(host_->call("get_quorvel_status").value(), (json{{"installed", true}, {"version", "0.1.0"}, {"path", path}}));

    // Current: one "done" and no request, even with an empty base.
    set_base("");
    std::size_t requests = server_.requests().size();
    std::size_t before = host_->channel_messages().size();
    ASSERT_TRUE(install("ensure_quorvel_installed").ok);
    EXPECT_EQ(host_->channel_messages().size(), before + 1);
    EXPECT_EQ(server_.requests().size(), requests);
}

// The advice a failed install answers first, and the failure's own text after it.
std::pair<std::string, std::string> advice_and_detail(const std::string& error) {
    // The mark is dropped from both halves. Without it the advice is empty and the whole text
    // counts as detail, so a search for advice words then fails the test.
    const std::string mark = "\n详情：";
    const auto at = error.find(mark);
    if (at == std::string::npos) return {"", error};
    return {error.substr(0, at), error.substr(at + mark.size())};
}

TEST_F(ToolCommands, FailuresAnswerAndCloseWithError) {
    set_base("");
    auto empty = install("ensure_marvex_installed");
    EXPECT_EQ(advice_and_detail(empty.error()).second, "未配置课程仓库地址（catalogBaseUrl），无法下载 marvex。");
    // With no base the installer sends nothing of its own, so the closing message is the only one.
    EXPECT_EQ(messages(), (std::vector<json>{{{"type", "error"}, {"message", empty.error()}}}));

    // A checksum mismatch reaches the channel twice: from the download, and with the advice as the
    // closing message.
    set_base(server_.url() + "/store");
    // A digest of 64 letters b has the right length but does not fit the body, and its first
    // letters can be recognised in the failure text checked below.
    publish("cjit", "cjit tool", std::string(64, 'b'));
    auto mismatch = install("ensure_cjit_installed");
    ASSERT_FALSE(mismatch.ok);
    const auto detail = advice_and_detail(mismatch.error()).second;
    EXPECT_TRUE(detail.starts_with("cjit 校验失败：sha256 不匹配（预期 bbbb")) << mismatch.error();
    auto m = messages();
    // Three in total: m[0] is left from the marvex failure above, m[1] is the download's own
    // message and m[2] the closing one.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1]["message"], detail);
    EXPECT_EQ(m[2]["message"], mismatch.error());
    // A package that failed its checksum must not end up at the tool's path.
    EXPECT_FALSE(fs::exists(env::exe_path(env::cjit_tool)));

    // An argument without the "__CHANNEL__:" form used by install() must fail the command.
    auto bad_channel = host_->call("ensure_cjit_installed", {{"onProgress", "chan"}});
    EXPECT_FALSE(bad_channel.ok);
}

TEST_F(ToolCommands, AFailedInstallSaysWhatToDoInsteadBeforeTheFailure) {
    // A storage that cannot be reached: the client's own (English) text stays, after the advice.
    set_base("https://127.0.0.1:1/store");
    // The uv install makes its download folder under XDG_RUNTIME_DIR, so a temporary directory
    // keeps the test out of the user's own.
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("CALIVORN_PYPI_INDEX", "https://127.0.0.1:1/simple", 1);
    struct Case {
        const char* command;
        std::vector<std::string> named;  // what the advice must name
        const char* detail;              // how the failure's own text begins
    };
    // The first three tools come from the storage base, so their advice names the settings page.
    // uv comes from a PyPI index, so its advice names the index variables and its detail speaks of
    // the mirror.
    const Case cases[] = {
        {"ensure_cjit_installed", {"C 运行时 cjit 安装失败", "PATH", "CJIT_BIN", "设置 › 课程目录"}, "获取 cjit manifest 失败："},
        {"ensure_marvex_installed", {"Marvex 安装失败", "PATH", "MARVEX_BIN", "下次启动", "设置 › 课程目录"},
         "获取 marvex manifest 失败："},
        {"ensure_quorvel_installed", {"quorvel CLI 安装失败", "设置 › 课程目录"}, "获取 quorvel-cli manifest 失败："},
        {"ensure_uv_installed", {"uv 安装失败", "CALIVORN_PYPI_INDEX", "UV_DEFAULT_INDEX", "UV_INDEX_URL", "PATH", "UV_BIN"},
         "无法连接 PyPI 镜像源："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = install(c.command);
        ASSERT_FALSE(answer.ok);
        const auto [advice, detail] = advice_and_detail(answer.error());
        for (const auto& word : c.named) EXPECT_NE(advice.find(word), std::string::npos) << advice;
        EXPECT_TRUE(detail.starts_with(c.detail)) << detail;
        // Only the start of the detail is fixed; being longer than that start shows that something
        // was appended, without tying the test to the client's wording.
        EXPECT_GT(detail.size(), std::string_view(c.detail).size()) << "the client's text follows";
    }
    ::unsetenv("CALIVORN_PYPI_INDEX");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ToolCommands, StatusCommands) {
    // Before an install, version and path are present as null rather than left out.
    EXPECT_EQ(host_->call("get_cjit_status").value(),
              (json{{"installed", false}, {"version", nullptr}, {"path", nullptr}, {"assetsExtracted", false}}));
    EXPECT_EQ(host_->call("get_marvex_status").value(), (json{{"installed", false}, {"version", nullptr}, {"path", nullptr}}));

    // MATLAB back end: a "matlab" executable on PATH, an old Marvex tool.
    TempDir bin;
    testing::write_test_file(bin.path() / "matlab", "#!/bin/sh\n");
    ::chmod((bin.path() / "matlab").c_str(), 0755);
    // The environment belongs to the whole process, so PATH is saved here and put back before the
    // checks; a failing check then cannot leave the changed value to later tests.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::unsetenv("MATLAB_EXE");
    ::setenv("PATH", bin.path().c_str(), 1);
    // The executable and its version file together decide the state. Version 0.0.9 is not the
    // pinned one, so the tool counts as not installed although its version and path are still
    // reported; writing 0.1.0 below turns that around.
    testing::write_test_file(env::exe_path(env::marvex_tool), "m");
    testing::write_test_file(env::version_path(env::marvex_tool), "0.0.9");
    auto cli_only = host_->call("get_matlab_status");
    ::setenv("PATH", "/nonexistent", 1);
    // The three answers cover the choice of back end: matlab on PATH with an old Marvex gives
    // "cli", neither usable gives "none", and a current Marvex without matlab gives "marvex-cli".
    auto none = host_->call("get_matlab_status");
    testing::write_test_file(env::version_path(env::marvex_tool), "0.1.0");
    auto both = host_->call("get_matlab_status");
    ::setenv("PATH", old_path.c_str(), 1);

    const std::string path = env::exe_path(env::marvex_tool).string();
    // Compared as text, so the order of the keys is checked along with the values.
    EXPECT_EQ(cli_only.json, R"({"available":true,"backend":"cli","isEmbedded":false,"cliAvailable":true,)"
                             R"("installed":false,"version":"0.0.9","path":")" + path + R"("})");
    EXPECT_EQ(none.value()["backend"], "none");
    EXPECT_EQ(none.value()["available"], false);
    EXPECT_EQ(both.value()["backend"], "marvex-cli");
    EXPECT_EQ(both.value()["cliAvailable"], false);
    EXPECT_EQ(both.value()["installed"], true);
}

TEST_F(ToolCommands, ImportTasksLogTheirOutcome) {
    LogCapture log;
    set_base("");
    marvex_setup::marvex_install_task("c1");
    // The log line carries the installer's bare error without the advice, since install_task does
    // not go through install_failure_text.
    EXPECT_EQ(log.messages(qv::log::Level::warn, course::log_target),
              std::vector<std::string>{"[marvex] auto-install failed for course 'c1': 未配置课程仓库地址（catalogBaseUrl），"
                                       "无法下载 marvex。 (MATLAB judging will fail until marvex is available)"});
    testing::write_test_file(env::exe_path(env::cjit_tool), "c");
    // Together with the executable above, this version makes cjit current, so the import task
    // succeeds although the base is still empty.
    testing::write_test_file(env::version_path(env::cjit_tool), "1.1.2");
    cjit_setup::cjit_install_task("c2");
    EXPECT_EQ(log.messages(qv::log::Level::info, course::log_target),
              std::vector<std::string>{"[cjit] cjit ready at " + env::exe_path(env::cjit_tool).string() +
                                       " for course 'c2'"});
    // Neither task may reach the server: the first fails for want of a base, and the second finds
    // its tool in place.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ToolCommands, CommandRacingAnImportLeavesOneGoodTool) {
    const std::string body = qv::http::testing::generated_body(60000);
    publish("marvex", body);
    // The package arrives in two pieces of 30000 bytes with a 60 ms delay, which gives the command
    // and the import time to overlap.
    server_.set("/store/marvex/9.9.9/pkg", Reply::pieces(200, {body.substr(0, 30000), body.substr(30000)},
                                                         std::chrono::milliseconds(60), "application/octet-stream"));
    // The command is started without waiting, so the import thread below runs against it. The test
    // does not rely on which of them finishes first.
    auto pending = host_->start("ensure_marvex_installed", host::Payload(json{{"onProgress", "__CHANNEL__:3"}}));
    std::thread import_task([] { marvex_setup::marvex_install_task("c"); });
    auto answer = pending->wait();
    import_task.join();
    ASSERT_TRUE(answer.ok) << answer.error();
    // The whole body must be there: a file mixed from two writers or cut short would differ.
    EXPECT_EQ(testing::read_test_file(env::exe_path(env::marvex_tool)), body);
    EXPECT_EQ(testing::read_test_file(env::version_path(env::marvex_tool)), "0.1.0");
    // Nothing but the tool and its version file may remain, so a partial or temporary file of
    // either installer fails the test.
    for (const auto& entry : fs::directory_iterator(env::tool_dir())) {
        EXPECT_TRUE(entry.path().filename() == "marvex" || entry.path().filename() == "marvex.version") << entry.path();
    }
}

TEST_F(ToolCommands, UvSendsNoClosingError) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("CALIVORN_PYPI_INDEX", (server_.url() + "/simple").c_str(), 1);
    // The name comes from the installer's own function, so the index page offers exactly the wheel
    // it looks for.
    const std::string name = calivorn_quorvel_env::uv::wheel_file_name();
    // The link carries a digest that does not fit the served content, so the wheel is found and
    // downloaded but then refused.
    server_.set_file("/simple/uv/", "<a href=\"/w/" + name + "#sha256=" + std::string(64, 'd') + "\">");
    server_.set_file("/w/" + name, "not the wheel");
    auto mismatch = install("ensure_uv_installed");
    ASSERT_FALSE(mismatch.ok);
    // The single message is the download's own error without the advice. A closing message would
    // be a second one, but ensure_uv_installed passes false for closing_error.
    EXPECT_EQ(messages(), (std::vector<json>{{{"type", "error"}, {"message", advice_and_detail(mismatch.error()).second}}}));

    // With no link on the page the install ends before a download, and that failure sends no
    // message: the count below stays at the one from the first install.
    server_.set_file("/simple/uv/", "");
    auto missing = install("ensure_uv_installed");
    EXPECT_TRUE(advice_and_detail(missing.error()).second.starts_with("在 PyPI 镜像源未找到 uv wheel：")) << missing.error();
    EXPECT_EQ(messages().size(), 1u);
    // The wheel went to the private download folder, and nothing is left there.
    EXPECT_TRUE(fs::is_empty(runtime.path() / "quorvel-downloads"));
    ::unsetenv("CALIVORN_PYPI_INDEX");
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands
