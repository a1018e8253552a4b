// Reading one command's arguments from its payload, with the texts the front end expects:
//   invalid args `<key>` for command `<name>`: <why>
#pragma once

#include "config/config.hpp"
#include "host/host.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib {

template <class T>
using ArgResult = qv::Result<T, std::string>;

class ArgReader {
public:
    ArgReader(std::string_view command, const host::Payload& payload) : command_(command), payload_(payload) {}

    ArgResult<std::string> text(std::string_view key) const;
    ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    ArgResult<bool> boolean(std::string_view key) const;
    ArgResult<std::uint16_t> u16(std::string_view key) const;
    ArgResult<std::uint32_t> u32(std::string_view key) const;
    ArgResult<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    ArgResult<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    ArgResult<config::LlmConfig> llm_config(std::string_view key) const;
    // "__CHANNEL__:<number>", bound to the host that delivered the call.
    ArgResult<host::Channel> channel(std::string_view key, host::Host& host) const;

private:
    // The value at `key`: null when absent (or the payload is no object); an error for bytes.
    ArgResult<const nlohmann::json*> lookup(std::string_view key) const;
    ArgResult<const nlohmann::json*> required(std::string_view key) const;
    std::string invalid(std::string_view key, std::string_view why) const;
    template <class T>
    ArgResult<T> convert(std::string_view key, const nlohmann::json& value) const;

    std::string_view command_;
    const host::Payload& payload_;
};

}  // namespace calivorn_self_teaching_lib
