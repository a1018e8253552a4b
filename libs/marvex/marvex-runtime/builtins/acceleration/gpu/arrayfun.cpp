// arrayfun: a callback applied to the elements of one or more arrays taken in step, results
// collected into one array ("UniformOutput" true) or a cell array, with an optional ErrorHandler;
// a provider kernel runs the listed builtins when every input is on the device.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/acceleration/gpu/arrayfun_support.hpp"
#include "marvex/marvex-runtime/builtins/common/cell_order.hpp"
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::arrayfun {

namespace {

using namespace arrayfun_support;
using marvex_builtins::AccelProvider;
using marvex_builtins::DeviceResult;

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
constexpr SignatureForm kForms[] = {
    {.form = "B = arrayfun(func, A1, An...)", .inputs = kPlain, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., \"UniformOutput\", tf)", .inputs = kUniform, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., \"ErrorHandler\", handler)", .inputs = kHandler, .outputs = kOut},
    {.form = "B = arrayfun(func, A1, An..., nameValue...)", .inputs = kNameValue, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
using marvex_builtins::ProviderHookKind;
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

struct Options {
    bool uniform = true;
    std::optional<ArrayfunCallable> handler;
};

qv::Result<bool, RuntimeError> uniform_flag(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool: return v.as<bool>();
        case Value::Kind::Num: return v.as<double>() != 0;
        case Value::Kind::Int: return v.as<IntValue>().to_i64() != 0;
        case Value::Kind::String:
        case Value::Kind::CharArray:
            if (v.is<std::string>() || v.as<CharArray>().rows == 1) {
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
    while (rest.size() >= 2) {
        auto name = common::value_as_text(rest[rest.size() - 2]);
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
        rest.resize(rest.size() - 2);
    }
    if (rest.empty()) return qv::fail(arrayfun_error("arrayfun: expected at least one input array", kInvalidInput));
    return o;
}

// The provider kernel of a listed builtin over device inputs of one shape; nothing otherwise.
std::optional<Value> device_path(const ArrayfunCallable& f, const Options& o, const std::vector<Value>& inputs) {
    const auto* plain = std::get_if<ArrayfunCallable::PlainName>(&f.v);
    if (!plain || !o.uniform || o.handler || inputs.size() > 2) return std::nullopt;
    for (const Value& v : inputs)
        if (!v.is<GpuTensorHandle>()) return std::nullopt;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return std::nullopt;
    const GpuTensorHandle& a = inputs[0].as<GpuTensorHandle>();
    const std::string name = ascii_lower(plain->name);
    DeviceResult r = AccelProvider::decline(name);
    if (inputs.size() == 1) {
        using Unary = DeviceResult (AccelProvider::*)(const GpuTensorHandle&);
        constexpr std::pair<std::string_view, Unary> kUnary[] = {
            {"sin", &AccelProvider::unary_sin}, {"cos", &AccelProvider::unary_cos}, {"abs", &AccelProvider::unary_abs},
            {"exp", &AccelProvider::unary_exp}, {"log", &AccelProvider::unary_log}, {"sqrt", &AccelProvider::unary_sqrt}};
        for (const auto& [n, hook] : kUnary)
            if (n == name) r = (p->*hook)(a);
    } else {
        const GpuTensorHandle& b = inputs[1].as<GpuTensorHandle>();
        if (a.shape != b.shape) return std::nullopt;
        if (name == "plus") r = p->elem_add(a, b);
        if (name == "minus") r = p->elem_sub(a, b);
        if (name == "times") r = p->elem_mul(a, b);
        if (name == "rdivide") r = p->elem_div(a, b);
        if (name == "ldivide") r = p->elem_div(b, a);
    }
    if (!r) return std::nullopt;
    return Value(std::move(r).value());
}

// One input decoded once; `broadcast` inputs give their element 0 for every index.
struct Input {
    Value holder;
    Value::Kind kind = Value::Kind::Num;
    uint64_t count = 1;
    Shape shape;
    bool broadcast = false;

    Value element(uint64_t i) const {
        if (broadcast) i = 0;
        switch (kind) {
            case Value::Kind::Tensor: return Value(holder.as<Tensor>().data[i]);
            case Value::Kind::LogicalArray: return Value(holder.as<LogicalArray>().data[i] != 0);
            case Value::Kind::ComplexTensor: return Value(holder.as<ComplexTensor>().data[i]);
            case Value::Kind::StringArray: return Value(holder.as<StringArray>().data[i]);
            case Value::Kind::CharArray: {
                const CharArray& c = holder.as<CharArray>();
                return Value(*marvex_builtins::make_char_array({c.data[(i % c.rows) * c.cols + i / c.rows]}, 1, 1));
            }
            default: return holder;
        }
    }
};

qv::Result<Input, RuntimeError> decode(Value v) {
    Input in{.kind = v.kind()};
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::String: in.shape = {1, 1}; break;
        case Value::Kind::Tensor: in.count = v.as<Tensor>().data.size(), in.shape = v.as<Tensor>().shape; break;
        case Value::Kind::LogicalArray:
            in.count = v.as<LogicalArray>().data.size(), in.shape = v.as<LogicalArray>().shape;
            break;
        case Value::Kind::ComplexTensor:
            in.count = v.as<ComplexTensor>().data.size(), in.shape = v.as<ComplexTensor>().shape;
            break;
        case Value::Kind::StringArray:
            in.count = v.as<StringArray>().data.size(), in.shape = v.as<StringArray>().shape;
            break;
        case Value::Kind::CharArray:
            in.count = v.as<CharArray>().rows * v.as<CharArray>().cols;
            in.shape = {v.as<CharArray>().rows, v.as<CharArray>().cols};
            break;
        default:
            return qv::fail(arrayfun_error("arrayfun: unsupported input type " + v.fmt_debug() +
                                               " (expected numeric, logical, complex, char, or string arrays)",
                                           kInvalidInput));
    }
    if (in.shape.empty()) in.shape = {1, 1};
    in.holder = std::move(v);
    return in;
}

// Gathers and decodes the inputs, fixing the common count and the result shape.
qv::Result<std::vector<Input>, RuntimeError> host_inputs(std::vector<Value>& values, uint64_t& count, Shape& shape) {
    std::vector<Input> inputs;
    inputs.reserve(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        if (values[k].is<CellArray>())
            return qv::fail(arrayfun_error("arrayfun: cell inputs are not supported (use cellfun instead)", kInvalidInput));
        if (values[k].is<StructValue>())
            return qv::fail(arrayfun_error("arrayfun: struct inputs are not supported", kInvalidInput));
        Value host = QV_TRY(gather_if_needed(values[k]));
        values[k] = Value();
        Input in = QV_TRY(decode(std::move(host)));
        const uint64_t c = in.count;
        if (k == 0) {
            count = c;
            shape = in.shape;
        } else if (c == count) {
            if (c > 1 && in.shape != shape) goto mismatch;
        } else if (c != 1 && count == 1) {
            count = c;
            shape = in.shape;
            for (Input& earlier : inputs) earlier.broadcast = true;
        } else if (c != 1) {
            goto mismatch;
        }
        in.broadcast = c == 1;
        inputs.push_back(std::move(in));
        continue;
    mismatch:
        return qv::fail(arrayfun_error("arrayfun: input " + std::to_string(k + 1) +
                                           " does not match the size of the first array",
                                       kInvalidInput));
    }
    if (count != 1)
        for (Input& in : inputs) in.broadcast = in.count == 1;
    return inputs;
}

std::pair<std::string, std::string> split_identifier_message(std::string_view text) {
    const std::string_view s = trim_unicode_space(text);
    const size_t first = s.find(':');
    const size_t second = first == std::string_view::npos ? first : s.find(':', first + 1);
    if (second != std::string_view::npos) {
        std::string message(trim_unicode_space(s.substr(second + 1)));
        return {std::string(trim_unicode_space(s.substr(0, second))), message.empty() ? std::string(s) : message};
    }
    const std::string lower = ascii_lower(s.substr(0, 7));
    if (lower == "matlab:" || lower == "marvex:") return {std::string(s), ""};
    return {"Marvex:arrayfun:FunctionError", std::string(s)};
}

// The handler's first argument: identifier, message, index and the subscripts of element i.
Value error_struct(const RuntimeError& e, uint64_t i, const Shape& shape) {
    auto [id, message] = e.identifier ? std::pair{*e.identifier, e.message} : split_identifier_message(e.message);
    std::vector<double> subs;
    uint64_t r = i;
    for (uint64_t d : shape) {
        subs.push_back(d == 0 ? 1.0 : static_cast<double>(r % d + 1));
        if (d != 0) r /= d;
    }
    if (subs.empty()) subs.push_back(1);
    StructValue s = make_struct_value();
    s.insert("identifier", Value(std::move(id)));
    s.insert("message", Value(std::move(message)));
    s.insert("index", Value(static_cast<double>(i + 1)));
    const uint64_t n = subs.size();
    s.insert("indices", Value(*make_tensor(std::move(subs), {1, n})));
    return Value(std::move(s));
}

BuiltinResult arrayfun_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const ArrayfunCallable f = QV_TRY(arrayfun_callable_from_value(args[0]));
    std::vector<Value> values(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    const Options o = QV_TRY(read_options(values));
    if (auto device = device_path(f, o, values)) return std::move(*device);
    bool any_on_device = false;
    for (const Value& v : values) any_on_device = any_on_device || v.is<GpuTensorHandle>();
    uint64_t count = 0;
    Shape shape;
    const std::vector<Input> inputs = QV_TRY(host_inputs(values, count, shape));
    std::vector<Value> cells;
    UniformCollector collector;
    o.uniform ? collector.reserve(count) : cells.reserve(count);
    std::vector<Value> element_args(inputs.size());
    for (uint64_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < inputs.size(); ++k) element_args[k] = inputs[k].element(i);
        BuiltinResult r = invoke_arrayfun_callable(f, element_args);
        if (!r) {
            if (!o.handler) {
                RuntimeError e = std::move(r).error();
                const std::string id = e.identifier.value_or(std::string(*kRows[kCallbackFailed].identifier));
                return qv::fail(kErrors.wrap(std::move(e), "arrayfun: ", id));
            }
            std::vector<Value> handler_args{error_struct(r.error(), i, shape)};
            handler_args.insert(handler_args.end(), element_args.begin(), element_args.end());
            r = invoke_arrayfun_callable(*o.handler, handler_args);
            if (!r) return r;
        }
        Value out = value_contains_gpu(*r) ? QV_TRY(gather_if_needed(*r)) : std::move(r).value();
        if (o.uniform) {
            QV_CHECK(collector.append(out));
        } else {
            cells.push_back(std::move(out));
        }
    }
    if (!o.uniform) {
        auto cell = make_gc_cell_value(common::column_major_to_row_major(std::move(cells), shape), shape);
        if (!cell) return qv::fail(kErrors.row(kInternal, cell.error()));
        return std::move(cell).value();
    }
    Value result = QV_TRY(std::move(collector).into_value(shape));
    return reupload_uniform_result(std::move(result), any_on_device);
}

Type arrayfun_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.size() < 2) return Type::Any{};
    for (size_t k = 1; k < args.size(); ++k)
        if (args[k].kind() == Type::Kind::String) return Type::Any{};
    const auto* fn = args[0].get_if<Type::Function>();
    if (!fn) return Type::Any{};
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
