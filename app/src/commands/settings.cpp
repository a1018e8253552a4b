#include "commands/settings.hpp"

#include "common/json/writer.hpp"
#include "common/text/utf8.hpp"

namespace calivorn_self_teaching_lib::commands::settings {

namespace {

host::Outcome saved(qv::Status<std::string> status) {
    if (!status) return qv::fail(std::move(status).error());
    return host::json_null();
}

}  // namespace

host::Outcome cmd_get_app_info() {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("name");
    w.string(app_name);
    w.key("version");
    w.string(app_version);
    w.key("description");
    w.string(app_description);
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

host::Outcome read_llm_config() {
    return host::JsonText::raw(config::llm_config_to_json(config::read_config().llm));
}

host::Outcome write_llm_config(const config::LlmConfig& llm) { return saved(config::save_llm_config(llm)); }

qv::Result<std::string, ConnectionFailure> try_llm_connection(const config::LlmConfig& config,
                                                              const calivorn_llm_client::client::ClientLimits& limits) {
    using Kind = ConnectionFailure::Kind;
    if (qv::text::trim(config.base_url).empty()) return qv::fail(ConnectionFailure{Kind::no_base_url, {}});
    calivorn_llm_client::client::LlmClient client(config, limits);
    auto reply = client.chat_completion("You are a test assistant. Reply with exactly: OK", "Say OK", 0.0f);
    if (!reply) return qv::fail(ConnectionFailure{Kind::client, std::move(reply).error()});
    if (qv::text::trim(*reply).empty()) return qv::fail(ConnectionFailure{Kind::empty_reply, {}});
    // The first 100 characters (Unicode scalar values) as received.
    std::size_t end = 0;
    for (int n = 0; n < 100 && end < reply->size(); ++n) end += std::max<std::size_t>(1, qv::text::utf8_sequence_length(*reply, end));
    return "Connected successfully. Model responded: " + reply->substr(0, end);
}

qv::Result<std::string, std::string> run_llm_connection_test(const config::LlmConfig& config,
                                                            const calivorn_llm_client::client::ClientLimits& limits) {
    return try_llm_connection(config, limits).map_error([](const ConnectionFailure& f) { return f.to_string(); });
}

host::Outcome test_llm_connection(const config::LlmConfig& config) {
    auto result = try_llm_connection(config);
    if (!result) return qv::fail(result.error().learner_text(config));
    return host::json_string(*result);
}

host::Outcome read_free_browse_mode() { return host::json_bool(config::read_config().free_browse_mode); }

host::Outcome write_free_browse_mode(bool mode) {
    return saved(config::update_config([&](config::ConfigFile& c) { c.free_browse_mode = mode; }));
}

std::string resolve_catalog_base_url() {
    auto url = config::read_config().catalog_base_url;
    return url ? *url : std::string(config::builtin_catalog_base_url);
}

host::Outcome read_catalog_base_url() { return host::json_string(resolve_catalog_base_url()); }

host::Outcome write_catalog_base_url(std::string_view url) {
    std::string_view trimmed = qv::text::trim(url);
    return saved(config::update_config([&](config::ConfigFile& c) {
        c.catalog_base_url = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }));
}

host::Outcome read_skipped_app_version() { return host::json_string(config::read_config().skipped_app_version); }

host::Outcome write_skipped_app_version(std::string_view version) {
    std::string_view trimmed = qv::text::trim(version);
    return saved(config::update_config([&](config::ConfigFile& c) { c.skipped_app_version = trimmed; }));
}

host::Outcome read_debug_server_config() {
    config::ConfigFile c = config::read_config();
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("enable");
    w.boolean(c.debug_api_server_enable);
    w.key("port");
    w.u64(c.debug_api_server_port);
    w.end_object();
    return host::JsonText::raw(std::move(out));
}

host::Outcome write_debug_server_config(bool enable, std::uint16_t port) {
    return saved(config::update_config([&](config::ConfigFile& c) {
        c.debug_api_server_enable = enable;
        c.debug_api_server_port = port == 0 ? config::default_debug_api_server_port : port;
    }));
}

}  // namespace calivorn_self_teaching_lib::commands::settings
