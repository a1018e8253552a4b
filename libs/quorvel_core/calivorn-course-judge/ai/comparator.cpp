/*
 * Judges a finished run against a list of expected outputs and records one step for the run and
 * one for each output. The verdict starts from the exit code and can only turn from passed to
 * failed as the outputs are checked. The walk does not stop at a failure, so the steps cover the
 * full list, but only the first failure sets the error kind. Variables come from the captured set
 * or, when that is empty, from a JSON file in the work folder, where values are compared strictly
 * unless a tolerance is given.
 */
#include "quorvel_core/calivorn-course-judge/ai/comparator.hpp"

#include "common/json/value_io.hpp"
#include "quorvel_core/calivorn-course-judge/output.hpp"
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/expected.hpp"

#include <cmath>

namespace calivorn_course_judge::ai::comparator {

namespace fs = std::filesystem;
namespace ce = strategies::code_execution;
using course_model::ExpectedOutput;

namespace {

// The type with both integer kinds as one.
int json_class(const JsonValue& v) {
    // A parsed 3 is stored as unsigned and an int 3 from code as signed; without this merging they
    // would differ in type.
    return v.is_number_integer() ? static_cast<int>(JsonValue::value_t::number_integer) : static_cast<int>(v.type());
}

// What is read of results.json: as much as a variables file keeps.
constexpr std::size_t kMaxResultsBytes = std::size_t{8} << 20;

// An entry of results.json against the expected value.
bool results_member_matches(const fs::path& work_dir, const ExpectedOutput::Variable& v) {
    const auto text = ce::read_work_file(work_dir, "results.json", kMaxResultsBytes);
    if (!text) return false;
    const JsonValue doc = qv::json::parse_or_discarded(*text);
    if (doc.is_discarded() || !doc.is_object()) return false;
    const auto member = doc.find(v.name);
    if (member == doc.end()) return false;
    // A tolerance drops the type check: expected 3.0 with tolerance 0.0 accepts integer 3, as the
    // difference 0 is within 0. The limit itself passes.
    if (v.tolerance && v.value.is_number() && member->is_number())
        return std::fabs(member->get<double>() - v.value.get<double>()) <= *v.tolerance;
    return strict_json_equal(v.value, *member);
}

std::string error_kind_of(const ExpectedOutput& expected) {
    if (const auto* v = std::get_if<ExpectedOutput::Variable>(&expected.kind)) return "variable_wrong_value: " + v->name;
    if (const auto* p = std::get_if<ExpectedOutput::PlotFile>(&expected.kind)) return "plot_missing: " + p->filename;
    if (const auto* c = std::get_if<ExpectedOutput::ConsoleContains>(&expected.kind))
        return "console_missing: " + c->substring;
    return "visualization_mismatch";
}

}  // namespace

bool strict_json_equal(const JsonValue& a, const JsonValue& b) {
    // Pairs still to compare are kept on the heap, so nesting depth does not use up the call
    // stack.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (json_class(*x) != json_class(*y)) return false;
        if (x->is_array()) {
            if (x->size() != y->size()) return false;
            for (std::size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
        } else if (x->is_object()) {
            if (x->size() != y->size()) return false;
            // Sizes are already equal, so finding each key of x in y proves that the key sets
            // match, whatever their order.
            for (auto it = x->begin(); it != x->end(); ++it) {
                const auto other = y->find(it.key());
                if (other == y->end()) return false;
                pending.emplace_back(&it.value(), &*other);
            }
        } else if (*x != *y) {
            return false;
        }
    }
    return true;
}

AiComparison compare_with_expected(const calivorn_course_execution::types::RunOutput& run,
                                   const calivorn_course_execution::types::Variables& variables,
                                   const std::vector<ExpectedOutput>& expected, const fs::path& work_dir) {
    AiComparison out;
    out.steps.push_back({std::string(run_step_id),
                         {{"exit_code", run.exit_code},
                          {"duration_ms", run.duration_ms},
                          {"stdout_preview", output::truncate_chars(run.stdout, 500)},
                          {"stderr_preview", output::truncate_chars(run.stderr, 500)},
                          {"diagnostics_count", run.diagnostics.size()}}});
    // With no expected outputs the exit code alone decides.
    out.passed = run.exit_code == 0;
    for (const ExpectedOutput& entry : expected) {
        bool passed = false;
        if (const auto* v = std::get_if<ExpectedOutput::Variable>(&entry.kind)) {
            // The choice depends on the whole set: once any variable was captured, results.json is
            // not consulted, even for a name the set lacks.
            passed = variables.empty() ? results_member_matches(work_dir, *v)
                                       : ce::check_variable(variables, v->name, v->value, v->tolerance);
        } else if (std::holds_alternative<ExpectedOutput::Visualization>(entry.kind)) {
            passed = !run.plot_files.empty();
        } else {
            passed = ce::check_expected_output(entry, run.stdout, run.stderr, variables, work_dir);
        }
        out.steps.push_back({ce::expected_step_id(entry),
                             {{"expected", entry.to_json_value()}, {"passed", passed}}});
        if (!passed) {
            out.passed = false;
            if (!out.error_kind) out.error_kind = error_kind_of(entry);
        }
    }
    // A bad exit code gets its own kind only if no output failed. Exit code 1 with every output
    // met gives "runtime_error".
    if (run.exit_code != 0 && !out.passed && !out.error_kind) out.error_kind = "runtime_error";
    return out;
}

}  // namespace calivorn_course_judge::ai::comparator
