// delete's handle path: handle objects run their delete method and become invalid; listeners are
// disabled.
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/delete.hpp"
#include "marvex/marvex-runtime/user_functions.hpp"

namespace marvex_runtime::builtins::io::repl_fs::delete_files {

RuntimeError fail(std::string message, std::string_view identifier) {
    return kErrors.message(std::move(message), identifier);
}

std::vector<const Value*> cell_leaves(const Value& v) {
    static const Value kEmpty = empty_matrix_value();
    std::vector<const Value*> leaves;
    std::vector<const Value*> pending{&v};
    while (!pending.empty()) {
        const Value* at = pending.back();
        pending.pop_back();
        if (auto* c = at->get_if<CellArray>()) {
            // Elements are pushed last to first because the stack pops from its end: {a, {b, c},
            // d} comes out as a, b, c, d. An empty cell pushes nothing and so yields no leaf.
            for (size_t i = c->data.size(); i-- > 0;) pending.push_back(c->data[i] ? c->data[i].get() : &kEmpty);
            continue;
        }
        leaves.push_back(at);
    }
    return leaves;
}

namespace {

struct HandleDeletion {
    size_t count = 0;
    Value last;

    Status remove(const Value& v) {
        if (auto* h = v.get_if<HandleRef>()) {
            // The class's own delete method runs before the object is marked invalid. If it cannot
            // be resolved or returns an error, the function leaves here and the mark is never
            // written.
            if (auto method = marvex_builtins::lookup_method(h->class_name, "delete")) {
                const Value arg[] = {v};
                auto called = resolve_user_function(method->def.function_name, arg, 0);
                if (!called)
                    return qv::fail(fail("delete: unresolved handle delete method '" + method->def.function_name + "'",
                                         kInvalidHandle));
                if (!*called) return qv::fail(std::move(*called).error());
            }
            // The mark goes into the object the handle points at, while the copy made below only
            // carries the result.
            if (h->target)
                if (auto* obj = h->target->get_if<ObjectInstance>())
                    obj->properties.insert(std::string(marvex_builtins::kHandleValidProperty), Value(false));
            HandleRef deleted = *h;
            deleted.valid = false;
            last = Value(std::move(deleted));
            ++count;
            return {};
        }
        if (auto* l = v.get_if<Listener>()) {
            introspection::disable_listener(l->id);
            Listener deleted = *l;
            deleted.enabled = deleted.valid = false;
            last = Value(std::move(deleted));
            ++count;
            return {};
        }
        return qv::fail(fail("delete: unsupported handle input " + v.fmt_debug(), kInvalidHandle));
    }
};

}  // namespace

BuiltinResult delete_handles(std::span<const Value> args) {
    HandleDeletion deletion;
    // The first failure ends the walk. Values handled before it stay deleted, as nothing is rolled
    // back.
    for (const Value& arg : args)
        for (const Value* v : cell_leaves(arg)) QV_CHECK(deletion.remove(*v));
    // Zero deletions, as with no arguments or only empty cells, also give 0.
    return deletion.count == 1 ? std::move(deletion.last) : Value(0.0);
}

}  // namespace marvex_runtime::builtins::io::repl_fs::delete_files
