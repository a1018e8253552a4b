// Tool status and the verified installs against a loopback storage server.
#include "quorvel_core/calivorn-quorvel-env/cjit.hpp"
#include "quorvel_core/calivorn-quorvel-env/marvex.hpp"
#include "quorvel_core/calivorn-quorvel-env/quorvel.hpp"
#include "quorvel_core/calivorn-quorvel-env/uv.hpp"

#include "common/http/sha256.hpp"
#include "common/http/testing/server.hpp"
#include "common/process/platform.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace calivorn_quorvel_env {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::http::testing::Reply;
using qv::http::testing::StaticServer;
using namespace std::chrono_literals;

// Makes the parent folders first, so a test can put a tool in place before an install has created
// its folder.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty string, so the comparison in the test fails with no exception
// thrown.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh HOME (USERPROFILE unset) for each test.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X letters in place, so it needs a writable string.
        std::string templ = (fs::temp_directory_path() / "qv-tools-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        home_ = templ;
        // Copied into a string before setenv runs, because the pointer from getenv may not survive
        // that call.
        if (const char* h = std::getenv("HOME")) old_home_ = h;
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("USERPROFILE");
    }
    void TearDown() override {
        if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    // Serves "<folder>/manifest.json" naming `version`, and the package under it.
    void publish(std::string_view folder, std::string_view version, const std::string& body,
                 std::string sum = {}, std::string_view platform = qv::platform::tool_platform_key()) {
        // An empty sum stands for the correct one; a test passes its own to force a mismatch or to
        // vary the spelling.
        if (sum.empty()) sum = qv::http::sha256_hex(body);
        // The nested braces build objects: "targets" maps the platform key to an object with
        // "file" and "sha256".
        json manifest = {{"version", version}, {"targets", {{platform, {{"file", "tool.bin"}, {"sha256", sum}}}}}};
        server_.set_file("/store/" + std::string(folder) + "/manifest.json", manifest.dump(), "application/json");
        server_.set_file("/store/" + std::string(folder) + "/" + std::string(version) + "/tool.bin", body);
    }
    std::string base() const { return server_.url() + "/store"; }
    // Lists leftover part files by ".part" in their name. If the tool folder does not exist, the
    // error code turns the iterator into the end and the list is empty.
    std::vector<std::string> parts() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(tool_dir(), ec)) {
            if (e.path().filename().string().find(".part") != std::string::npos) out.push_back(e.path().string());
        }
        return out;
    }

    fs::path home_;
    std::optional<std::string> old_home_;
    StaticServer server_;
    std::vector<std::string> messages_;
    std::mutex mutex_;
    // Locks around the list so the sink may be called from more than one thread.
    ProgressSink sink_ = [this](const std::string& m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
    };
};

TEST_F(ToolTest, StatusFollowsExecutableAndVersionFile) {
    struct Case {
        std::optional<std::string> version_file;
        bool exe;
        bool installed;
        json version;
    };
    // Installed needs both the executable and a version file whose trimmed text equals the pinned
    // "0.1.0". So "0.1.0\n" counts and "0.1.0-rc1" does not, though the status still shows it. The
    // invalid byte 0xff is reported as no version.
    const Case cases[] = {
        {std::nullopt, true, false, nullptr}, {"0.1.0\n", true, true, "0.1.0"}, {"  0.1.0 ", true, true, "0.1.0"},
        {"0.1.1", true, false, "0.1.1"},      {"0.1.0-rc1", true, false, "0.1.0-rc1"},
        {"0.1.0", false, false, "0.1.0"},     {"\xff", true, false, nullptr},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        // Removes what the case before left, so a missing file in the table is really missing.
        fs::remove_all(tool_dir(), ec);
        if (c.version_file) write_file(version_path(quorvel_tool), *c.version_file);
        if (c.exe) write_file(exe_path(quorvel_tool), "x");
        json status = json::parse(to_json(tool_status(quorvel_tool)));
        EXPECT_EQ(status["installed"], c.installed) << status;
        EXPECT_EQ(status["version"], c.version) << status;
        // The path depends on the executable alone, even when the version does not fit.
        EXPECT_EQ(status["path"], c.exe ? json(exe_path(quorvel_tool).string()) : json(nullptr));
    }
    // A folder in the executable's place is no executable.
    fs::remove_all(tool_dir());
    fs::create_directories(exe_path(marvex_tool));
    write_file(version_path(marvex_tool), "0.1.0");
    EXPECT_EQ(to_json(tool_status(marvex_tool)), R"({"installed":false,"version":"0.1.0","path":null})");
    EXPECT_EQ(tool_dir(), home_ / ".quorvel" / "calivorn-self-teaching" / "bin");
}

