// std: sample or population standard deviation along dimensions, with output classes, on the host or the device.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/variance.hpp"

// The path's name would hide ::std inside the family's unity batches.
namespace marvex_runtime::builtins::math::reduction::std_dev {

namespace {

// Computes a standard deviation as a variance request with its root flag set. The options after
// the input array are parsed into that request and an output class, then the reduction runs on the
// device if a provider can do it and on gathered or converted host data otherwise. Both routes
// meet again in the final conversion to the output class. The tables before the parser describe
// call forms, errors and device support, and the registration at the end joins them to the
// implementation.
constexpr std::string_view kName = "std";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::reduction::std";

constexpr ParamDoc kW{.default_value = "0",
                      .name = "w",
                      .description = "Normalization flag or empty placeholder ([]).",
                      .kind = ParamKind::Number};
constexpr ParamDoc kOuttype{.default_value = "\"double\"",
                            .name = "outtype",
                            .description = "Output class: \"double\"/\"default\", \"native\", or \"like\".",
                            .kind = ParamKind::Text};
constexpr ParamDoc kLike{.default_value = "\"like\"",
                         .name = "like",
                         .description = "Prototype keyword selecting output class/device.",
                         .kind = ParamKind::Text};
constexpr ParamDoc kInW[] = {docs::kA, kW};
constexpr ParamDoc kInWAxes[] = {docs::kA, kW, docs::kAxes};
constexpr ParamDoc kInWNan[] = {docs::kA, kW, docs::kNanflag};
constexpr ParamDoc kInWAxesNan[] = {docs::kA, kW, docs::kAxes, docs::kNanflag};
constexpr ParamDoc kInWNanAxes[] = {docs::kA, kW, docs::kNanflag, docs::kAxes};
constexpr ParamDoc kInOut[] = {docs::kA, kOuttype};
constexpr ParamDoc kInWOut[] = {docs::kA, kW, kOuttype};
constexpr ParamDoc kInWAxesOut[] = {docs::kA, kW, docs::kAxes, kOuttype};
constexpr ParamDoc kInWNanOut[] = {docs::kA, kW, docs::kNanflag, kOuttype};
constexpr ParamDoc kInWAxesNanOut[] = {docs::kA, kW, docs::kAxes, docs::kNanflag, kOuttype};
constexpr ParamDoc kInWNanAxesOut[] = {docs::kA, kW, docs::kNanflag, docs::kAxes, kOuttype};
constexpr ParamDoc kInLike[] = {docs::kA, kLike, docs::kPrototype};
constexpr ParamDoc kOutput[] = {
    {.name = "S", .description = "Standard deviation reduction result.", .kind = ParamKind::Number}};
// The dim, vecdim and "all" forms share one input list, because the three are different contents
// of the same argument slot.
constexpr SignatureForm kForms[] = {
    {.form = "S = std(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "S = std(A, w)", .inputs = kInW, .outputs = kOutput},
    {.form = "S = std(A, w, dim)", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "S = std(A, w, vecdim)", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "S = std(A, w, \"all\")", .inputs = kInWAxes, .outputs = kOutput},
    {.form = "S = std(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "S = std(A, w, nanflag)", .inputs = kInWNan, .outputs = kOutput},
    {.form = "S = std(A, w, dim, nanflag)", .inputs = kInWAxesNan, .outputs = kOutput},
    {.form = "S = std(A, w, nanflag, dim)", .inputs = kInWNanAxes, .outputs = kOutput},
    {.form = "S = std(A, outtype)", .inputs = kInOut, .outputs = kOutput},
    {.form = "S = std(A, w, outtype)", .inputs = kInWOut, .outputs = kOutput},
    {.form = "S = std(A, w, dim, outtype)", .inputs = kInWAxesOut, .outputs = kOutput},
    {.form = "S = std(A, w, vecdim, outtype)", .inputs = kInWAxesOut, .outputs = kOutput},
    {.form = "S = std(A, w, \"all\", outtype)", .inputs = kInWAxesOut, .outputs = kOutput},
    {.form = "S = std(A, w, nanflag, outtype)", .inputs = kInWNanOut, .outputs = kOutput},
    {.form = "S = std(A, w, dim, nanflag, outtype)", .inputs = kInWAxesNanOut, .outputs = kOutput},
    {.form = "S = std(A, w, nanflag, dim, outtype)", .inputs = kInWNanAxesOut, .outputs = kOutput},
    {.form = "S = std(A, \"like\", prototype)", .inputs = kInLike, .outputs = kOutput},
    {.form = "S = std(A, w, [], nanflag)", .inputs = kInWAxesNan, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.STD.INVALID_ARGUMENT",
     .condition = "Argument grammar, dimensions, nanflags, or output template selectors are invalid.",
     .message = "std: invalid argument",
     .identifier = "Marvex:std:InvalidArgument"},
    {.code = "MX.STD.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported std reduction domains.",
     .message = "std: invalid input",
     .identifier = "Marvex:std:InvalidInput"},
    {.code = "MX.STD.COMPLEX_UNSUPPORTED",
     .condition = "Input value is complex for a path that currently supports only real reductions.",
     .message = "std: complex inputs are not supported yet",
     .identifier = "Marvex:std:ComplexUnsupported"},
    {.code = "MX.STD.INTERNAL",
     .condition = "Execution fails due to conversion, provider, upload, allocation, or fallback internals.",
     .message = "std: internal reduction failure",
     .identifier = "Marvex:std:Internal"},
};
// The enumerators are indexes into kRows, so both lists must keep the same order. kComplex is 2,
// for example, and picks the third row; a row inserted above it without a matching enumerator
// would make errors carry the wrong code.
enum Row { kInvalidArgument, kInvalidInput, kComplex, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
const ReductionText kText{kErrors, "std: ", kInvalidArgument, kInvalidInput, kInternal, true};
// Integer output of NaN or an infinity is an input error.
const ReductionText kNativeText{kErrors, "std: ", kInvalidArgument, kInvalidInput, kInvalidInput, true};

constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_std_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_std"},
};
constexpr GpuOpSpec kGpuSpec = docs::gpu_spec(
    kName, kHooks,
    "Providers may offer reduce_std_dim/reduce_std implementations; host fallback ensures correctness when they are "
    "unavailable.");
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion currently gathers to the host; future kernels can reuse the variance accumulator directly.",
    .marks = {false, true},
};

// What the parser hands on. The parser writes just the options it finds, so a field with no
// matching option keeps its default, and root starts out true because the shared request also
// serves plain variance.
struct StdArguments {
    VarianceRequest request{.root = true};
    ReductionOutputClass output;
};

// Strips blanks at both ends. For "  all " the first kept index is 2 and the last is 4, so the
// length is 4 - 2 + 1 = 3. Text of blanks alone has no first index and returns early, before the
// subtraction could work on npos.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// Nothing: the option is no dimension selection.
qv::Result<std::optional<ReductionDimSpec>, RuntimeError> parse_std_dimension_argument(const Value& v) {
    using Spec = std::optional<ReductionDimSpec>;
    // Text counts as one word when it is a string, a string array of one element or a char array
    // of one row. Other values, including larger text arrays, go to read_dimension_selection.
    const bool text_kind = v.is<std::string>() || (v.is<StringArray>() && v.as<StringArray>().data.size() == 1) ||
                           (v.is<CharArray>() && v.as<CharArray>().rows == 1);
    if (text_kind) {
        // The text_kind test is what permits dereferencing this result without a check.
        const std::string word = trimmed(*common::value_as_text(v));
        if (word.empty()) return qv::fail(kText.argument("dimension string must not be empty"));
        std::string lower = word;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "all") return Spec(ReductionDimSpec{ReductionDimSpec::Kind::All, {}});
        // An unknown word is not an error here. The empty result lets the caller report it as an
        // unrecognised argument together with its value.
        return Spec();
    }
    return read_dimension_selection(v, kText, true);
}

// Sample, population or the placeholder; nothing when the option is no normalisation flag.
qv::Result<std::optional<std::optional<VarianceNormalization>>, RuntimeError> read_normalization(const Value& v) {
    using Flag = std::optional<std::optional<VarianceNormalization>>;
    // The outer optional tells whether the option is a flag at all, the inner one whether it names
    // a choice. A number that classify_normalization rejects with an error stops the parse, while
    // one it merely does not recognise comes back as an empty outer optional and can still be a
    // dimension.
    const auto number = [](double x) -> qv::Result<Flag, RuntimeError> {
        auto n = classify_normalization(x);
        if (!n) return qv::fail(kText.argument(n.error()));
        if (!*n) return Flag();
        return Flag(*n);
    };
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t i = v.as<IntValue>().to_i64();
            // The cast relies on Sample being 0 and Population being 1. Other integers are no
            // flag, so an integer 3 given as the first option goes on to the dimension parser.
            if (i == 0 || i == 1) return Flag(std::optional(static_cast<VarianceNormalization>(i)));
            return Flag();
        }
        case Value::Kind::Bool:
            // Agrees with the numeric flags: true acts as 1 and false as 0.
            return Flag(std::optional(v.as<bool>() ? VarianceNormalization::Population : VarianceNormalization::Sample));
        case Value::Kind::Num: return number(v.as<double>());
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            const bool logical = v.is<LogicalArray>();
            const size_t n = logical ? v.as<LogicalArray>().data.size() : v.as<Tensor>().data.size();
            // The [] placeholder uses up the flag position without naming a choice, so the
            // request's default normalisation stays and the next number is read as a dimension.
            if (n == 0) return Flag(std::optional<VarianceNormalization>());
            // Several elements cannot be a flag, so a vector such as [1 2] is left for the
            // dimension parser.
            if (n > 1) return Flag();
            return number(logical ? double(v.as<LogicalArray>().data[0]) : v.as<Tensor>().data[0]);
        }
        // Fails outright instead of returning an empty flag, because an empty flag would send the
        // handle on to be tried as a dimension.
        case Value::Kind::GpuTensor: return qv::fail(kText.argument("normalisation flag must reside on the host"));
        default: return Flag();
    }
}

