// assert: raises an error when a logical or numeric condition is false.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/diagnostics/error.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::diagnostics::assert_builtin {

namespace {

constexpr std::string_view kName = "assert";
constexpr std::string_view kSummary = "Throw an error when a condition is false, matching MATLAB assert semantics.";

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
constexpr ErrorRow kErrors[] = {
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
enum Row { kAssertionFailed, kInvalidCondition, kInvalidInput, kNotEnoughInputs };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kErrors};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "control"},
    .name = kName,
    .notes = "Control-flow builtin; GPU tensors are gathered to host memory before evaluation.",
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Control-flow builtin with no fusion support."};

constexpr std::string_view kInvalidInputId = "Marvex:assertion:invalidInput";
constexpr std::string_view kMessageTextError = "assert: message text must be a string scalar or character vector.";

std::string normalize_assert_identifier(std::string_view text) {
    return normalize_identifier(text, kAssertDefaultIdentifier);
}

RuntimeError raise(std::string message, std::string_view identifier) {
    return builtin_error_with_id(kName, std::move(message), normalize_assert_identifier(identifier));
}

RuntimeError raise_row(Row row) {
    return raise(std::string(kErrors[row].message), *kErrors[row].identifier);
}

// A failure of a step that wraps an inner error: "assert: " + its message, the inner error as cause.
RuntimeError raise_wrapped(RuntimeError cause) {
    RuntimeError wrapped = raise("assert: " + cause.message, kInvalidInputId);
    return error_with_source(std::move(wrapped), std::move(cause));
}

bool nonzero(double x) {
    return x != 0.0 && !std::isnan(x);
}
bool nonzero(std::complex<double> z) {
    return !std::isnan(z.real()) && !std::isnan(z.imag()) && z != 0.0;
}

// Whether the condition holds; nothing for a kind that is not tested.
std::optional<bool> condition_holds(const Value& c) {
    switch (c.kind()) {
        case Value::Kind::Int: return std::visit([](auto x) { return x != 0; }, c.as<IntValue>().variant());
        case Value::Kind::Num: return nonzero(c.as<double>());
        case Value::Kind::Complex: return nonzero(c.as<std::complex<double>>());
        case Value::Kind::Bool: return c.as<bool>();
        case Value::Kind::LogicalArray: {
            const auto& data = c.as<LogicalArray>().data;
            return std::all_of(data.begin(), data.end(), [](uint8_t b) { return b != 0; });
        }
        case Value::Kind::Tensor: {
            const auto& data = c.as<Tensor>().data;
            return std::all_of(data.begin(), data.end(), [](double x) { return nonzero(x); });
        }
        case Value::Kind::ComplexTensor: {
            const auto& data = c.as<ComplexTensor>().data;
            return std::all_of(data.begin(), data.end(), [](std::complex<double> z) { return nonzero(z); });
        }
        default: return std::nullopt;
    }
}

qv::Result<std::string, RuntimeError> message_text(const Value& v) {
    if (auto text = common::value_as_text(v)) return std::move(*text);
    return qv::fail(raise(std::string(kMessageTextError), kInvalidInputId));
}

RuntimeError failure(std::span<const Value> extra) {
    if (extra.empty()) return raise_row(kAssertionFailed);
    std::string identifier(kAssertDefaultIdentifier);
    std::span<const Value> rest = extra;
    if (extra.size() >= 2) {
        if (auto first = common::value_as_text(extra[0]); first && looks_like_identifier(*first)) {
            identifier = normalize_assert_identifier(*first);
            rest = extra.subspan(1);
        }
    }
    auto templ = message_text(rest[0]);
    if (!templ) return std::move(templ).error();
    auto message = common::format::format_to_string(*templ, rest.subspan(1));
    if (!message) return raise_wrapped(std::move(message).error());
    return raise(std::move(message).value(), identifier);
}

BuiltinResult assert_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(raise_row(kNotEnoughInputs));
    Value condition = std::move(args[0]);
    if (condition.is<GpuTensorHandle>()) {
        auto host = gather_value(condition);
        if (!host) return qv::fail(raise_wrapped(std::move(host).error()));
        condition = std::move(host).value();
    }
    std::optional<bool> holds = condition_holds(condition);
    if (!holds) return qv::fail(raise_row(kInvalidCondition));
    if (*holds) return Value(0.0);
    return qv::fail(failure(std::span<const Value>(args).subspan(1)));
}

const BuiltinRegistration kRegistration(
    {
        .name = kName,
        .summary = kSummary,
        .category = "diagnostics",
        .param_types = {Type::Any{}},
        .return_type = Type::Any{},
        .type_resolver = resolve_as<Type::Num>,
        .implementation = assert_builtin,
        .signature = &kSignature,
    },
    {
        .name = kName,
        .category = "diagnostics",
        .summary = kSummary,
        .keywords = "assert,diagnostics,validation,error",
    },
    &kGpuSpec, &kFusionSpec);

}  // namespace

}  // namespace marvex_runtime::builtins::diagnostics::assert_builtin
