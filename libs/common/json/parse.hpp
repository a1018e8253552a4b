// nlohmann-json's text parser, compiled once for every user.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace qv::json {

// The parsed value of `text`, or a discarded value when it is no JSON text.
nlohmann::json parse_or_discarded(std::string_view text);

// The parsed value of `text`, or the parser's error text (its exception's what()).
Result<nlohmann::json, std::string> parse_checked(std::string_view text);

// The parsed value of `text`; throws the parser's exception when it is no JSON text.
nlohmann::json parse_or_throw(std::string_view text);

}  // namespace qv::json
