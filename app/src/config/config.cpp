/*
 * Loads, migrates and saves the settings file, with one mutex around each public operation that
 * touches it. The helpers named `_unlocked` expect that mutex to be held already, which lets an
 * entry point chain them under a single lock. A missing or unreadable file gives default settings;
 * for an unreadable one the `broken` flag travels from the load to the save, which then moves the
 * old file aside before replacing it.
 */
#include "config/config.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/fs/replace_file.hpp"
#include "common/json/record.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <filesystem>
#include <mutex>

namespace cfg = calivorn_self_teaching_lib::config;

template <>
struct qv::json::RecordTraits<cfg::LlmConfig> {
    static constexpr std::string_view expecting = "struct LlmConfig";
    static constexpr auto fields = field_list(
        defaulted("provider", &cfg::LlmConfig::provider), defaulted("base_url", &cfg::LlmConfig::base_url),
        defaulted("api_key", &cfg::LlmConfig::api_key), defaulted("model", &cfg::LlmConfig::model));
};

template <>
struct qv::json::RecordTraits<cfg::ConfigFile> {
    static constexpr std::string_view expecting = "struct ConfigFile";
    // `llm` is the one required key. A file that fails to parse is not used in part: load_unlocked
    // gives defaults for every setting.
    static constexpr auto fields = field_list(
        required("llm", &cfg::ConfigFile::llm), defaulted("free_browse_mode", &cfg::ConfigFile::free_browse_mode),
        optional("catalog_base_url", &cfg::ConfigFile::catalog_base_url),
        defaulted("skipped_app_version", &cfg::ConfigFile::skipped_app_version),
        defaulted("debug_api_server_enable", &cfg::ConfigFile::debug_api_server_enable),
        defaulted("debug_api_server_port", &cfg::ConfigFile::debug_api_server_port));
};

namespace calivorn_self_teaching_lib::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target = "calivorn_self_teaching_lib::config";

// A local static is created on first use, so the mutex is ready even for a call made during static
// initialization. It is not recursive: a function that holds it must not call a public function
// that locks it again.
std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

// The reader's error with the values it quotes from the file left out ("string", "integer" or
// "floating point" in place of the value's text): a damaged file may hold the key in any place and
// any form, so the warning names only the kind of value and where it stands.
std::string without_values(const qv::json::JsonError& error) {
    const std::string& m = error.message;
    std::string out;
    std::size_t i = 0;
    while (i < m.size()) {
        if (m.compare(i, 8, "string \"") == 0) {
            out += "string";
            // Finds the closing quote, stepping over a backslash together with the character after
            // it, so an escaped quote does not end the value early. For example, string "a\"b",
            // expected becomes string, expected.
            std::size_t j = i + 8;
            while (j < m.size() && m[j] != '"') j += m[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        bool elided = false;
        for (std::string_view kind : {"integer `", "floating point `"}) {
            if (m.compare(i, kind.size(), kind) == 0) {
                // Drops the space and backtick that end `kind`, so "integer `42`, expected"
                // becomes "integer, expected".
                out += kind.substr(0, kind.size() - 2);
                std::size_t j = m.find('`', i + kind.size());
                // Without a closing backtick the rest of the message is left out, since it could
                // still be part of the value.
                i = j == std::string::npos ? m.size() : j + 1;
                elided = true;
                break;
            }
        }
        if (!elided) out += m[i++];
    }
    return qv::json::JsonError{std::move(out), error.line, error.column}.to_string();
}

// The first text setting that is not valid UTF-8; a file holding it would not read back.
std::optional<std::string_view> invalid_text(const ConfigFile& c) {
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"provider", &c.llm.provider},
        {"base_url", &c.llm.base_url},
        {"api_key", &c.llm.api_key},
        {"model", &c.llm.model},
        {"catalog_base_url", c.catalog_base_url ? &*c.catalog_base_url : nullptr},
        {"skipped_app_version", &c.skipped_app_version},
    };
    // The first bad entry in table order is reported. An unset catalog_base_url is a null pointer
    // here and is skipped.
    for (const auto& [name, text] : texts) {
        if (text && !qv::text::is_valid_utf8(*text)) return name;
    }
    return std::nullopt;
}

struct Loaded {
    ConfigFile config;
    bool broken = false;  // a file stands at the path and did not load
};

Loaded load_unlocked() {
    const fs::path path = config_path();
    std::error_code ec;
    // A missing file is the normal first start: defaults, not broken, and no warning.
    if (!fs::exists(path, ec)) return {};
    // Only a regular file counts as broken, so a directory at this path is never moved aside by a
    // save.
    const bool is_file = fs::is_regular_file(path, ec);
    auto text = read_text_file(path);
    if (!text) {
        qv::log::warn(log_target, "[config] Failed to read config file {}: {}", path.string(), text.error().message());
        return {ConfigFile{}, is_file};
    }
    auto parsed = config_from_text(*text);
    if (!parsed) {
        qv::log::warn(log_target, "[config] Failed to parse config (falling back to default): {}",
                      without_values(parsed.error()));
        return {ConfigFile{}, is_file};
    }
    return {std::move(*parsed), false};
}

