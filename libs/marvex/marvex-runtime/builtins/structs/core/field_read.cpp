// The read along a field path (getfield): selectors applied to values, fields read from structs,
// struct arrays, objects, handles, listeners and exceptions.
#include <cmath>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/common/indexing.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-runtime/gather.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace path_read {
namespace {

constexpr std::string_view kNonStruct = "Struct contents reference from a non-struct array object.";
const std::string kExceeds = "Index exceeds the number of array elements.";

RuntimeError internal(const std::string& text) {
    return getfield_error("getfield: " + text, "InternalError");
}

// The extent `end` stands for at place p of n components; nothing for kinds that take no `end`.
qv::Result<uint64_t, RuntimeError> resolve_end(const Value& v, size_t p, size_t n) {
    auto shape_entry = [&](const Shape& s, uint64_t count, bool logical) -> uint64_t {
        if (s.empty()) return p == 0 ? (logical ? count : 1) : 1;
        if (p == 0) return s[0];
        return s.size() >= 2 ? s[1] : 1;
    };
    auto rc = [&](uint64_t rows, uint64_t cols) { return p == 0 ? rows : cols; };
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
            if (n == 1) return uint64_t{1};
            return qv::fail(getfield_error("getfield: indexing with more than one dimension is not supported for scalars",
                                           "IndexShape"));
        case Value::Kind::LogicalArray:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor:
        case Value::Kind::Cell: break;
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
    if (n > 2)
        return qv::fail(getfield_error("getfield: indexing with more than two indices is not supported yet", "IndexShape"));
    switch (v.kind()) {
        case Value::Kind::LogicalArray: {
            auto& a = v.as<LogicalArray>();
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), true);
        }
        case Value::Kind::StringArray: {
            auto& a = v.as<StringArray>();
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), false);
        }
        case Value::Kind::Tensor: {
            auto& a = v.as<Tensor>();
            return n == 1 ? a.data.size() : shape_entry(a.shape, a.data.size(), false);
        }
        case Value::Kind::CharArray: {
            auto& a = v.as<CharArray>();
            return n == 1 ? a.rows * a.cols : rc(a.rows, a.cols);
        }
        case Value::Kind::ComplexTensor: {
            auto& a = v.as<ComplexTensor>();
            return n == 1 ? a.data.size() : rc(a.rows, a.cols);
        }
        default: {
            auto& a = v.as<CellArray>();
            return n == 1 ? a.data.size() : rc(a.rows, a.cols);
        }
    }
}

