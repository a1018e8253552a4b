/*
 * Packs small folders written to the temporary directory and checks that the table read back from
 * the image returns the same bytes, resolves request URLs in the right order and reports paths it
 * cannot find. The fixture does the packing and parsing once per test, so its tests start from a
 * finished table and a map of what was written. The remaining tests use a folder without an entry
 * page, the table built into the program, and the values and permission answers of the application
 * context.
 */
#include "window/app_context.hpp"
#include "window/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace calivorn_self_teaching_lib::window {
namespace {

namespace fs = std::filesystem;

// Owns a temporary folder, the image packed from it and the table viewing that image; `files_`
// keeps the expected contents, keyed by relative path without the leading slash that table keys
// carry.
class PackedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qv-assets-" + std::to_string(std::random_device()()));
        write("index.html", "<!doctype html><div id=\"root\"></div>");
        write("assets/app.js", "console.log('app')");
        std::string binary;
        // A fixed seed gives the same bytes on every run; random bytes hardly compress, so this
        // entry exercises a large stored stream.
        std::mt19937 rng(7);
        for (int i = 0; i < 300000; ++i) binary.push_back(static_cast<char>(rng()));
        write("assets/font.woff2", binary);
        write("fonts/font.woff2", binary);  // same bytes under a second key
        // The explicit length of 10 (4 + 2 + 4) keeps the two zero bytes, where a plain C string
        // would end after "RIFF".
        write("sounds/plonk.wav", std::string("RIFF\0\0WAVE", 10));
        write("guide/index.html", "guide");
        write("empty.txt", "");
        auto packed = pack_assets(dir_);
        ASSERT_TRUE(packed) << packed.error();
        image_ = std::move(*packed);
        // The table's views point into `image_`, so the image is moved to its final place before
        // it is parsed.
        auto table = AssetTable::parse({reinterpret_cast<const std::uint8_t*>(image_.data()), image_.size()});
        ASSERT_TRUE(table) << table.error();
        table_ = std::move(*table);
    }
    // GoogleTest calls this even when an assertion in SetUp fails, so the folder goes away in that
    // case too.
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& rel, const std::string& content) {
        fs::create_directories((dir_ / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the folder is packed.
        std::ofstream(dir_ / rel, std::ios::binary) << content;
        files_[rel] = content;
    }
    // Failures come back as text starting with "ERROR ", and `key` is then left untouched.
    std::string get(std::string_view url, std::string* key = nullptr) {
        auto r = resolve_asset(table_, url);
        if (!r) return "ERROR " + r.error();
        if (key) *key = r->key;
        return std::string(r->body.begin(), r->body.end());
    }

    fs::path dir_;
    std::map<std::string, std::string> files_;
    std::string image_;
    AssetTable table_;
};

TEST_F(PackedFolder, EveryFileRoundTripsByteExact) {
    // Equal counts rule out extra entries, which the loop over the written files would not notice.
    ASSERT_EQ(table_.entries().size(), files_.size());
    for (const auto& [rel, content] : files_) {
        auto bytes = table_.read("/" + rel);
        ASSERT_TRUE(bytes) << rel;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content) << rel;
    }
    // Shared content is stored once.
    EXPECT_EQ(table_.find("/assets/font.woff2")->data(), table_.find("/fonts/font.woff2")->data());
    ASSERT_EQ(table_.script_hashes("/index.html").size(), 1u);
    // One quote, "sha256-" (7), 44 characters of Base64 for 32 bytes, and the closing quote: 1 + 7
    // + 44 + 1 = 53.
    EXPECT_EQ(table_.script_hashes("/index.html")[0].size(), 53u);
    EXPECT_TRUE(table_.script_hashes("/index.html")[0].starts_with("'sha256-"));
}

TEST_F(PackedFolder, RequestsFollowTheLookupOrder) {
    struct Case {
        std::string_view url, key;
    } cases[] = {
        {"quorvel://localhost/", "/index.html"},
        {"quorvel://localhost", "/index.html"},
        {"quorvel://localhost/assets/app.js?v=2#x", "/assets/app.js"},
        {"quorvel://localhost/assets/", "/index.html"},  // a folder: the entry page
        {"quorvel://localhost/sounds/plonk%2Ewav", "/sounds/plonk.wav"},
        {"quorvel://localhost/guide", "/guide/index.html"},
        {"quorvel://localhost/index", "/index.html"},
        {"quorvel://localhost/no/such/file.js", "/index.html"},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so a failed lookup shows up as a key mismatch.
        std::string key;
        get(c.url, &key);
        EXPECT_EQ(key, c.key) << c.url;
    }
    EXPECT_EQ(get("quorvel://localhost/assets/app.js"), files_["assets/app.js"]);
}

TEST(AssetTable, UnknownPathsWithoutAnEntryPageFailWithTheirText) {
    auto dir = fs::temp_directory_path() / ("qv-assets-bare-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.css") << "x";
    auto image = pack_assets(dir);
    ASSERT_TRUE(image);
    auto table = AssetTable::parse({reinterpret_cast<const std::uint8_t*>(image->data()), image->size()});
    ASSERT_TRUE(table);
    // With no "/index.html" in the folder the last fallback fails too; the error shows the path
    // decoded and without its leading slash.
    auto r = resolve_asset(*table, "quorvel://localhost/missing%20file.js");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "asset not found: missing file.js");
    // An image cut to its first 20 bytes must be refused by the framing check.
    EXPECT_FALSE(AssetTable::parse({reinterpret_cast<const std::uint8_t*>(image->data()), 20}));
    fs::remove_all(dir);
}

TEST(AssetTable, TheProgramCarriesAnEntryPage) {
    auto r = resolve_asset(embedded_assets(), "quorvel://localhost/");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mime, "text/html");
    EXPECT_NE(std::string(r->body.begin(), r->body.end()).find("id=\"root\""), std::string::npos);
}

TEST(AppContext, HoldsTheWindowAndTheGrants) {
    AppContext c = build_app_context();
    EXPECT_EQ(c.package.name, "Quorvel");
    EXPECT_EQ(c.package.version, (SemVer{0, 1, 3}));
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.width, 1400);
    EXPECT_EQ(c.window.height, 918);
    EXPECT_FALSE(c.window.decorations);
    EXPECT_EQ(c.icon.rgba.size(), 1024u);  // 16 by 16, RGBA
    EXPECT_TRUE(c.global_script_api);
    EXPECT_EQ(c.global_scripts.size(), 5u);
    for (std::string_view key : {"plugin:window|start_dragging", "plugin:window|minimize", "plugin:window|toggle_maximize",
                                 "plugin:window|close", "plugin:dialog|open", "plugin:opener|open_url"})
        EXPECT_TRUE(c.permissions.allows(key, "main", true)) << key;
    for (std::string_view key : {"plugin:window|set_size", "plugin:window|maximize", "plugin:window|hide",
                                 "plugin:opener|open_path"})
        EXPECT_FALSE(c.permissions.allows(key, "main", true)) << key;
    // Changing only the last argument, or only the window label, is enough to turn the granted
    // "minimize" into a refusal.
    EXPECT_FALSE(c.permissions.allows("plugin:window|minimize", "main", false));
    EXPECT_FALSE(c.permissions.allows("plugin:window|minimize", "other", true));
    EXPECT_TRUE(c.permissions.opener_admits("https://example.org/x"));
    EXPECT_TRUE(c.permissions.opener_admits("mailto:a@b.c"));
    EXPECT_FALSE(c.permissions.opener_admits("file:///etc/passwd"));
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::window
