// What regexp, regexpi and regexprep share: the user's pattern compiled for one call, and the errors
// of compiling and matching, which name the builtin and carry no identifier.
#pragma once

#include <string>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"

namespace marvex_runtime::builtins::strings::regex {

namespace engine = marvex_runtime::builtins::common::regex;

// The pattern with the word anchors \< (start of a word) and \> (end of a word) written as \b(?=\w)
// and \b(?<=\w). Only an unescaped \< or \> outside a character class, \Q...\E and a (?#...) comment
// is an anchor; the rest of the pattern is kept byte for byte.
std::string with_word_anchors(std::string_view pattern);

// The pattern compiled after with_word_anchors; a rejection gives "<builtin>: <engine text>", the
// offset in it counted in the pattern as given, with the engine's text as the error's source.
qv::Result<engine::Regex, RuntimeError> compile_pattern(std::string_view builtin, std::string_view pattern,
                                                        engine::CompileOptions options);

// A limit reached while matching: "<builtin>: <engine message>".
RuntimeError match_error(std::string_view builtin, const engine::MatchError& error);

// An error of the builtin with this message and no identifier.
RuntimeError regex_error(std::string_view builtin, std::string message);

// The argument with its device arrays gathered; a gather error keeps its message and identifier and
// gets the builtin's name when it has none.
BuiltinResult host_argument(std::string_view builtin, Value v);

}  // namespace marvex_runtime::builtins::strings::regex
