// Any LLM reply gives an analysis with a description, and a code block that is a piece of the reply.
#include "quorvel_core/calivorn-course-judge/ai/error_analyzer.hpp"
#include "quorvel_core/calivorn-course-judge/ai/transpile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const auto analysis = calivorn_course_judge::ai::error_analyzer::parse_error_analysis(reply);
    if (!analysis.error_description) std::abort();
    for (std::string_view tag : {"matlab", "json", ""}) {
        const std::string code = calivorn_course_judge::ai::transpile::extract_code_block(reply, tag);
        if (reply.find(code) == std::string_view::npos) std::abort();
    }
    return 0;
}
