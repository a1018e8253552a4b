// One command call as the page's bridge hands it to the window: the JSON text of an object with the
// command's name `cmd` and its arguments `args`.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::window {

struct BridgeCall {
    std::string cmd;
    nlohmann::json args;  // as the page sent them (an object for every command); {} for none or null
};

// Reads a call. Texts of the page are UTF-16, so a string may hold a lone surrogate, which the page's
// JSON text carries as an escape ("\ud800"): it reads as U+FFFD, as do ill-formed UTF-8 bytes. Other
// members of the object are ignored. Fails with "invalid call: " and the reason when the text is no
// JSON object with a text `cmd`.
qv::Result<BridgeCall, std::string> read_bridge_call(std::string_view text);

// `json_text` with every "\u" escape of a surrogate that is not half of a high-low pair replaced by
// "\uFFFD"; escapes outside strings and everything else are left as they are.
std::string replace_lone_surrogates(std::string_view json_text);

}  // namespace calivorn_self_teaching_lib::window
