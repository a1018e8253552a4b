// arrayfun: a callback applied to the elements of one or more arrays taken in step, results
// collected into one array ("UniformOutput" true) or a cell array, with an optional ErrorHandler;
// a provider kernel runs the listed builtins when every input is on the device.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/arrayfun_support.hpp"
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::arrayfun {

namespace {

using namespace arrayfun_support;

constexpr std::string_view kName = "arrayfun";

constexpr ParamDoc kOut[] = {
    {.name = "B", .description = "Element-wise callback result (uniform array or cell array)."}};
constexpr ParamDoc kPlain[] = {
    {.name = "func", .description = "Function handle or callable name."},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
};
constexpr ParamDoc kUniform[] = {
    {.name = "func", .description = "Function handle or callable name."},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
    {.name = "\"UniformOutput\"", .description = "Name-value key that toggles uniform output collection.",
     .kind = ParamKind::OptionName},
    {.default_value = "true", .name = "tf", .description = "Logical true/false value for UniformOutput.",
     .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kHandler[] = {
    {.name = "func", .description = "Function handle or callable name."},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
    {.name = "\"ErrorHandler\"", .description = "Name-value key that provides fallback callback on per-element failures.",
     .kind = ParamKind::OptionName},
    {.name = "handler", .description = "Callback invoked with error struct and original scalar arguments.",
     .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kNameValue[] = {
    {.name = "func", .description = "Function handle or callable name."},
    {.name = "A1", .description = "First input array.", .kind = ParamKind::Array},
    {.name = "An", .description = "Additional input arrays.", .kind = ParamKind::Array, .repeating = true},
    {.name = "nameValue", .description = "Name-value option pairs including UniformOutput and ErrorHandler.",
     .kind = ParamKind::OptionName, .repeating = true},
};
// The forms document one parser: read_options takes any number of option pairs in either order, so
// the form with nameValue covers the two before it.
constexpr SignatureForm kForms[] = {
    {.form = "B = arrayfun(func, A1, An...)", .inputs = kPlain, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., \"UniformOutput\", tf)", .inputs = kUniform, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., \"ErrorHandler\", handler)", .inputs = kHandler, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., nameValue...)", .inputs = kNameValue, .outputs = kOut},
};
// The error column is kRows, the table kErrors also raises from, so a row edited there changes
// both the documented and the raised text.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
using marvex_builtins::ProviderHookKind;
// These hooks are the kernels arrayfun_device_path can call, and the two lists have to be kept in
// step. A callback named ldivide has no entry of its own because it runs elem_div with its
// operands swapped.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {ProviderHookKind::Unary, "unary_sin"},        {ProviderHookKind::Unary, "unary_cos"},
    {ProviderHookKind::Unary, "unary_abs"},        {ProviderHookKind::Unary, "unary_exp"},
    {ProviderHookKind::Unary, "unary_log"},        {ProviderHookKind::Unary, "unary_sqrt"},
    {ProviderHookKind::Binary, "elem_add", true},  {ProviderHookKind::Binary, "elem_sub"},
    {ProviderHookKind::Binary, "elem_mul", true},  {ProviderHookKind::Binary, "elem_div"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers that implement the listed kernels can run supported callbacks entirely on the GPU; "
             "unsupported callbacks fall back to the host path with re-upload.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a fusion barrier because the callback can run arbitrary MATLAB code.",
};

// Without a handler the first callback failure ends the whole call. Setting either handler or
// uniform = false keeps the call off the device path.
struct Options {
    bool uniform = true;
    std::optional<ArrayfunCallable> handler;
};

// Reads the UniformOutput value. A number is true when it differs from zero, so NaN counts as
// true. Text has to be a string or a one-row char array that parse_on_off_text understands. Other
// kinds, one-element arrays among them, are refused with the value shown in the message.
qv::Result<bool, RuntimeError> uniform_flag(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool: return v.as<bool>();
        case Value::Kind::Num: return v.as<double>() != 0;
        case Value::Kind::Int: return v.as<IntValue>().to_i64() != 0;
        case Value::Kind::String:
        case Value::Kind::CharArray:
            if (v.is<std::string>() || v.as<CharArray>().rows == 1) {
                // value_as_text is dereferenced unchecked, which relies on the test above having
                // let through only a string or a single char row.
                auto on = common::parse_on_off_text(*common::value_as_text(v));
                if (!on) return qv::fail(kErrors.row(kUniformOutputOption));
                return *on;
            }
            break;
        default: break;
    }
    return qv::fail(kErrors.row(kUniformOutputOption, "got " + v.fmt_debug()));
}

// Name-value pairs read from the end; what remains are the array inputs.
qv::Result<Options, RuntimeError> read_options(std::vector<Value>& rest) {
    Options o;
    // Two values must remain for a pair, so a single leftover value is taken as an input array
    // even when it is text. Pairs are met last to first, so when an option is repeated the pair
    // written first is applied last and wins.
    while (rest.size() >= 2) {
        auto name = common::value_as_text(rest[rest.size() - 2]);
        // The first slot that is not text ends the options. Text in that slot is taken for an
        // option name, so two inputs of which the first is text end in the unknown-argument error
        // below.
        if (!name) break;
        const std::string key = ascii_lower(trim_unicode_space(*name));
        const Value& value = rest.back();
        if (key == "errorhandler") {
            o.handler = QV_TRY(arrayfun_callable_from_value(value));
        } else if (key == "uniformoutput") {
            o.uniform = QV_TRY(uniform_flag(value));
        } else {
            return qv::fail(arrayfun_error("arrayfun: unknown name-value argument '" + key + "'", kInvalidInput));
        }
        // Dropping the pair invalidates the reference value, so this has to stay after its last
        // use.
        rest.resize(rest.size() - 2);
    }
    // Reached by a call with the function alone and by one with nothing but options after it, such
    // as arrayfun(f, "UniformOutput", false).
    if (rest.empty()) return qv::fail(arrayfun_error("arrayfun: expected at least one input array", kInvalidInput));
    return o;
}

// Arrays and scalars are host values already: only a device array or a container is gathered.
bool may_hold_device_array(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::GpuTensor:
        case Value::Kind::Cell:
        case Value::Kind::Struct:
        case Value::Kind::Object:
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        default: return false;
    }
}

// Resolves the callback, strips the options, then tries the device. If that declines, the inputs
// are brought to the host, the callback runs once per element in column-major order, and the
// results go to the collector or to a list of cells.
BuiltinResult arrayfun_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const ArrayfunCallable f = QV_TRY(arrayfun_callable_from_value(args[0]));
    // The arguments after the callback are moved out, so args must not be read for them again;
    // args[0] has been resolved by now and is left in place.
    std::vector<Value> values(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    const Options o = QV_TRY(read_options(values));
    // This has to come before host_inputs, which empties values as it gathers them. An empty
    // answer means the host loop does the work, with values untouched.
    if (auto device = arrayfun_device_path(f, o.uniform && !o.handler, values)) return std::move(*device);
    bool any_on_device = false;
    // Noted now for the re-upload at the end, since host_inputs replaces each entry of values and
    // the handles can't be seen afterwards.
    for (const Value& v : values) any_on_device = any_on_device || v.is<GpuTensorHandle>();
    uint64_t count = 0;
    Shape shape;
    const std::vector<ArrayfunInput> inputs = QV_TRY(host_inputs(values, count, shape));
    std::vector<Value> cells;
    UniformCollector collector;
    o.uniform ? collector.reserve(count) : cells.reserve(count);
    // One slot per input, overwritten for each element, so the argument list is not rebuilt on
    // each turn.
    std::vector<Value> element_args(inputs.size());
    for (uint64_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < inputs.size(); ++k) element_args[k] = inputs[k].element(i);
        BuiltinResult r = invoke_arrayfun_callable(f, element_args);
        if (!r) {
            if (!o.handler) {
                RuntimeError e = std::move(r).error();
                // The identifier is copied out before e is moved into wrap. The callback's own
                // identifier is kept when it has one; otherwise the CallbackFailed row supplies
                // it.
                const std::string id = e.identifier.value_or(std::string(*kRows[kCallbackFailed].identifier));
                return qv::fail(kErrors.wrap(std::move(e), "arrayfun: ", id));
            }
            // The handler sees the error struct first and then the same scalars the callback was
            // given. Its result takes the failed element's place and passes through the same
            // gathering and type checks.
            std::vector<Value> handler_args{error_struct(r.error(), i, shape)};
            handler_args.insert(handler_args.end(), element_args.begin(), element_args.end());
            r = invoke_arrayfun_callable(*o.handler, handler_args);
            // A failure inside the handler ends the call and is returned as it is, without the
            // "arrayfun: " prefix.
            if (!r) return r;
        }
        // A callback may answer with a device array, which the collector would refuse, so it is
        // gathered first. Plain host values skip the gather and are moved.
        Value out = may_hold_device_array(*r) ? QV_TRY(gather_if_needed(*r)) : std::move(r).value();
        if (o.uniform) {
            QV_CHECK(collector.append(out));
        } else {
            cells.push_back(std::move(out));
        }
    }
    if (!o.uniform) {
        // Results were collected in column-major order and are reordered for the cell array. With
        // shape 2x3, the second result belongs to row 2, column 1, which is position 3 from zero
        // in row-major order.
        auto cell = make_gc_cell_value(common::column_major_to_row_major(std::move(cells), shape), shape);
        if (!cell) return qv::fail(kErrors.row(kInternal, cell.error()));
        return std::move(cell).value();
    }
    // With zero elements the callback has not run, and the collector yields an empty double array
    // of the common shape.
    Value result = QV_TRY(std::move(collector).into_value(shape));
    return reupload_uniform_result(std::move(result), any_on_device);
}

// Predicts the result type from the callback's declared return type, and answers Any whenever the
// options or the callback leave it open.
Type arrayfun_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    // A string argument may be an option name, and UniformOutput false would turn the result into
    // a cell array, so nothing narrower than Any can be promised.
    for (size_t k = 1; k < args.size(); ++k)
        if (args[k].kind() == Type::Kind::String) return Type::Any{};
    const auto* fn = args[0].get_if<Type::Function>();
    if (!fn) return Type::Any{};
    // This mirrors the collector: integer and real results are both stored as doubles, so they
    // give a Tensor, while booleans stay logical.
    switch (fn->returns->kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Tensor: return Type::Tensor{};
        case Type::Kind::Bool:
        case Type::Kind::Logical: return Type::Logical{};
        default: return Type::Any{};
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply a function element-wise across array inputs.",
    .category = "acceleration/gpu",
    .keywords = "arrayfun,gpu,array,map,functional",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = arrayfun_type,
    .implementation = arrayfun_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::arrayfun
