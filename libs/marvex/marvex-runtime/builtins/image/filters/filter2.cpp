// filter2: the kernel given first, zero borders, and the output-size and filter-mode words.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/image/filters/common.hpp"

namespace marvex_runtime::builtins::image::filters::filter2 {

namespace {

// Reads filter2's arguments and hands the work to the shared run_filter, which picks the
// acceleration provider or the host. The builtin checks the argument count, turns the trailing
// words into ImfilterOptions, and then swaps the first two arguments, because filter2 takes the
// kernel first and run_filter the image first. Errors from the option reader and from run_filter
// both draw on kErrors, whose row order is shared with the other filtering code.
constexpr std::string_view kName = "filter2";

constexpr ParamDoc kH{.name = "h", .description = "Filter kernel."};
constexpr ParamDoc kX{.name = "X", .description = "Input image/array."};
constexpr ParamDoc kOptions{.name = "options",
                            .description = "Optional filter2 flags: 'same'|'full'|'valid'|'conv'|'corr'.",
                            .repeating = true};
constexpr ParamDoc kOut[] = {{.name = "B", .description = "Filtered output image/array."}};
constexpr ParamDoc kIn2[] = {kH, kX};
constexpr ParamDoc kIn3[] = {kH, kX, kOptions};
constexpr SignatureForm kForms[] = {
    {.form = "B = filter2(h, X)", .inputs = kIn2, .outputs = kOut},
    {.form = "B = filter2(h, X, options...)", .inputs = kIn3, .outputs = kOut},
};
// The first three rows must stay in the order of FilterRow, as run_filter and its helpers pick
// rows from this table by those positions.
constexpr ErrorRow kRows[] = {
    {"MX.FILTER2.INVALID_INPUT", "Input/kernel tensors are invalid or cannot be converted.", "filter2: invalid input",
     "Marvex:filter2:InvalidInput"},
    {"MX.FILTER2.INVALID_OPTION", "One or more option flags are invalid.", "filter2: invalid option",
     "Marvex:filter2:InvalidOption"},
    {"MX.FILTER2.INTERNAL", "Internal filtering operation fails.", "filter2: internal operation failed",
     "Marvex:filter2:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "imfilter"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = kName},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Delegates to the provider `imfilter` hook with zero padding and correlation/convolution options.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Not a fusion candidate; executes via the dedicated filtering pipeline."};

Type filter2_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // Option words can change the output's size, and their values are not looked at here, so a
    // shape is predicted only for the plain two-argument call.
    if (args.size() == 2) {
        // The result follows X, the second argument, and not the kernel. When its type says
        // nothing, the tensor without a shape below is returned.
        if (auto t = filter_result_type(args[1])) return *t;
    }
    return Type::Tensor{};
}

Fallible<ImfilterOptions> read_options(std::span<const Value> opts) {
    // A setting that no word names keeps the default that ImfilterOptions gives it.
    ImfilterOptions o;
    for (const Value& v : opts) {
        const std::optional<std::string> text = common::value_to_string(v);
        if (!text) {
            return qv::fail(kErrors.row(kInvalidOption, "expected string option ('same', 'full', 'valid', 'conv', 'corr')"));
        }
        // Words match in any letter case, so 'FULL' works like 'full'; the error for an unknown
        // word shows it in lower case.
        const std::string word = ascii_lower(*text);
        // Size words and mode words set separate fields, so 'valid' and 'conv' combine in either
        // order. Within one group the last word wins: 'same' followed by 'full' gives Full, with
        // no error.
        if (word == "same") o.output_shape = FilterShape::Same;
        else if (word == "full") o.output_shape = FilterShape::Full;
        else if (word == "valid") o.output_shape = FilterShape::Valid;
        else if (word == "conv") o.filter_mode = FilterMode::Convolution;
        else if (word == "corr") o.filter_mode = FilterMode::Correlation;
        else {
            return qv::fail(kErrors.row(kInvalidOption, "unknown option '" + word +
                                                            "' (supported: 'same', 'full', 'valid', 'conv', 'corr')"));
        }
    }
    return o;
}

BuiltinResult filter2_builtin(BuiltinArgs args) {
    // Has to come first: subspan(2) is undefined on fewer than two arguments. With exactly two it
    // is empty and the defaults apply.
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    // Options are read before the image or kernel is touched, so a bad word fails the call before
    // any upload or download.
    const ImfilterOptions options = QV_TRY(read_options(std::span<const Value>(args).subspan(2)));
    // The swap matters: passed in the given order, the kernel would be filtered by the image, and
    // an image on the device would not be recognised as the one to route to the provider.
    return run_filter(args[1], args[0], options, kErrors);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply 2-D correlation/convolution filters.",
    .category = "image/filters",
    .keywords = "filter2,correlation,convolution,image filtering,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = filter2_type,
    .implementation = filter2_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::filters::filter2