// Walks the options from left to right, trying keywords first, then the normalisation flag, then a
// dimension. With the options 0, 2, "omitnan", the 0 is taken as the flag, the 2 skips that step
// because a flag has been seen and becomes the dimension, and the word sets the NaN mode. A lone 1
// is therefore a flag and not dimension 1.
qv::Result<StdArguments, RuntimeError> parse_std_arguments(std::span<const Value> opts) {
    StdArguments out;
    // A reference into the result, so assigning dims below fills the request directly.
    ReductionDimSpec& dims = out.request.dims;
    bool dims_given = false, normalization_given = false, output_given = false;
    // A selection that reads as the default does not count as explicit, so a real dimension may
    // still follow it.
    const auto explicit_dims = [&] { return dims_given && !dims.is_default(); };
    const auto all_error = [] { return qv::fail(kText.argument("'all' cannot be combined with an explicit dimension")); };
    const std::vector<ArgToken> tokens = common::args_to_option_tokens(opts);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string* token = tokens[i].as_text();
        // Options without a text token get a second chance as keywords through keyword_from_value.
        const std::optional<std::string> word = token ? std::optional(*token) : common::keyword_from_value(opts[i]);
        if (word == "all" && explicit_dims()) return all_error();
        // An "all" that was found without a token is not taken here. It falls through the flag
        // step, which ignores text, and parse_std_dimension_argument then recognises it.
        if (word == "all" && token) {
            dims = {ReductionDimSpec::Kind::All, {}};
            dims_given = true;
            continue;
        }
        if (word == "includenan" || word == "omitnan") {
            // A repeated NaN flag is accepted, and the last one wins.
            out.request.nan = *word == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
            continue;
        }
        if (word == "like") {
            if (output_given) return qv::fail(kText.argument("cannot combine 'like' with another output class specifier"));
            // The prototype must be the very next option and also the last. With three options,
            // "like" is valid at index 1: 1 + 1 is below 3 and 1 + 2 is not. At index 2 the
            // prototype is missing, and at index 0 something trails it.
            if (i + 1 >= opts.size()) return qv::fail(kText.argument("expected prototype after 'like'"));
            if (i + 2 < opts.size()) return qv::fail(kText.argument("'like' must be the final argument"));
            out.output = {ReductionOutputClass::Kind::Like, opts[i + 1]};
            // Ends the loop so that the prototype at i + 1 is not parsed as an option of its own.
            break;
        }
        if (word == "double" || word == "default" || word == "native") {
            if (output_given) return qv::fail(kText.argument("multiple output class specifications provided"));
            out.output.kind = *word == "native" ? ReductionOutputClass::Kind::Native : ReductionOutputClass::Kind::Default;
            output_given = true;
            continue;
        }
        // At most one option is taken as the flag. Once that has happened, numbers can be nothing
        // but dimensions.
        if (!normalization_given) {
            if (auto flag = QV_TRY(read_normalization(opts[i]))) {
                // For the placeholder the inner optional is empty, so the default is kept, yet the
                // position still counts as used.
                if (*flag) out.request.normalization = **flag;
                normalization_given = true;
                continue;
            }
        }
        const std::optional<ReductionDimSpec> spec = QV_TRY(parse_std_dimension_argument(opts[i]));
        if (!spec) return qv::fail(kText.argument("unrecognised argument " + opts[i].fmt_debug()));
        // Reached with a second selection after an explicit one. The two messages separate a clash
        // with "all" from two ordinary dimensions.
        if (explicit_dims()) {
            if (spec->kind == ReductionDimSpec::Kind::All) return all_error();
            return qv::fail(kText.argument("multiple dimension specifications provided"));
        }
        dims = *spec;
        dims_given = true;
    }
    return out;
}

