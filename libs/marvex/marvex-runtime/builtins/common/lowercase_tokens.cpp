/*
 * Copies a token list with its texts lowered; lowered and lowercase_arg_tokens call each other,
 * one level of nesting per round.
 */
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::ArgToken;

namespace {

ArgToken lowered(const ArgToken& t) {
    if (const std::string* s = t.as_text()) return ArgToken::text(marvex_builtins::ascii_lower(*s));
    // An inner list goes back through the public function, so texts at any depth are lowered.
    if (const auto* items = t.as_list()) return ArgToken::list(lowercase_arg_tokens(*items));
    return t;
}

}  // namespace

std::vector<ArgToken> lowercase_arg_tokens(std::span<const ArgToken> tokens) {
    std::vector<ArgToken> out;
    out.reserve(tokens.size());
    for (const ArgToken& t : tokens) out.push_back(lowered(t));
    return out;
}

}  // namespace marvex_runtime::builtins::common
