// cellfun: a callback applied to the elements of one or more equally shaped cells, the results
// packed into a logical, double or complex array (UniformOutput) or into a cell of the same shape.
// Elements are visited in linear-index (column-major) order, as cell indexing counts them.
#include <algorithm>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/on_off_text.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

namespace {

constexpr std::string_view kName = "cellfun";

constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Mapped callback outputs."}};
constexpr ParamDoc kFunc = {.name = "func", .description = "Function handle or builtin/function name."};
constexpr ParamDoc kUniformKey = {.default_value = "\"UniformOutput\"", .name = "UniformOutput",
                                  .description = "Name-value key for uniform output mode.", .kind = ParamKind::Text};
constexpr ParamDoc kUniformValue = {.default_value = "true", .name = "tf",
                                    .description = "Whether callback outputs must be scalar-uniform.",
                                    .kind = ParamKind::Logical};
constexpr ParamDoc kHandlerKey = {.default_value = "\"ErrorHandler\"", .name = "ErrorHandler",
                                  .description = "Name-value key for callback error handler.", .kind = ParamKind::Text};
constexpr ParamDoc kHandler = {.name = "errfunc", .description = "Error handler function handle or name."};
constexpr ParamDoc kOne[] = {kFunc, {.name = "C", .description = "Input cell array."}};
constexpr ParamDoc kMany[] = {
    kFunc, {.name = "C", .description = "One or more input cell arrays followed by optional extra callback args."}};
constexpr ParamDoc kCells = {.name = "C", .description = "Cell input arrays and optional callback args."};
constexpr ParamDoc kUniform[] = {kFunc, kCells, kUniformKey, kUniformValue};
constexpr ParamDoc kHandled[] = {kFunc, kCells, kHandlerKey, kHandler};
constexpr ParamDoc kBoth[] = {kFunc, kCells, kUniformKey, kUniformValue, kHandlerKey, kHandler};
constexpr SignatureForm kForms[] = {
    {.form = "Y = cellfun(func, C)", .inputs = kOne, .outputs = kOut},
    {.form = "Y = cellfun(func, C1, C2, ...)", .inputs = kMany, .outputs = kOut},
    {.form = "Y = cellfun(func, C..., \"UniformOutput\", tf)", .inputs = kUniform, .outputs = kOut},
    {.form = "Y = cellfun(func, C..., \"ErrorHandler\", errfunc)", .inputs = kHandled, .outputs = kOut},
    {.form = "Y = cellfun(func, C..., \"UniformOutput\", tf, \"ErrorHandler\", errfunc)", .inputs = kBoth,
     .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.CELLFUN.INVALID_INPUT", "Input callback/cell-array arguments or name-value forms are invalid.",
     "cellfun: invalid input arguments", "Marvex:cellfun:InvalidInput"},
    {"MX.CELLFUN.UNIFORM_OUTPUT", "UniformOutput mode requirements are violated.",
     "cellfun: uniform output contract violated", "Marvex:cellfun:UniformOutput"},
    {"MX.CELLFUN.FUNCTION_ERROR", "Callback-related function execution semantics fail.",
     "cellfun: callback execution error", "Marvex:cellfun:FunctionError"},
    {"MX.CELLFUN.UNDEFINED_FUNCTION", "External callable resolution fails at runtime boundary.",
     "cellfun: undefined external function", "Marvex:UndefinedFunction"},
    {"MX.CELLFUN.INTERNAL", "Internal allocation or struct materialization fails.", "cellfun: internal error",
     std::nullopt},
};
enum Row { kInvalidInput, kUniformOutput };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "host-cell-map"},
                             .name = kName,
                             .notes = "Executes on the host and gathers GPU-resident inputs before evaluating callbacks."};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Callback execution happens on the host; fusion planners should treat cellfun as a fusion barrier."};

template <class T>
using Checked = qv::Result<T, RuntimeError>;

RuntimeError input_error(std::string text) { return kErrors.message(std::move(text), *kRows[kInvalidInput].identifier); }
RuntimeError uniform_error(std::string text) {
    return kErrors.message(std::move(text), *kRows[kUniformOutput].identifier);
}

Checked<bool> uniform_flag(const Value& v) {
    constexpr std::string_view kBad = "cellfun: UniformOutput must be logical true or false";
    if (auto* i = v.get_if<IntValue>()) return i->to_i64() != 0;
    if (auto* d = v.get_if<double>()) return *d != 0;
    if (auto* b = v.get_if<bool>()) return *b;
    std::optional<std::string> text;
    if (auto* s = v.get_if<std::string>()) text = *s;
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) text = c->row_text(0);
    if (text) {
        if (auto on = common::parse_on_off_text(*text)) return *on;
        return qv::fail(uniform_error(std::string(kBad)));
    }
    return qv::fail(uniform_error(std::string(kBad) + ", got " + v.fmt_debug()));
}

