/*
 * Runs the settings commands against a temporary home and compares their answers as text, so both
 * the stored value and its JSON form are pinned. Most tests write through one command and read
 * back through its partner; some put a hand-made config.json in place first, for states the
 * writers do not produce. The tests also look at the loaded configuration or the file itself, to
 * show what a read or a failed write leaves behind.
 */
#include "commands/settings.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

namespace calivorn_self_teaching_lib::commands::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Folds both results into one string, so a single comparison covers success and failure. Successes
// are JSON text: an empty stored string shows as two quote characters.
std::string text(const host::Outcome& o) { return o ? o->text() : "error: " + o.error(); }

TEST(SettingsCommands, ReadersAnswerTheDefaultsWithoutAFile) {
    TempHome home;
    EXPECT_EQ(text(read_catalog_base_url()), "\"https://storage.quorvel.app/calivorn/quorvel-courses\"");
    EXPECT_EQ(text(read_skipped_app_version()), "\"\"");
    EXPECT_EQ(text(read_free_browse_mode()), "false");
    EXPECT_EQ(text(read_debug_server_config()), R"({"enable":false,"port":9870})");
    EXPECT_EQ(text(read_llm_config()),
              R"({"provider":"deepseek","base_url":"https://api.deepseek.com/v1","api_key":"","model":"deepseek-chat"})");
    EXPECT_EQ(text(cmd_get_app_info()),
              R"({"name":"Quorvel","version":"0.1.3","description":"AI-powered self-teaching desktop app"})");
    // Answering defaults must not write them out as a side effect.
    EXPECT_FALSE(fs::exists(config::config_path()));
}

TEST(SettingsCommands, WritersTrimAndStoreOnlyTheirOwnFields) {
    TempHome home;
    // The steps share one home and run in order, so later writes act on what earlier ones stored.
    // The blank URL in the second step trims to nothing, which stores none and brings the built-in
    // URL back; a port of 0 comes back as 9870.
    struct Step {
        std::function<host::Outcome()> write;
        std::function<host::Outcome()> read;
        const char* answer;
    } steps[] = {
        {[] { return write_catalog_base_url("  \n https://c.example/x \t"); }, read_catalog_base_url,
         "\"https://c.example/x\""},
        {[] { return write_catalog_base_url(" \xe3\x80\x80 "); }, read_catalog_base_url,
         "\"https://storage.quorvel.app/calivorn/quorvel-courses\""},
        {[] { return write_skipped_app_version("  0.2.0 "); }, read_skipped_app_version, "\"0.2.0\""},
        {[] { return write_skipped_app_version(""); }, read_skipped_app_version, "\"\""},
        {[] { return write_free_browse_mode(true); }, read_free_browse_mode, "true"},
        {[] { return write_debug_server_config(true, 0); }, read_debug_server_config, R"({"enable":true,"port":9870})"},
        {[] { return write_debug_server_config(false, 8080); }, read_debug_server_config,
         R"({"enable":false,"port":8080})"},
        {[] { return write_llm_config({"p", "u", "sk-1", "m"}); }, read_llm_config,
         R"({"provider":"p","base_url":"u","api_key":"sk-1","model":"m"})"},
        {[] { return write_llm_config(*config::llm_config_from_value(nlohmann::json::object())); }, read_llm_config,
         R"({"provider":"deepseek","base_url":"https://api.deepseek.com/v1","api_key":"","model":"deepseek-chat"})"},
    };
    for (auto& s : steps) {
        EXPECT_EQ(text(s.write()), "null");
        EXPECT_EQ(text(s.read()), s.answer);
    }
    // Every write kept the others' fields.
    config::ConfigFile c = config::load_config();
    // Set in the fifth step, so it has survived four later writes to other sections.
    EXPECT_TRUE(c.free_browse_mode);
    // Blank input is stored as no value, not as an empty string.
    EXPECT_EQ(c.catalog_base_url, std::nullopt);
    EXPECT_EQ(c.debug_api_server_port, 8080);
}

TEST(SettingsCommands, AStoredEmptyUrlIsAnsweredUnchanged) {
    TempHome home;
    // Written by hand because the writer turns an empty URL into none. A stored empty string is a
    // value, so the built-in URL does not replace it.
    testing::write_test_file(config::config_path(), R"({"llm":{},"catalog_base_url":""})");
    EXPECT_EQ(text(read_catalog_base_url()), "\"\"");
}

TEST(SettingsCommands, AWriteOverAnUnparseableFileKeepsItsOwnFieldAndTheDefaults) {
    TempHome home;
    // The number 1 stands where a boolean belongs, which makes the whole file unusable: even the
    // well-formed key "k" is gone after the write.
    testing::write_test_file(config::config_path(), R"({"llm":{"api_key":"k"},"free_browse_mode":1})");
    EXPECT_EQ(text(write_skipped_app_version("1.0.0")), "null");
    config::ConfigFile expected;
    expected.skipped_app_version = "1.0.0";
    EXPECT_EQ(config::load_config(), expected);
}

TEST(SettingsCommands, AnInvalidByteIsRefusedAndTheStoredSettingsStayReadable) {
    TempHome home;
    ASSERT_EQ(text(write_catalog_base_url("https://c.example/ok")), "null");
    ASSERT_EQ(text(write_llm_config({"p", "u", "sk-1", "m"})), "null");
    // Three kinds of broken UTF-8: a byte that never occurs in it, a lead byte with nothing after
    // it, and an encoded surrogate. The error names the offending field.
    struct Case {
        std::function<host::Outcome()> write;
        const char* error;
    } cases[] = {
        {[] { return write_catalog_base_url(" https://c.example/\xff "); }, "catalog_base_url"},
        {[] { return write_skipped_app_version("1.\xc3"); }, "skipped_app_version"},
        {[] { return write_llm_config({"p", "u", "sk-\xed\xa0\x80", "m"}); }, "api_key"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(text(c.write()), std::string("error: Failed to serialize config: invalid UTF-8 in `") + c.error + "`");
    }
    EXPECT_EQ(text(read_catalog_base_url()), "\"https://c.example/ok\"");
    EXPECT_EQ(text(read_skipped_app_version()), "\"\"");
    EXPECT_EQ(text(read_llm_config()), R"({"provider":"p","base_url":"u","api_key":"sk-1","model":"m"})");
}

TEST(SettingsCommands, SaveFailuresAreAnsweredWithTheirText) {
    TempHome home;
    // Creating a child makes the config path itself a directory, so the write fails even for root.
    fs::create_directories(config::config_path() / "x");
    EXPECT_EQ(text(write_free_browse_mode(true)), "error: Failed to write config file: Is a directory");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::commands::settings
