// imfilter: an image or any real array filtered by a kernel, with the option words of the output
// size, the border rule and the filter mode, and numeric pad values.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/image/filters/common.hpp"

namespace marvex_runtime::builtins::image::filters::imfilter {

namespace {

constexpr std::string_view kName = "imfilter";

constexpr ParamDoc kA{.name = "A", .description = "Input image/array."};
constexpr ParamDoc kH{.name = "H", .description = "Filter kernel."};
// Marked as repeating because read_options accepts any number of these, in any order.
constexpr ParamDoc kOptions{.name = "options",
                            .description = "Optional mode/shape/padding flags and fill values (e.g. 'same', 'full', "
                                           "'valid', 'replicate', 'symmetric', 'circular', 'fill', padval, 'conv', "
                                           "'corr').",
                            .repeating = true};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Filtered image output."}};
constexpr ParamDoc kIn2[] = {kA, kH};
constexpr ParamDoc kIn3[] = {kA, kH, kOptions};
constexpr SignatureForm kForms[] = {
    {.form = "B = imfilter(A, H)", .inputs = kIn2, .outputs = kOut},
    {.form = "B = imfilter(A, H, options...)", .inputs = kIn3, .outputs = kOut},
};
// The same rows serve the signature's documentation and, through kErrors, the failures raised at
// run time, so a change to an identifier shows in both.
constexpr ErrorRow kRows[] = {
    {"MX.IMFILTER.INVALID_INPUT", "Input/kernel tensors are invalid or cannot be converted.", "imfilter: invalid input",
     "Marvex:imfilter:InvalidInput"},
    {"MX.IMFILTER.INVALID_OPTION", "One or more option flags or option values are invalid.",
     "imfilter: invalid option", "Marvex:imfilter:InvalidOption"},
    {"MX.IMFILTER.INTERNAL", "Internal filtering operation fails.", "imfilter: internal operation failed",
     "Marvex:imfilter:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "imfilter"}};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
                             .name = kName,
                             .precisions = kPrecisions,
                             .hooks = kHooks,
                             .notes = "Uses provider-side filtering when available; otherwise gathers to host.",
                             .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not a fusion candidate; emits standalone correlation kernels."};

// The first argument decides the type only in the two-argument call. Options such as 'full' or
// 'valid' can change the output size, so with options, or when filter_result_type has no answer,
// the result is a general tensor type.
Type imfilter_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() == 2) {
        if (auto t = filter_result_type(args[0])) return *t;
    }
    return Type::Tensor{};
}

// Looks at the kind only, not the element count: [1 2] passes here and is then refused by
// imfilter_pad_scalar for its size. A kind added here also needs a case there, or it ends in that
// function's default error.
bool is_numeric(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return true;
        default: return false;
    }
}

// A pad value as a double; its errors name the builtin and carry no identifier.
Fallible<double> imfilter_pad_scalar(const Value& v) {
    const std::string name(kName);
    switch (v.kind()) {
        // The way through a 64-bit integer to double is exact up to 2^53; larger magnitudes may be
        // rounded.
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::LogicalArray: {
            const auto& l = v.as<LogicalArray>();
            // Any nonzero element counts as 1. Arrays with no element, like those with several, go
            // on to the size error.
            if (l.data.size() == 1) return l.data[0] != 0 ? 1.0 : 0.0;
            return qv::fail(kErrors.message(name + ": expected scalar logical value, got array of size " +
                                            std::to_string(l.data.size())));
        }
        case Value::Kind::Tensor: {
            const auto& t = v.as<Tensor>();
            if (t.data.size() == 1) return t.data[0];
            return qv::fail(
                kErrors.message(name + ": expected scalar value, got tensor of size " + std::to_string(t.data.size())));
        }
        default: return qv::fail(kErrors.message(name + ": expected numeric scalar, got " + v.fmt_debug()));
    }
}

// Reads the value with imfilter_pad_scalar and gives its failure the invalid-option identifier, so
// that bad pad values and bad words can be caught alike.
Fallible<double> pad_option(const Value& v) {
    auto x = imfilter_pad_scalar(v);
    if (!x) return qv::fail(with_filter_identifier(std::move(x).error(), kErrors, kInvalidOption));
    return *x;
}

// Reads the options from left to right over the defaults of ImfilterOptions, so no options means
// the defaults and a later setting replaces an earlier one of the same sort. For example,
// 'replicate', 5 ends in constant padding with 5, while 5, 'replicate' ends in replicate padding.
Fallible<ImfilterOptions> read_options(std::span<const Value> opts) {
    ImfilterOptions o;
    // The loop header does not advance i, because an option may take one argument or, with 'fill'
    // and its value, two. Every path that continues has to move i itself, or the loop would never
    // end.
    for (size_t i = 0; i < opts.size();) {
        // A bare number is a pad value in its own right and switches to constant padding without a
        // preceding 'fill'.
        if (is_numeric(opts[i])) {
            o.fill_value = QV_TRY(pad_option(opts[i]));
            o.padding = PaddingMode::Constant;
            ++i;
            continue;
        }
        const std::optional<std::string> text = common::value_to_string(opts[i]);
        if (!text) {
            return qv::fail(kErrors.row(kInvalidOption, "unsupported option " + opts[i].fmt_debug() +
                                                            "; expected string flags or numeric pad values"));
        }
        // Lowering the case makes 'Same' and 'SAME' equal to 'same'; the error for an unknown word
        // therefore shows it in lower case.
        const std::string word = ascii_lower(*text);
        // Steps past the word now, so that in the 'fill' branch opts[i] is already the argument
        // after it.
        ++i;
        // Output size, filter mode and border rule are set independently of each other, so one
        // word from each group can be combined.
        if (word == "same") o.output_shape = FilterShape::Same;
        else if (word == "full") o.output_shape = FilterShape::Full;
        else if (word == "valid") o.output_shape = FilterShape::Valid;
        else if (word == "conv") o.filter_mode = FilterMode::Convolution;
        else if (word == "corr") o.filter_mode = FilterMode::Correlation;
        else if (word == "replicate") o.padding = PaddingMode::Replicate;
        else if (word == "symmetric") o.padding = PaddingMode::Symmetric;
        else if (word == "circular") o.padding = PaddingMode::Circular;
        else if (word == "fill") {
            o.padding = PaddingMode::Constant;
            // Clears a pad value given earlier: 7, 'fill' pads with 0, not 7. A 'fill' at the end
            // of the list also leaves 0.
            o.fill_value = 0.0;
            if (i < opts.size()) {
                if (is_numeric(opts[i])) {
                    o.fill_value = QV_TRY(pad_option(opts[i]));
                    // The number belongs to 'fill' and is consumed here. Text is not consumed: in
                    // 'fill', 'same' the second word stays for the next round of the loop, and the
                    // fill value remains 0.
                    ++i;
                } else if (!common::value_to_string(opts[i])) {
                    // Reached when the next argument is neither a number nor text.
                    return qv::fail(kErrors.row(kInvalidOption, "expected numeric pad value after 'fill'"));
                }
            }
        } else {
            return qv::fail(kErrors.row(kInvalidOption, "unknown option '" + word +
                                                            "' (supported: 'same', 'full', 'valid', 'replicate', "
                                                            "'symmetric', 'circular', 'fill', 'conv', 'corr')"));
        }
    }
    return o;
}

BuiltinResult imfilter_builtin(BuiltinArgs args) {
    // Has to come first: subspan(2) and args[1] below are undefined with fewer than two arguments.
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    // The options are read before the filter runs, so a bad option is reported ahead of any fault
    // that run_filter finds in the image or kernel.
    const ImfilterOptions options = QV_TRY(read_options(std::span<const Value>(args).subspan(2)));
    // Passing kErrors lets the shared filter code report its failures under this builtin's name
    // and identifiers.
    return run_filter(args[0], args[1], options, kErrors);
}

// Constructed during static initialisation. It is given the addresses of the signature, GPU and
// fusion descriptions, which have static storage and so stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply linear image filters.",
    .category = "image/filters",
    .keywords = "imfilter,image,filter,convolution,correlation,padding",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = imfilter_type,
    .implementation = imfilter_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::filters::imfilter
