// lu: LU factors with partial row pivoting, by this family's own elimination in complex arithmetic.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/frame.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/factor/factor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::math::linalg::factor::lu {

namespace {

namespace la = common::linalg;

// Factors a matrix as L times U with row pivoting and hands back the outputs the caller asked for.
// A call first settles the permutation mode, then tries the current provider if the matrix is a
// device handle, and otherwise converts it to a complex host matrix for lu_evaluate. Both routes
// give the same five-value list: combined factor, L, U, permutation matrix, pivot column. The pick
// function selects from it by position, so that order is a contract between the routes. The
// constant tables above the functions describe the call forms, errors, device hook and fusion
// notes for the registration at the end.
constexpr std::string_view kName = "lu";

constexpr ParamDoc kA{.name = "A", .description = "Input matrix to factorize.", .kind = ParamKind::Array};
constexpr ParamDoc kPivot{.default_value = "\"matrix\"",
                          .name = "pivotMode",
                          .description = "Permutation mode (`\"matrix\"` or `\"vector\"`).",
                          .kind = ParamKind::Text};
constexpr ParamDoc kIn1[] = {kA};
constexpr ParamDoc kIn2[] = {kA, kPivot};
constexpr ParamDoc kOutLu[] = {{.name = "LU", .description = "Combined LU factors.", .kind = ParamKind::Array}};
constexpr ParamDoc kOutLU[] = {{.name = "L", .description = "Lower-triangular factor.", .kind = ParamKind::Array},
                               {.name = "U", .description = "Upper-triangular factor.", .kind = ParamKind::Array}};
constexpr ParamDoc kOutLUP[] = {
    {.name = "L", .description = "Lower-triangular factor.", .kind = ParamKind::Array},
    {.name = "U", .description = "Upper-triangular factor.", .kind = ParamKind::Array},
    {.name = "P", .description = "Permutation matrix or vector based on pivot mode.", .kind = ParamKind::Array}};
// Each output count appears twice, without and with pivotMode, because the mode is accepted
// whatever the count; it changes a result only when P is among the outputs.
constexpr SignatureForm kForms[] = {
    {.form = "LU = lu(A)", .inputs = kIn1, .outputs = kOutLu},
    {.form = "LU = lu(A, pivotMode)", .inputs = kIn2, .outputs = kOutLu},
    {.form = "[L, U] = lu(A)", .inputs = kIn1, .outputs = kOutLU},
    {.form = "[L, U] = lu(A, pivotMode)", .inputs = kIn2, .outputs = kOutLU},
    {.form = "[L, U, P] = lu(A)", .inputs = kIn1, .outputs = kOutLUP},
    {.form = "[L, U, P] = lu(A, pivotMode)", .inputs = kIn2, .outputs = kOutLUP},
};
constexpr ErrorRow kRows[] = {
    {"MX.LU.INVALID_ARGUMENT", "Option arguments or requested output count are invalid.",
     "lu currently supports at most three outputs", "Marvex:lu:InvalidArgument"},
    {"MX.LU.INVALID_INPUT", "Input is unsupported for LU factorization.",
     "lu: expected numeric or logical input values", "Marvex:lu:InvalidInput"},
    {"MX.LU.INTERNAL", "Runtime cannot materialize LU outputs.", "lu: internal runtime failure", "Marvex:lu:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
// The three identifiers are the same strings as in kRows, so a change to one of them belongs in
// both places.
const FactorErrors kFactorErrors{
    .table = kErrors,
    .invalid_input = "Marvex:lu:InvalidInput",
    .invalid_argument = "Marvex:lu:InvalidArgument",
    .internal = "Marvex:lu:Internal",
    .text_input = "lu: character data is not supported; convert to numeric values first",
    .unsupported_tail = "",
};

constexpr uint8_t kPrecisions[] = {1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "lu"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "lu-factor"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Prefers the provider `lu` hook; automatically gathers and falls back to the CPU implementation when no "
             "provider support is registered.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "LU decomposition is not part of expression fusion; calls execute eagerly on the CPU.",
};

// Whether the pivot output is the index column; the option's error otherwise.
qv::Result<bool, RuntimeError> vector_mode(std::span<const Value> options) {
    // The matrix form is the default. An option is checked even when P is not requested, so an
    // unknown word fails in the one-output form too.
    if (options.empty()) return false;
    if (options.size() > 1) return qv::fail(kFactorErrors.argument("lu: too many option arguments"));
    // A missing word means the value was not usable as text, and it gets its own message, apart
    // from text that names neither mode.
    auto word = option_word(options[0]);
    if (!word) return qv::fail(kFactorErrors.argument("lu: option must be a string or character vector"));
    if (*word == "matrix") return false;
    if (*word == "vector") return true;
    return qv::fail(kFactorErrors.argument("lu: unknown option '" + *word + "'"));
}

// [combined, L, U, P, pivots] picked by the requested count; L is P^T L in the two-output form.
BuiltinResult pick(std::vector<Value> v, bool vector) {
    // With no recorded count the combined factor goes out as a plain value; a count of 1 wraps
    // that same factor in an output list.
    const OutputCount count = requested_output_count();
    if (!count) return std::move(v[0]);
    switch (*count) {
        case 0: return output_list(kFactorErrors, {});
        case 1: return output_list(kFactorErrors, {std::move(v[0])});
        case 2: return output_list(kFactorErrors, {std::move(v[1]), std::move(v[2])});
        // The mode matters only here: index 3 is the permutation matrix and index 4 the pivot
        // column, so "vector" with three outputs returns elements 1, 2 and 4.
        case 3: return output_list(kFactorErrors, {std::move(v[1]), std::move(v[2]), std::move(v[vector ? 4 : 3])});
        // The count is judged only now, so a request for four outputs fails after the factors have
        // been computed.
        default: return qv::fail(kFactorErrors.argument("lu currently supports at most three outputs"));
    }
}

// The provider's five factors; none when it declines or fails.
std::optional<std::vector<Value>> device_factors(const GpuTensorHandle& h) {
    // Having no provider and having a provider whose lu gives no result look the same to the
    // caller: both return nothing, and lu_builtin carries on with the host.
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    auto f = p->lu(h);
    if (!f) return std::nullopt;
    // The order has to match the indices used in pick.
    return values_of_handles({f->combined, f->lower, f->upper, f->perm_matrix, f->perm_vector});
}

// The empty check must come first, since subspan(1) needs at least one argument. Options are read
// next, so a bad one is reported before any factoring starts.
BuiltinResult lu_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(la::too_few_arguments(1, 0));
    const bool vector = QV_TRY(vector_mode(std::span(args).subspan(1)));
    if (args[0].is<GpuTensorHandle>()) {
        // The handle is only read here, so when nothing comes back args[0] is still whole for the
        // host route.
        if (auto device = device_factors(args[0].as<GpuTensorHandle>())) return pick(std::move(*device), vector);
    }
    CMatrix a = QV_TRY(factor_matrix(kFactorErrors, std::move(args[0])));
    const OutputCount count = requested_output_count();
    // Only the two-output form folds the row swaps into L, as the caller gets no P to undo them.
    // For A = [0 1; 1 0] the swap leaves L = U = I, and the returned L is [0 1; 1 0], so that L U
    // = A still holds.
    return pick(QV_TRY(lu_evaluate(kFactorErrors, std::move(a), count == 2u)), vector);
}

// The specs are passed by address, so they have to outlive the registration; being at namespace
// scope, they do.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute LU decompositions with partial pivoting.",
    .category = "math/linalg/factor",
    .keywords = "lu,factorization,decomposition,permutation",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = la::mpower_result_type,
    .implementation = lu_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::factor::lu
