// Any byte stream yields non-empty UTF-8 fragments, and (without a "[DONE]" line) the same ones
// whether it arrives whole or in two pieces.
#include "quorvel_core/calivorn-llm-client/client.hpp"

#include "common/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> read(const std::vector<std::string_view>& chunks) {
    calivorn_llm_client::client::EventStreamReader reader;
    std::vector<std::string> out;
    for (std::string_view c : chunks) reader.feed(c, [&](std::string_view f) { out.emplace_back(f); });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cut = data[0] % size;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto whole = read({text});
    for (const std::string& f : whole) {
        if (f.empty() || !qv::text::is_valid_utf8(f)) std::abort();
    }
    if (text.find("[DONE]") == std::string_view::npos && read({text.substr(0, cut), text.substr(cut)}) != whole) std::abort();
    return 0;
}
