// The library's regular-expression engine: UTF-8 patterns compiled once and searched many times.
// The engine's headers stay inside regex.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace marvex_runtime::builtins::common::regex {

// Why a pattern did not compile: the engine's message and the pattern offset (in bytes) it names.
struct CompileError {
    std::string message;
    size_t offset = 0;
    // "<message> at offset <offset>"
    std::string text() const;
};

// A compiled pattern; copies share the compiled code, and searches may run on several threads.
class Regex {
public:
    // UTF-8 pattern and subject, Unicode character classes, invalid UTF-8 in subjects tolerated.
    static qv::Result<Regex, CompileError> compile(std::string_view pattern);

    // Whether the pattern matches anywhere in the subject (unanchored search).
    bool search(std::string_view subject) const;

    const std::string& pattern() const { return pattern_; }

private:
    struct Code;
    Regex(std::string pattern, std::shared_ptr<const Code> code) : pattern_(std::move(pattern)), code_(std::move(code)) {}

    std::string pattern_;
    std::shared_ptr<const Code> code_;
};

}  // namespace marvex_runtime::builtins::common::regex
