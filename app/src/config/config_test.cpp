/*
 * Runs the settings functions against real files and pins down exact results: the bytes written,
 * the file modes, the warnings and the error texts. Tests that touch files construct a TempHome
 * before they ask for config_path(), then plant a file, load or update it, and compare the record
 * with ConfigFile{} or an expected one. A load reports trouble only through the log, so LogCapture
 * holds the second half of those checks; saves report through the returned status. Several tests
 * run a table of cases and attach the case to each check, so that a failure names its input.
 */
#include "config/config.hpp"

#include "config/paths.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <functional>
#include <thread>

namespace calivorn_self_teaching_lib::config {
namespace {

namespace fs = std::filesystem;
using qv::log::Level;
using testing::LogCapture;
using testing::read_test_file;
using testing::TempHome;
using testing::write_test_file;

// Warnings and infos are picked out by this exact log target, so a change of the target in the
// settings code makes these lookups come back empty.
constexpr std::string_view target = "calivorn_self_teaching_lib::config";

unsigned mode_of(const fs::path& p) {
    // Zeroed, so that a failed stat gives mode 0, which no expected 0600 matches.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

// Compared byte for byte, so key order, two-space indentation, null for an unset catalog URL and
// the missing final newline all count. A new setting or a changed client default has to be entered
// here too.
constexpr const char* default_text = R"({
  "llm": {
    "provider": "deepseek",
    "base_url": "https://api.deepseek.com/v1",
    "api_key": "",
    "model": "deepseek-chat"
  },
  "free_browse_mode": false,
  "catalog_base_url": null,
  "skipped_app_version": "",
  "debug_api_server_enable": false,
  "debug_api_server_port": 9870
})";

// A first start is a normal case: the defaults come back without a log line, and neither the
// migration nor the load leaves a folder behind.
TEST(Config, WithoutAFileLoadingGivesTheDefaultsAndCreatesNothing) {
    TempHome home;
    LogCapture log;
    ConfigFile c = read_config();
    EXPECT_EQ(c, ConfigFile{});
    EXPECT_EQ(c.debug_api_server_port, 9870);
    EXPECT_EQ(c.llm.provider, "deepseek");
    EXPECT_EQ(c.llm.model, "deepseek-chat");
    // read_config also runs the migration, which with no old file to copy must not create even the
    // folder.
    EXPECT_FALSE(fs::exists(user_data_dir()));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(config_to_text(c), default_text);
}

// One bad member discards the whole record: in the port cases the valid api_key "k" is lost as
// well, since the result must equal ConfigFile{}. An empty `llm` section is accepted, while a
// missing one is an error.
TEST(Config, AnyBadFieldMakesTheWholeFileFallBack) {
    // Columns count from 1 and, for a refused value, point at its last character: 70000 fills
    // columns 48 to 52 and is reported at 52, being above the u16 limit of 65535. A duplicate key
    // is reported one past its closing quote, so the second `llm`, at columns 11 to 15, gives 16.
    struct Case {
        const char* file;
        const char* warning;  // null: loads without a warning
    } cases[] = {
        {"{}", "missing field `llm` at line 1 column 2"},
        {R"({"llm":{}})", nullptr},
        {R"({"llm":{"api_key":"k"},"debug_api_server_port":70000})",
         "invalid value: integer, expected u16 at line 1 column 52"},
        {R"({"llm":{"api_key":"k"},"debug_api_server_port":-1})",
         "invalid value: integer, expected u16 at line 1 column 49"},
        {R"({"llm":{"api_key":"k"},"debug_api_server_port":9870.5})",
         "invalid type: floating point, expected u16 at line 1 column 53"},
        {R"({"llm":{},"skipped_app_version":null})", "invalid type: null, expected a string at line 1 column 36"},
        {R"({"llm":{},"llm":{}})", "duplicate field `llm` at line 1 column 16"},
        {R"({"llm":{"model":"a","model":"b"}})", "duplicate field `model` at line 1 column 28"},
        {"\xEF\xBB\xBF{\"llm\":{}}", "expected value at line 1 column 1"},
        {R"({"llm":"x"})", "invalid type: string, expected struct LlmConfig at line 1 column 10"},
        {R"({"llm":{}} x)", "trailing characters at line 1 column 12"},
    };
    for (const auto& c : cases) {
        TempHome home;
        write_test_file(config_path(), c.file);
        LogCapture log;
        EXPECT_EQ(load_config(), ConfigFile{}) << c.file;
        auto warnings = log.messages(Level::warn, target);
        if (c.warning) {
            // Fatal on purpose: the next line indexes the first warning, which must exist.
            ASSERT_EQ(warnings.size(), 1u) << c.file;
            EXPECT_EQ(warnings[0], std::string("[config] Failed to parse config (falling back to default): ") + c.warning);
        } else {
            EXPECT_TRUE(warnings.empty()) << c.file;
        }
        // Falling back happens in memory only; the damaged text stays on disk for the user until a
        // save moves it aside.
        EXPECT_EQ(read_test_file(config_path()), c.file) << "loading never changes the file";
    }
}

// Unknown keys are skipped at the top level and inside `llm`, even when they hold nested arrays
// and objects. They are not remembered, so the next save removes them from the file.
TEST(Config, KnownKeysAreReadAndUnknownOnesDropped) {
    TempHome home;
    write_test_file(config_path(), R"({"extra":[1,{"a":2}],"llm":{"provider":"p","base_url":"u","api_key":"k",
        "model":"m","old":true},"free_browse_mode":true,"catalog_base_url":null,"skipped_app_version":"0.1.2",
        "debug_api_server_enable":true,"debug_api_server_port":8080})");
    ConfigFile c = load_config();
    EXPECT_EQ(c.llm, (LlmConfig{"p", "u", "k", "m"}));
    EXPECT_TRUE(c.free_browse_mode);
    EXPECT_EQ(c.catalog_base_url, std::nullopt);
    EXPECT_EQ(c.skipped_app_version, "0.1.2");
    EXPECT_TRUE(c.debug_api_server_enable);
    EXPECT_EQ(c.debug_api_server_port, 8080);
    ASSERT_TRUE(save_config(c));
    EXPECT_EQ(read_test_file(config_path()).find("extra"), std::string::npos);
    EXPECT_EQ(load_config(), c);
}

