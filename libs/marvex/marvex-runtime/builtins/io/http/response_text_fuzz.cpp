// Any body under any content type classifies and decodes to well-formed UTF-8; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/io/http/response_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace http = marvex_runtime::builtins::io::http;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the content type, the rest the body.
    const std::size_t nl = input.find('\n');
    const std::optional<std::string_view> content_type =
        nl == std::string_view::npos ? std::nullopt : std::optional(input.substr(0, nl));
    const std::string_view body = nl == std::string_view::npos ? input : input.substr(nl + 1);
    (void)http::classify_content_type(content_type);
    const std::string text = http::decode_response_text(body, content_type);
    const std::string again = marvex_builtins::encode_utf8(marvex_builtins::decode_utf8(text));
    if (again != text) std::abort();
    return 0;
}
