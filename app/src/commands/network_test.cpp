// The network commands against the loopback stubs: the LLM connection test, the catalog, course
// downloads and the update check.
#include "commands/catalog.hpp"
#include "commands/settings.hpp"
#include "commands/update.hpp"

#include "common/http/sha256.hpp"
#include "common/http/testing/server.hpp"
#include "config/config.hpp"
#include "config/paths.hpp"
#include "lib/test_host.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace calivorn_self_teaching_lib::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using qv::http::testing::ChatStub;
using qv::http::testing::Reply;
using qv::http::testing::StaticServer;
using testing::TempDir;
using testing::TempHome;

constexpr qv::http::Limits short_limits{700ms, 700ms};

std::string refused_url() { return "http://127.0.0.1:" + std::to_string(qv::http::testing::closed_port()); }

// ----- LLM connection test

json llm(const std::string& base_url, const std::string& key = "sk-abc") {
    return {{"provider", "x"}, {"base_url", base_url}, {"api_key", key}, {"model", "m-7"}};
}

TEST(LlmConnectionTest, AnswersByName) {
    TempHome home;
    auto host = TestHost::make();
    const std::string long_answer(150, 'a');
    std::string wide;
    for (int i = 0; i < 120; ++i) wide += "字";
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ok", ChatStub::answer("OK"), true, "Connected successfully. Model responded: OK"},
        {"blanks kept", ChatStub::answer(" OK\n"), true, "Connected successfully. Model responded:  OK\n"},
        {"cut at 100", ChatStub::answer(long_answer), true, "Connected successfully. Model responded: " + long_answer.substr(0, 100)},
        {"cut by characters", ChatStub::answer(wide), true, "Connected successfully. Model responded: " + wide.substr(0, 300)},
        // Failures name what failed and the settings field to look at; the key is never shown.
        {"white space only", ChatStub::answer(" \n\t"), false,
         "连接失败：模型返回了空回复。请检查「设置 › AI 服务」中的「Model」是否正确。"},
        {"empty content", ChatStub::answer(""), false,
         "连接失败：模型返回了空回复。请检查「设置 › AI 服务」中的「Model」是否正确。"},
        {"401 echoing the key", Reply::full(401, "{\"error\":{\"message\":\"bad key sk-abc\"}}"), false,
         "连接失败：服务拒绝了请求（HTTP 401）：{\"error\":{\"message\":\"bad key ***\"}}。请检查「设置 › AI 服务」中的「API Key」。"},
        {"404", Reply::full(404, "no route"), false,
         "连接失败：服务上没有这个地址（HTTP 404）：no route。请检查「设置 › AI 服务」中的「Base URL」（通常以 /v1 结尾）和「Model」。"},
        {"400", Reply::full(400, "unknown model m-7"), false,
         "连接失败：服务无法处理请求（HTTP 400）：unknown model m-7。请检查「设置 › AI 服务」中的「Model」是否为该服务支持的模型名。"},
        {"503 without a body", Reply::full(503, ""), false,
         "连接失败：服务出错（HTTP 503）。请稍后重试；若一直出错，请检查「设置 › AI 服务」中的「Base URL」。"},
        {"not json", Reply::full(200, "<html>"), false,
         "连接失败：服务的回复不是有效的 JSON（expected value at line 1 column 1）。请确认「设置 › AI 服务」中的「Base URL」指向 "
         "OpenAI 兼容的接口（通常以 /v1 结尾）。"},
    };
    for (const Case& c : cases) {
        ChatStub stub;
        stub.push(c.reply);
        auto answer = host->call("test_llm_connection", {{"config", llm(stub.base_url() + "/")}});
        EXPECT_EQ(answer.ok, c.ok) << c.name;
        EXPECT_EQ(answer.ok ? answer.value().get<std::string>() : answer.error(), c.text) << c.name;
        auto seen = stub.requests();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].target, "/v1/chat/completions");
        EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-abc");
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        EXPECT_EQ(seen[0].body,
                  R"({"messages":[{"content":"You are a test assistant. Reply with exactly: OK","role":"system"},)"
                  R"({"content":"Say OK","role":"user"}],"model":"m-7","temperature":0.0})");
    }
}

