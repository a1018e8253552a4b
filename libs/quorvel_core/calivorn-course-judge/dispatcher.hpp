// Picks the validator of a question's strategy kind.
#pragma once

#include "quorvel_core/calivorn-course-judge/validator.hpp"

#include <map>
#include <memory>
#include <optional>

namespace calivorn_course_judge {

class Dispatcher {
public:
    JudgeOutcome validate(const Question& question, std::string_view answer) const;
    const CodeExecutionValidator& context() const { return context_; }

private:
    friend class DispatcherBuilder;
    Dispatcher(CodeExecutionValidator context, std::map<StrategyKind, std::unique_ptr<Validator>> validators)
        : context_(std::move(context)), validators_(std::move(validators)) {}

    CodeExecutionValidator context_;
    std::map<StrategyKind, std::unique_ptr<Validator>> validators_;
};

class DispatcherBuilder {
public:
    DispatcherBuilder() = default;

    DispatcherBuilder& context(CodeExecutionValidator validator);
    // Puts an exact validator under Exact, dropping an earlier one.
    DispatcherBuilder& register_exact();
    // Puts `validator` under `kind`, dropping an earlier one.
    DispatcherBuilder& register_validator(StrategyKind kind, std::unique_ptr<Validator> validator);
    // Consumes the builder; a builder without context stops the program.
    Dispatcher build() &&;

    std::size_t validator_count() const { return validators_.size(); }

private:
    std::optional<CodeExecutionValidator> context_;
    std::map<StrategyKind, std::unique_ptr<Validator>> validators_;
};

}  // namespace calivorn_course_judge
