#include "marvex/marvex-runtime/builtins/common/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace marvex_runtime::builtins::common::regex {

struct Regex::Code {
    explicit Code(pcre2_code* c) : code(c) {}
    ~Code() { pcre2_code_free(code); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    pcre2_code* code;
};

std::string CompileError::text() const {
    return message + " at offset " + std::to_string(offset);
}

qv::Result<Regex, CompileError> Regex::compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        int n = pcre2_get_error_message(error, buffer, sizeof buffer);
        std::string message = n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n))
                                    : "error " + std::to_string(error);
        return qv::fail(CompileError{std::move(message), static_cast<size_t>(offset)});
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // a speed-up only; the interpreter serves without it
    return Regex(std::string(pattern), std::make_shared<const Code>(code));
}

bool Regex::search(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    if (!md) return false;
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

}  // namespace marvex_runtime::builtins::common::regex
