// Model replies as outside input: an event-stream body read whole or in two chunks gives the same
// valid UTF-8 tokens and tool calls (without a "[DONE]" line), and any reply text goes through the
// pipeline's JSON extraction and parameter validation.
#include "chat/agent.hpp"
#include "llm_pipeline/parser.hpp"
#include "llm_pipeline/validator.hpp"

#include "common/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<std::string> tokens;
    calivorn_self_teaching_lib::chat::TurnStream stream;
};

void read(Read& r, const std::vector<std::string_view>& chunks) {
    for (std::string_view c : chunks) r.stream.feed(c, [&](const std::string& t) { r.tokens.push_back(t); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace lp = calivorn_self_teaching_lib::llm_pipeline;
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Read whole, split;
    read(whole, {text});
    read(split, {text.substr(0, cut), text.substr(cut)});
    for (const std::string& t : whole.tokens)
        if (!qv::text::is_valid_utf8(t)) std::abort();
    if (text.find("[DONE]") == std::string_view::npos) {
        if (whole.tokens != split.tokens || whole.stream.turn_text != split.stream.turn_text) std::abort();
        if (whole.stream.calls.size() != split.stream.calls.size()) std::abort();
    }

    auto extracted = lp::extract_json(text);
    lp::ActionCatalog catalog;
    lp::ActionDefinition any{"a", "", nlohmann::json::object(), {}, {}};
    if (extracted && extracted->value.is_object()) any.parameters = extracted->value;
    catalog.definitions.emplace("a", any);
    std::vector<lp::GeneratedAction> generated{{"a", std::string(text), extracted ? std::optional(extracted->value) : std::nullopt}};
    (void)lp::validate_actions(generated, catalog);
    return 0;
}
