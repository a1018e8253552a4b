// The runtime environments view of the real window, driven as a person does: uv installed from a simple
// index and the shared environment built with it, the C, MATLAB-language and quorvel tools installed from
// the course storage's manifests (a refused one first), a course environment rebuilt and its packages
// listed; then the tool folder and the environments on disk, and a C answer judged by the cjit that the
// view installed.
#include "e2e_support.hpp"

#include "common/http/sha256.hpp"
#include "common/process/platform.hpp"

#include <algorithm>

namespace calivorn_self_teaching_lib::e2e {
namespace {

// The uv wheel of this platform with the uv forwarder as its executable, on a simple index page.
void publish_uv_wheel(World& world) {
    const std::string name = "uv-0.9.9-py3-none-" + std::string(qv::platform::uv_wheel_tag()) + ".whl";
    const fs::path wheel = world.home / "packages" / name;
    make_zip(wheel, {{"uv-0.9.9.dist-info/METADATA", "Name: uv\nVersion: 0.9.9\n"},
                     {"uv-0.9.9.data/scripts/" + qv::platform::executable_name("uv"), forwarder("uv")}});
    const std::string bytes = read_file(wheel);
    world.storage.set_file("/packages/" + name, bytes);
    world.storage.set_file("/simple/uv/",
                           "<html><body>\n<a href=\"../../packages/" + name + "#sha256=" + qv::http::sha256_hex(bytes) +
                               "\">" + name + "</a>\n</body></html>\n",
                           "text/html");
    world.set_env("CALIVORN_PYPI_INDEX", world.storage.url() + "/simple");
}

std::string python_course(const std::string& id, const std::string& title, bool shared) {
    return course_manifest(id, title,
                           R"([{"id":"q-py","content":"打印 1","validation":{"validationType":"code_execution","referenceAnswer":"",
       "codeValidation":{"language":"python","starterCodePath":"start.py","referenceCodePath":"","expectedOutputs":[]}}}])",
                           shared ? R"({"pythonRuntime":{"preferSharedVenv":true,"syncOnImport":false}})"
                                  : R"({"pythonRuntime":{"preferSharedVenv":false,"syncOnImport":false}})");
}

class EnvironmentsFlow : public Flow {
protected:
    fs::path bin() const { return world.app_dir() / "bin"; }
    std::string card(Driver& d, const std::string& name) {
        const json text = d.script("const c = document.querySelector(`[data-card='${arguments[0]}']`); return c ? c.textContent : '';", {name});
        return text.is_string() ? text.get<std::string>() : std::string();
    }
    // Waits until the card shows one of `texts`.
    ::testing::AssertionResult card_shows(Driver& d, const std::string& name, const std::vector<std::string>& texts) {
        const auto shown = [&] {
            const std::string c = card(d, name);
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return c.find(t) != std::string::npos; });
        };
        if (wait_until(shown)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "card " << name << " never showed " << json(texts).dump() << "; it shows: " << card(d, name);
    }
    ::testing::AssertionResult card_shows(Driver& d, const std::string& name, const std::string& text) {
        return card_shows(d, name, std::vector<std::string>{text});
    }
    bool press(Driver& d, const std::string& card_name, const std::string& label) {
        return d.click(d.find_text("[data-card='" + card_name + "'] button", label));
    }
    bool section(Driver& d, const std::string& label) {
        return d.click(d.find_text("nav[aria-label='运行环境与工具导航'] button", label));
    }
    static bool executable(const fs::path& p) { return qv::platform::is_executable_file(p); }
};

