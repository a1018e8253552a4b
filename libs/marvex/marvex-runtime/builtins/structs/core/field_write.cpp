// The write along a field path (setfield): structs, struct arrays and cells, one element of an
// array, object properties and handle targets. Every level works on its own copy; only a handle's
// target is written in place, once the rest of the path has succeeded.
#include "marvex/marvex-builtins/field_slot.hpp"
#include "marvex/marvex-gc/gc_allocate.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace path_write {
namespace {

RuntimeError fail(const std::string& detail) {
    return setfield_internal_error(detail);
}

// Element `pos` (storage order) of a cell (or struct array) replaced by the value, or by the rest
// of the path walked into a copy of it; the other elements stay shared.
BuiltinResult write_cell_at(Value base, uint64_t pos, std::span<const FieldStep> rest, Value value) {
    const GcPtr& old = base.as<CellArray>().data[pos];
    auto updated = assign_path(old ? *old : empty_matrix_value(), rest, std::move(value));
    if (!updated) return updated;
    auto slot = marvex_gc::gc_allocate(std::move(*updated));
    if (!slot) return qv::fail(fail("setfield: failed to allocate cell element in GC: " + slot.error().to_string()));
    base.as<CellArray>().data.mut()[pos] = std::move(*slot);
    return base;
}

// The element a selector selects.
BuiltinResult write_cell_element(Value base, const IndexSelector& sel, std::span<const FieldStep> rest,
                                 Value value) {
    auto pos = selected_position(base, sel);
    if (!pos) return qv::fail(std::move(pos.error()));
    return write_cell_at(std::move(base), *pos, rest, std::move(value));
}

RuntimeError unsupported_target(const Value& base) {
    return fail("Struct contents assignment to a " + base.fmt_debug() + " object is not supported.");
}

BuiltinResult assign_indexed(Value base, const IndexSelector& sel, std::span<const FieldStep> rest, Value value) {
    if (value_contains_gpu(base)) {
        auto host = gather_if_needed(base);
        if (!host) return qv::fail(rewrap_setfield_error(std::move(host.error()), true));
        base = std::move(*host);
    }
    std::string_view kind;
    switch (base.kind()) {
        case Value::Kind::Cell: return write_cell_element(std::move(base), sel, rest, std::move(value));
        case Value::Kind::LogicalArray: kind = "a logical array"; break;
        case Value::Kind::StringArray: kind = "a string array"; break;
        case Value::Kind::CharArray: kind = "a char array"; break;
        case Value::Kind::Tensor: kind = "a numeric tensor"; break;
        case Value::Kind::ComplexTensor: kind = "a complex tensor"; break;
        default:
            return qv::fail(unsupported_target(base));
    }
    if (!rest.empty())
        return qv::fail(fail("setfield: cannot traverse deeper fields after indexing into " + std::string(kind)));
    return write_element(std::move(base), sel, value);
}

BuiltinResult assign_into_struct(Value base, std::span<const FieldStep> steps, Value value) {
    const FieldStep& first = steps[0];
    auto rest = steps.subspan(1);
    StructValue& s = base.as<StructValue>();
    // The field is taken out, rewritten and put back where it stood (one look-up of the name), so
    // the record goes on knowing whether a device array may lie below it. A new name is appended
    // here, where the value lands; on failure the copy is dropped.
    Value field;
    const std::optional<size_t> at = take_field(s.fields, first.name, field);
    if (first.selector && !at) return qv::fail(new_runtime_error("Reference to non-existent field '" + first.name + "'."));
    BuiltinResult updated = first.selector ? assign_indexed(std::move(field), *first.selector, rest, std::move(value))
                            : rest.empty() ? BuiltinResult(std::move(value))
                                           : assign_path(at ? std::move(field) : Value(make_struct_value()), rest,
                                                         std::move(value));
    if (!updated) return updated;
    if (at) {
        put_field(s.fields, *at, std::move(*updated));
    } else {
        s.insert(first.name, std::move(*updated));
    }
    return base;
}

// A path of plain names through structs, written where it stands: no field is taken out and put
// back. False, with every value as it was (records may have been unshared, and told of a device
// array the general walk then writes anyway), when the path leaves plain structs before its last
// name; the general walk then runs.
bool write_names_in_place(Value& s, std::span<const FieldStep> steps, Value& value) {
    // The records passed learn of a device array the value may hold; the last one by its insert.
    const bool device = may_hold_device_below(value);
    Value* at = &s;
    for (const FieldStep& step : steps.first(steps.size() - 1)) {
        if (step.selector) return false;
        FieldMap& fields = at->as<StructValue>().fields;
        at = field_for_write(fields, step.name);
        if (!at || !at->is<StructValue>()) return false;
        if (device) note_device_below(fields);
    }
    if (steps.back().selector) return false;
    const std::optional<Value> replaced = at->as<StructValue>().insert(steps.back().name, std::move(value));
    return true;
}

BuiltinResult assign_into_cell(Value base, std::span<const FieldStep> steps, Value value) {
    if (!steps[0].selector) return qv::fail(fail("setfield: cell array assignments require indices in a cell array"));
    return assign_indexed(std::move(base), *steps[0].selector, steps.subspan(1), std::move(value));
}

}  // namespace
}  // namespace path_write

BuiltinResult assign_path(Value base, std::span<const FieldStep> steps, Value value) {
    using namespace path_write;
    if (steps.empty()) return value;
    switch (base.kind()) {
        case Value::Kind::Struct: return assign_into_struct(std::move(base), steps, std::move(value));
        case Value::Kind::Cell: return assign_into_cell(std::move(base), steps, std::move(value));
        case Value::Kind::Object: return assign_into_object(std::move(base), steps, std::move(value));
        case Value::Kind::HandleObject: return assign_into_handle(std::move(base), steps, std::move(value));
        case Value::Kind::Listener: return qv::fail(fail("setfield: listeners do not support nested field assignment"));
        default:
            return qv::fail(unsupported_target(base));
    }
}

BuiltinResult write_path(Value s, const FieldPath& path, Value value) {
    using namespace path_write;
    std::span<const FieldStep> steps = path.steps;
    if (path.leading) {
        if (!s.is<CellArray>())
            return qv::fail(fail("setfield: leading indices require a struct array, got " + s.fmt_debug()));
        if (path.leading->empty()) return qv::fail(fail("setfield: index cell must contain at least one element"));
        return write_cell_element(std::move(s), *path.leading, steps, std::move(value));
    }
    switch (s.kind()) {
        case Value::Kind::Struct:
            if (write_names_in_place(s, steps, value)) return s;
            return assign_into_struct(std::move(s), steps, std::move(value));
        case Value::Kind::Object: return assign_into_object(std::move(s), steps, std::move(value));
        case Value::Kind::HandleObject: return assign_into_handle(std::move(s), steps, std::move(value));
        case Value::Kind::Listener: return qv::fail(fail("setfield: listeners do not support direct field assignment"));
        case Value::Kind::Cell:
            if (is_struct_array(s.as<CellArray>())) {
                if (s.as<CellArray>().data.empty())
                    return qv::fail(fail("setfield: struct array is empty; supply indices in a cell array"));
                constexpr uint64_t kFirst[] = {1};
                auto pos = storage_position(s, kFirst);
                if (!pos) return qv::fail(std::move(pos.error()));
                return write_cell_at(std::move(s), *pos, steps, std::move(value));
            }
            [[fallthrough]];
        default:
            return qv::fail(fail("setfield unsupported on this value for field '" + steps[0].name +
                                 "': " + s.fmt_debug()));
    }
}

}  // namespace marvex_runtime::builtins::structs::core