TEST_F(ToolTest, InstallsTheVerifiedPackageAsExecutable) {
    const std::string body = qv::http::testing::generated_body(200000);
    std::string sum = qv::http::sha256_hex(body);
    // An upper-case sum, published with a line break after it, must still match: the expected
    // value is trimmed and compared without regard to case.
    for (char& c : sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The manifest's version names the folder; the version file gets the pinned one.
    publish("quorvel-cli", "0.2.0", body, sum + "\n");
    auto path = quorvel::install_quorvel(base() + "///", sink_);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, exe_path(quorvel_tool));
    EXPECT_EQ(read_file(*path), body);
    // The manifest said "0.2.0", which only shows in the package's address; a later status check
    // compares this file with the pinned version.
    EXPECT_EQ(read_file(version_path(quorvel_tool)), "0.1.0");
    EXPECT_TRUE(qv::platform::is_executable_file(*path));
    // The rename used up the part file, so none may be left.
    EXPECT_TRUE(parts().empty());
    auto requests = server_.requests();
    // One request for the manifest and one for the package.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/store/quorvel-cli/manifest.json");
    EXPECT_EQ(requests[0].header("User-Agent"), "Calivorn-Quorvel-Env/0.1.0 quorvel-cli-manifest");
    EXPECT_EQ(requests[1].target, "/store/quorvel-cli/0.2.0/tool.bin");
    EXPECT_EQ(requests[1].header("User-Agent"), "Calivorn-Quorvel-Env/0.1.0 quorvel");

    // Current now: no request at all, even with no base.
    auto again = quorvel::install_quorvel("", sink_);
    ASSERT_TRUE(again);
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ToolTest, ProgressIsThrottledAndCarriesTheTotal) {
    const std::string body = qv::http::testing::generated_body(90000);
    publish("marvex", "0.1.0", body);
    // publish has set the manifest with the right sum; this replaces only the package's reply. The
    // pieces come 120 ms apart, longer than the 100 ms between progress messages, so at least one
    // message is sent.
    server_.set("/store/marvex/0.1.0/tool.bin",
                Reply::pieces(200, {body.substr(0, 30000), body.substr(30000, 30000), body.substr(60000)}, 120ms,
                              "application/octet-stream"));
    ASSERT_TRUE(marvex::install_marvex(base(), sink_));
    ASSERT_FALSE(messages_.empty());
    for (const auto& m : messages_) {
        EXPECT_TRUE(m.starts_with(R"({"type":"progress","downloaded":)")) << m;
        // The reply in pieces gives no length, which is reported as a total of 0.
        EXPECT_TRUE(m.ends_with(R"(,"total":0})")) << m;
    }
}

