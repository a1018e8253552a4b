/*
 * Routes a question to the validator registered for its strategy kind, and builds the table that
 * makes this possible. Registrations gather in the builder, and build moves them with the context
 * into the finished dispatcher.
 */
#include "quorvel_core/calivorn-course-judge/dispatcher.hpp"

#include "quorvel_core/calivorn-course-judge/strategies/exact.hpp"

#include <cstdio>
#include <cstdlib>

namespace calivorn_course_judge {

JudgeOutcome Dispatcher::validate(const Question& question, std::string_view answer) const {
    const StrategyKind kind = strategy_kind(question.validation);
    const auto it = validators_.find(kind);
    if (it == validators_.end()) return qv::fail(JudgeError(JudgeError::NoValidator{kind}));
    return it->second->validate(question, answer);
}

DispatcherBuilder& DispatcherBuilder::context(CodeExecutionValidator validator) {
    context_ = std::move(validator);
    return *this;
}

DispatcherBuilder& DispatcherBuilder::register_exact() {
    return register_validator(StrategyKind::Exact, std::make_unique<strategies::ExactValidator>());
}

DispatcherBuilder& DispatcherBuilder::register_validator(StrategyKind kind, std::unique_ptr<Validator> validator) {
    // Assignment replaces an existing entry, where emplace would keep the old one.
    validators_[kind] = std::move(validator);
    return *this;
}

Dispatcher DispatcherBuilder::build() && {
    // The context is dereferenced below, so a missing one must stop the program before that.
    if (!context_) {
        std::fputs("DispatcherBuilder::build called without context\n", stderr);
        std::abort();
    }
    return Dispatcher(std::move(*context_), std::move(validators_));
}

}  // namespace calivorn_course_judge