TEST(LlmConnectionTest, FailsBeforeOrWithoutTheService) {
    TempHome home;
    auto host = TestHost::make();
    EXPECT_EQ(host->call("test_llm_connection", {{"config", llm("  \t")}}).error(),
              "连接失败：未填写 Base URL。请在「设置 › AI 服务」的「Base URL」一栏填写服务地址。");
    EXPECT_EQ(settings::run_llm_connection_test(config::LlmConfig{"x", " ", "k", "m"}).error(), "Base URL is empty");
    EXPECT_TRUE(host->call("test_llm_connection", json::object()).error().starts_with("invalid args `config`"));

    // The address is named without its user, password or query; the key appears nowhere.
    const std::string port = std::to_string(qv::http::testing::closed_port());
    auto refused = host->call("test_llm_connection",
                              {{"config", llm("http://me:sk-secret@127.0.0.1:" + port + "/v1?key=sk-secret", "sk-secret")}});
    EXPECT_TRUE(refused.error().starts_with("连接失败：无法连接到 http://127.0.0.1:" + port + "/v1（")) << refused.error();
    EXPECT_TRUE(refused.error().ends_with("）。请检查「设置 › AI 服务」中的「Base URL」是否正确，以及网络是否可用。"))
        << refused.error();
    EXPECT_EQ(refused.error().find("sk-secret"), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find("me:"), std::string::npos) << refused.error();
    // The automation server's test keeps the client's text.
    auto plain = settings::run_llm_connection_test(config::LlmConfig{"x", refused_url() + "/v1", "k", "m"});
    EXPECT_TRUE(plain.error().starts_with("HTTP request failed: ")) << plain.error();

    ChatStub stalled;
    stalled.push(Reply().stall());
    config::LlmConfig c;
    c.base_url = stalled.base_url();
    auto timed_out = settings::run_llm_connection_test(c, {short_limits, short_limits});
    ASSERT_FALSE(timed_out);
    EXPECT_TRUE(timed_out.error().starts_with("HTTP request failed: ")) << timed_out.error();

    // An empty key sends no Authorization header; the defaults fill a partial argument.
    ChatStub stub;
    stub.push(ChatStub::answer("OK"));
    EXPECT_TRUE(host->call("test_llm_connection", {{"config", {{"base_url", stub.base_url()}}}}).ok);
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].header("Authorization"));
    EXPECT_NE(seen[0].body.find(R"("model":"deepseek-chat")"), std::string::npos);
}

// ----- Catalog

const std::string entry_full =
    R"({"id":"py-1","title":"Python","description":"","language":"python","version":"1.0.0","releaseDate":"2025-01-02",)"
    R"("moduleCount":3,"questionCount":40,"zipFile":"py-1.zip","downloadSizeBytes":1234,"sha256":"ab",)"
    R"("thumbnailUrl":"t.png","tags":["a","b"],"difficulty":"easy","extra":{"x":[1]}})";
const std::string entry_min =
    R"({"id":"c-1","title":"C","description":"d","language":"c","version":"2","releaseDate":"r","zipFile":"c.zip",)"
    R"("downloadSizeBytes":0,"sha256":"cd"})";

std::string catalog_with(const std::string& entries) {
    return R"({"version":"1","releasedAt":"now","baseUrl":"https://pkg.example/c","courses":[)" + entries + R"(],"more":1})";
}

