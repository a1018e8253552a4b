// Outside text read by code execution: variables dumps, checkcode output, pip listings, pyproject
// dependency lists, and learner code scanned by the guard. None may crash or hang.
#include "quorvel_core/calivorn-course-execution/cli/subprocess.hpp"
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"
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
    (void)cli::subprocess::parse_checkcode_output(text);
    (void)python_env::parse_pip_list(text);
    (void)python_env::declared_dependencies(text);
    return 0;
}
