// Checking generated parameters against each action's schema.
#pragma once

#include "llm_pipeline/generator.hpp"
#include "llm_pipeline/mod.hpp"

#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::llm_pipeline {

struct ValidationFailure {
    std::string action;
    std::string raw_reply;
    std::string message;
};

struct ValidationOutcome {
    std::vector<ActionRequest> valid;
    std::vector<ValidationFailure> errors;
};

ValidationOutcome validate_actions(const std::vector<GeneratedAction>& generated, const ActionCatalog& catalog);

// The Unicode scalar values of a UTF-8 text in lower case (ill-formed bytes replaced), for comparing.
std::u32string to_lower(std::string_view s);

}  // namespace calivorn_self_teaching_lib::llm_pipeline
