// var: sample or population variance along dimensions, on the host or the device.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/variance.hpp"

namespace marvex_runtime::builtins::math::reduction::var {

namespace {

// Parses var's options into one VarianceRequest, then tries the device hooks for a device input
// and otherwise reduces a host tensor. The options are read in a single left-to-right pass, in
// which words are recognised at any position, the first flag-like value sets the normalisation and
// the next value selects dimensions. Errors found here are worded through kText or kErrors, so
// they carry an identifier from kRows. The object at the end of the namespace registers the
// builtin together with its documentation tables.
constexpr std::string_view kName = "var";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::reduction::var";

constexpr ParamDoc kW{.default_value = "0",
                      .name = "w",
                      .description = "Normalization flag (0 sample, 1 population) or [] placeholder.",
                      .kind = ParamKind::Number};
// The nanflag may stand before or after the dimensions, so the forms need both orders; the parser
// accepts either one because it checks for words first.
constexpr ParamDoc kInW[] = {docs::kA, kW};
constexpr ParamDoc kInWAxes[] = {docs::kA, kW, docs::kAxes};
constexpr ParamDoc kInWNan[] = {docs::kA, kW, docs::kNanflag};
constexpr ParamDoc kInWAxesNan[] = {docs::kA, kW, docs::kAxes, docs::kNanflag};
constexpr ParamDoc kInWNanAxes[] = {docs::kA, kW, docs::kNanflag, docs::kAxes};
constexpr ParamDoc kOutput[] = {{.name = "V", .description = "Variance reduction result.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "V = var(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "V = var(A, w)", .inputs = kInW, .outputs = kOutput},
    {.form = "V = var(A, w, dim)", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "V = var(A, w, vecdim)", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "V = var(A, w, \"all\")", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "V = var(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "V = var(A, w, nanflag)", .inputs = kInWNan, .outputs = kOutput},
    {.form = "V = var(A, w, dim, nanflag)", .inputs = kInWAxesNan, .outputs = kOutput},
    {.form = "V = var(A, w, nanflag, dim)", .inputs = kInWNanAxes, .outputs = kOutput},
    {.form = "V = var(A, w, [], nanflag)", .inputs = kInWAxesNan, .outputs = kOutput},
    {.form = "V = var(A, w, nanflag, \"all\")", .inputs = kInWNanAxes, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.VAR.INVALID_ARGUMENT",
     .condition = "Argument grammar, dimensions, normalization flags, or nanflags are invalid.",
     .message = "var: invalid argument",
     .identifier = "Marvex:var:InvalidArgument"},
    {.code = "MX.VAR.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported var reduction domains.",
     .message = "var: invalid input",
     .identifier = "Marvex:var:InvalidInput"},
    {.code = "MX.VAR.COMPLEX_UNSUPPORTED",
     .condition = "Input value is complex for a path that currently supports only real reductions.",
     .message = "var: complex inputs are not supported yet",
     .identifier = "Marvex:var:ComplexUnsupported"},
    {.code = "MX.VAR.INTERNAL",
     .condition = "Execution fails due to provider, conversion, gather, or tensor allocation internals.",
     .message = "var: internal reduction failure",
     .identifier = "Marvex:var:Internal"},
};
// Each enumerator is an index into kRows, so the two must keep the same order; a row inserted in
// only one of them would report failures under another identifier.
enum Row { kInvalidArgument, kInvalidInput, kComplex, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
const ReductionText kText{kErrors, "var: ", kInvalidArgument, kInvalidInput, kInternal, true};

// device_variance calls reduce_std_dim for a single dimension and reduce_std when every dimension
// is reduced.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_std_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_std"},
};
constexpr GpuOpSpec kGpuSpec = docs::gpu_spec(
    kName, kHooks, "Providers compute variance via standard-deviation reductions followed by an in-device squaring pass.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion currently gathers to the host; future kernels can reuse the variance accumulator directly.",
    .marks = {false, true},
};

constexpr std::string_view kFlagRange = "normalisation flag must be 0, 1, or []";

// classify_normalization has three outcomes, handled in turn: an error (NaN and infinities), an
// empty optional (0.5 or 2) and a flag. The double dereference at the end unwraps first the result
// and then the optional, so both checks must come before it.
qv::Result<VarianceNormalization, RuntimeError> normalization_number(double x) {
    auto n = classify_normalization(x);
    if (!n) return qv::fail(kText.argument(n.error()));
    if (!*n) return qv::fail(kText.argument(kFlagRange));
    return **n;
}

// The flag in the normalisation position: a value, the placeholder, or nothing for another kind.
qv::Result<std::optional<std::optional<VarianceNormalization>>, RuntimeError> read_normalization(const Value& v) {
    using Flag = std::optional<std::optional<VarianceNormalization>>;
    // The two optional layers mean different things. An empty outer one says the value is no flag,
    // and the caller tries it as a dimension; an empty inner one is the [] placeholder, which uses
    // up the flag position but keeps the default.
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t i = v.as<IntValue>().to_i64();
            // Integers are compared exactly, without the tolerance used for doubles. The cast
            // below relies on this check, since only 0 and 1 are enumerators.
            if (i != 0 && i != 1) return qv::fail(kText.argument(kFlagRange));
            return Flag(std::optional(static_cast<VarianceNormalization>(i)));
        }
        case Value::Kind::Num: return Flag(std::optional(QV_TRY(normalization_number(v.as<double>()))));
        case Value::Kind::Bool:
            return Flag(std::optional(v.as<bool>() ? VarianceNormalization::Population : VarianceNormalization::Sample));
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            const bool logical = v.is<LogicalArray>();
            // A host tensor in the flag position is either taken as a flag or refused, and does
            // not fall through to the dimensions. So var(A, [1 2]) fails as a weight vector, and a
            // dimension vector needs a flag or [] in front of it.
            const size_t n = logical ? v.as<LogicalArray>().data.size() : v.as<Tensor>().data.size();
            if (n == 0) return Flag(std::optional<VarianceNormalization>());
            if (n > 1) return qv::fail(kText.argument("weighted variance is not implemented yet"));
            const double x = logical ? double(v.as<LogicalArray>().data[0]) : v.as<Tensor>().data[0];
            return Flag(std::optional(QV_TRY(normalization_number(x))));
        }
        // A flag on the device is an error even when it holds one element; it is not gathered.
        case Value::Kind::GpuTensor: return qv::fail(kText.argument("normalisation flag must reside on the host"));
        // A cell such as {1} lands here, finds no dimension reading either and ends as an
        // unrecognised argument.
        default: return Flag();
    }
}

// Nothing: the option is no dimension selection.
qv::Result<std::optional<ReductionDimSpec>, RuntimeError> parse_var_dimension_argument(const Value& v) {
    using Spec = std::optional<ReductionDimSpec>;
    // Logical arrays are turned away before the general reader sees them, so the caller reports
    // them as unrecognised.
    if (v.is<LogicalArray>()) return Spec();
    auto read = common::tensor::dimensions_from_value(v);
    if (!read) {
        // A value of several elements that cannot be read is reported as an unrecognised argument,
        // while a single one keeps the reader's own message: [1 1.5] gives the former, 1.5 gives
        // "dimensions must be integers".
        const bool several = (v.is<Tensor>() && v.as<Tensor>().data.size() > 1) ||
                             (v.is<GpuTensorHandle>() && marvex_builtins::element_count(v.as<GpuTensorHandle>().shape) > 1);
        if (several) return Spec();
        return qv::fail(kText.argument(read.error()));
    }
    if (!*read) return Spec();
    const Shape& list = **read;
    // An empty tensor gets this far only after a flag was read, because before that it counts as
    // the placeholder.
    if (list.empty()) return qv::fail(kText.argument("dimension vector must not be empty"));
    if (std::find(list.begin(), list.end(), 0) != list.end()) return qv::fail(kText.argument("dimensions must be >= 1"));
    if (list.size() == 1) return Spec(ReductionDimSpec::one(list[0]));
    // Repeated entries are kept in the list; [2 1 2] on a matrix selects the same reduction as
    // "all".
    return Spec(ReductionDimSpec{ReductionDimSpec::Kind::List, list});
}

qv::Result<VarianceRequest, RuntimeError> parse_var_arguments(std::span<const Value> opts) {
    VarianceRequest out;
    bool dims_given = false, normalization_given = false;
    // The tokens are indexed in step with opts, one for each option.
    const std::vector<ArgToken> tokens = common::args_to_option_tokens(opts);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string* token = tokens[i].as_text();
        if (std::optional<std::string> word = token ? std::optional(*token) : common::keyword_from_value(opts[i])) {
            if (*word == "all") {
                // A second "all" also ends here, since the first one already set dims_given.
                if (dims_given) return qv::fail(kText.argument("'all' cannot be combined with an explicit dimension"));
                out.dims = {ReductionDimSpec::Kind::All, {}};
                dims_given = true;
            } else if (*word == "omitnan" || *word == "includenan") {
                // A later nanflag replaces an earlier one without an error.
                out.nan = *word == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
            } else {
                return qv::fail(kText.argument("unrecognised option '" + *word + "'"));
            }
            continue;
        }
        // "all" leaves this state alone, so in var(A, "all", 1) the 1 is still the population flag
        // and not a dimension.
        if (!normalization_given) {
            if (auto flag = QV_TRY(read_normalization(opts[i]))) {
                if (*flag) out.normalization = **flag;
                normalization_given = true;
                continue;
            }
        }
        const std::optional<ReductionDimSpec> spec = QV_TRY(parse_var_dimension_argument(opts[i]));
        if (!spec) return qv::fail(kText.argument("unrecognised argument " + opts[i].fmt_debug()));
        if (dims_given) return qv::fail(kText.argument("multiple dimension specifications provided"));
        out.dims = *spec;
        dims_given = true;
    }
    return out;
}

BuiltinResult var_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    // Options are parsed before the input's type is looked at, so var(1+1i, 2) reports the flag
    // and not the complex input.
    const VarianceRequest r = QV_TRY(parse_var_arguments(std::span<const Value>(args).subspan(1)));
    if (args[0].is<std::complex<double>>() || args[0].is<ComplexTensor>()) return qv::fail(kErrors.row(kComplex));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            // An empty result means the device declined or failed, and control drops to the host
            // path with the same request. The parser never sets root, so the result is the
            // variance itself.
            if (auto d = device_variance(*p, *h, r, kText, kTarget)) return Value(*d);
        }
        return variance_result(QV_TRY(common::gather_to_host(*h)), r, kText);
    }
    // The input is moved out of args here, which is possible because nothing reads args[0]
    // afterwards.
    auto t = common::tensor::value_into_tensor(kName, std::move(args[0]));
    if (!t) return qv::fail(kErrors.message(t.error(), kRows[kInvalidInput].identifier));
    return variance_result(*t, r, kText);
}

// The constructor runs during static initialisation. The pointers it receives refer to
// namespace-scope constants, which live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute sample or population variance across array data.",
    .category = "math/reduction",
    .keywords = "var,variance,statistics,gpu,omitnan,all",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = var_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::var
