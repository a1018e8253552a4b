// nlohmann-json's text parser and serializer, compiled once for every user. The readers below take
// text from anywhere: one that nests arrays and objects past `max_depth` levels (source.hpp) is
// refused before anything is built, so no value they give is too deep for a recursive walk, copy or
// dump.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace qv::json {

// The parsed value of `text`, or a discarded value when it is no JSON text or nests too deep.
nlohmann::json parse_or_discarded(std::string_view text);

// The parsed value of `text`, or the parser's error text (its exception's what()); text nesting too
// deep gives the reader's "recursion limit exceeded at line L column C".
Result<nlohmann::json, std::string> parse_checked(std::string_view text);

// The parsed value of text the program wrote itself, at whatever depth; throws the parser's exception
// when it is no JSON text. Text from outside goes through the readers above.
nlohmann::json parse_or_throw(std::string_view text);

// Whether `text` is one JSON text nesting no deeper than the readers above take.
bool accepts(std::string_view text);

// nlohmann's text of `v`: `indent` as its dump takes it (-1 compact), non-ASCII kept, invalid UTF-8
// replaced by U+FFFD.
std::string dump_replacing(const nlohmann::json& v, int indent = -1);

// nlohmann's compact text of `v`; throws its exception on invalid UTF-8.
std::string dump_strict(const nlohmann::json& v);

}  // namespace qv::json
