// duration: duration arrays from hour, minute and second components, with the option Format.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/common/time_operands.hpp"

namespace marvex_runtime::builtins::duration::duration {

namespace {

namespace ct = common::time;

constexpr ParamDoc kOut[] = {{.name = "t", .description = "Duration object result.", .kind = ParamKind::Any}};
constexpr ParamDoc kHms[] = {
    {.name = "hours", .description = "Hour component."},
    {.name = "minutes", .description = "Minute component."},
    {.name = "seconds", .description = "Second component."},
};
constexpr ParamDoc kArgs[] = {{.name = "args", .description = "Duration constructor arguments."}};
// The one- and two-input forms take prefixes of this table, so its order must match the argument
// order.
constexpr std::span<const ParamDoc> kComponents(kHms);
constexpr SignatureForm kForms[] = {
    {.form = "t = duration(hours)", .inputs = kComponents.first(1), .outputs = kOut},
    {.form = "t = duration(hours, minutes)", .inputs = kComponents.first(2), .outputs = kOut},
    {.form = "t = duration(hours, minutes, seconds)", .inputs = kComponents, .outputs = kOut},
    {.form = "t = duration(___, \"Format\", format)", .inputs = kArgs, .outputs = kOut},
    {.form = "t = duration(___, Name, Value, ...)", .inputs = kArgs, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = ct::kDurationErrorRows};
// Indexed like parts, so each label names the component at the same position in error messages.
constexpr std::string_view kLabels[] = {"hours", "minutes", "seconds"};

// Strips trailing options, turns what remains into exactly three tensors, and combines them
// element by element into day counts.
BuiltinResult duration_builtin(BuiltinArgs args) {
    ct::ensure_duration_class();
    for (Value& a : args) {
        auto host = gather_if_needed(a);
        if (!host) return qv::fail(ct::duration_error("duration: " + host.error().message));
        // Overwrites the argument with its gathered value, so the code below deals only with host
        // data.
        a = std::move(host).value();
    }
    size_t n = args.size();
    std::optional<std::string> format;
    while (n >= 2) {
        auto name = ct::duration_text_arg(args[n - 2], "option name");
        // Text that is not "format", or a value that is not text, ends the loop without an error.
        // For duration(1, 30, 45) the 30 is tested, fails to match, and all three stay components.
        if (!name || ascii_lower(trim_unicode_space(*name)) != "format") break;
        format = QV_TRY(ct::duration_text_arg(args[n - 1], "Format option"));
        n -= 2;
    }
    // n now counts components only; a call with nothing but a Format pair arrives here with 0 and
    // is rejected.
    if (n < 1 || n > 3)
        return qv::fail(
            ct::duration_error("duration: unsupported argument pattern; use H/M/S numeric component inputs"));
    std::vector<Tensor> parts;
    for (size_t k = 0; k < 3; ++k) {
        if (k >= n) {
            // An omitted component becomes a scalar zero, so the formula below always has three
            // parts.
            parts.push_back(*make_tensor({0.0}, {1, 1}));
            continue;
        }
        auto t = common::tensor::value_into_tensor(kLabels[k], std::move(args[k]));
        if (!t) return qv::fail(ct::duration_error("duration: " + t.error()));
        // Taken before the next statement moves the data out of the tensor.
        const uint64_t count = t->data.size();
        auto shaped = make_tensor(std::move(t->data).take(), common::shape_for_count(t->shape, count));
        if (!shaped) return qv::fail(ct::duration_error("duration: " + shaped.error()));
        parts.push_back(std::move(shaped).value());
    }
    const auto [count, shape] = QV_TRY(ct::component_size(parts, kLabels, ct::kDurationClass));
    // A one-element part supplies its only value for every j. Hours [1 2] with minutes 30 give
    // 1:30 and 2:30.
    auto at = [&](size_t k, uint64_t j) { return parts[k].data[parts[k].data.size() == 1 ? 0 : j]; };
    std::vector<double> days(count);
    for (uint64_t j = 0; j < count; ++j) {
        // Sums in seconds and divides once: 1, 30, 45 gives 3600 + 1800 + 45 = 5445 seconds, about
        // 0.06302 days.
        const double seconds = (at(0, j) * 3600.0 + at(1, j) * 60.0) + at(2, j);
        // Testing the sum catches NaN and infinite components as well as finite ones whose product
        // overflows.
        if (!std::isfinite(seconds)) return qv::fail(ct::duration_error("duration: component values must be finite"));
        days[j] = seconds / 86400.0;
    }
    return ct::make_duration_value(std::move(days), shape,
                                   format ? std::move(*format) : std::string(ct::kDefaultDurationFormat));
}

const BuiltinRegistration kRegistration({
    .name = "duration",
    .summary = "Create duration arrays from hour, minute, and second components.",
    .category = "datetime",
    .keywords = "duration,time span,elapsed time,Format",
    .related = "datetime,string,char,disp",
    .example = "t = duration(1, 30, 45);",
    .param_types = {Type::Any{}},
    .implementation = duration_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::duration::duration
