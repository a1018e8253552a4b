// What only a person does, through WebKitGTK's WebDriver on the real window: the views in both themes
// (the keyboard shortcut switches them), a course downloaded from the catalog, the window's own buttons.
// Bad input from outside and the progress views are in window_input_flow_test.cpp.
#include "window_flow.hpp"

#include "common/http/sha256.hpp"

#include <thread>

namespace calivorn_self_teaching_lib::e2e {
namespace {

TEST_F(WindowFlow, EveryViewInBothThemesAndACourseFromTheCatalog) {
    const std::string manifest = course_manifest("e2e-catalog", "目录课程", R"([{"id":"q1","content":"1+1","validation":{"validationType":"exact","correctAnswer":"2"}}])");
    const fs::path zip = package(world, "e2e-catalog", {{"manifest.json", manifest}});
    const std::string bytes = read_file(zip);
    const json catalog = {{"version", "1"},
                          {"releasedAt", "2026-01-01T00:00:00Z"},
                          {"baseUrl", world.storage.url()},
                          {"courses", json::array({{{"id", "e2e-catalog"},
                                                    {"title", "目录课程"},
                                                    {"description", "从目录下载"},
                                                    {"version", "1.0.0"},
                                                    {"language", "zh"},
                                                    {"difficulty", "beginner"},
                                                    {"tags", json::array({"测试"})},
                                                    {"releaseDate", "2026-01-01"},
                                                    {"questionCount", 1},
                                                    {"moduleCount", 1},
                                                    {"downloadSizeBytes", bytes.size()},
                                                    {"zipFile", "e2e-catalog.zip"},
                                                    {"sha256", qv::http::sha256_hex(bytes)}}})}};
    world.storage.set_file("/catalog.json", catalog.dump(), "application/json");
    world.storage.set_file("/e2e-catalog.zip", bytes, "application/zip");

    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));

    // Each view in the light theme, then the shortcut "d" and each view in the dark one.
    if (dark(d)) press(d, "d");
    for (const char* theme : {"light", "dark"}) {
        ASSERT_EQ(dark(d), std::string_view(theme) == "dark");
        for (std::size_t i = 0; i < std::size(window_views); ++i) {
            ASSERT_TRUE(d.click(d.find("nav button[aria-label='" + std::string(window_views[i]) + "']"))) << d.error();
            std::this_thread::sleep_for(400ms);
            d.screenshot("view-" + std::to_string(i) + "-" + theme);
        }
        ASSERT_TRUE(d.click(d.find("nav button[aria-label='学习']")));
        press(d, "d");
        ASSERT_TRUE(wait_until([&] { return dark(d) == (std::string_view(theme) == "light"); })) << "the shortcut did not switch the theme";
    }

    // The catalog: download and import, with the sum checked and the course in the database.
    ASSERT_TRUE(d.click(d.find("nav button[aria-label='课程目录']")));
    const std::string download = d.find_text("button", "下载并导入");
    ASSERT_FALSE(download.empty()) << d.error();
    ASSERT_TRUE(d.click(download)) << d.error();
    EXPECT_TRUE(toast_shown(d, "「目录课程」已导入"));
    d.screenshot("catalog-imported");
    EXPECT_EQ(query(world.db(), "SELECT title FROM courses WHERE id = 'e2e-catalog'"), std::vector<json>{json{"目录课程"}});
    EXPECT_EQ(read_file(world.home / "run/quorvel-downloads/e2e-catalog.zip"), bytes);
    EXPECT_TRUE(fs::exists(world.app_dir() / "courses/e2e-catalog/manifest.json"));
}

TEST_F(WindowFlow, TheWindowMovesPinsAndCloses) {
    Driver d(world);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(ready(d));
    const json moved = d.command("POST", "/window/rect", {{"x", 40}, {"y", 30}, {"width", 1200}, {"height", 800}});
    ASSERT_TRUE(moved.is_object()) << d.error();
    // The window manager places the window in its own time.
    json rect;
    EXPECT_TRUE(wait_until([&] {
        rect = d.command("GET", "/window/rect");
        return at(rect, "/x") == 40 && at(rect, "/width") == 1200;
    })) << rect.dump();

    ASSERT_TRUE(d.click(d.find("button[aria-label='置顶窗口']"))) << d.error();
    EXPECT_FALSE(d.find("button[aria-label='取消置顶']").empty()) << "the pin did not take";
    screenshot(world, "pinned");
    ASSERT_TRUE(d.click(d.find("button[aria-label='取消置顶']")));
    EXPECT_FALSE(d.find("button[aria-label='置顶窗口']").empty());

    // The close button ends the program: its automation server stops answering. The program may end
    // before WebDriver answers the click, so the click's own reply is not checked.
    const std::string close = d.find("button[aria-label='关闭']");
    ASSERT_FALSE(close.empty()) << d.error();
    (void)d.click(close);
    EXPECT_TRUE(wait_until([&] { return http(world.port(), "GET", "/health").status == 0; }));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::e2e