// Two failures that come before parsing, hence "Failed to read" rather than "Failed to parse".
TEST(Config, UnreadableFilesFallBackWithTheReadWarning) {
    TempHome home;
    LogCapture log;
    // The JSON around the bad byte is well formed; the file is refused because byte 0xFF cannot
    // occur in UTF-8.
    write_test_file(config_path(), "{\"llm\":{\"model\":\"\xff\"}}");
    EXPECT_EQ(load_config(), ConfigFile{});
    fs::remove(config_path());
    // Creates a folder named config.json, which can be opened but not read as a file.
    fs::create_directories(config_path());
    EXPECT_EQ(load_config(), ConfigFile{});
    auto warnings = log.messages(Level::warn, target);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "[config] Failed to read config file " + config_path().string() +
                               ": stream did not contain valid UTF-8");
    EXPECT_EQ(warnings[1], "[config] Failed to read config file " + config_path().string() + ": Is a directory");
}

TEST(Config, SavedFileIsPrettyOwnerOnlyAndReadsBack) {
    TempHome home;
    ::umask(022);
    ConfigFile c;
    // Quotes, a backslash, a tab and non-ASCII letters in one record: the first three must be
    // escaped in the file, while the letters stay as plain UTF-8.
    c.llm = {"openai", "https://x.example/v1", "sk-\"key\"\\", "模型\t1"};
    c.catalog_base_url = "https://c.example/base";
    c.free_browse_mode = true;
    c.skipped_app_version = "0.2.0";
    // The largest port a u16 holds, the upper edge of what the reader accepts.
    c.debug_api_server_port = 65535;
    ASSERT_TRUE(save_config(c));
    EXPECT_EQ(read_test_file(config_path()), R"({
  "llm": {
    "provider": "openai",
    "base_url": "https://x.example/v1",
    "api_key": "sk-\"key\"\\",
    "model": "模型\t1"
  },
  "free_browse_mode": true,
  "catalog_base_url": "https://c.example/base",
  "skipped_app_version": "0.2.0",
  "debug_api_server_enable": false,
  "debug_api_server_port": 65535
})");
    // Under umask 022 a file created with the usual 0666 would end up as 0644, so 0600 shows that
    // the save asks for the narrower mode itself.
    EXPECT_EQ(mode_of(config_path()), 0600u);
    EXPECT_EQ(load_config(), c);
    // Only config.json in the folder: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(user_data_dir()), fs::directory_iterator()), 1);
}