TEST_F(EnvironmentsFlow, InstallTheToolsAndRebuildEnvironments) {
    // No tool anywhere: the program finds only what the view installs into its tool folder.
    for (const char* variable : {"UV_BIN", "CJIT_BIN", "MARVEX_BIN"}) world.set_env(variable, "");
    publish_uv_wheel(world);
    publish(world, "cjit", "1.1.2", "cjit",
            forwarder("cjit", "if [ \"$1\" = --xass ]; then mkdir -p \"$2\" && echo extracted > \"$2/extracted.txt\"; exit 0; fi\n"));
    publish(world, "marvex", "0.1.0", "marvex", forwarder("marvex"));
    // The quorvel manifest offers another platform only, at first.
    const std::string quorvel = "#!/bin/sh\necho 'quorvel 0.1.0'\n";
    publish(world, "quorvel-cli", "0.1.0", "quorvel", quorvel, "windows-arm64");

    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    App app(world, App::Attached{});
    ASSERT_TRUE(app.wait_ready());
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='运行环境']"))) << d.error();

    // Python: no uv, no course. Installing uv builds the shared environment with it.
    ASSERT_TRUE(card_shows(d, "shared", "uv 未安装"));
    EXPECT_FALSE(d.find_text("main", "暂无 Python 课程").empty());
    d.screenshot("python-without-uv");
    ASSERT_TRUE(press(d, "shared", "安装 uv")) << d.error();
    ASSERT_TRUE(card_shows(d, "shared", "已就绪"));
    EXPECT_TRUE(card_shows(d, "shared", "检查环境"));
    EXPECT_EQ(card(d, "shared").find("uv 未安装"), std::string::npos) << card(d, "shared");
    d.screenshot("python-with-uv");
    EXPECT_TRUE(executable(bin() / qv::platform::executable_name("uv")));
    EXPECT_EQ(read_file(bin() / "uv.version"), "0.9.9");
    EXPECT_TRUE(fs::exists(qv::platform::venv_python(world.app_dir() / "shared-python-venv")));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(world.home / "run/quorvel-downloads", ec))
        ADD_FAILURE() << "left in the download folder: " << e.path().filename();

    // The check answers in the card; an unhealthy environment is offered the rebuild, which clears it.
    ASSERT_TRUE(press(d, "shared", "检查环境")) << d.error();
    ASSERT_TRUE(card_shows(d, "shared", std::vector<std::string>{"环境正常，无需重建", "重新检查"}));
    d.screenshot("shared-checked");
    if (card(d, "shared").find("重新检查") != std::string::npos) {
        ASSERT_TRUE(press(d, "shared", "重建共享环境")) << d.error();
        EXPECT_TRUE(wait_until([&] { return card(d, "shared").find("重新检查") == std::string::npos; })) << card(d, "shared");
        EXPECT_TRUE(card_shows(d, "shared", "检查环境"));
    }

    // The tool cards: each installs from its manifest and then reads as ready with its pinned version.
    struct ToolCase {
        const char* section;
        const char* card;
        const char* button;
        const char* ready;
        const char* file;
        const char* version;
    };
    const ToolCase tools[] = {{"C 语言（CJIT）", "cjit", "安装 C 运行时", "运行时就绪", "cjit", "1.1.2"},
                              {"MATLAB（Marvex）", "matlab", "安装 MATLAB 运行时", "运行时就绪", "marvex", "0.1.0"},
                              {"quorvel CLI", "quorvel", "安装 quorvel CLI", "工具就绪", "quorvel", "0.1.0"}};
    for (const ToolCase& t : tools) {
        SCOPED_TRACE(t.card);
        ASSERT_TRUE(section(d, t.section)) << d.error();
        ASSERT_TRUE(card_shows(d, t.card, "未安装"));
        if (std::string_view(t.card) == "quorvel") {
            // A manifest without this platform: the card keeps the message, and nothing is installed.
            ASSERT_TRUE(press(d, t.card, t.button)) << d.error();
            EXPECT_TRUE(card_shows(d, t.card, "quorvel manifest 中没有平台 " + std::string(qv::platform::tool_platform_key()) + " 的二进制"));
            d.screenshot("quorvel-refused");
            EXPECT_FALSE(fs::exists(bin() / qv::platform::executable_name("quorvel")));
            publish(world, "quorvel-cli", "0.1.0", "quorvel", quorvel);
        }
        ASSERT_TRUE(press(d, t.card, t.button)) << d.error();
        EXPECT_TRUE(card_shows(d, t.card, t.ready));
        EXPECT_TRUE(card_shows(d, t.card, std::string("v") + t.version));
        d.screenshot(std::string("installed-") + t.card);
        EXPECT_TRUE(executable(bin() / qv::platform::executable_name(t.file)));
        EXPECT_EQ(read_file(bin() / (std::string(t.file) + ".version")), t.version);
        EXPECT_FALSE(fs::exists(bin() / (std::string(t.file) + ".part")));
    }
    // cjit unpacked its assets into the folder of its version, and says so in its status.
    EXPECT_EQ(read_file(bin() / "cjit-assets/1.1.2/extracted.txt"), "extracted\n");
    EXPECT_EQ(at(d.invoke("get_cjit_status"), "/value/assetsExtracted"), true);
    const auto requests = world.storage.requests();
    for (const char* target : {"/simple/uv/", "/cjit/manifest.json", "/cjit/1.1.2/cjit", "/marvex/0.1.0/marvex", "/quorvel-cli/0.1.0/quorvel"})
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.target == target; })) << target;

    // Course environments: one of its own, rebuilt from the view, and one on the shared environment.
    ASSERT_TRUE(import_package(app, package(world, "e2e-own", {{"manifest.json", python_course("e2e-own", "独立环境课程", false)},
                                                                {"start.py", ""},
                                                                {"pyproject.toml", "[project]\nname = \"own\"\nversion = \"0.1.0\"\ndependencies = []\n"}}),
                               "e2e-own"));
    ASSERT_TRUE(import_package(app, package(world, "e2e-shared", {{"manifest.json", python_course("e2e-shared", "共享环境课程", true)}, {"start.py", ""}}),
                               "e2e-shared"));
    ASSERT_TRUE(section(d, "Python")) << d.error();
    ASSERT_TRUE(d.click(d.find_text("main button", "刷新"))) << d.error();
    ASSERT_TRUE(card_shows(d, "e2e-own", "未创建"));
    ASSERT_TRUE(card_shows(d, "e2e-shared", "共享"));
    EXPECT_NE(card(d, "e2e-shared").find("已就绪"), std::string::npos) << card(d, "e2e-shared");
    d.screenshot("courses-before-rebuild");
    ASSERT_TRUE(press(d, "e2e-own", "重建环境")) << d.error();
    EXPECT_TRUE(card_shows(d, "e2e-own", "已就绪"));
    const fs::path own = world.app_dir() / "courses/e2e-own";
    EXPECT_TRUE(fs::exists(qv::platform::venv_python(own / ".venv")));
    EXPECT_TRUE(fs::exists(own / "uv.lock"));
    EXPECT_FALSE(fs::exists(world.app_dir() / "courses/e2e-shared/.venv"));
    ASSERT_TRUE(press(d, "e2e-own", "已安装包")) << d.error();
    EXPECT_TRUE(card_shows(d, "e2e-own", std::vector<std::string>{"共 ", "该 venv 中没有已安装的包。"}));
    d.screenshot("course-packages");
    // The installed uv did the work: it was called to sync the course's own project.
    const std::string calls = read_file(world.home / "standin-calls.log");
    EXPECT_NE(calls.find("\"sync\""), std::string::npos) << calls;

    // A C answer is judged by the cjit that the view installed.
    const std::string c_course = course_manifest("e2e-c", "C 课程", R"([{"id":"q-c","content":"返回 42","validation":{"validationType":"code_execution",
       "referenceAnswer":"","codeValidation":{"language":"c","starterCodePath":"c/start.c","referenceCodePath":"",
         "expectedOutputs":[{"type":"variable","name":"solve","value":42}]}}}])");
    ASSERT_TRUE(import_package(app, package(world, "e2e-c", {{"manifest.json", c_course}, {"c/start.c", "int solve(void) { return 0; }\n"}}), "e2e-c"));
    ASSERT_TRUE(select_course(app, "e2e-c"));
    const json result = submit(app, "e2e-c", "q-c", "int solve(void) { return 6 * 7; }");
    EXPECT_EQ(at(result, "/attempt/isCorrect"), true) << result.dump();
    EXPECT_NE(read_file(world.home / "standin-calls.log").find("\"tool\":\"cjit\""), std::string::npos);
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
