// The read along a field path (getfield): fields read from structs, struct arrays, objects,
// handles, listeners and exceptions.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/plain_property.hpp"
#include "marvex/marvex-builtins/field_slot.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace path_read {
namespace {

// Walks a FieldPath from left to right and returns the value at its end. read_path first tries a
// walk by pointer through plain structs, which copies just the final value; otherwise it applies
// the leading selector, then for each step reads a field and applies that step's selector.
// read_field picks a reader by the kind of value and follows a handle to its target, while
// read_property applies class access rules and getters to objects. The first error ends the walk
// and goes back to the caller.
constexpr std::string_view kNonStruct = "Struct contents reference from a non-struct array object.";

BuiltinResult read_field(Value value, const std::string& name);

// The field moved out of the caller's copy when that copy holds its fields alone; copied from
// fields shared with other copies, which stay shared.
BuiltinResult read_struct_field(StructValue& s, const std::string& name) {
    const FieldMap& fields = s.fields;
    if (fields.holders() == 1) {
        Value v;
        // take_field yields an optional position, so a field at position 0 still tests as found.
        if (!take_field(s.fields, name, v)) return qv::fail(missing_field_error(name));
        return v;
    }
    const Value* v = fields.find(name);
    if (!v) return qv::fail(missing_field_error(name));
    return *v;
}

BuiltinResult read_listener_field(const Listener& l, const std::string& n) {
    // An unset target or callback reads as an empty matrix rather than as an error.
    auto target = [](const GcPtr& p) { return p ? *p : empty_matrix_value(); };
    if (n == "Id" || n == "id") return Value(IntValue::u64(l.id));
    if (n == "EventName" || n == "event_name") return Value(l.event_name);
    if (n == "Target" || n == "target") return target(l.target);
    if (n == "Callback" || n == "callback") return target(l.callback);
    if (n == "Enabled" || n == "enabled") return Value(l.enabled);
    if (n == "Valid" || n == "valid") return Value(l.valid);
    return qv::fail(getfield_error("getfield: unknown field '" + n + "' on listener object", "MissingField"));
}

RuntimeError internal(const std::string& text) {
    return getfield_error("getfield: " + text, "InternalError");
}

BuiltinResult read_exception_field(const MException& e, const std::string& n) {
    if (n == "message") return Value(e.message);
    if (n == "identifier") return Value(e.identifier);
    if (n != "stack") return qv::fail(missing_field_error(n));
    std::vector<Value> items(e.stack.begin(), e.stack.end());
    // Counted before items is moved into the cell: three frames give a 3-by-1 cell, an empty stack
    // a 0-by-1 one.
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
            // An ordinary cell gets the same error as a number or string; only a cell that counts
            // as a struct array can be read by name.
            if (!is_struct_array(c)) return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
            if (c.data.empty())
                return qv::fail(getfield_error("Struct contents reference from an empty struct array.",
                                               "NonStructReference"));
            // Without a selector the first element answers for the whole array. The empty check
            // above must come first, since data[0] is dereferenced here.
            if (const Value* v = c.data[0]->as<StructValue>().fields.find(name)) return *v;
            return qv::fail(missing_field_error(name));
        }
        case Value::Kind::Object: return read_property(value.as<ObjectInstance>(), name, PathDialect::Get);
        case Value::Kind::HandleObject: {
            const HandleRef& h = std::as_const(value).as<HandleRef>();  // read: the record stays shared
            // Validity is settled before the target is dereferenced below.
            if (!marvex_builtins::is_handle_valid(h.target, h.valid))
                return qv::fail(getfield_error("Invalid or deleted handle object '" + h.class_name + "'.", "InvalidHandle"));
            // The target's property is read where it is, without a copy of the object.
            if (const auto* obj = h.target->get_if<ObjectInstance>()) return read_property(*obj, name, PathDialect::Get);
            // A target that is not an object is read by the same rules as a direct value, so a
            // struct target yields its field and a further handle is followed in turn.
            return read_field(*h.target, name);
        }
        case Value::Kind::Listener: return read_listener_field(value.as<Listener>(), name);
        case Value::Kind::MException: return read_exception_field(value.as<MException>(), name);
        default: return qv::fail(getfield_error(std::string(kNonStruct), "NonStructReference"));
    }
}