void migrate_unlocked() {
    const fs::path target = config_path();
    std::error_code ec;
    // Any file at the target stops the migration, even one that does not parse, so an old config
    // never replaces a newer one.
    if (fs::exists(target, ec)) return;
    const fs::path home = user_home_dir();
    const fs::path legacy[] = {home / ".calivorn-course" / "config.json",
                               home / ".tolvane" / "calivorn-self-teaching" / "config.json"};
    // The order sets the priority: the first file that can be read ends the search. Its text is
    // copied unparsed and the source stays where it is; whether the content is usable shows only
    // when it is loaded.
    for (const auto& from : legacy) {
        auto text = read_text_file(from);
        if (!text) continue;
        fs::create_directories(target.parent_path(), ec);
        if (qv::fs::replace_file(target, *text)) {
            qv::log::info(log_target, "[config] Migrated config from {} to {}", qv::text::quoted(from.string()),
                          qv::text::quoted(target.string()));
        }
        return;
    }
}

// Moves a file that did not load out of the way under the first free name of config.json.bad,
// config.json.bad.1, ..., so that replacing it loses nothing.
void keep_aside() {
    const fs::path path = config_path();
    fs::path bad = path;
    bad += ".bad";
    auto kept = move_aside(path, bad);
    if (!kept) {
        qv::log::warn(log_target, "[config] Could not keep the unreadable config file as {}: {}", bad.string(),
                      kept.error().message());
        return;
    }
    (void)make_private(*kept);
    qv::log::warn(log_target, "[config] Kept the unreadable config file as {}", kept->string());
}

// Writes the record as config.json; a file that stands there and did not load (`broken`) is kept
// aside first.
qv::Status<std::string> save_unlocked(const ConfigFile& config, bool broken) {
    // Checked before the disk is touched, so a refused save leaves the existing file as it was.
    if (auto field = invalid_text(config)) {
        return qv::fail("Failed to serialize config: invalid UTF-8 in `" + std::string(*field) + "`");
    }
    const fs::path dir = user_data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return qv::fail("Failed to create config directory " + qv::text::quoted(dir.string()) + ": " + ec.message());
    }
    // This must come before replace_file, which would otherwise overwrite the only copy of the
    // damaged file.
    if (broken) keep_aside();
    if (auto written = qv::fs::replace_file(config_path(), config_to_text(config)); !written) {
        return qv::fail("Failed to write config file: " + written.error().message());
    }
    return {};
}

}  // namespace

qv::json::JResult<ConfigFile> config_from_text(std::string_view text) { return qv::json::from_text<ConfigFile>(text); }

std::string config_to_text(const ConfigFile& config) {
    std::string out;
    qv::json::Writer w(out, true);
    qv::json::write(w, config);
    return out;
}

qv::json::JResult<LlmConfig> llm_config_from_value(const nlohmann::json& value) {
    return qv::json::from_value<LlmConfig>(value);
}

std::string llm_config_to_json(const LlmConfig& llm) { return qv::json::to_text_of(llm); }

void migrate_legacy_config() {
    std::lock_guard lock(settings_mutex());
    migrate_unlocked();
}

// Unlike read_config, this does not look for a legacy file first.
ConfigFile load_config() {
    std::lock_guard lock(settings_mutex());
    return load_unlocked().config;
}

qv::Status<std::string> save_config(const ConfigFile& config) {
    std::lock_guard lock(settings_mutex());
    // The file is loaded again only to learn whether it is broken; its settings are discarded in
    // favour of `config`.
    return save_unlocked(config, load_unlocked().broken);
}

ConfigFile read_config() {
    std::lock_guard lock(settings_mutex());
    migrate_unlocked();
    return load_unlocked().config;
}

qv::Status<std::string> update_config(const std::function<void(ConfigFile&)>& change) {
    std::lock_guard lock(settings_mutex());
    migrate_unlocked();
    Loaded loaded = load_unlocked();
    // Runs with the mutex held, so the load, the change and the save are one step and no update
    // made through these functions is lost between them. `change` must not call back into the
    // locking functions here, as that would lock the same mutex twice.
    change(loaded.config);
    return save_unlocked(loaded.config, loaded.broken);
}

qv::Status<std::string> save_llm_config(const LlmConfig& llm) {
    // Only the `llm` part is replaced in the freshly loaded record, so the other settings keep
    // their stored values.
    return update_config([&](ConfigFile& config) { config.llm = llm; });
}

}  // namespace calivorn_self_teaching_lib::config
