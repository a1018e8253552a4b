// assert: raises an error when a logical or numeric condition is false.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/message.hpp"

namespace marvex_runtime::builtins::diagnostics::assert_builtin {

namespace {

constexpr std::string_view kName = "assert";

constexpr ParamDoc kCondition[] = {
    {.name = "condition",
     .description = "Logical/numeric condition that must evaluate to true.",
     .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "out = assert(condition)", .inputs = kCondition},
    {.form = "out = assert(condition, message)", .inputs = kCondition},
    {.form = "out = assert(condition, message, A...)", .inputs = kCondition},
    {.form = "out = assert(condition, message_id, message)", .inputs = kCondition},
    {.form = "out = assert(condition, message_id, message, A...)", .inputs = kCondition},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.ASSERT.ASSERTION_FAILED",
     .condition = "Condition evaluates to false and no custom identifier/message override is provided.",
     .message = "Assertion failed.",
     .identifier = "Marvex:assertion:failed"},
    {.code = "MX.ASSERT.INVALID_CONDITION",
     .condition = "First argument is not a supported logical or numeric condition input.",
     .message = "assert: first input must be logical or numeric.",
     .identifier = "Marvex:assertion:invalidCondition"},
    {.code = "MX.ASSERT.INVALID_INPUT",
     .condition = "Message identifier/message text or formatting payload is invalid.",
     .message = "assert: invalid input argument",
     .identifier = "Marvex:assertion:invalidInput"},
    {.code = "MX.ASSERT.NOT_ENOUGH_INPUTS",
     .condition = "No condition argument is provided.",
     .message = "Not enough input arguments.",
     .identifier = "Marvex:minrhs"},
};
// The enumerators follow the order of kRows and pick a row in kErrors.row. A row inserted or moved
// above needs the same change here, or a failure would be raised with another row's text and
// identifier.
enum Row { kAssertionFailed, kInvalidCondition, kInvalidInput, kNotEnoughInputs };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "control"},
    .name = kName,
    .notes = "Control-flow builtin; GPU tensors are gathered to host memory before evaluation.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Control-flow builtin with no fusion support."};

constexpr std::string_view kInvalidInputId = "Marvex:assertion:invalidInput";
constexpr std::string_view kMessageTextError = "assert: message text must be a string scalar or character vector.";

// Differs from normalize_error_identifier in its default: empty text gives assert's own identifier
// here, not that of error.
std::string normalize_assert_identifier(std::string_view text) {
    return marvex_builtins::normalize_identifier(text, marvex_builtins::kAssertDefaultIdentifier);
}

// A failure of a step that wraps an inner error: "assert: " + its message, the inner error as cause.
RuntimeError raise_wrapped(RuntimeError cause) {
    return kErrors.wrap(std::move(cause), "assert: ", kInvalidInputId);
}

// NaN compares unequal to 0.0, so without the second test it would count as true. Negative zero
// equals 0.0 and is therefore false.
bool nonzero(double x) {
    return x != 0.0 && !std::isnan(x);
}
// A NaN in either part makes the value false. Otherwise one nonzero part is enough: 0+2i is true,
// 0+0i is false.
bool nonzero(std::complex<double> z) {
    return !std::isnan(z.real()) && !std::isnan(z.imag()) && z != 0.0;
}

// Whether the condition holds; nothing for a kind that is not tested.
std::optional<bool> condition_holds(const Value& c) {
    // An empty optional means the kind cannot be tested, which the caller reports as an invalid
    // condition, and false means the assertion failed. Keep the two apart when adding a case.
    switch (c.kind()) {
        // The generic lambda is instantiated for every alternative of the integer variant, so each
        // width is compared in its own type without conversion to double.
        case Value::Kind::Int: return std::visit([](auto x) { return x != 0; }, c.as<IntValue>().variant());
        case Value::Kind::Num: return nonzero(c.as<double>());
        case Value::Kind::Complex: return nonzero(c.as<std::complex<double>>());
        case Value::Kind::Bool: return c.as<bool>();
        case Value::Kind::LogicalArray: {
            const auto& data = c.as<LogicalArray>().data;
            // std::all_of is true for an empty range, so an empty array holds. The same goes for
            // the two tensor cases below.
            return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b != 0; });
        }
        case Value::Kind::Tensor: {
            const auto& data = c.as<Tensor>().data;
            // One zero or NaN element is enough to fail: [1 2 0] and [1 NaN] are both false.
            return std::all_of(data.begin(), data.end(), [](double x) { return nonzero(x); });
        }
        case Value::Kind::ComplexTensor: {
            const auto& data = c.as<ComplexTensor>().data;
            return std::all_of(data.begin(), data.end(), [](std::complex<double> z) { return nonzero(z); });
        }
        default: return std::nullopt;
    }
}

// Has the MessageTextReader signature, so that parse_message_arguments can call it for the
// identifier and for the format.
qv::Result<std::string, RuntimeError> message_text(const Value& v) {
    if (auto text = common::value_as_text(v)) return std::move(*text);
    return qv::fail(kErrors.message(std::string(kMessageTextError), kInvalidInputId));
}

// The message is formatted also when no values follow it.
RuntimeError failure(std::span<const Value> extra) {
    if (extra.empty()) return kErrors.row(kAssertionFailed);
    // Under this rule no ':' is needed: in assert(false, "word", "n=%d", 3) the text "word" is the
    // identifier and "n=%d" the format. With "word" alone, it is the message.
    auto parsed = parse_message_arguments(extra, message_text, IdentifierRule::LooksLikeIdentifier);
    if (!parsed) return std::move(parsed).error();
    const MessageArguments& m = *parsed;
    const std::string identifier = m.identifier ? normalize_assert_identifier(*m.identifier)
                                                : std::string(marvex_builtins::kAssertDefaultIdentifier);
    auto message = common::format::format_to_string(m.format, m.args);
    // If formatting fails, the caller sees that error in place of the assertion failure, since
    // there is no message text to raise.
    if (!message) return raise_wrapped(std::move(message).error());
    return kErrors.message(std::move(message).value(), identifier);
}

BuiltinResult assert_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(kErrors.row(kNotEnoughInputs));
    // Moved out because gathering may replace it. Slot 0 of args is not read again; the message
    // arguments start at slot 1.
    Value condition = std::move(args[0]);
    // condition_holds has no case for GPU handles, so without gathering first such a tensor would
    // be rejected as an invalid condition.
    if (condition.is<GpuTensorHandle>()) {
        auto host = gather_value(condition);
        if (!host) return qv::fail(raise_wrapped(std::move(host).error()));
        condition = std::move(host).value();
    }
    std::optional<bool> holds = condition_holds(condition);
    if (!holds) return qv::fail(kErrors.row(kInvalidCondition));
    // The message arguments are not looked at when the condition holds, so a malformed identifier
    // or format shows up only once the assertion fails. The 0.0 agrees with the Num type resolver
    // in the registration.
    if (*holds) return Value(0.0);
    return qv::fail(failure(std::span<const Value>(args).subspan(1)));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Throw an error when a condition is false, matching MATLAB assert semantics.",
    .category = "diagnostics",
    .keywords = "assert,diagnostics,validation,error",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = assert_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::diagnostics::assert_builtin