TEST_F(ToolTest, FailuresLeaveTheOldToolAlone) {
    const std::string body = "new tool";
    write_file(exe_path(marvex_tool), "old tool");
    // Differs from the pinned version, so the installer does not stop early and goes on to the
    // failing step.
    write_file(version_path(marvex_tool), "0.0.9");
    auto install = [&] { return marvex::install_marvex(base(), sink_); };

    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string error_start;
        bool error_message_sent;
    };
    std::string pkg = server_.url() + "/store/marvex/0.1.0/tool.bin";
    // The setups run in this order on one server, so each must replace what earlier ones left.
    // "package 404", for example, publishes a good manifest again after the broken one.
    const Case cases[] = {
        {"no platform", [&] { publish("marvex", "0.1.0", body, {}, "plan9-mips"); },
         "marvex manifest 中没有平台 " + std::string(qv::platform::tool_platform_key()) + " 的二进制", false},
        {"manifest 404", [&] { server_.set("/store/marvex/manifest.json", Reply::full(404, "")); },
         "marvex manifest 返回错误状态码：404 Not Found。URL: " + base() + "/marvex/manifest.json", false},
        {"bad manifest", [&] { server_.set_file("/store/marvex/manifest.json", R"({"version":"1"})"); },
         "解析 marvex manifest 失败：missing field `targets`", false},
        {"package 404",
         [&] {
             publish("marvex", "0.1.0", body);
             server_.set("/store/marvex/0.1.0/tool.bin", Reply::full(404, ""));
         },
         "下载源返回错误状态码：404 Not Found。URL: " + pkg, false},
        {"wrong sum", [&] { publish("marvex", "0.1.0", body, std::string(64, 'a')); },
         "marvex 校验失败：sha256 不匹配（预期 " + std::string(64, 'a') + "，实际 " + qv::http::sha256_hex(body) + "）。",
         true},
        {"broken body",
         [&] {
             publish("marvex", "0.1.0", body);
             // Promises 100 bytes and sends 3, so the stream breaks when the part file already
             // exists and has to be removed.
             server_.set("/store/marvex/0.1.0/tool.bin", Reply().send(Reply::head(200, "Content-Length: 100\r\n") + "abc"));
         },
         "下载 marvex 中断：", true},
    };
    for (const Case& c : cases) {
        // Emptied so that the last message checked below belongs to this case.
        messages_.clear();
        c.setup();
        auto result = install();
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
        EXPECT_EQ(read_file(exe_path(marvex_tool)), "old tool") << c.name;
        EXPECT_EQ(read_file(version_path(marvex_tool)), "0.0.9") << c.name;
        EXPECT_TRUE(parts().empty()) << c.name;
        if (c.error_message_sent) {
            ASSERT_FALSE(messages_.empty()) << c.name;
            // The sink must have received the same text that the call returned.
            EXPECT_EQ(json::parse(messages_.back()), (json{{"type", "error"}, {"message", result.error()}}));
        }
    }
}

TEST_F(ToolTest, RefusedBasesAndSources) {
    // Both bases are empty once the trailing slashes are gone, so they give the same error.
    for (std::string b : {"", "///"}) {
        auto r = quorvel::install_quorvel(b, sink_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "未配置课程仓库地址（catalogBaseUrl），无法下载 quorvel。");
        // The folder is created before the base is looked at, so it exists even after this
        // refusal.
        EXPECT_TRUE(fs::is_directory(tool_dir()));
    }
    // Plain http to another host is refused before any request.
    auto plain = quorvel::install_quorvel("http://example.invalid/s", sink_);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "获取 quorvel-cli manifest 失败：only https addresses are accepted。URL: "
                             "http://example.invalid/s/quorvel-cli/manifest.json");

    // The host is found inside the query and in mixed case, since the whole lowered URL is
    // searched.
    EXPECT_TRUE(is_forbidden_source("https://mirror.example/x?from=GitHub.com/a"));
    EXPECT_TRUE(is_forbidden_source("https://releases.astral.sh/uv"));
    EXPECT_FALSE(is_forbidden_source("https://storage.example/marvex/0.1.0/m"));
    EXPECT_TRUE(is_allowed_scheme("HTTPS://a.example/"));
    EXPECT_TRUE(is_allowed_scheme("http://127.0.0.1:8080/x"));
    // Begins like a loopback address but continues with ".example", which makes it a different
    // host.
    EXPECT_FALSE(is_allowed_scheme("http://127.0.0.1.example/x"));
    EXPECT_FALSE(is_allowed_scheme("ftp://a.example/"));
}

