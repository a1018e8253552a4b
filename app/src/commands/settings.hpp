// Settings and application-information commands. Readers migrate and load config.json; writers
// change only their own fields in one read-change-write.
#pragma once

#include "config/config.hpp"
#include "host/host.hpp"

#include <cstdint>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::settings {

inline constexpr std::string_view app_name = "Quorvel";
inline constexpr std::string_view app_version = "0.1.3";
inline constexpr std::string_view app_description = "AI-powered self-teaching desktop app";
// Where check_for_app_update reads the latest release's manifest.
inline constexpr std::string_view app_update_manifest_url =
    "https://storage.quorvel.app/calivorn/quorvel-latest-update.json";

// {"name", "version", "description"}
host::Outcome cmd_get_app_info();

// The stored `llm` section under its snake_case keys, the key included.
host::Outcome read_llm_config();
host::Outcome write_llm_config(const config::LlmConfig& config);

// Why a connection test failed: no base URL, the client's error, or a reply of only white space.
struct ConnectionFailure {
    enum class Kind { no_base_url, client, empty_reply };
    Kind kind = Kind::no_base_url;
    calivorn_llm_client::client::LlmClientError client;
    // "Base URL is empty", the client's text, "LLM returned empty response".
    std::string to_string() const;
    // For the learner, in Chinese: what failed and which settings field to look at. The key never
    // appears in it, nor the base URL's user name, password or query.
    std::string learner_text(const config::LlmConfig& config) const;
};

// Sends one short chat completion with the given settings (not the stored ones): the success
// sentence with the start of the answer, or why the test failed. Reads, stores and logs nothing.
qv::Result<std::string, ConnectionFailure> try_llm_connection(
    const config::LlmConfig& config, const calivorn_llm_client::client::ClientLimits& limits = {});
// The same with the failure's text, as the automation server answers it.
qv::Result<std::string, std::string> run_llm_connection_test(
    const config::LlmConfig& config, const calivorn_llm_client::client::ClientLimits& limits = {});
// The command: the success sentence as a JSON string, or the failure for the learner.
host::Outcome test_llm_connection(const config::LlmConfig& config);

host::Outcome read_free_browse_mode();
host::Outcome write_free_browse_mode(bool mode);

// The stored catalog base URL as stored, or the built-in one when none is stored.
std::string resolve_catalog_base_url();
host::Outcome read_catalog_base_url();
// Trimmed; an empty result stores none.
host::Outcome write_catalog_base_url(std::string_view url);

host::Outcome read_skipped_app_version();
// Trimmed, stored even when empty.
host::Outcome write_skipped_app_version(std::string_view version);

// {"enable", "port"}
host::Outcome read_debug_server_config();
// A port of 0 stores the default port.
host::Outcome write_debug_server_config(bool enable, std::uint16_t port);

}  // namespace calivorn_self_teaching_lib::commands::settings