// Results of uniform mode: doubles (also for logical results, as 0 and 1) and, once a complex
// result has come, imaginary parts.
struct Uniform {
    enum class State : uint8_t { Empty, Logical, Real, Complex } state = State::Empty;
    std::vector<double> re;
    std::vector<double> im;

    Checked<void> add(const Value& v) {
        double x = 0, y = 0;
        State s = State::Real;
        switch (v.kind()) {
            case Value::Kind::Int: x = static_cast<double>(v.as<IntValue>().to_i64()); break;
            case Value::Kind::Num: x = v.as<double>(); break;
            case Value::Kind::Complex: x = v.as<std::complex<double>>().real(), y = v.as<std::complex<double>>().imag(), s = State::Complex; break;
            case Value::Kind::Bool: x = v.as<bool>() ? 1 : 0, s = State::Logical; break;
            case Value::Kind::LogicalArray:
                if (v.as<LogicalArray>().data.size() != 1) return fail();
                x = v.as<LogicalArray>().data[0] != 0 ? 1 : 0, s = State::Logical;
                break;
            case Value::Kind::Tensor:
                if (v.as<Tensor>().data.size() != 1) return fail();
                x = v.as<Tensor>().data[0];
                break;
            case Value::Kind::ComplexTensor:
                if (v.as<ComplexTensor>().data.size() != 1) return fail();
                x = v.as<ComplexTensor>().data[0].real(), y = v.as<ComplexTensor>().data[0].imag(), s = State::Complex;
                break;
            default: return fail();
        }
        if (state == State::Empty || s > state) {
            if (s == State::Complex && state != State::Complex) im.assign(re.size(), 0.0);
            state = s;
        }
        re.push_back(x);
        if (state == State::Complex) im.push_back(y);
        return {};
    }

    static qv::Result<void, RuntimeError> fail() {
        return qv::fail(uniform_error("cellfun: callback must return scalar values when 'UniformOutput' is true"));
    }

    Built<Value> finish(const Shape& dims) && {
        switch (state) {
            case State::Logical: {
                std::vector<uint8_t> bytes(re.begin(), re.end());
                return Value(QV_TRY(marvex_builtins::make_logical_array(std::move(bytes), dims)));
            }
            case State::Complex: {
                std::vector<std::complex<double>> pairs(re.size());
                for (size_t k = 0; k < re.size(); ++k) pairs[k] = {re[k], im[k]};
                return Value(QV_TRY(marvex_builtins::make_complex_tensor(std::move(pairs), dims)));
            }
            default: return Value(QV_TRY(make_tensor(std::move(re), dims)));
        }
    }
};

// Identifier and message handed to an error handler.
std::pair<std::string, std::string> error_fields(const RuntimeError& e) {
    if (e.identifier) return {*e.identifier, e.message};
    const std::string t(trim_unicode_space(e.message));
    const size_t first = t.find(':');
    const size_t second = first == std::string::npos ? first : t.find(':', first + 1);
    if (second != std::string::npos) {
        std::string id(trim_unicode_space(std::string_view(t).substr(0, second)));
        std::string msg(trim_unicode_space(std::string_view(t).substr(second + 1)));
        return {std::move(id), msg.empty() ? t : std::move(msg)};
    }
    const std::string lower = ascii_lower(t);
    if (lower.starts_with("matlab:") || lower.starts_with("marvex:")) return {t, ""};
    return {"Marvex:cellfun:FunctionError", t};
}

Checked<Value> error_record(const RuntimeError& e, uint64_t index, const Shape& subs) {
    auto [identifier, message] = error_fields(e);
    Shape one_based(subs);
    for (uint64_t& s : one_based) ++s;
    auto indices = common::dims_to_row_vector(one_based);
    if (!indices) return qv::fail(kErrors.message("cellfun: " + indices.error()));
    StructValue record = make_struct_value();
    record.insert("identifier", Value(std::move(identifier)));
    record.insert("message", Value(std::move(message)));
    record.insert("index", Value(static_cast<double>(index + 1)));
    record.insert("indices", Value(std::move(indices).value()));
    return Value(std::move(record));
}

struct Plan {
    CellfunCallable callback;
    std::optional<CellfunCallable> handler;
    bool uniform = true;
    std::vector<const CellArray*> cells;
    std::vector<Value> extras;
};