TEST(FetchCatalog, ReadsAndWritesBackTheCatalog) {
    TempHome home;
    auto host = TestHost::make();
    StaticServer server;
    server.set_file("/cat/catalog.json", catalog_with(entry_full + "," + entry_min), "application/json");
    for (std::string base : {server.url() + "/cat", server.url() + "/cat/", server.url() + "/cat///"}) {
        auto answer = host->call("fetch_catalog", {{"baseUrl", base}});
        ASSERT_TRUE(answer.ok) << answer.error();
        EXPECT_EQ(answer.json,
                  R"({"version":"1","releasedAt":"now","baseUrl":"https://pkg.example/c","courses":[)"
                  R"({"id":"py-1","title":"Python","description":"","language":"python","version":"1.0.0","releaseDate":"2025-01-02",)"
                  R"("moduleCount":3,"questionCount":40,"zipFile":"py-1.zip","downloadSizeBytes":1234,"sha256":"ab",)"
                  R"("thumbnailUrl":"t.png","tags":["a","b"],"difficulty":"easy"},)"
                  R"({"id":"c-1","title":"C","description":"d","language":"c","version":"2","releaseDate":"r",)"
                  R"("moduleCount":null,"questionCount":null,"zipFile":"c.zip","downloadSizeBytes":0,"sha256":"cd",)"
                  R"("thumbnailUrl":null,"tags":[],"difficulty":null}]})");
    }
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/cat/catalog.json");

    // A blank argument takes the stored base URL.
    ASSERT_TRUE(config::update_config([&](config::ConfigFile& c) { c.catalog_base_url = server.url() + "/cat"; }));
    EXPECT_TRUE(host->call("fetch_catalog", {{"baseUrl", " \n"}}).ok);
    EXPECT_EQ(settings::resolve_catalog_base_url(), server.url() + "/cat");
}

TEST(FetchCatalog, FailureTexts) {
    TempHome home;
    auto host = TestHost::make();
    StaticServer server;
    const std::string bad_catalogs[] = {
        catalog_with(R"({"id":"x"})"),
        catalog_with(entry_min.substr(0, entry_min.size() - 1) + R"(,"tags":null})"),
        catalog_with(entry_min.substr(0, entry_min.size() - 1) + R"(,"moduleCount":-1})"),
        catalog_with(entry_min.substr(0, entry_min.size() - 1) + R"(,"questionCount":1.5})"),
        catalog_with(entry_min.substr(0, entry_min.size() - 1) + R"(,"id":"again"})"),
        "\xEF\xBB\xBF" + catalog_with(""),
        catalog_with("") + " x",
    };
    const std::string url = server.url() + "/catalog.json";
    for (const std::string& body : bad_catalogs) {
        server.set_file("/catalog.json", body);
        auto answer = host->call("fetch_catalog", {{"baseUrl", server.url()}});
        EXPECT_TRUE(answer.error().starts_with("解析 catalog.json 失败：error decoding response body: ")) << answer.error();
        EXPECT_TRUE(answer.error().ends_with("。URL: " + url)) << answer.error();
    }
    // The positional form of the reader is accepted at both levels.
    server.set_file("/catalog.json", R"(["1","now","b",[["i","t","d","l","v","r",null,null,"z",5,"s",null,[],null]]])");
    EXPECT_TRUE(host->call("fetch_catalog", {{"baseUrl", server.url()}}).ok);

    server.set("/catalog.json", Reply::full(404, "gone", "text/plain"));
    EXPECT_EQ(host->call("fetch_catalog", {{"baseUrl", server.url()}}).error(),
              "OSS 返回错误状态码：404 Not Found。URL: " + url);

    server.set("/catalog.json", Reply().send(Reply::head(200)).generate((std::uint64_t{32} << 20) + 1));
    EXPECT_EQ(host->call("fetch_catalog", {{"baseUrl", server.url()}}).error(),
              "解析 catalog.json 失败：response body is larger than 33554432 bytes。URL: " + url);

    std::string refused = refused_url();
    EXPECT_TRUE(host->call("fetch_catalog", {{"baseUrl", refused}}).error().starts_with("网络请求失败："));
    EXPECT_TRUE(host->call("fetch_catalog", {{"baseUrl", refused}}).error().ends_with("。URL: " + refused + "/catalog.json"));

    // A blank after the base stays in the address.
    auto blank = host->call("fetch_catalog", {{"baseUrl", "http://127.0.0.1:1/x "}});
    EXPECT_TRUE(blank.error().ends_with("。URL: http://127.0.0.1:1/x /catalog.json")) << blank.error();

    server.set("/head/catalog.json", Reply().stall());
    server.set("/body/catalog.json", Reply().send(Reply::head(200, "Content-Length: 100\r\n") + "{").stall());
    EXPECT_TRUE(catalog::fetch_catalog(server.url() + "/head", short_limits).error().starts_with("网络请求失败："));
    EXPECT_TRUE(catalog::fetch_catalog(server.url() + "/body", short_limits).error().starts_with("解析 catalog.json 失败："));
}

