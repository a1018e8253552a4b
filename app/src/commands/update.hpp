// The application update check: the release manifest compared with the application's version.
#pragma once

#include "common/http/client.hpp"
#include "host/host.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::update {

inline constexpr qv::http::Limits update_limits{std::chrono::seconds(15), {}};

// (major, minor, patch) of "1.2.3" (white space around the text and each part allowed, a single
// leading "+" per part), or nothing.
std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text);

// Fetches the manifest at the built-in address; never fails (failures are logged and answered as
// no update).
host::Outcome check_for_app_update();
// The same check against another manifest address.
host::Outcome check_for_app_update_at(const std::string& manifest_url, const qv::http::Limits& limits = update_limits);

}  // namespace calivorn_self_teaching_lib::commands::update