// The value at the end of a path of plain names through structs, read where it stands; null when
// the path leaves plain structs or names a missing field (the general walk then answers).
const Value* read_names_in_place(const Value& s, std::span<const FieldStep> steps) {
    // For the names a, b, the pointer moves from s to s.a to s.a.b. With no steps it stays on s
    // itself.
    const Value* at = &s;
    for (const FieldStep& step : steps) {
        const StructValue* st = at->get_if<StructValue>();
        if (!st || step.selector) return nullptr;
        at = st->fields.find(step.name);
        if (!at) return nullptr;
    }
    return at;
}

}  // namespace
}  // namespace path_read

BuiltinResult read_property(const ObjectInstance& obj, const std::string& name, PathDialect dialect) {
    if (const Value* v = marvex_builtins::plain_property(obj, name)) return *v;
    // The dialect changes only how errors are worded and identified; the look-up order is the same
    // for both.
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
    const auto table = marvex_builtins::accessor_table(cls);
    const marvex_builtins::AccessorTable::Entry* def = table->find(name);
    // A name the class table does not list skips the access rules and can still be found among the
    // stored properties below.
    if (def) {
        if (def->def->is_static)
            return qv::fail(
                invalid("You cannot access the static property '" + name + "' through an instance of class '" + cls + "'."));
        if (def->def->get_access == marvex_builtins::Access::Private) return qv::fail(private_get());
        if (def->def->is_dependent) {
            const Value self(obj);
            // For a dependent property Area the order is the getter get.Area, then the stored
            // Area_backing, then a stored Area. An empty result means that no getter is defined; a
            // getter that fails ends the read with its error instead of falling through.
            if (auto got = call_accessor_if_defined("get." + name, std::span(&self, 1))) {
                if (*got) return std::move(*got);
                return qv::fail(get ? rewrap_getfield_error(std::move(got->error()), false)
                                    : rewrap_setfield_error(std::move(got->error()), false));
            }
            if (const Value* b = obj.properties.find(name + "_backing")) return *b;
        }
    }
    if (const Value* v = obj.properties.find(name)) return *v;
    // Tells a name unknown to the class from one that is declared but has no stored value, which
    // gets the last error.
    if (!def) return qv::fail(invalid("Undefined property '" + name + "' for class " + cls));
    if (def->def->get_access == marvex_builtins::Access::Private) return qv::fail(private_get());
    return qv::fail(invalid("No public property '" + name + "' for class '" + cls + "'."));
}

BuiltinResult read_path(Value s, const FieldPath& path) {
    using namespace path_read;
    if (!path.leading) {
        // leaf points into s, so it is copied out before s is moved from below.
        if (const Value* leaf = read_names_in_place(s, path.steps)) return *leaf;
    }
    Value current = std::move(s);
    if (path.leading) {
        auto r = apply_index_selector(std::move(current), *path.leading);
        if (!r) return r;
        current = std::move(*r);
    }
    for (const FieldStep& step : path.steps) {
        // Moving current in hands over this walk's own copy, which lets read_struct_field take the
        // field out when nothing else shares the record.
        auto r = read_field(std::move(current), step.name);
        if (!r) return r;
        // The selector applies to the field just read: for a step a with selector 2 followed by b,
        // a is read, its element 2 picked, and b read from that element.
        if (step.selector) r = apply_index_selector(std::move(*r), *step.selector);
        if (!r) return r;
        current = std::move(*r);
    }
    return current;
}

}  // namespace marvex_runtime::builtins::structs::core
