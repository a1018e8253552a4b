/*
 * Gives callers one way to read code-running settings whatever the language, and instantiates the
 * JSON reader and writer of the tagged record here. The two naming functions look up a table by
 * the variant's index, so a table must follow the order of Kind: index 1 is the Python config and
 * yields "Python". The shared fields are fetched by visiting the active alternative.
 */
#include "quorvel_core/course_model/json_tables.hpp"

namespace course_model {

std::string_view CodeValidationConfig::language() const {
    return qv::json::TaggedTraits<CodeValidationConfig>::kinds[kind.index()];
}

std::string_view CodeValidationConfig::kind_name() const {
    static constexpr std::string_view names[] = {"Matlab", "Python", "C"};
    return names[kind.index()];
}

const std::string& CodeValidationConfig::starter_code_path() const {
    // The spelled-out reference return type is needed: with a deduced one the lambda would return
    // a copy, and this function a reference to a destroyed temporary.
    return std::visit([](const auto& c) -> const std::string& { return c.starter_code_path; }, kind);
}
const std::string& CodeValidationConfig::reference_code_path() const {
    return std::visit([](const auto& c) -> const std::string& { return c.reference_code_path; }, kind);
}
const std::optional<std::string>& CodeValidationConfig::data_setup() const {
    return std::visit([](const auto& c) -> const std::optional<std::string>& { return c.data_setup; }, kind);
}
const std::vector<ExpectedOutput>& CodeValidationConfig::expected_outputs() const {
    return std::visit([](const auto& c) -> const std::vector<ExpectedOutput>& { return c.expected_outputs; }, kind);
}
std::uint64_t CodeValidationConfig::timeout_seconds() const {
    return std::visit([](const auto& c) { return c.timeout_seconds; }, kind);
}
const std::vector<std::string>& CodeValidationConfig::allow_dangerous_calls() const {
    return std::visit([](const auto& c) -> const std::vector<std::string>& { return c.allow_dangerous_calls; }, kind);
}

}  // namespace course_model

namespace qv::json {

template JStatus read<course_model::CodeValidationConfig>(TextSource&, course_model::CodeValidationConfig&);
template void write<course_model::CodeValidationConfig>(Writer&, const course_model::CodeValidationConfig&);

}  // namespace qv::json
