// cellfun: a callback applied to the elements of one or more equally shaped cells, the results
// packed into a logical, double or complex array (UniformOutput) or into a cell of the same shape.
// Elements are visited in storage order; an error handler is told the column-major linear index, as
// cell indexing counts it, and uniform results land at their element's subscripts.

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/cellfun.hpp"
#include "marvex/marvex-runtime/builtins/cells/core/cellfun_callable.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

namespace {

constexpr ParamDoc kOut[] = {{.name = "Y", .description = "Mapped callback outputs."}};
constexpr ParamDoc kFunc = {.name = "func", .description = "Function handle or builtin/function name."};
constexpr ParamDoc kUniformKey = {.default_value = "\"UniformOutput\"",
                                  .name = "UniformOutput",
                                  .description = "Name-value key for uniform output mode.",
                                  .kind = ParamKind::Text};
constexpr ParamDoc kUniformValue = {.default_value = "true",
                                    .name = "tf",
                                    .description = "Whether callback outputs must be scalar-uniform.",
                                    .kind = ParamKind::Logical};
constexpr ParamDoc kHandlerKey = {.default_value = "\"ErrorHandler\"",
                                  .name = "ErrorHandler",
                                  .description = "Name-value key for callback error handler.",
                                  .kind = ParamKind::Text};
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
    {.form = "Y = cellfun(func, C..., \"UniformOutput\", tf, \"ErrorHandler\", errfunc)",
     .inputs = kBoth,
     .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "host-cell-map"},
    .name = kName,
    .notes = "Executes on the host and gathers GPU-resident inputs before evaluating callbacks."};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Callback execution happens on the host; fusion planners should treat cellfun as a fusion barrier."};

// Walks the storage (row-major) positions of a shape in order, with each one's subscripts and
// column-major linear index.
struct Walk {
    const Shape& dims;
    Shape subs = Shape(dims.size(), 0);
    std::vector<uint64_t> stride = column_major_strides(dims);
    uint64_t linear = 0;

    static std::vector<uint64_t> column_major_strides(const Shape& d) {
        std::vector<uint64_t> s(d.size(), 1);
        for (size_t k = 1; k < d.size(); ++k) s[k] = s[k - 1] * d[k - 1];
        return s;
    }
    void next() {
        for (size_t d = dims.size(); d-- > 0;) {
            linear += stride[d];
            if (++subs[d] < dims[d]) return;
            linear -= stride[d] * dims[d];
            subs[d] = 0;
        }
    }
};

// Numbers, logicals, text and numeric arrays (the kinds up to ComplexTensor) hold no other value,
// so no device array.
bool plain(const Value& v) { return v.kind() <= Value::Kind::ComplexTensor; }

// Element `position` of a cell in storage order, on the host: where it is stored, or in `held`
// when it is the empty matrix of a null element, NaN past the stored elements, or the host copy of
// an element holding a device array.
Checked<const Value*> element_at(const CellArray& cell, uint64_t position, Value& held) {
    if (position >= cell.data.size()) {
        held = Value(std::nan(""));
        return &held;
    }
    const GcPtr& p = cell.data[position];
    if (!p) {
        held = empty_matrix_value();
        return &held;
    }
    if (plain(*p) || !value_contains_gpu(*p)) return p.get();
    held = QV_TRY(common::host_value(*p));
    return &held;
}

BuiltinResult cellfun_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Plan plan = QV_TRY(read_arguments(args));
    const Shape& dims = plan.cells[0]->shape;
    uint64_t count = dims.empty() ? 0 : 1;
    for (uint64_t d : dims) {
        if (d != 0 && count > UINT64_MAX / d)
            return qv::fail(input_error("cellfun: cell array size exceeds platform limits"));
        count *= d;
    }
    Uniform uniform(plan.uniform ? count : 0);
    std::vector<Value> results;
    if (!plan.uniform) results.resize(count);
    // One cell and no extra argument: each call takes the element where it stands, and an element
    // query answers without a call.
    const bool single = plan.cells.size() == 1 && plan.extras.empty();
    ElementQuery query = single && plan.uniform ? element_query_of(plan.callback) : nullptr;
    std::vector<Value> call(single ? 0 : plan.cells.size() + plan.extras.size());
    for (size_t e = 0; e < plan.extras.size(); ++e) call[plan.cells.size() + e] = plan.extras[e];
    Value held;
    Walk walk{dims};
    for (uint64_t position = 0; position < count; ++position, walk.next()) {
        std::span<const Value> args;
        if (single) {
            const Value* element = QV_TRY(element_at(*plan.cells[0], position, held));
            if (query) {
                if (const std::optional<ElementAnswer> a = query(*element)) {
                    if (a->logical) {
                        uniform.put_logical(a->value != 0, walk.linear);
                    } else {
                        uniform.put_real(a->value, walk.linear);
                    }
                    continue;
                }
                query = nullptr;  // the call answers from here on: it may run user code
            }
            args = std::span<const Value>(element, 1);
        } else {
            for (size_t c = 0; c < plan.cells.size(); ++c) {
                const Value* element = QV_TRY(element_at(*plan.cells[c], position, held));
                call[c] = element == &held ? std::move(held) : *element;
            }
            args = call;
        }
        auto r = invoke_callable(plan.callback, args);
        if (!r) {
            if (!plan.handler) return r;
            std::vector<Value> handler_args;
            handler_args.reserve(args.size() + 1);
            handler_args.push_back(QV_TRY(error_record(r.error(), walk.linear, walk.subs)));
            handler_args.insert(handler_args.end(), args.begin(), args.end());
            r = invoke_callable(*plan.handler, handler_args);
            if (!r) return r;
        }
        Value out = std::move(r).value();
        if (!plain(out)) out = QV_TRY(common::host_value(std::move(out)));
        if (!plan.uniform) {
            results[position] = std::move(out);
        } else if (!uniform.add(out, walk.linear)) {
            return qv::fail(not_scalar_error());
        }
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