Checked<Plan> read_arguments(std::vector<Value>& args) {
    Plan plan{QV_TRY(callable_from_value(args[0]))};
    size_t end = args.size();
    while (end - 1 > 1) {
        auto name = common::value_as_text(args[end - 2]);
        if (!name) break;
        const std::string key = ascii_lower(*name);
        const Value& value = args[end - 1];
        if (key == "uniformoutput") plan.uniform = QV_TRY(uniform_flag(value));
        else if (key == "errorhandler") plan.handler = QV_TRY(callable_from_value(value));
        else return qv::fail(input_error("cellfun: unknown name-value argument '" + key + "'"));
        end -= 2;
    }
    for (size_t i = 1; i < end; ++i) {
        if (auto* c = args[i].get_if<CellArray>()) {
            if (!plan.extras.empty()) return qv::fail(input_error("cellfun: cell array inputs must precede extra arguments"));
            plan.cells.push_back(c);
        } else {
            plan.extras.push_back(std::move(args[i]));
        }
    }
    if (plan.cells.empty()) return qv::fail(input_error("cellfun: expected at least one cell array input"));
    for (size_t i = 1; i < plan.cells.size(); ++i) {
        if (plan.cells[i]->shape != plan.cells[0]->shape) {
            return qv::fail(input_error("cellfun: cell array input " + std::to_string(i + 1) +
                                        " does not match the size of the first input"));
        }
    }
    for (Value& x : plan.extras) x = QV_TRY(common::host_value(std::move(x)));
    return plan;
}

// Walks the column-major linear indices of a shape with their row-major storage positions.
struct Walk {
    const Shape& dims;
    Shape subs = Shape(dims.size(), 0);
    std::vector<uint64_t> stride = row_major_strides(dims);
    uint64_t position = 0;

    static std::vector<uint64_t> row_major_strides(const Shape& d) {
        std::vector<uint64_t> s(d.size(), 1);
        for (size_t k = d.size(); k-- > 1;) s[k - 1] = s[k] * d[k];
        return s;
    }
    void next() {
        for (size_t d = 0; d < dims.size(); ++d) {
            position += stride[d];
            if (++subs[d] < dims[d]) return;
            position -= stride[d] * dims[d];
            subs[d] = 0;
        }
    }
};

BuiltinResult cellfun_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Plan plan = QV_TRY(read_arguments(args));
    const Shape& dims = plan.cells[0]->shape;
    uint64_t count = dims.empty() ? 0 : 1;
    for (uint64_t d : dims) {
        if (d != 0 && count > UINT64_MAX / d) return qv::fail(input_error("cellfun: cell array size exceeds platform limits"));
        count *= d;
    }
    Uniform uniform;
    std::vector<Value> results;
    if (!plan.uniform) results.resize(count);
    std::vector<Value> call(plan.cells.size() + plan.extras.size());
    for (size_t e = 0; e < plan.extras.size(); ++e) call[plan.cells.size() + e] = plan.extras[e];
    std::vector<bool> on_device;
    for (const CellArray* c : plan.cells) {
        on_device.push_back(std::any_of(c->data.begin(), c->data.end(),
                                        [](const GcPtr& p) { return p && value_contains_gpu(*p); }));
    }
    Walk walk{dims};
    for (uint64_t k = 0; k < count; ++k, walk.next()) {
        for (size_t c = 0; c < plan.cells.size(); ++c) {
            const auto& data = plan.cells[c]->data;
            Value element = walk.position < data.size() && data[walk.position] ? *data[walk.position]
                            : walk.position < data.size()                   ? empty_matrix_value()
                                                                             : Value(std::nan(""));
            call[c] = on_device[c] ? QV_TRY(common::host_value(std::move(element))) : std::move(element);
        }
        auto r = invoke_callable(plan.callback, call);
        if (!r) {
            if (!plan.handler) return r;
            std::vector<Value> handler_args;
            handler_args.reserve(call.size() + 1);
            handler_args.push_back(QV_TRY(error_record(r.error(), k, walk.subs)));
            handler_args.insert(handler_args.end(), call.begin(), call.end());
            r = invoke_callable(*plan.handler, handler_args);
            if (!r) return r;
        }
        Value out = QV_TRY(common::host_value(std::move(r).value()));
        if (plan.uniform) QV_CHECK(uniform.add(out));
        else results[walk.position] = std::move(out);
    }
    Built<Value> out = plan.uniform ? std::move(uniform).finish(dims) : make_gc_cell_value(std::move(results), dims);
    if (!out) return qv::fail(kErrors.message("cellfun: " + out.error()));
    return std::move(out).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Apply a function to each cell element.",
    .category = "cells/core",
    .keywords = "cellfun,cell,array,functional",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = cellfun_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::cells::core::cellfun