// The damaged file may still hold the user's key, so it is preserved byte for byte, but its mode
// is narrowed from 0644 to 0600 on the way.
TEST(Config, ReplacingAnUnparseableFileKeepsItAside) {
    TempHome home;
    write_test_file(config_path(), R"({"llm":{"api_key":"sk-1"},"debug_api_server_port":-1})");
    ::chmod(config_path().c_str(), 0644);
    LlmConfig llm{"p", "u", "", "m"};
    ASSERT_TRUE(save_llm_config(llm));
    // Nothing is salvaged from a file that did not load: the port goes back to 9870 and only the
    // new `llm` section differs from the defaults.
    ConfigFile expected;
    expected.llm = llm;
    EXPECT_EQ(load_config(), expected);
    fs::path bad = config_path();
    bad += ".bad";
    EXPECT_EQ(read_test_file(bad), R"({"llm":{"api_key":"sk-1"},"debug_api_server_port":-1})");
    EXPECT_EQ(mode_of(bad), 0600u);
    EXPECT_EQ(mode_of(config_path()), 0600u);
}

TEST(Config, SaveFailuresNameTheirStep) {
    TempHome home;
    // A regular file takes the folder's name, so creating the folder must fail.
    write_test_file(user_data_dir(), "a file where the folder belongs");
    auto r = save_config(ConfigFile{});
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix; the system's own wording after the colon is left
    // open.
    EXPECT_EQ(r.error().rfind("Failed to create config directory \"" + user_data_dir().string() + "\": ", 0), 0u)
        << r.error();
    fs::remove(user_data_dir());
    // The folder is ready this time, but config.json is itself a non-empty folder, so the failure
    // moves on to the write step.
    fs::create_directories(config_path() / "occupied");
    r = save_config(ConfigFile{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to write config file: Is a directory");
}

// Migration tries the old places in order and asks only for UTF-8, not for JSON: the first file is
// passed over for its 0xFF byte, the second is copied although it cannot be parsed.
TEST(Config, LegacyFilesAreCopiedOnceByteForByte) {
    TempHome home;
    const fs::path first = home.path() / ".calivorn-course" / "config.json";
    const fs::path second = home.path() / ".tolvane" / "calivorn-self-teaching" / "config.json";
    write_test_file(first, "{\"llm\":{\"model\":\"\xff\"}}");  // not UTF-8: skipped
    write_test_file(second, "not json at all");
    LogCapture log;
    ConfigFile c = read_config();
    EXPECT_EQ(c, ConfigFile{});
    EXPECT_EQ(read_test_file(config_path()), "not json at all");
    EXPECT_EQ(mode_of(config_path()), 0600u);
    EXPECT_EQ(log.messages(Level::info, target),
              std::vector<std::string>{"[config] Migrated config from \"" + second.string() + "\" to \"" +
                                       config_path().string() + "\""});
    // Exactly one, so passing over the first file adds no warning of its own.
    EXPECT_EQ(log.messages(Level::warn, target).size(), 1u);  // the parse warning
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));

    // Now that the first place holds valid text it wins over the second, which still exists.
    write_test_file(first, R"({"llm":{"model":"first"}})");
    fs::remove(config_path());
    migrate_legacy_config();
    EXPECT_EQ(load_config().llm.model, "first");
    write_test_file(first, R"({"llm":{"model":"changed"}})");
    migrate_legacy_config();  // config.json exists: nothing is copied again
    EXPECT_EQ(load_config().llm.model, "first");
}

// Each thread changes a different field of the same file. Without the lock around the whole
// read-change-write, one thread could load, the other save, and the first then write the old value
// of the other's field back.
TEST(Config, ConcurrentWritersOfDifferentSettingsLoseNothing) {
    TempHome home;
    constexpr int rounds = 150;
    // Releases both threads together, so that their updates overlap from the first round.
    std::barrier start(2);
    std::thread a([&] {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) {
            // A failing ASSERT returns only from this thread's lambda, so both joins are still
            // reached.
            ASSERT_TRUE(update_config([&](ConfigFile& c) { c.debug_api_server_port = static_cast<uint16_t>(1000 + i); }));
        }
    });
    std::thread b([&] {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(update_config([&](ConfigFile& c) { c.skipped_app_version = std::to_string(i); }));
            (void)load_config();
        }
    });
    a.join();
    b.join();
    ConfigFile c = load_config();
    // The last round has i = 149, so the port must be 1149 and the version "149"; a lost last
    // update would leave an older value.
    EXPECT_EQ(c.debug_api_server_port, 1000 + rounds - 1);
    EXPECT_EQ(c.skipped_app_version, std::to_string(rounds - 1));
}