BuiltinResult index_char_array(const CharArray& c, std::span<const uint64_t> subs) {
    if (subs.size() > 2)
        return qv::fail(getfield_error("getfield: indexing with more than two indices is not supported for char arrays",
                                       "IndexShape"));
    std::optional<uint64_t> pos;
    if (subs.size() == 1) {
        pos = row_major_position({}, c.rows, c.cols, subs[0] - 1, c.data.size());
    } else if (subs[0] >= 1 && subs[0] <= c.rows && subs[1] >= 1 && subs[1] <= c.cols) {
        pos = (subs[0] - 1) * c.cols + (subs[1] - 1);
    }
    if (!pos || *pos >= c.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
    auto out = marvex_builtins::make_char_array({c.data[*pos]}, 1, 1);
    if (!out) return qv::fail(internal(out.error()));
    return Value(std::move(*out));
}

BuiltinResult index_complex_tensor(const ComplexTensor& t, std::span<const uint64_t> subs) {
    if (subs.size() > 2)
        return qv::fail(getfield_error(
            "getfield: indexing with more than two indices is not supported for complex tensors", "IndexShape"));
    std::optional<uint64_t> pos;
    if (subs.size() == 1 && subs[0] <= t.data.size()) pos = subs[0] - 1;
    if (subs.size() == 2 && subs[0] >= 1 && subs[0] <= t.rows && subs[1] >= 1 && subs[1] <= t.cols)
        pos = t.rows * (subs[1] - 1) + (subs[0] - 1);
    if (!pos || *pos >= t.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
    return Value(t.data[*pos]);
}

BuiltinResult service(const Value& v, std::span<const uint64_t> subs) {
    std::vector<double> d(subs.begin(), subs.end());
    auto r = common::perform_indexing(v, d);
    if (!r) return qv::fail(rewrap_getfield_error(std::move(r.error()), true));
    return r;
}

BuiltinResult apply_index_selector(Value value, const IndexSelector& sel) {
    if (sel.empty())
        return qv::fail(getfield_error("getfield: index cell must contain at least one element", "IndexSelectorType"));
    if (value.is<GpuTensorHandle>()) {
        auto host = gather_if_needed(value);
        if (!host) return qv::fail(rewrap_getfield_error(std::move(host.error()), true));
        value = std::move(*host);
    }
    if (sel.size() == 1 && std::holds_alternative<IndexVector>(sel[0]) && value.is<Tensor>()) {
        const auto& vec = std::get<IndexVector>(sel[0]);
        const Tensor& t = value.as<Tensor>();
        std::vector<double> out;
        out.reserve(vec.positions.size());
        for (uint64_t k : vec.positions) {
            if (k > t.data.size()) return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
            out.push_back(t.data[k - 1]);
        }
        auto made = make_tensor(std::move(out), vec.shape);
        if (!made) return qv::fail(internal(made.error()));
        return Value(std::move(*made));
    }
    std::vector<uint64_t> subs;
    for (size_t p = 0; p < sel.size(); ++p) {
        if (auto* s = std::get_if<IndexScalar>(&sel[p])) {
            subs.push_back(s->position);
        } else if (std::holds_alternative<IndexVector>(sel[p])) {
            return qv::fail(getfield_error("getfield: vector indices are only supported for one-dimensional indexing",
                                           "IndexShape"));
        } else {
            auto e = resolve_end(value, p, sel.size());
            if (!e) return qv::fail(std::move(e.error()));
            if (*e == 0) return qv::fail(getfield_error(kExceeds.substr(0, kExceeds.size() - 1) + " (0).", "IndexOutOfBounds"));
            subs.push_back(*e);
        }
    }
    switch (value.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::StringArray:
        case Value::Kind::Tensor:
        case Value::Kind::Cell: return service(value, subs);
        case Value::Kind::Bool:
            if (subs.size() == 1 && subs[0] == 1) return value;
            return qv::fail(getfield_error(kExceeds, "IndexOutOfBounds"));
        case Value::Kind::LogicalArray: {
            Value as_tensor(Tensor::from_logical(value.as<LogicalArray>()));
            auto r = service(as_tensor, subs);
            if (!r) return r;
            auto truthy = [](double x) -> uint8_t { return x != 0 || std::isnan(x); };
            if (auto* d = r->get_if<double>()) return Value(static_cast<bool>(truthy(*d)));
            if (auto* t = r->get_if<Tensor>()) {
                std::vector<uint8_t> bytes;
                for (double x : t->data) bytes.push_back(truthy(x));
                auto made = marvex_builtins::make_logical_array(std::move(bytes), t->shape);
                if (!made) return qv::fail(internal(made.error()));
                return Value(std::move(*made));
            }
            return r;
        }
        case Value::Kind::CharArray: return index_char_array(value.as<CharArray>(), subs);
        case Value::Kind::ComplexTensor: return index_complex_tensor(value.as<ComplexTensor>(), subs);
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
}

BuiltinResult read_field(Value value, const std::string& name);

// The field moved out of the caller's copy.
BuiltinResult read_struct_field(StructValue& s, const std::string& name) {
    if (Value* v = s.fields.find(name)) return std::move(*v);
    return qv::fail(missing_field_error(name));
}

BuiltinResult read_listener_field(const Listener& l, const std::string& n) {
    auto target = [](const GcPtr& p) { return p ? *p : empty_matrix_value(); };
    if (n == "Id" || n == "id") return Value(IntValue::u64(l.id));
    if (n == "EventName" || n == "event_name") return Value(l.event_name);
    if (n == "Target" || n == "target") return target(l.target);
    if (n == "Callback" || n == "callback") return target(l.callback);
    if (n == "Enabled" || n == "enabled") return Value(l.enabled);
    if (n == "Valid" || n == "valid") return Value(l.valid);
    return qv::fail(getfield_error("getfield: unknown field '" + n + "' on listener object", "MissingField"));
}

BuiltinResult read_exception_field(const MException& e, const std::string& n) {
    if (n == "message") return Value(e.message);
    if (n == "identifier") return Value(e.identifier);
    if (n != "stack") return qv::fail(missing_field_error(n));
    std::vector<Value> items(e.stack.begin(), e.stack.end());
    const uint64_t rows = items.size();
    auto cell = make_gc_cell_value(std::move(items), {rows, 1});
    if (!cell) return qv::fail(internal(cell.error()));
    return std::move(*cell);
}

BuiltinResult read_field(Value value, const std::string& name) {
    switch (value.kind()) {
        case Value::Kind::Struct: return read_struct_field(value.as<StructValue>(), name);  // owned copy
        case Value::Kind::Cell: {
            const CellArray& c = value.as<CellArray>();
            if (!is_struct_array(c)) return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
            if (c.data.empty())
                return qv::fail(getfield_error("Struct contents reference from an empty struct array.",
                                               "NonStructReference"));
            if (const Value* v = c.data[0]->as<StructValue>().fields.find(name)) return *v;
            return qv::fail(missing_field_error(name));
        }
        case Value::Kind::Object: return read_property(value.as<ObjectInstance>(), name, PathDialect::Get);
        case Value::Kind::HandleObject: {
            const HandleRef& h = value.as<HandleRef>();
            if (!marvex_builtins::is_handle_valid(h.target, h.valid))
                return qv::fail(getfield_error("Invalid or deleted handle object '" + h.class_name + "'.", "InvalidHandle"));
            return read_field(*h.target, name);
        }
        case Value::Kind::Listener: return read_listener_field(value.as<Listener>(), name);
        case Value::Kind::MException: return read_exception_field(value.as<MException>(), name);
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
}

}  // namespace
}  // namespace path_read

BuiltinResult read_property(const ObjectInstance& obj, const std::string& name, PathDialect dialect) {
    const bool get = dialect == PathDialect::Get;
    const std::string& cls = obj.class_name;
    // getfield's own identifier, or setfield's internal form.
    auto invalid = [&](std::string text) {
        return get ? getfield_error(std::move(text), "ObjectProperty") : setfield_internal_error(std::move(text));
    };
    auto private_get = [&] {
        return BuiltinErrors(get ? "getfield" : "setfield")
            .message("You cannot get the '" + name + "' property of '" + cls + "' class.", "Marvex:PropertyPrivateAccess");
    };
    auto def = marvex_builtins::lookup_property(cls, name);
    if (def) {
        if (def->def.is_static)
            return qv::fail(
                invalid("You cannot access the static property '" + name + "' through an instance of class '" + cls + "'."));
        if (def->def.get_access == marvex_builtins::Access::Private) return qv::fail(private_get());
        if (def->def.is_dependent) {
            const Value self(obj);
            if (auto got = call_accessor_if_defined("get." + name, std::span(&self, 1))) {
                if (*got) return std::move(*got);
                return qv::fail(get ? rewrap_getfield_error(std::move(got->error()), false)
                                    : rewrap_setfield_error(std::move(got->error()), false));
            }
            if (const Value* b = obj.properties.find(name + "_backing")) return *b;
        }
    }
    if (const Value* v = obj.properties.find(name)) return *v;
    if (!def) return qv::fail(invalid("Undefined property '" + name + "' for class " + cls));
    if (def->def.get_access == marvex_builtins::Access::Private) return qv::fail(private_get());
    return qv::fail(invalid("No public property '" + name + "' for class '" + cls + "'."));
}

BuiltinResult read_path(Value s, const FieldPath& path) {
    using namespace path_read;
    Value current = std::move(s);
    if (path.leading) {
        auto r = apply_index_selector(std::move(current), *path.leading);
        if (!r) return r;
        current = std::move(*r);
    }
    for (const FieldStep& step : path.steps) {
        auto r = read_field(std::move(current), step.name);
        if (!r) return r;
        if (step.selector) r = apply_index_selector(std::move(*r), *step.selector);
        if (!r) return r;
        current = std::move(*r);
    }
    return current;
}

}  // namespace marvex_runtime::builtins::structs::core
