// The settings file config.json: its records, and loading, saving and migrating it.
//
// Every read-change-write of the file runs under one process-wide lock (update_config), and every
// write replaces the file whole and durably (qv::fs::replace_file), readable by its owner only.
#pragma once

#include "common/json/source.hpp"
#include "quorvel_core/calivorn-llm-client/client.hpp"
#include "common/result/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::config {

// The `llm` section: settings of the chat-completions service, with the client's defaults.
using LlmConfig = calivorn_llm_client::client::LlmConfig;

inline constexpr std::uint16_t default_debug_api_server_port = 9870;

// The whole content of config.json.
struct ConfigFile {
    LlmConfig llm;
    bool free_browse_mode = false;
    std::optional<std::string> catalog_base_url;
    std::string skipped_app_version;
    bool debug_api_server_enable = false;
    std::uint16_t debug_api_server_port = default_debug_api_server_port;

    bool operator==(const ConfigFile&) const = default;
};

// The catalog base URL used while the settings hold none.
inline constexpr std::string_view builtin_catalog_base_url = "https://storage.quorvel.app/calivorn/quorvel-courses";

// JSON forms. The file is read strictly (unknown keys skipped, duplicates and wrong types refused)
// and written pretty-printed with two-space indentation, keys in declaration order.
qv::json::JResult<ConfigFile> config_from_text(std::string_view text);
std::string config_to_text(const ConfigFile& config);
// An `llm` section given as a parsed value (members left out take their defaults).
qv::json::JResult<LlmConfig> llm_config_from_value(const nlohmann::json& value);
// Compact JSON text of an `llm` section, keys in declaration order.
std::string llm_config_to_json(const LlmConfig& llm);

// Copies a settings file of an older installation into place when config.json does not exist.
// Never fails.
void migrate_legacy_config();

// The stored settings; a missing, unreadable or unparseable file gives the defaults, and so does
// anything but a regular file (a FIFO, a device), which is never read. The parse warning leaves
// out every value that the reader's error would quote, so it never carries the key.
ConfigFile load_config();

// Writes the whole record as config.json. A text that is not valid UTF-8 is refused, naming its key.
qv::Status<std::string> save_config(const ConfigFile& config);

// What every settings reader calls: migrate_legacy_config, then load_config.
ConfigFile read_config();

// One read-change-write under the settings lock: migrate, load, apply `change`, save. A file that
// did not load is kept aside before it is replaced, as config.json.bad or, when that name is
// taken, the first free of config.json.bad.1, config.json.bad.2, ...
qv::Status<std::string> update_config(const std::function<void(ConfigFile&)>& change);

// Replaces the `llm` section, keeping every other setting.
qv::Status<std::string> save_llm_config(const LlmConfig& llm);

}  // namespace calivorn_self_teaching_lib::config