// Follows the key through a good save, a parse failure, a replacement and a failed write, then
// searches the captured log and the returned error for it.
TEST(Config, TheKeyNeverReachesALogLineOrAnErrorText) {
    TempHome home;
    const std::string key = "sk-live-0123456789";
    LogCapture log;
    std::vector<std::string> errors;
    ConfigFile c;
    c.llm.api_key = key;
    ASSERT_TRUE(save_config(c));
    EXPECT_EQ(load_config().llm.api_key, key);
    // The same text also stands where a boolean belongs: the parse error would quote it.
    write_test_file(config_path(), R"({"llm":{"api_key":")" + key + R"("},"free_browse_mode":")" + key + R"("})");
    EXPECT_EQ(load_config(), ConfigFile{});
    // Replaces the unparseable file, so the warning of that load and the moving aside are covered
    // by the search too.
    ASSERT_TRUE(save_llm_config(c.llm));
    fs::remove(config_path());
    fs::create_directories(config_path() / "occupied");
    auto r = save_llm_config(c.llm);
    ASSERT_FALSE(r);
    errors.push_back(r.error());
    EXPECT_FALSE(log.contains(key));
    // Shows that the parse warning was really logged; without it the missing key would prove
    // nothing.
    EXPECT_TRUE(log.contains("invalid type: string, expected a boolean"));
    for (const auto& e : errors) EXPECT_EQ(e.find(key), std::string::npos) << e;
}

// Puts the key where the reader's error would quote it: as a number, as the section itself, as a
// flag, and in files that are broken further on.
TEST(Config, TheParseWarningNeverCarriesTheKeyWhateverShapeTheFileHas) {
    struct Case {
        const char* what;
        std::string file;
        // A fragment is enough. For the key with quotes and backslashes it is the tail "uote",
        // which reads the same escaped or unescaped, so either form in a log line is caught.
        std::string secret;   // no log line may contain it
        const char* warning;  // the reader's error as logged
    } cases[] = {
        {"a key written as a number", R"({"llm":{"api_key":90123456789}})", "90123456789",
         "invalid type: integer, expected a string at line 1 column 29"},
        {"a key written as a fraction", R"({"llm":{"api_key":-4567.125}})", "4567.125",
         "invalid type: floating point, expected a string at line 1 column 27"},
        {"the key pasted in place of the section", R"({"llm":"sk-live-0123456789"})", "0123456789",
         "invalid type: string, expected struct LlmConfig at line 1 column 27"},
        {"a key with quotes and backslashes, also where a flag belongs",
         R"({"llm":{"api_key":"sk-\"q\\uote"},"free_browse_mode":"sk-\"q\\uote"})", "uote",
         "invalid type: string, expected a boolean at line 1 column 67"},
        {"a file no JSON parser accepts, the key in place of the section", R"({"llm":"sk-live-0123456789")",
         "0123456789", "invalid type: string, expected struct LlmConfig at line 1 column 27"},
        {"a file no JSON parser accepts, the key where a flag belongs",
         R"({"llm":{"api_key":"sk-live-0123456789"},"free_browse_mode":"sk-live-0123456789",)", "0123456789",
         "invalid type: string, expected a boolean at line 1 column 79"},
        {"a syntax error after the key", R"({"llm":{"api_key":"sk-live-0123456789"},})", "0123456789",
         "trailing comma at line 1 column 41"},
    };
    for (const auto& c : cases) {
        TempHome home;
        write_test_file(config_path(), c.file);
        LogCapture log;
        EXPECT_EQ(read_config(), ConfigFile{}) << c.what;
        // The update loads the damaged file again while the log is still captured, so its lines
        // are searched as well.
        ASSERT_TRUE(update_config([](ConfigFile& config) { config.free_browse_mode = true; })) << c.what;
        // The first warning comes from read_config; later ones from the update are checked only
        // for the secret.
        EXPECT_EQ(log.messages(Level::warn, target).at(0),
                  std::string("[config] Failed to parse config (falling back to default): ") + c.warning)
            << c.what;
        EXPECT_FALSE(log.contains(c.secret)) << c.what;
        EXPECT_EQ(read_test_file(fs::path(config_path()) += ".bad"), c.file) << c.what;
    }
}

