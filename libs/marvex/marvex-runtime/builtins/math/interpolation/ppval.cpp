// ppval: a pp struct evaluated at query points, the end pieces extended outside the breaks.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::ppval {

namespace {

constexpr std::string_view kName = "ppval";

constexpr ParamDoc kInputs[] = {
    {.name = "pp", .description = "Piecewise-polynomial struct with form/breaks/coefs fields."},
    {.name = "Xq", .description = "Query points."},
};
constexpr ParamDoc kOutputs[] = {{.name = "Vq", .description = "Evaluated piecewise-polynomial values at query points."}};
constexpr SignatureForm kForms[] = {{.form = "Vq = ppval(pp, Xq)", .inputs = kInputs, .outputs = kOutputs}};
// Indexes kRows, so the enumerators must stay in the order of the rows: kInvalidInput is 1 and
// selects the row whose identifier is Marvex:ppval:InvalidInput.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.PPVAL.INVALID_ARGUMENT", "The piecewise-polynomial struct shape or field grammar is invalid.",
     "ppval: invalid argument", "Marvex:ppval:InvalidArgument"},
    {"MX.PPVAL.INVALID_INPUT", "Query points or polynomial coefficients are invalid for evaluation.",
     "ppval: invalid input", "Marvex:ppval:InvalidInput"},
    {"MX.PPVAL.INTERNAL", "Piecewise-polynomial output assembly fails due to internal tensor construction paths.",
     "ppval: internal interpolation failure", "Marvex:ppval:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "piecewise-polynomial-eval"},
    .name = kName,
    .precisions = kBothPrecisions,
    .notes = "Initial implementation evaluates pp structs on the CPU after gathering GPU query points.",
    .marks = {0, 0, 0, 1, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "ppval is currently a runtime sink.",
    .marks = {true, true},
};

// Gives an error from the shared pp helpers an identifier of this builtin. The caller picks the
// row by the stage that failed, since the reading and evaluating helpers are handed kName but no
// error table.
RuntimeError relabelled(const RuntimeError& e, Row row) {
    return pp::relabel(kErrors, e, *kRows[row].identifier);
}

// Runs in three stages that return at the first failure: read the struct, read the queries,
// evaluate. With both arguments bad, the struct is therefore the one reported.
BuiltinResult ppval_builtin(BuiltinArgs args) {
    // Must come before args[0] and args[1] are read. The count error is returned as it is and does
    // not go through relabelled.
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    auto record = pp::read_pp_struct(args[0], kName);
    if (!record) return qv::fail(relabelled(record.error(), kInvalidArgument));
    auto q = pp::read_query_points(args[1], kName);
    if (!q) return qv::fail(relabelled(q.error(), kInvalidInput));
    // The struct and the queries have been accepted by now, so a failure here is put down to the
    // kInternal row rather than to an argument.
    auto v = pp::evaluate_pp(*record, *q, {pp::Extrapolation::Mode::Extrapolate, 0.0}, kName);
    if (!v) return qv::fail(relabelled(v.error(), kInternal));
    return std::move(v).value();
}

// Built during static initialisation and handed the addresses of kSignature, kGpuSpec and
// kFusionSpec, which therefore need static storage duration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Evaluate a piecewise-polynomial structure at query points.",
    .category = "math/interpolation",
    .keywords = "ppval,piecewise polynomial,spline,pchip",
    .param_types = {Type::Any{}},
    .type_resolver = ppval_result_type,
    .implementation = ppval_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::interpolation::ppval
