/*
 * Builds an instance by walking the parent links up from the requested class, then laying down
 * default properties from the topmost ancestor to the class itself, so a descendant's default
 * replaces an inherited one. The same walk decides whether the result is a plain value object or a
 * handle whose target is placed on the collected heap. An abstract class is refused before the
 * registry lookup.
 */
#include "marvex/marvex-runtime/class_instantiation.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;

namespace {

bool is_handle_name(std::string_view name) { return ascii_lower(name) == "handle"; }

}  // namespace

BuiltinResult instantiate_class(std::string class_name) {
    if (is_class_abstract(class_name)) {
        return qv::fail(error_with_identifier(
            new_runtime_error("Cannot instantiate abstract class '" + class_name + "'."), "Marvex:AbstractMethodMissing"));
    }
    std::shared_ptr<const ClassDef> registered = get_class(class_name);
    if (!registered) return Value(make_object_instance(std::move(class_name)));

    // The parent chain, the instantiated class first; a parent cycle or an unregistered ancestor
    // ends it.
    std::vector<std::shared_ptr<const ClassDef>> chain;
    std::unordered_set<std::string> visited;
    bool is_handle = false;
    std::string current = registered->name;
    while (true) {
        if (is_handle_name(current)) {
            is_handle = true;
            break;
        }
        // A name seen before means a parent cycle: for IcA -> IcB -> IcA the walk stops with both
        // classes in the chain.
        if (!visited.insert(current).second) break;
        std::shared_ptr<const ClassDef> def = current == registered->name ? registered : get_class(current);
        if (!def) break;
        if (def->parent && is_handle_name(*def->parent)) is_handle = true;
        // Copied before def is moved into the chain, because def is empty afterwards.
        std::optional<std::string> parent = def->parent;
        chain.push_back(std::move(def));
        if (!parent) break;
        current = std::move(*parent);
    }
    std::reverse(chain.begin(), chain.end());

    ObjectInstance instance = make_object_instance(registered->name);
    for (const auto& def : chain) {
        for (const auto& [key, prop] : def->properties) {
            if (prop.is_static) continue;
            // A property declared without a default still exists on the instance, holding an empty
            // matrix.
            instance.properties.insert(key, prop.default_value ? *prop.default_value : empty_matrix_value());
        }
    }
    if (!is_handle) return Value(std::move(instance));

    auto target = marvex_gc::gc_allocate(Value(std::move(instance)));
    if (!target) return qv::fail(new_runtime_error("gc: " + target.error().to_string()));
    return Value(HandleRef{registered->name, std::move(target).value(), true});
}

}  // namespace marvex_runtime
