// interp1: one-dimensional interpolation of sampled data (linear, nearest, spline, pchip) with NaN,
// a fill value or extrapolation outside the samples.
#include <fmt/format.h>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/interp_types.hpp"
#include "marvex/marvex-runtime/builtins/math/interpolation/pp.hpp"

namespace marvex_runtime::builtins::math::interpolation::interp1 {

namespace {

// Turns an interp1 call into samples, query points and options, then evaluates them on the host.
// The handler first decides whether X was given, because that fixes the position of every later
// argument. Linear and nearest read the samples directly, while spline and pchip first build a
// piecewise polynomial. Each stage returns a result or an error, and the first error ends the call
// with an identifier chosen for that stage unless it already has one. The constant tables describe
// the builtin and reach the runtime through the registration at the end.
constexpr std::string_view kName = "interp1";

constexpr ParamDoc kX{.name = "X", .description = "Sample locations."};
constexpr ParamDoc kYImplied{.name = "Y", .description = "Sample values at implicit X = 1:numel(Y)."};
constexpr ParamDoc kY{.name = "Y", .description = "Sample values."};
constexpr ParamDoc kXq{.name = "Xq", .description = "Query points."};
constexpr ParamDoc kMethod{.default_value = "\"linear\"",
                           .name = "method",
                           .description = "Interpolation method: \"linear\", \"nearest\", \"spline\", or \"pchip\".",
                           .kind = ParamKind::Text,
                           .optional = true};
constexpr ParamDoc kExtrap{.default_value = "NaN",
                           .name = "extrap",
                           .description = "Extrapolation mode: \"extrap\" or scalar fill value.",
                           .optional = true};
constexpr ParamDoc kOutputs[] = {
    {.name = "Vq", .description = "Interpolated values at query points.", .kind = ParamKind::Array}};
constexpr ParamDoc kImplied[] = {kYImplied, kXq};
constexpr ParamDoc kFull[] = {kX, kY, kXq};
constexpr ParamDoc kImpliedMethod[] = {kYImplied, kXq, kMethod};
constexpr ParamDoc kFullMethod[] = {kX, kY, kXq, kMethod};
constexpr ParamDoc kImpliedExtrap[] = {kYImplied, kXq, kExtrap};
constexpr ParamDoc kFullExtrap[] = {kX, kY, kXq, kExtrap};
constexpr ParamDoc kImpliedBoth[] = {kYImplied, kXq, kMethod, kExtrap};
constexpr ParamDoc kFullBoth[] = {kX, kY, kXq, kMethod, kExtrap};
constexpr SignatureForm kForms[] = {
    {.form = "Vq = interp1(Y, Xq)", .inputs = kImplied, .outputs = kOutputs},
    {.form = "Vq = interp1(X, Y, Xq)", .inputs = kFull, .outputs = kOutputs},
    {.form = "Vq = interp1(Y, Xq, method)", .inputs = kImpliedMethod, .outputs = kOutputs},
    {.form = "Vq = interp1(X, Y, Xq, method)", .inputs = kFullMethod, .outputs = kOutputs},
    {.form = "Vq = interp1(Y, Xq, extrap)", .inputs = kImpliedExtrap, .outputs = kOutputs},
    {.form = "Vq = interp1(X, Y, Xq, extrap)", .inputs = kFullExtrap, .outputs = kOutputs},
    {.form = "Vq = interp1(Y, Xq, method, extrap)", .inputs = kImpliedBoth, .outputs = kOutputs},
    {.form = "Vq = interp1(X, Y, Xq, method, extrap)", .inputs = kFullBoth, .outputs = kOutputs},
};
// The enumerators index kRows, so both lists must keep the same order; a row inserted in only one
// of them would attach wrong identifiers to errors.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.INTERP1.INVALID_ARGUMENT", "Argument count, method/extrapolation options, or shape constraints are invalid.",
     "interp1: invalid argument", "Marvex:interp1:InvalidArgument"},
    {"MX.INTERP1.INVALID_INPUT", "Sample or query values cannot be converted to numeric interpolation domains.",
     "interp1: invalid input", "Marvex:interp1:InvalidInput"},
    {"MX.INTERP1.INTERNAL", "Interpolation evaluation fails due to internal tensor construction or solver paths.",
     "interp1: internal interpolation failure", "Marvex:interp1:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "interpolation-1d"},
    .name = kName,
    .precisions = kBothPrecisions,
    .notes = "Initial implementation gathers GPU inputs to the CPU reference path. Provider kernels can later "
             "accelerate linear and nearest evaluation.",
    .marks = {0, 0, 0, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Interpolation is currently a runtime sink.",
    .marks = {true, false},
};

// An error that has an identifier keeps it; any other takes the row's, with interp1's name.
RuntimeError ensure_identifier(RuntimeError e, Row row) {
    // Keeps the more specific identifier of a lower layer, so the row passed by the caller is only
    // a fallback.
    if (e.identifier) return e;
    return pp::relabel(kErrors, e, *kRows[row].identifier);
}

// Y with the implied X = 1 ... u, u the first extent of at least 2 (else the element count).
pp::Step<pp::SampleSet> implied_samples(const Value& y) {
    Value host = QV_TRY(gather_if_needed(y));
    auto t = common::tensor::value_into_tensor(kName, std::move(host));
    if (!t) return qv::fail(new_runtime_error(fmt::format("{}: {}", kName, t.error())));
    const uint64_t count = t->data.size();
    const Shape s = common::shape_for_count(t->shape, count);
    // Extents of 0 or 1 are passed over. A 1-by-5 Y gives u = 5 and X = 1 ... 5; a 3-by-4 Y gives
    // u = 3, so X runs along the first dimension. A single element has no extent of 2 or more and
    // keeps u = 1.
    uint64_t u = count;
    for (uint64_t d : s) {
        if (d >= 2) {
            u = d;
            break;
        }
    }
    std::vector<double> x;
    x.reserve(u);
    for (uint64_t i = 1; i <= u; ++i) x.push_back(static_cast<double>(i));
    return pp::build_samples(std::move(x), std::move(t).value(), kName);
}

struct Options {
    pp::InterpMethod method = pp::InterpMethod::Linear;
    pp::Extrapolation mode;
};

// Reads the trailing arguments in whatever order they come, so a method may follow the
// extrapolation. A repeated option overwrites the earlier one: "linear" then "nearest" leaves
// nearest. No arguments leave the defaults.
qv::Result<Options, RuntimeError> read_options(std::span<const Value> args) {
    Options o;
    for (const Value& v : args) {
        // The extrapolation parser goes first, and the method parser sees only what it did not
        // recognise. An empty optional means "not mine", while an error from either parser ends
        // the loop at once.
        if (auto ex = QV_TRY(pp::parse_extrapolation_argument(v, kName))) {
            o.mode = *ex;
        } else if (auto m = QV_TRY(pp::parse_interp_method(v, kName))) {
            o.method = *m;
        } else {
            return qv::fail(kErrors.message("interp1: unsupported interpolation option", kRows[kInvalidArgument].identifier));
        }
    }
    return o;
}

BuiltinResult evaluate(const pp::SampleSet& s, const pp::QueryPoints& q, const Options& o) {
    if (o.method == pp::InterpMethod::Linear || o.method == pp::InterpMethod::Nearest) {
        Shape shape = q.shape;
        // Results with several values per sample add the value extents after the query extents:
        // queries of shape 1-by-4 and value shape [3] give 1-by-4-by-3. With s.dim of 1 the result
        // keeps the query shape alone.
        if (s.dim > 1) shape.insert(shape.end(), s.value_shape.begin(), s.value_shape.end());
        return pp::query_result_value(pp::interpolate_direct(s, q, o.method, o.mode), std::move(shape), kName);
    }
    // Linear and nearest have returned above, so whatever is not Spline is built as pchip; a new
    // method needs its own branch before this line.
    const auto build = o.method == pp::InterpMethod::Spline ? pp::spline_coefficients : pp::pchip_coefficients;
    const pp::PiecewisePolynomial record = QV_TRY(build(s, kName));
    return pp::evaluate_pp(record, q, o.mode, kName);
}

BuiltinResult interp1_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(kErrors.row(kInvalidArgument, "expected at least Y and Xq arguments"));
    // The size test must come first, as a two-argument call has no args[2]. A keyword in third
    // place means X was left out, as in interp1(Y, Xq, "nearest"); otherwise the call is read as
    // X, Y, Xq. A numeric fill value with implied X therefore has to follow a method, as in
    // interp1(Y, Xq, "linear", 0).
    const bool implied = args.size() == 2 || common::keyword_from_value(args[2]).has_value();
    auto samples = implied ? implied_samples(args[0]) : pp::read_samples(args[0], args[1], kName);
    if (!samples) return qv::fail(ensure_identifier(samples.error(), kInvalidInput));
    // Xq sits just before the first option: index 1 with implied X, index 2 otherwise. The index
    // never passes the end, since a call that is not implied has at least three arguments.
    const size_t first_option = implied ? 2 : 3;
    auto q = pp::read_query_points(args[first_option - 1], kName);
    if (!q) return qv::fail(ensure_identifier(q.error(), kInvalidInput));
    auto options = read_options(std::span<const Value>(args).subspan(first_option));
    if (!options) return qv::fail(ensure_identifier(options.error(), kInvalidInput));
    auto v = evaluate(*samples, *q, *options);
    // The inputs were accepted by now, so an evaluation error without an identifier is reported as
    // internal, not as invalid input.
    if (!v) return qv::fail(ensure_identifier(v.error(), kInternal));
    return std::move(v).value();
}

// The registration keeps addresses of the tables above, which works because they have static
// storage and are constant-initialized before this object is constructed.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Interpolate one-dimensional sampled data.",
    .category = "math/interpolation",
    .keywords = "interp1,interpolation,linear,nearest,spline,pchip",
    .param_types = {Type::Any{}},
    .type_resolver = interp1_result_type,
    .implementation = interp1_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::interpolation::interp1
