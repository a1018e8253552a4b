// Shell-style wildcard patterns over whole names: "*", "?", "[...]" and "[!...]" with ranges,
// letters compared case-sensitively.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::introspection {

struct WildcardError {
    size_t position = 0;  // in characters from 0
    std::string_view reason;
    // "Pattern syntax error near position <position>: <reason>"
    std::string text() const;
};

class WildcardPattern {
public:
    static qv::Result<WildcardPattern, WildcardError> compile(std::string_view pattern);
    bool matches(std::string_view name) const;

    struct Range {
        char32_t low;
        char32_t high;
    };
    struct Token {
        enum class Kind { Char, Any, Sequence, Within, Except } kind;
        char32_t c = 0;
        std::vector<Range> members;
    };

private:
    std::vector<Token> tokens_;
};

}  // namespace marvex_runtime::builtins::introspection
