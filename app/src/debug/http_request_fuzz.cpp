// Request bytes as outside input: the reader never reads past the buffer, yields valid UTF-8, and
// agrees with its own framing about the body.
#include "debug/http_request.hpp"

#include "common/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace debug = calivorn_self_teaching_lib::debug;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto framing = debug::find_framing(bytes);
    if (framing && framing->wanted() > debug::request_buffer_size) std::abort();
    const auto request = debug::parse_request(bytes);
    if (!request) return 0;
    if (request->method.empty() || request->path.find('?') != std::string::npos) std::abort();
    for (const std::string* s : {&request->method, &request->path, &request->query, &request->body})
        if (!qv::text::is_valid_utf8(*s)) std::abort();
    if (request->body.size() > 3 * debug::request_buffer_size) std::abort();
    if (!request->body.empty() && (!framing || framing->content_length == 0 || framing->conflicting)) std::abort();
    return 0;
}