// Tries the provider first. Without one, or when device_variance gives no result, the array is
// gathered and reduced by the same host code that serves ordinary input, so a device that declines
// costs a transfer and not an error. A failed gather is returned to the caller.
BuiltinResult std_device_reduce(const GpuTensorHandle& h, const VarianceRequest& r) {
    if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
        if (auto d = device_variance(*p, h, r, kText, kTarget)) return Value(*d);
    }
    return variance_result(QV_TRY(common::gather_to_host(h)), r, kText);
}

BuiltinResult std_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    // Taken before the input is moved from, because the output class chosen at the end depends on
    // the original kind of the data.
    const InputProfile profile = input_profile(args[0]);
    // Options are parsed before the complex check, so a bad option on complex input is reported as
    // the argument error.
    const StdArguments a = QV_TRY(parse_std_arguments(std::span<const Value>(args).subspan(1)));
    if (args[0].is<std::complex<double>>() || args[0].is<ComplexTensor>()) return qv::fail(kErrors.row(kComplex));
    Value v;
    // Handles are picked out here because the other branch converts host values and moves the
    // argument away.
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        v = QV_TRY(std_device_reduce(*h, a.request));
    } else {
        auto t = common::tensor::value_into_tensor(kName, std::move(args[0]));
        // Keeps the conversion's own message and attaches the identifier of the invalid input row.
        if (!t) return qv::fail(kErrors.message(t.error(), kRows[kInvalidInput].identifier));
        v = QV_TRY(variance_result(*t, a.request, kText));
    }
    const ReductionOptions o{.output = a.output};
    const bool integer = profile.kind == InputProfile::Kind::Integer;
    return apply_output_class(std::move(v), o, profile, integer ? kNativeText : kText, NativeRule::Sum);
}

// Constructing this namespace-scope object registers the builtin. The tables it points to also
// have static storage, so the stored addresses stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute sample or population standard deviation across array data.",
    .category = "math/reduction",
    .keywords = "std,standard deviation,statistics,gpu,omitnan,all,like,native",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = std_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::std_dev
