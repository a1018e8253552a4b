// The write along a field path (setfield): structs, struct arrays and cells, one element of an
// array, object properties and handle targets. Every level works on its own copy; only a handle's
// target is written in place, once the rest of the path has succeeded.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-gc/gc.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/gather.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace path_write {
namespace {

using Positions = qv::Result<std::vector<uint64_t>, RuntimeError>;
const std::string kExceeds = "Index exceeds the number of array elements.";
const std::string kExceedsZero = "Index exceeds the number of array elements (0).";
const std::string kTooMany = "setfield: indexing with more than two indices is not supported yet";

BuiltinResult assign_path(Value base, std::span<const FieldStep> steps, Value value);

RuntimeError fail(const std::string& detail) {
    return setfield_internal_error(detail);
}

// resolve_index_selector: `end` becomes the extent it stands for in the target.
Positions resolve(const Value& target, const IndexSelector& sel) {
    std::vector<uint64_t> out;
    const size_t n = sel.size();
    for (size_t p = 0; p < n; ++p) {
        if (auto* s = std::get_if<IndexScalar>(&sel[p])) {
            out.push_back(s->position);
            continue;
        }
        if (n > 2) return qv::fail(fail(kTooMany));
        uint64_t e = 0;
        switch (target.kind()) {
            case Value::Kind::LogicalArray: {
                auto& a = target.as<LogicalArray>();
                if (n == 1) e = a.data.size();
                else if (a.shape.size() < 2) return qv::fail(fail(kExceedsZero));
                else e = a.shape[p];
                break;
            }
            case Value::Kind::Tensor: {
                auto& a = target.as<Tensor>();
                if (n == 1) e = a.data.size();
                else if (p == 0) e = a.shape.empty() ? 1 : a.shape[0];
                else e = a.shape.size() < 2 ? 1 : a.shape[1];
                break;
            }
            case Value::Kind::StringArray: {
                auto& a = target.as<StringArray>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
            case Value::Kind::CharArray: {
                auto& a = target.as<CharArray>();
                e = n == 1 ? a.rows * a.cols : (p == 0 ? a.rows : a.cols);
                break;
            }
            case Value::Kind::ComplexTensor: {
                auto& a = target.as<ComplexTensor>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
            default: {
                auto& a = target.as<CellArray>();
                e = n == 1 ? a.data.size() : (p == 0 ? a.rows : a.cols);
                break;
            }
        }
        if (e == 0) return qv::fail(fail(kExceedsZero));
        out.push_back(e);
    }
    return out;
}

// The storage position of the element the positions select; one position k is the k-th element
// in column-major order for every kind.
qv::Result<uint64_t, RuntimeError> storage_position(const Value& a, std::span<const uint64_t> subs) {
    if (subs.empty()) return qv::fail(fail("setfield: index cell must contain at least one element"));
    if (subs.size() > 2) return qv::fail(fail(kTooMany));
    auto in = [](uint64_t x, uint64_t hi) { return x >= 1 && x <= hi; };
    std::optional<uint64_t> pos;
    uint64_t stored = 0;
    const uint64_t k = subs[0], r = subs[0], c = subs.size() == 2 ? subs[1] : 0;
    auto column_major = [&](uint64_t rows, uint64_t cols) {
        if (subs.size() == 1 && in(k, stored)) pos = k - 1;
        if (subs.size() == 2 && in(r, rows) && in(c, cols)) pos = (r - 1) + rows * (c - 1);
    };
    auto row_major = [&](const Shape& shape, uint64_t rows, uint64_t cols) {
        if (subs.size() == 1 && in(k, stored)) pos = row_major_position(shape, rows, cols, k - 1, stored);
        if (subs.size() == 2 && in(r, rows) && in(c, cols)) pos = (r - 1) * cols + (c - 1);
    };
    switch (a.kind()) {
        case Value::Kind::LogicalArray: {
            auto& x = a.as<LogicalArray>();
            stored = x.data.size();
            if (subs.size() == 1 || x.shape.size() >= 2)
                column_major(x.shape.empty() ? 0 : x.shape[0], x.shape.size() >= 2 ? x.shape[1] : 0);
            break;
        }
        case Value::Kind::Tensor: {
            auto& x = a.as<Tensor>();
            stored = x.data.size();
            if (subs.size() == 2 && x.shape.empty()) pos = r == 1 && c == 1 ? std::optional<uint64_t>(0) : std::nullopt;
            else column_major(x.shape.empty() ? 0 : x.shape[0], x.shape.size() >= 2 ? x.shape[1] : 1);
            break;
        }
        case Value::Kind::StringArray: {
            auto& x = a.as<StringArray>();
            stored = x.data.size();
            column_major(x.rows, x.cols);
            break;
        }
        case Value::Kind::ComplexTensor: {
            auto& x = a.as<ComplexTensor>();
            stored = x.data.size();
            column_major(x.rows, x.cols);
            break;
        }
        case Value::Kind::CharArray: {
            auto& x = a.as<CharArray>();
            stored = x.data.size();
            row_major({}, x.rows, x.cols);
            break;
        }
        default: {
            auto& x = a.as<CellArray>();
            stored = x.data.size();
            row_major(x.shape, x.rows, x.cols);
            break;
        }
    }
    if (!pos || *pos >= stored) return qv::fail(fail(kExceeds));
    return *pos;
}

// A real number stored under the tensor's class: uint8 and uint16 round to nearest and saturate
// (NaN gives 0), single rounds to float.
double to_class(double x, NumericDType dtype) {
    auto saturate = [&](double hi) { return std::isnan(x) ? 0.0 : std::clamp(std::round(x), 0.0, hi); };
    switch (dtype) {
        case NumericDType::U8: return saturate(255.0);
        case NumericDType::U16: return saturate(65535.0);
        case NumericDType::F32: return static_cast<double>(static_cast<float>(x));
        default: return x;
    }
}

std::optional<double> real_of(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// One element of a logical, string, char, real or complex array replaced by the value.
BuiltinResult write_element(Value base, const IndexSelector& sel, const Value& value) {
    auto subs = resolve(base, sel);
    if (!subs) return qv::fail(std::move(subs.error()));
    auto position = [&]() { return storage_position(base, *subs); };
    switch (base.kind()) {
        case Value::Kind::LogicalArray: {
            auto x = real_of(value);
            if (!x)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a logical array element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<LogicalArray>().data.mut()[*pos] = *x != 0;
            return base;
        }
        case Value::Kind::StringArray: {
            auto text = value_to_scalar_string(value);
            if (!text) return qv::fail(fail("setfield: string assignments require text-compatible values"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<StringArray>().data.mut()[*pos] = std::move(*text);
            return base;
        }
        case Value::Kind::CharArray: {
            auto text = value_to_scalar_string(value);
            if (!text) return qv::fail(fail("setfield: char assignments require text-compatible values"));
            auto chars = marvex_builtins::decode_utf8(*text);
            if (chars.size() != 1) return qv::fail(fail("setfield: char array assignments require single characters"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<CharArray>().data.mut()[*pos] = chars[0];
            return base;
        }
        case Value::Kind::Tensor: {
            auto x = real_of(value);
            if (!x)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a numeric tensor element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            Tensor& t = base.as<Tensor>();
            t.data.mut()[*pos] = to_class(*x, t.dtype);
            return base;
        }
        default: {
            std::optional<std::complex<double>> z;
            if (auto* c = value.get_if<std::complex<double>>()) z = *c;
            else if (!value.is<bool>() && !value.is<Tensor>()) z = real_of(value);
            if (!z)
                return qv::fail(fail("setfield: cannot assign " + value.fmt_debug() + " into a complex tensor element"));
            auto pos = position();
            if (!pos) return qv::fail(std::move(pos.error()));
            base.as<ComplexTensor>().data.mut()[*pos] = *z;
            return base;
        }
    }
}

// One element of a cell (or struct array) replaced by the value, or by the rest of the path
// walked into a copy of it; the other elements stay shared.
BuiltinResult write_cell_element(Value base, const IndexSelector& sel, std::span<const FieldStep> rest,
                                 Value value) {
    auto subs = resolve(base, sel);
    if (!subs) return qv::fail(std::move(subs.error()));
    auto pos = storage_position(base, *subs);
    if (!pos) return qv::fail(std::move(pos.error()));
    CellArray& cell = base.as<CellArray>();
    const GcPtr& old = cell.data[*pos];
    auto updated = assign_path(old ? *old : empty_matrix_value(), rest, std::move(value));
    if (!updated) return updated;
    auto slot = marvex_gc::gc_allocate(std::move(*updated));
    if (!slot) return qv::fail(fail("setfield: failed to allocate cell element in GC: " + slot.error().to_string()));
    cell.data.mut()[*pos] = std::move(*slot);
    return base;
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
            return qv::fail(fail("Struct contents assignment to a " + base.fmt_debug() + " object is not supported."));
    }
    if (!rest.empty())
        return qv::fail(fail("setfield: cannot traverse deeper fields after indexing into " + std::string(kind)));
    return write_element(std::move(base), sel, value);
}

BuiltinResult assign_into_struct(Value base, std::span<const FieldStep> steps, Value value) {
    const FieldStep& first = steps[0];
    auto rest = steps.subspan(1);
    StructValue& s = base.as<StructValue>();
    Value* field = s.fields.find(first.name);
    BuiltinResult updated = Value();
    if (first.selector) {
        if (!field) return qv::fail(new_runtime_error("Reference to non-existent field '" + first.name + "'."));
        updated = assign_indexed(std::move(*field), *first.selector, rest, std::move(value));
    } else if (rest.empty()) {
        updated = std::move(value);
    } else {
        updated = assign_path(field ? std::move(*field) : Value(make_struct_value()), rest, std::move(value));
    }
    if (!updated) return updated;
    s.insert(first.name, std::move(*updated));
    return base;
}

RuntimeError private_get_error(const std::string& name, const std::string& cls) {
    return error_with_identifier(
        BuiltinErrors("setfield").message("You cannot get the '" + name + "' property of '" + cls + "' class."),
        "Marvex:PropertyPrivateAccess");
}

// The property's current value on the way down, by the read rules with setfield's error forms.
BuiltinResult read_property(const ObjectInstance& obj, const std::string& name) {
    const std::string& cls = obj.class_name;
    auto def = marvex_builtins::lookup_property(cls, name);
    if (def) {
        if (def->def.is_static)
            return qv::fail(fail("You cannot access the static property '" + name + "' through an instance of class '" +
                                 cls + "'."));
        if (def->def.get_access == marvex_builtins::Access::Private) return qv::fail(private_get_error(name, cls));
        if (def->def.is_dependent) {
            const Value self(obj);
            if (auto got = call_accessor_if_defined("get." + name, std::span(&self, 1))) {
                if (!*got) return qv::fail(rewrap_setfield_error(std::move(got->error()), false));
                return std::move(*got);
            }
            if (const Value* b = obj.properties.find(name + "_backing")) return *b;
        }
    }
    if (const Value* v = obj.properties.find(name)) return *v;
    if (!def) return qv::fail(fail("Undefined property '" + name + "' for class " + cls));
    if (def->def.get_access == marvex_builtins::Access::Private) return qv::fail(private_get_error(name, cls));
    return qv::fail(fail("No public property '" + name + "' for class '" + cls + "'."));
}

qv::Result<void, RuntimeError> set_object_property(ObjectInstance& obj, const std::string& name, Value value) {
    auto def = marvex_builtins::lookup_property(obj.class_name, name);
    if (def && def->def.is_static)
        return qv::fail(error_with_identifier(
            BuiltinErrors("setfield").message("Property '" + name + "' is static; use classref('" + obj.class_name +
                                              "')." + name),
            "Marvex:PropertyStaticAccess"));
    if (def && def->def.set_access == marvex_builtins::Access::Private)
        return qv::fail(error_with_identifier(BuiltinErrors("setfield").message("Property '" + name + "' is private"),
                                              "Marvex:PropertyPrivateAccess"));
    if (def && def->def.is_dependent) {
        const Value args[] = {Value(obj), value};
        if (auto got = call_accessor_if_defined("set." + name, args)) {
            if (!*got) return qv::fail(rewrap_setfield_error(std::move(got->error()), false));
            if (auto* updated = got->value().get_if<ObjectInstance>()) {
                obj = std::move(*updated);
                return {};
            }
            return qv::fail(fail("Dependent property setter for '" + name + "' must return the updated object"));
        }
        obj.properties.insert(name + "_backing", std::move(value));
        return {};
    }
    obj.properties.insert(name, std::move(value));
    return {};
}

BuiltinResult assign_into_object(Value base, std::span<const FieldStep> steps, Value value) {
    ObjectInstance& obj = base.as<ObjectInstance>();
    const FieldStep& first = steps[0];
    if (first.selector) return qv::fail(fail("setfield: indexing into object properties is not currently supported"));
    if (steps.size() > 1) {
        auto current = read_property(obj, first.name);
        if (!current) return current;
        auto updated = assign_path(std::move(*current), steps.subspan(1), std::move(value));
        if (!updated) return updated;
        value = std::move(*updated);
    }
    auto set = set_object_property(obj, first.name, std::move(value));
    if (!set) return qv::fail(std::move(set.error()));
    return base;
}

BuiltinResult assign_into_handle(Value base, std::span<const FieldStep> steps, Value value) {
    const HandleRef& h = base.as<HandleRef>();
    if (!marvex_builtins::is_handle_valid(h.target, h.valid))
        return qv::fail(fail("Invalid or deleted handle object '" + h.class_name + "'."));
    auto updated = assign_path(*h.target, steps, std::move(value));
    if (!updated) return updated;
    *h.target = std::move(*updated);
    return base;
}

BuiltinResult assign_into_cell(Value base, std::span<const FieldStep> steps, Value value) {
    if (!steps[0].selector) return qv::fail(fail("setfield: cell array assignments require indices in a cell array"));
    return assign_indexed(std::move(base), *steps[0].selector, steps.subspan(1), std::move(value));
}

BuiltinResult assign_path(Value base, std::span<const FieldStep> steps, Value value) {
    if (steps.empty()) return value;
    switch (base.kind()) {
        case Value::Kind::Struct: return assign_into_struct(std::move(base), steps, std::move(value));
        case Value::Kind::Cell: return assign_into_cell(std::move(base), steps, std::move(value));
        case Value::Kind::Object: return assign_into_object(std::move(base), steps, std::move(value));
        case Value::Kind::HandleObject: return assign_into_handle(std::move(base), steps, std::move(value));
        case Value::Kind::Listener: return qv::fail(fail("setfield: listeners do not support nested field assignment"));
        default:
            return qv::fail(fail("Struct contents assignment to a " + base.fmt_debug() + " object is not supported."));
    }
}

}  // namespace
}  // namespace path_write

BuiltinResult write_path(Value s, FieldPath path, Value value) {
    using namespace path_write;
    std::span<const FieldStep> steps = path.steps;
    if (path.leading) {
        if (!s.is<CellArray>())
            return qv::fail(fail("setfield: leading indices require a struct array, got " + s.fmt_debug()));
        if (path.leading->empty()) return qv::fail(fail("setfield: index cell must contain at least one element"));
        return write_cell_element(std::move(s), *path.leading, steps, std::move(value));
    }
    switch (s.kind()) {
        case Value::Kind::Struct: return assign_into_struct(std::move(s), steps, std::move(value));
        case Value::Kind::Object: return assign_into_object(std::move(s), steps, std::move(value));
        case Value::Kind::HandleObject: return assign_into_handle(std::move(s), steps, std::move(value));
        case Value::Kind::Listener: return qv::fail(fail("setfield: listeners do not support direct field assignment"));
        case Value::Kind::Cell:
            if (is_struct_array(s.as<CellArray>())) {
                if (s.as<CellArray>().data.empty())
                    return qv::fail(fail("setfield: struct array is empty; supply indices in a cell array"));
                return write_cell_element(std::move(s), IndexSelector{IndexScalar{1}}, steps, std::move(value));
            }
            [[fallthrough]];
        default:
            return qv::fail(fail("setfield unsupported on this value for field '" + steps[0].name +
                                 "': " + s.fmt_debug()));
    }
}

}  // namespace marvex_runtime::builtins::structs::core
