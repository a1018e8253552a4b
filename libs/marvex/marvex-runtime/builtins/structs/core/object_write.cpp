// The write into objects and handle objects (setfield): properties by the class registry's rules
// and the dependent-property accessors; a handle's target written in place once the rest of the
// path has succeeded.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/structs/core/field_path.hpp"

namespace marvex_runtime::builtins::structs::core {

namespace object_write {
namespace {

RuntimeError fail(const std::string& detail) {
    return setfield_internal_error(detail);
}

// def: the property's entry in the class's accessor table, or null when the class has none.
qv::Result<void, RuntimeError> set_object_property(ObjectInstance& obj, const std::string& name, Value value,
                                                   const marvex_builtins::AccessorTable::Entry* def) {
    // The static test runs before the private one, so a property that is both reports the static
    // error. A null def skips all three tests, and the name is then inserted as a plain property.
    if (def && def->def->is_static)
        return qv::fail(error_with_identifier(
            BuiltinErrors("setfield").message("Property '" + name + "' is static; use classref('" + obj.class_name +
                                              "')." + name),
            "Marvex:PropertyStaticAccess"));
    if (def && def->def->set_access == marvex_builtins::Access::Private)
        return qv::fail(error_with_identifier(BuiltinErrors("setfield").message("Property '" + name + "' is private"),
                                              "Marvex:PropertyPrivateAccess"));
    // The setter gets its own copies of the object and the value, so value can still be moved into
    // the backing slot below when no "set." accessor is defined.
    if (def && def->def->is_dependent) {
        const Value args[] = {Value(obj), value};
        if (auto got = call_accessor_if_defined("set." + name, args)) {
            if (!*got) return qv::fail(rewrap_setfield_error(std::move(got->error()), false));
            if (auto* updated = got->value().get_if<ObjectInstance>()) {
                // What the setter returns replaces the whole object, including other properties it
                // changed; a result that is not an object is refused below.
                obj = std::move(*updated);
                return {};
            }
            return qv::fail(fail("Dependent property setter for '" + name + "' must return the updated object"));
        }
        // Without a setter the value is stored under a second name: writing "Area" fills
        // "Area_backing".
        obj.properties.insert(name + "_backing", std::move(value));
        return {};
    }
    obj.properties.insert(name, std::move(value));
    return {};
}

qv::Result<void, RuntimeError> set_object_property(ObjectInstance& obj, const std::string& name, Value value) {
    // The table stays in a local for the whole call because the entry found in it is handed on as
    // a raw pointer.
    const auto table = marvex_builtins::accessor_table(obj.class_name);
    return set_object_property(obj, name, std::move(value), table->find(name));
}

}  // namespace
}  // namespace object_write

// The base must hold an ObjectInstance and steps must not be empty, since both are used unchecked.
BuiltinResult assign_into_object(Value base, std::span<const FieldStep> steps, Value value) {
    using namespace object_write;
    ObjectInstance& obj = base.as<ObjectInstance>();
    const FieldStep& first = steps[0];
    if (first.selector) return qv::fail(fail("setfield: indexing into object properties is not currently supported"));
    // A longer path is read, changed and stored back from the inside out. For a.b = 5, property a
    // is read, the recursive call sets b in that value, and the result becomes the new value of a.
    // A failed read or inner write returns before obj is touched.
    if (steps.size() > 1) {
        auto current = read_property(obj, first.name, PathDialect::Set);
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
    using object_write::fail;
    const HandleRef& h = std::as_const(base).as<HandleRef>();  // read: the record stays shared
    if (!marvex_builtins::is_handle_valid(h.target, h.valid))
        return qv::fail(fail("Invalid or deleted handle object '" + h.class_name + "'."));
    // A plain property of the target object is written in place: no copy of the object to write back.
    if (auto* obj = h.target->get_if<ObjectInstance>(); obj && steps.size() == 1 && !steps[0].selector) {
        const auto table = marvex_builtins::accessor_table(obj->class_name);
        const marvex_builtins::AccessorTable::Entry* def = table->find(steps[0].name);
        // Dependent properties skip this shortcut because their setter works on a copy and returns
        // a new object. For the others, the static and private tests come before the insert, so a
        // refused write leaves the target as it was.
        if (!def || !def->def->is_dependent) {
            // The value is moved only inside this branch, which returns either way, so the general
            // path below still has it.
            auto set = object_write::set_object_property(*obj, steps[0].name, std::move(value), def);
            if (!set) return qv::fail(std::move(set.error()));
            return base;
        }
    }
    auto updated = assign_path(*h.target, steps, std::move(value));
    if (!updated) return updated;
    *h.target = std::move(*updated);
    // The handle itself has not changed; only the value it points to has, so the same base is
    // returned.
    return base;
}

}  // namespace marvex_runtime::builtins::structs::core