// ----- Course download

class CourseDownload : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        host_ = TestHost::make();
    }
    void TearDown() override {
        if (old_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    fs::path dir() const { return runtime_.path() / "quorvel-downloads"; }
    TestHost::Answer download(const std::string& url, const std::string& sum, const std::string& name) {
        return host_->call("download_course",
                           {{"url", url}, {"expectedSha256", sum}, {"filename", name}, {"onProgress", "__CHANNEL__:7"}});
    }
    std::vector<json> messages() const {
        std::vector<json> out;
        for (const auto& m : host_->channel_messages()) {
            EXPECT_EQ(m.channel, 7u);
            out.push_back(json::parse(m.message));
        }
        return out;
    }

    TempHome home_;
    TempDir runtime_;
    std::optional<std::string> old_runtime_;
    std::shared_ptr<TestHost> host_;
    StaticServer server_;
};

TEST_F(CourseDownload, StreamsChecksAndRenames) {
    const std::string body = qv::http::testing::generated_body(300000);
    std::string sum = qv::http::sha256_hex(body);
    for (char& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    server_.set("/p.zip", Reply::pieces(200, {body.substr(0, 100000), body.substr(100000, 100000), body.substr(200000)},
                                        150ms, "application/zip"));
    auto answer = download(server_.url() + "/p.zip", " " + sum + "\n", "p.zip");
    ASSERT_TRUE(answer.ok) << answer.error();
    const std::string zip_path = (dir() / "p.zip").string();
    EXPECT_EQ(answer.value(), zip_path);
    EXPECT_EQ(testing::read_test_file(dir() / "p.zip"), body);
    EXPECT_FALSE(fs::exists(dir() / "p.zip.part"));
    struct stat st{};
    ASSERT_EQ(::stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto m = messages();
    ASSERT_GE(m.size(), 2u);
    for (std::size_t i = 0; i + 1 < m.size(); ++i) {
        EXPECT_EQ(m[i]["type"], "progress");
        EXPECT_EQ(m[i]["total"], 0);  // no stated length
        EXPECT_EQ(m[i].begin().key(), "downloaded");  // parsed objects sort their keys
    }
    EXPECT_EQ(host_->channel_messages().front().message.rfind("{\"type\":\"progress\",\"downloaded\":", 0), 0u);
    EXPECT_EQ(m.back(), (json{{"type", "done"}, {"zipPath", zip_path}}));
}

TEST_F(CourseDownload, ProgressIsThrottled) {
    std::vector<std::string> pieces(40, std::string(1000, 'x'));
    server_.set("/slow.zip", Reply::pieces(200, pieces, 10ms));
    // Stated length: the total is the Content-Length.
    Reply stated;
    stated.send(Reply::head(200, "Content-Length: 40000\r\n"));
    for (const auto& p : pieces) stated.pause(10ms).send(p);
    server_.set("/stated.zip", stated);
    const std::string sum = qv::http::sha256_hex(std::string(40000, 'x'));
    ASSERT_TRUE(download(server_.url() + "/stated.zip", sum, "s.zip").ok);
    auto m = messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_LE(m.size(), 7u);  // 40 pieces over at least 400 ms, at most one message per 100 ms
    for (std::size_t i = 0; i + 1 < m.size(); ++i) EXPECT_EQ(m[i]["total"], 40000);
}

TEST_F(CourseDownload, FailuresLeaveNoPartFile) {
    const std::string body = "package bytes";
    const std::string sum = qv::http::sha256_hex(body);
    server_.set_file("/p.zip", body);
    ASSERT_TRUE(download(server_.url() + "/p.zip", sum, "p.zip").ok);
    const std::string first = testing::read_test_file(dir() / "p.zip");

    server_.set_file("/other.zip", "other bytes");
    auto mismatch = download(server_.url() + "/other.zip", sum, "p.zip");
    EXPECT_EQ(mismatch.error(), "文件校验失败：sha256 不匹配（预期 " + sum + "，实际 " + qv::http::sha256_hex("other bytes") +
                                    "）。文件可能损坏或被篡改。");
    EXPECT_EQ(messages().back(), (json{{"type", "error"}, {"message", mismatch.error()}}));

    server_.set("/broken.zip", Reply().send(Reply::head(200, "Content-Length: 1000\r\n") + "abc"));
    auto broken = download(server_.url() + "/broken.zip", sum, "p.zip");
    EXPECT_TRUE(broken.error().starts_with("下载中断：")) << broken.error();
    EXPECT_EQ(messages().back()["type"], "error");

    auto missing = download(server_.url() + "/missing.zip", sum, "p.zip");
    EXPECT_EQ(missing.error(), "OSS 返回错误状态码：404 Not Found。URL: " + server_.url() + "/missing.zip");
    EXPECT_TRUE(download(refused_url() + "/p.zip", sum, "p.zip").error().starts_with("下载请求失败："));

    auto empty_sum = download(server_.url() + "/p.zip", "", "p.zip");
    EXPECT_TRUE(empty_sum.error().starts_with("文件校验失败：sha256 不匹配（预期 ，实际 " + sum)) << empty_sum.error();

    server_.set("/stall.zip", Reply().send(Reply::head(200, "Content-Length: 10\r\n") + "ab").stall());
    host::Channel channel(7, host_);
    auto timed_out = catalog::download_course(server_.url() + "/stall.zip", sum, "p.zip", channel, short_limits);
    EXPECT_TRUE(timed_out.error().starts_with("下载中断：")) << timed_out.error();

    EXPECT_FALSE(fs::exists(dir() / "p.zip.part"));
    EXPECT_EQ(testing::read_test_file(dir() / "p.zip"), first);  // the earlier package stays

    server_.set_file("/empty.zip", "");
    EXPECT_TRUE(download(server_.url() + "/empty.zip", qv::http::sha256_hex(""), "e.zip").ok);
}

TEST_F(CourseDownload, RefusesNamesThatAreNotPlainFileNames) {
    server_.set_file("/p.zip", "x");
    const std::vector<std::string> names = {"", ".", "..", "a/b.zip", "..\\b.zip", "/etc/passwd", "c:x.zip", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        auto answer = download(server_.url() + "/p.zip", "", name);
        EXPECT_EQ(answer.error(), "非法的文件名：" + name);
    }
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(CourseDownload, WithoutARuntimeFolderUsesTheUserDataFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    auto dir = catalog::download_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, config::user_data_dir() / "downloads");
    struct stat st{};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in its place is refused.
    fs::remove(*dir);
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), *dir);
    EXPECT_FALSE(catalog::download_dir());
}

TEST_F(CourseDownload, ThePartFileIsNotFollowedThroughALink) {
    fs::create_directories(dir());
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "victim";
    testing::write_test_file(target, "keep");
    fs::create_symlink(target, dir() / "p.zip.part");
    server_.set_file("/p.zip", "x");
    auto answer = download(server_.url() + "/p.zip", qv::http::sha256_hex("x"), "p.zip");
    EXPECT_TRUE(answer.error().starts_with("创建临时文件失败：")) << answer.error();
    EXPECT_EQ(testing::read_test_file(target), "keep");
}

// ----- Update check

TEST(UpdateCheck, ParsesVersions) {
    using V = std::array<std::uint64_t, 3>;
    EXPECT_EQ(update::parse_version("0.1.3"), (V{0, 1, 3}));
    EXPECT_EQ(update::parse_version(" 1 . +2 .003\n"), (V{1, 2, 3}));
    EXPECT_EQ(update::parse_version("18446744073709551615.0.0"), (V{18446744073709551615u, 0, 0}));
    for (const char* bad : {"1.2", "1.2.3.4", "v1.2.3", "1.2.3-beta", "1.-2.3", "1..3", "1.2.++3", "18446744073709551616.0.0", ""}) {
        EXPECT_FALSE(update::parse_version(bad)) << bad;
    }
}

TEST(UpdateCheck, AnswersAndLogLines) {
    StaticServer server;
    testing::LogCapture log;
    const std::string fallback = R"({"hasUpdate":false,"currentVersion":"0.1.3","latestVersion":"0.1.3","manifest":null})";
    auto nulls = [](const std::string& v) {
        return R"({"version":)" + v + R"(,"releaseDate":null,"downloadUrl":null,"sha256":null,"sizeBytes":null,"notes":null,"minRequiredVersion":null})";
    };
    struct Case {
        const char* name;
        Reply reply;
        std::string answer;
        std::string log_line;  // a line that must be logged ("" for none)
    };
    const std::vector<Case> cases = {
        {"same", Reply::full(200, R"({"version":"0.1.3"})"),
         R"({"hasUpdate":false,"currentVersion":"0.1.3","latestVersion":"0.1.3","manifest":)" + nulls("\"0.1.3\"") + "}", ""},
        {"newer with blanks", Reply::full(200, R"({"version":" 0.1.10 ","x":1,"minRequiredVersion":"9.0.0","sizeBytes":5})"),
         R"({"hasUpdate":true,"currentVersion":"0.1.3","latestVersion":" 0.1.10 ","manifest":{"version":" 0.1.10 ","releaseDate":null,)"
         R"("downloadUrl":null,"sha256":null,"sizeBytes":5,"notes":null,"minRequiredVersion":"9.0.0"}})",
         "[update] new version available: remote  0.1.10  > local 0.1.3"},
        {"older", Reply::full(200, R"({"version":"0.1.2"})"),
         R"({"hasUpdate":false,"currentVersion":"0.1.3","latestVersion":"0.1.2","manifest":)" + nulls("\"0.1.2\"") + "}", ""},
        {"unparseable", Reply::full(200, R"({"version":"0.2.0-beta"})"),
         R"({"hasUpdate":false,"currentVersion":"0.1.3","latestVersion":"0.2.0-beta","manifest":)" + nulls("\"0.2.0-beta\"") + "}",
         "[update] unparseable version (remote=0.2.0-beta, local=0.1.3); skipping"},
        {"no version", Reply::full(200, R"({"version":null})"), fallback, "[update] parse update.json failed: error decoding response body: "},
        {"negative size", Reply::full(200, R"({"version":"1.0.0","sizeBytes":-1})"), fallback, "[update] parse update.json failed: "},
        {"fractional size", Reply::full(200, R"({"version":"1.0.0","sizeBytes":1.5})"), fallback, "[update] parse update.json failed: "},
        {"404", Reply::full(404, "no"), fallback, "[update] OSS returned status 404 Not Found"},
        {"stall", Reply().stall(), fallback, "[update] GET update.json failed: "},
    };
    for (const Case& c : cases) {
        server.set("/u.json", c.reply);
        auto answer = update::check_for_app_update_at(server.url() + "/u.json", short_limits);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->text(), c.answer) << c.name;
        if (!c.log_line.empty()) {
            EXPECT_TRUE(log.contains(c.log_line)) << c.name;
        }
    }
    auto refused = update::check_for_app_update_at(refused_url() + "/u.json", short_limits);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text(), fallback);
    for (const auto& line : log.lines()) EXPECT_EQ(line.target, "calivorn_self_teaching_lib::commands::update");
    EXPECT_EQ(std::string_view(settings::app_update_manifest_url).substr(0, 8), "https://");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands
