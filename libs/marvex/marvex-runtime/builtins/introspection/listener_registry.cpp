/*
 * Keeps listener records in a map behind one mutex and gives callers copies of them. Registration
 * puts the callback, and a target that is not a handle, on the collected heap before it files the
 * record. Lookup copies out the matching records, so a caller can run the callbacks after the lock
 * is released. Disabling a record changes its marks in place, and later lookups filter on them.
 */
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/heap_place.hpp"

namespace marvex_runtime::builtins::introspection {

namespace listener_registry {

namespace {

// The listener records hold their target cell, so a key's address stays unique while it is used.
using Key = std::pair<const marvex_builtins::GcBox*, std::string>;

struct Registry {
    std::mutex mutex;
    // Incremented before use, so the first listener gets id 1.
    uint64_t last_id = 0;
    std::map<Key, std::vector<Listener>, std::less<>> entries;
};

Registry& registry() {
    static Registry* r = new Registry();  // lives until the process ends
    return *r;
}

}  // namespace

}  // namespace listener_registry

qv::Result<Listener, RuntimeError> register_listener(const Value& target, std::string event_name, Value callback) {
    using namespace listener_registry;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const uint64_t id = ++r.last_id;
    GcPtr target_ref;
    if (const HandleRef* h = target.get_if<HandleRef>()) {
        target_ref = h->target;
    } else {
        // The clone gets a new cell, and that cell becomes the key. Registering the same value
        // object twice therefore files two separate keys, each reachable through the target of its
        // returned listener.
        target_ref = QV_TRY(place_on_heap(target.clone()));
    }
    GcPtr callback_ref = QV_TRY(place_on_heap(std::move(callback)));
    Listener listener{.id = id,
                      .target = target_ref,
                      .event_name = event_name,
                      .callback = std::move(callback_ref),
                      .enabled = true,
                      .valid = true};
    // The name is moved just now because the listener took its own copy above. The map stores a
    // copy of the listener, so marks cleared later in the registry do not reach the returned one.
    r.entries[Key{target_ref.box(), std::move(event_name)}].push_back(listener);
    return listener;
}

std::vector<Listener> listeners_of(const GcPtr& target, std::string_view event_name) {
    using namespace listener_registry;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Listener> out;
    // Uses find and not the subscript operator, so asking about an unknown key adds no empty
    // entry.
    auto it = r.entries.find(Key{target.box(), std::string(event_name)});
    if (it == r.entries.end()) return out;
    for (const Listener& l : it->second) {
        if (l.enabled && l.valid) out.push_back(l);
    }
    return out;
}

void disable_listener(uint64_t id) {
    using namespace listener_registry;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The map is keyed by target and event, so finding an id means scanning all the lists. An
    // unknown id changes nothing.
    for (auto& [key, list] : r.entries) {
        for (Listener& l : list) {
            if (l.id == id) l.enabled = l.valid = false;
        }
    }
}

}  // namespace marvex_runtime::builtins::introspection
