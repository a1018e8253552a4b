// Outside text read by code execution: variables dumps, checkcode output, pip listings, pyproject
// dependency lists, and learner code scanned by the guard. None may crash or hang, and a variables file
// reads the same however its chunks fall.
#include "quorvel_core/calivorn-course-execution/cli/subprocess.hpp"
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calivorn_course_execution;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const code_guard::CodeGuard guard = code_guard::CodeGuard::builtin();
    for (auto lang : {code_guard::GuardLanguage::Python, code_guard::GuardLanguage::Matlab, code_guard::GuardLanguage::C})
        (void)guard.scan(text, lang);
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_discarded()) {
        types::VariableValue v = types::json_to_variable_value(doc);
        (void)types::values_match(v, v);
        (void)types::variable_value_to_json(v);
    }
    // Small limits, so that short inputs reach every bound.
    for (const engine::DumpLimits limits : {engine::DumpLimits{}, engine::DumpLimits{8, 24, 64}}) {
        const auto json_whole = engine::parse_variables_json(text, limits);
        const auto txt_whole = jit::c::parse_variables_txt(text, limits);
        for (std::size_t piece : {1, 3, 7}) {
            const auto json_pieces = engine::parse_variables_json(text, limits, piece);
            const auto txt_pieces = jit::c::parse_variables_txt(text, limits, piece);
            if (json_pieces.variables != json_whole.variables || json_pieces.cut != json_whole.cut ||
                txt_pieces.variables != txt_whole.variables || txt_pieces.cut != txt_whole.cut)
                __builtin_trap();
        }
    }
    (void)cli::subprocess::parse_checkcode_output(text);
    (void)python_env::parse_pip_list(text);
    (void)python_env::declared_dependencies(text);
    return 0;
}