// A plain open of the FIFO would wait for a writer, and reading the device would never reach an
// end, so a wrong order of checks shows up as a hanging test.
TEST(Config, ASettingsFileThatIsNotARegularFileIsUnreadableWithoutBlocking) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO with no writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cases) {
        TempHome home;
        // Neither mkfifo nor create_symlink creates missing parent folders.
        fs::create_directories(user_data_dir());
        c.make(config_path());
        LogCapture log;
        EXPECT_EQ(read_config(), ConfigFile{}) << c.what;
        EXPECT_EQ(log.messages(Level::warn, target),
                  std::vector<std::string>{"[config] Failed to read config file " + config_path().string() +
                                           ": not a regular file"})
            << c.what;
        // A save puts a regular file in its place and keeps nothing aside.
        ASSERT_TRUE(update_config([](ConfigFile& config) { config.free_browse_mode = true; })) << c.what;
        // symlink_status does not follow links, so this fails if the save had written through the
        // link instead of replacing it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config_path()))) << c.what;
        EXPECT_TRUE(load_config().free_browse_mode) << c.what;
        EXPECT_FALSE(fs::exists(fs::path(config_path()) += ".bad")) << c.what;
    }
}

// Round 0 takes .bad, round 1 finds it taken and uses .bad.1, round 2 uses .bad.2; no earlier copy
// is overwritten.
TEST(Config, EachUnparseableFileIsKeptUnderANameOfItsOwn) {
    TempHome home;
    const std::string bad = config_path().string() + ".bad";
    const std::vector<std::string> names{bad, bad + ".1", bad + ".2"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        write_test_file(config_path(), "damaged " + std::to_string(i));
        ASSERT_TRUE(save_config(ConfigFile{}));
    }
    write_test_file(names[1] + ".tmp", "unrelated");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read_test_file(names[i]), "damaged " + std::to_string(i));
        EXPECT_EQ(mode_of(names[i]), 0600u);
    }
    EXPECT_EQ(load_config(), ConfigFile{});
    EXPECT_FALSE(fs::exists(bad + ".3"));
}

// The bytes cover different ways to break UTF-8: 0xFF, the overlong C0 AF, the surrogate ED A0 80,
// the cut-off E4 B8, a lone continuation byte 80, and F4 90 80 80, which lies above U+10FFFF.
TEST(Config, ATextWithAnInvalidByteIsRefusedAtWriteTime) {
    struct Case {
        const char* field;
        std::function<void(ConfigFile&)> set;
    } cases[] = {
        {"provider", [](ConfigFile& c) { c.llm.provider = "p\xff"; }},
        {"base_url", [](ConfigFile& c) { c.llm.base_url = "https://x\xc0\xaf"; }},
        {"api_key", [](ConfigFile& c) { c.llm.api_key = "sk-secret-\xed\xa0\x80"; }},
        {"model", [](ConfigFile& c) { c.llm.model = "\xe4\xb8"; }},
        {"catalog_base_url", [](ConfigFile& c) { c.catalog_base_url = "\x80"; }},
        {"skipped_app_version", [](ConfigFile& c) { c.skipped_app_version = "1.0\xf4\x90\x80\x80"; }},
    };
    TempHome home;
    ConfigFile stored;
    stored.skipped_app_version = "0.9.0";
    ASSERT_TRUE(save_config(stored));
    const std::string before = read_test_file(config_path());
    LogCapture log;
    for (const auto& c : cases) {
        auto r = update_config(c.set);
        ASSERT_FALSE(r) << c.field;
        // The error names the key only, so a refused api_key is not shown.
        EXPECT_EQ(r.error(), std::string("Failed to serialize config: invalid UTF-8 in `") + c.field + "`");
        // The text is checked before the file is touched, so the stored settings survive a refused
        // update.
        EXPECT_EQ(read_test_file(config_path()), before) << c.field;
        EXPECT_EQ(read_config(), stored) << c.field;
    }
    EXPECT_TRUE(log.lines().empty());
}

// A section passed as a value may be empty, like one in the file. Its error quotes the value, here
// `5`, and has no position, unlike the warning logged for the file.
TEST(Config, LlmSectionsReadAsArgumentsTakeDefaults) {
    auto empty = llm_config_from_value(nlohmann::json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, LlmConfig{});
    auto bad = llm_config_from_value(nlohmann::json::parse(R"({"model":5})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(llm_config_to_json(LlmConfig{"p", "u", "k", "m"}),
              R"({"provider":"p","base_url":"u","api_key":"k","model":"m"})");
}

}  // namespace
}  // namespace calivorn_self_teaching_lib::config