TEST_F(ToolTest, RefusedPackageHostAndFailedRename) {
    // The manifest is still read from a base on a refused host; the package is not.
    server_.set_file("/github.com/marvex/manifest.json",
                     json({{"version", "0.1.0"},
                           {"targets", {{qv::platform::tool_platform_key(), {{"file", "m"}, {"sha256", "0"}}}}}})
                         .dump());
    // The address is a loopback one and passes the scheme check; the "github.com" in its path is
    // what the source check finds.
    std::string refused_base = server_.url() + "/github.com";
    auto refused = marvex::install_marvex(refused_base, sink_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "拒绝从禁止的下载源拉取（marvex）：" + refused_base + "/marvex/0.1.0/m");
    // Only the manifest was requested. The sum "0" in it is not reached, as the refusal comes
    // before the download.
    EXPECT_EQ(server_.requests().size(), 1u);

    // A folder holding something stands where the executable goes.
    publish("marvex", "0.1.0", "tool");
    // Writing "keep" below the executable's path turns that path into a folder, which a file
    // cannot be renamed over.
    write_file(exe_path(marvex_tool) / "keep", "x");
    auto renamed = marvex::install_marvex(base(), sink_);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().starts_with("重命名 marvex 失败：")) << renamed.error();
    EXPECT_TRUE(parts().empty());
    // The version file is written only after the rename, so a failed one must not leave it behind.
    EXPECT_FALSE(fs::exists(version_path(marvex_tool)));
}

TEST_F(ToolTest, CjitExtractsItsAssetsAfterAFreshInstall) {
    // A package that records its "--xass" call.
    publish("cjit", "1.1.2", "#!/bin/sh\nprintf '%s' \"$1\" > \"$2/called\"\n");
    auto path = cjit::install_cjit(base(), sink_);
    ASSERT_TRUE(path) << path.error();
    // The script writes its first argument into a file under its second. The content proves
    // "--xass", and the place proves that the versioned folder was passed and existed before the
    // run.
    EXPECT_EQ(read_file(cjit::assets_dir() / "1.1.2" / "called"), "--xass");
    json status = json::parse(cjit::to_json(cjit::cjit_status()));
    EXPECT_EQ(status, (json{{"installed", true}, {"version", "1.1.2"}, {"path", path->string()}, {"assetsExtracted", true}}));

    // No version file: no version and no assets, whatever lies in cjit-assets.
    fs::remove(version_path(cjit_tool));
    // The executable is still there, so the path is given although the tool does not count as
    // installed.
    EXPECT_EQ(cjit::to_json(cjit::cjit_status()),
              R"({"installed":false,"version":null,"path":")" + path->string() + R"(","assetsExtracted":false})");
}

TEST_F(ToolTest, RacingInstallsLeaveOneGoodExecutable) {
    const std::string body = qv::http::testing::generated_body(50000);
    publish("marvex", "0.1.0", body);
    // The pause between the two pieces keeps the first install busy, giving the other threads time
    // to pass the first check and wait for the lock.
    server_.set("/store/marvex/0.1.0/tool.bin",
                Reply::pieces(200, {body.substr(0, 25000), body.substr(25000)}, 50ms, "application/octet-stream"));
    std::vector<std::thread> threads;
    // Filled with failures beforehand, so a thread that did not store its result would be noticed.
    // Each thread writes only its own element, which needs no lock.
    std::vector<qv::Result<fs::path, std::string>> results(4, qv::fail(std::string("not run")));
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, i] { results[i] = marvex::install_marvex(base(), drop_progress); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(exe_path(marvex_tool)), body);
    EXPECT_EQ(read_file(version_path(marvex_tool)), "0.1.0");
    EXPECT_TRUE(parts().empty());
    int package_requests = 0;
    // The comparison adds 1 for a package request and 0 for the manifest ones.
    for (const auto& r : server_.requests()) package_requests += r.target.ends_with("tool.bin");
    // One thread downloads; the others find the tool current, at the latest when they get the
    // lock.
    EXPECT_EQ(package_requests, 1);
}

