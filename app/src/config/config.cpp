#include "config/config.hpp"

#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/json/record.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

#include <filesystem>
#include <mutex>

namespace cfg = calivorn_self_teaching_lib::config;

template <>
struct qv::json::RecordTraits<cfg::LlmConfig> {
    static constexpr std::string_view expecting = "struct LlmConfig";
    static constexpr auto fields = std::make_tuple(
        defaulted("provider", &cfg::LlmConfig::provider), defaulted("base_url", &cfg::LlmConfig::base_url),
        defaulted("api_key", &cfg::LlmConfig::api_key), defaulted("model", &cfg::LlmConfig::model));
};

template <>
struct qv::json::RecordTraits<cfg::ConfigFile> {
    static constexpr std::string_view expecting = "struct ConfigFile";
    static constexpr auto fields = std::make_tuple(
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

std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

// A parse error names values of the file; the stored key never goes into a log line.
std::string without_key(std::string message, std::string_view file_text) {
    auto v = nlohmann::json::parse(file_text, nullptr, false);
    if (!v.is_object()) return message;
    auto llm = v.find("llm");
    if (llm == v.end() || !llm->is_object()) return message;
    auto key = llm->find("api_key");
    if (key == llm->end() || !key->is_string()) return message;
    const std::string& secret = key->get_ref<const std::string&>();
    if (secret.empty()) return message;
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
        message.replace(at, secret.size(), "<redacted>");
        at += 10;
    }
    return message;
}

struct Loaded {
    ConfigFile config;
    bool broken = false;  // a file stands at the path and did not load
};

Loaded load_unlocked() {
    const fs::path path = config_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    const bool is_file = fs::is_regular_file(path, ec);
    auto text = read_text_file(path);
    if (!text) {
        qv::log::warn(log_target, "[config] Failed to read config file {}: {}", path.string(), text.error().message());
        return {ConfigFile{}, is_file};
    }
    auto parsed = config_from_text(*text);
    if (!parsed) {
        qv::log::warn(log_target, "[config] Failed to parse config (falling back to default): {}",
                      without_key(parsed.error().to_string(), *text));
        return {ConfigFile{}, is_file};
    }
    return {std::move(*parsed), false};
}

void migrate_unlocked() {
    const fs::path target = config_path();
    std::error_code ec;
    if (fs::exists(target, ec)) return;
    const fs::path home = user_home_dir();
    const fs::path legacy[] = {home / ".calivorn-course" / "config.json",
                               home / ".tolvane" / "calivorn-self-teaching" / "config.json"};
    for (const auto& from : legacy) {
        auto text = read_text_file(from);
        if (!text) continue;
        fs::create_directories(target.parent_path(), ec);
        if (!write_private_file(target, *text)) {
            qv::log::info(log_target, "[config] Migrated config from {} to {}", qv::text::quoted(from.string()),
                          qv::text::quoted(target.string()));
        }
        return;
    }
}

// Moves a file that did not load out of the way, so that replacing it loses nothing.
void keep_aside() {
    const fs::path path = config_path();
    fs::path bad = path;
    bad += ".bad";
    std::error_code ec;
    fs::rename(path, bad, ec);
    if (ec) {
        qv::log::warn(log_target, "[config] Could not keep the unreadable config file as {}: {}", bad.string(),
                      ec.message());
        return;
    }
    (void)make_private(bad);
    qv::log::warn(log_target, "[config] Kept the unreadable config file as {}", bad.string());
}

qv::Status<std::string> save_unlocked(const ConfigFile& config) {
    const fs::path dir = user_data_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return qv::fail("Failed to create config directory " + qv::text::quoted(dir.string()) + ": " + ec.message());
    }
    std::string text = config_to_text(config);
    if (auto err = write_private_file(config_path(), text)) {
        return qv::fail("Failed to write config file: " + err.message());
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

ConfigFile load_config() {
    std::lock_guard lock(settings_mutex());
    return load_unlocked().config;
}

qv::Status<std::string> save_config(const ConfigFile& config) {
    std::lock_guard lock(settings_mutex());
    if (load_unlocked().broken) keep_aside();
    return save_unlocked(config);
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
    change(loaded.config);
    if (loaded.broken) keep_aside();
    return save_unlocked(loaded.config);
}

qv::Status<std::string> save_llm_config(const LlmConfig& llm) {
    return update_config([&](ConfigFile& config) { config.llm = llm; });
}

}  // namespace calivorn_self_teaching_lib::config