// ----- uv from a simple index

// A wheel made with Python's zipfile holding `entries` ([name, content]).
std::string make_wheel(const fs::path& dir, const json& entries) {
    // The entries go through a JSON file and not the command line, so their content needs no shell
    // quoting.
    const fs::path list_file = dir / "wheel.json";
    const fs::path wheel = dir / "wheel.whl";
    write_file(list_file, entries.dump());
    // Needs python3 on the PATH. The script gets the list as its first argument and the wheel to
    // write as its second.
    const std::string cmd = "python3 -c \"import json,sys,zipfile\n"
                            "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                            "[z.writestr(n,c) for n,c in json.load(open(sys.argv[1]))]\n"
                            "z.close()\" '" + list_file.string() + "' '" + wheel.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(wheel);
}

class UvInstall : public ToolTest {
protected:
    void SetUp() override {
        // Must come first: it creates home_, under which the downloads folder is made.
        ToolTest::SetUp();
        downloads_ = home_ / "downloads";
        fs::create_directories(downloads_);
        ::setenv("CALIVORN_PYPI_INDEX", (" " + server_.url() + "/simple// ").c_str(), 1);
        const char* root = std::getenv("QV_SOURCE_DIR");
        // A wrong root gives an empty string and no error here; UnpacksTheWheelsExecutable asserts
        // that there is content.
        standin_ = read_file(fs::path(root ? root : ".") / "libs/quorvel_core/calivorn-course-execution/testing/uv");
    }
    // The environment belongs to the whole process, so the index address would otherwise reach
    // later tests.
    void TearDown() override {
        ::unsetenv("CALIVORN_PYPI_INDEX");
        ToolTest::TearDown();
    }
    // Serves the index page linking the wheel, and the wheel.
    void serve(const std::string& wheel, std::string sum = {}) {
        if (sum.empty()) sum = qv::http::sha256_hex(wheel);
        const std::string name = uv::wheel_file_name();
        // The first link is an older wheel with another sum, so taking the first one would fail.
        // The links are relative: "../../packages" seen from "/simple/uv/" is "/packages". The
        // expected sum is in the fragment after "#sha256=".
        server_.set_file("/simple/uv/",
                         "<html><body>\r\n<a href=\"../../packages/uv-0.9.8-py3-none-any.whl#sha256=00\">old</a>\r\n"
                         "<a href=\"../../packages/ab/" + name + "#sha256=" + sum + "\">" + name + "</a>\n</body>",
                         "text/html");
        server_.set_file("/packages/ab/" + name, wheel);
    }
    std::string standin_wheel() {
        // The metadata entry comes first, so the installer has to search for the one ending in
        // "data/scripts/uv".
        return make_wheel(home_, json::array({json::array({"uv-0.9.9.dist-info/METADATA", "Name: uv"}),
                                              json::array({"uv-0.9.9.data/scripts/uv", standin_})}));
    }

    fs::path downloads_;
    std::string standin_;
};

TEST_F(UvInstall, UnpacksTheWheelsExecutable) {
    // SetUp put blanks around the index address and two slashes after it; both must be gone from
    // the page's URL.
    EXPECT_EQ(uv::index_page_url(), server_.url() + "/simple/uv/");
    ASSERT_FALSE(standin_.empty());
    serve(standin_wheel());
    auto path = uv::install_uv(downloads_, sink_);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, exe_path(uv_tool));
    EXPECT_EQ(read_file(*path), standin_);
    EXPECT_TRUE(qv::platform::is_executable_file(*path));
    EXPECT_EQ(read_file(version_path(uv_tool)), "0.9.9");
    // The wheel is only a means to the executable and must be removed once it is unpacked.
    EXPECT_TRUE(fs::is_empty(downloads_));
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/packages/ab/" + uv::wheel_file_name());
    EXPECT_EQ(requests[1].header("User-Agent"), "Calivorn-Quorvel-Env/0.1.0 uv-installer");

    // The tool is current now, so this call succeeds without another request.
    ASSERT_TRUE(uv::install_uv(downloads_, sink_));
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(UvInstall, FailureTexts) {
    // There is no version file beside it, so this executable does not count as current and each
    // case really tries to install.
    write_file(exe_path(uv_tool), "old uv");
    const std::string wheel = standin_wheel();
    const std::string name = uv::wheel_file_name();
    const std::string page = server_.url() + "/simple/uv/";
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string error_start;
    };
    // "not a zip" is served with its correct sum, so it passes the check and fails only when
    // unpacked. "no executable" is a valid wheel, whose entries the error has to list.
    const Case cases[] = {
        {"index 404", [&] { server_.set("/simple/uv/", Reply::full(404, "")); },
         "PyPI 镜像源返回错误状态码：404 Not Found。URL: " + page},
        {"no link", [&] { server_.set_file("/simple/uv/", "<a href=\"x.whl\">x</a>"); },
         "在 PyPI 镜像源未找到 uv wheel：" + name + "（可能镜像同步滞后，请稍后重试或手动安装 uv）"},
        {"wrong sum", [&] { serve(wheel, std::string(64, 'c')); }, "uv wheel 校验失败：sha256 不匹配（预期 cccc"},
        {"wheel 404",
         [&] {
             serve(wheel);
             // The index page still links the wheel, so the failure comes from the second request.
             server_.set("/packages/ab/" + name, Reply::full(404, ""));
         },
         "清华镜像返回错误状态码：404 Not Found。URL: " + server_.url() + "/packages/ab/" + name},
        {"no executable", [&] { serve(make_wheel(home_, json::array({json::array({"uv/__init__.py", ""})}))); },
         "uv wheel 内未找到 uv 二进制条目（期望以 ...data/scripts/uv 结尾）。wheel 内条目：uv/__init__.py"},
        {"not a zip", [&] { serve("not a zip"); }, "解析 uv wheel (zip) 失败："},
    };
    for (const Case& c : cases) {
        c.setup();
        auto result = uv::install_uv(downloads_, sink_);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
        EXPECT_EQ(read_file(exe_path(uv_tool)), "old uv") << c.name;
        EXPECT_FALSE(fs::exists(version_path(uv_tool))) << c.name;
        // Nothing may stay in the downloads folder, whether the failure came before, during or
        // after the download.
        EXPECT_TRUE(fs::is_empty(downloads_)) << c.name;
        // The one entry allowed is the old executable: no part file and no half-unpacked one
        // beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(tool_dir()), fs::directory_iterator()), 1) << c.name;
    }

    // Only https leaves the machine, and a link to a refused host is not followed.
    ::setenv("CALIVORN_PYPI_INDEX", "http://mirror.example/simple", 1);
    // The scheme is refused for the index page already, and the message shows the page address
    // built from the setting.
    EXPECT_EQ(uv::install_uv(downloads_, sink_).error(),
              "无法连接 PyPI 镜像源：only https addresses are accepted。URL: http://mirror.example/simple/uv/");
    ::setenv("CALIVORN_PYPI_INDEX", (server_.url() + "/simple").c_str(), 1);
    // The link starts with a slash and so resolves against the server's root. The host stays
    // loopback, and the refusal comes from "github.com" in the path.
    server_.set_file("/simple/uv/", "<a href=\"/github.com/" + name + "#sha256=00\">");
    EXPECT_EQ(uv::install_uv(downloads_, sink_).error(),
              "解析出的下载 URL 指向禁止的源（非清华镜像）：" + server_.url() + "/github.com/" + name);
}

}  // namespace
}  // namespace calivorn_quorvel_env
