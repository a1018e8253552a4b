/*
 * Keeps class definitions in one mutex-guarded map and answers member and ancestry queries by
 * following parent names through it. Each registration swaps in a new immutable definition and
 * raises a version counter. Property reads use flattened tables cached per thread, and a table is
 * reused only while its stored version equals the counter. Results share ownership of the
 * definitions they point into, so they outlive a replacement of the class. Names marked abstract
 * sit in a separate set with its own mutex.
 */
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/plain_property.hpp"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace marvex_builtins {

namespace {

using ClassMap = std::unordered_map<std::string, std::shared_ptr<const ClassDef>>;

// The mutex guards `classes`; `version` is atomic so that cached tables can be checked without
// taking it.
struct Registry {
    std::mutex mutex;
    ClassMap classes;
    std::atomic<uint64_t> version{0};

    Registry() {
        // Inserted directly because register_class would call registry() again while its static is
        // still being initialised. The version stays 0.
        for (const char* name : {"double", "single", "logical"}) {
            ClassDef def;
            def.name = name;
            MethodDef zeros;
            zeros.name = "zeros";
            zeros.function_name = "zeros";
            zeros.owner_class = name;
            zeros.is_static = true;
            def.methods.emplace("zeros", std::move(zeros));
            classes.emplace(name, std::make_shared<const ClassDef>(std::move(def)));
        }
    }
};

struct AbstractSet {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

Registry& registry() {
    static Registry r;
    return r;
}

AbstractSet& abstract_set() {
    static AbstractSet s;
    return s;
}

// A key for looking up a name without a new string each time.
const std::string& key_of(std::string_view name) {
    // Each call overwrites this thread's one string, so the reference must be used up before the
    // next call. The walk finishes its class search before a visitor asks for a member's key.
    thread_local std::string key;
    key.assign(name);
    return key;
}

// Walks the class and its ancestors under the registry lock; `visit` returns true to stop. A
// walk longer than the number of classes has met a parent cycle and ends.
template <class Visit>
void walk_ancestors(const ClassMap& classes, std::string_view start, Visit&& visit) {
    // After the first step this views a parent name stored inside a definition, so the lock must
    // cover the whole walk.
    std::string_view current = start;
    // A chain through all n registered classes to an unregistered parent takes n + 1 rounds, which
    // `<=` allows. In a cycle the same class is visited repeatedly, so visitors must tolerate
    // repeats.
    for (size_t steps = 0; steps <= classes.size(); ++steps) {
        // The name is offered before it is searched for, with a null definition, so that an
        // unregistered name can still match. Visitors that need the definition must return early
        // on this call.
        if (visit(current, static_cast<const std::shared_ptr<const ClassDef>*>(nullptr), true)) return;
        auto it = classes.find(key_of(current));
        if (it == classes.end()) return;
        if (visit(current, &it->second, false)) return;
        if (!it->second->parent) return;
        current = *it->second->parent;
    }
}

// `map_of` selects the methods or the properties of a definition; the walk starts at the class
// itself, so the nearest definition wins.
template <class Def, class Member>
std::optional<Found<Def>> lookup_member(std::string_view class_name, std::string_view member, Member map_of) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::optional<Found<Def>> found;
    walk_ancestors(r.classes, class_name,
                   [&](std::string_view name, const std::shared_ptr<const ClassDef>* def, bool before_lookup) {
                       if (before_lookup) return false;
                       const auto& map = map_of(**def);
                       auto it = map.find(key_of(member));
                       if (it == map.end()) return false;
                       // The reference points into the definition that the copied pointer keeps
                       // alive, so it holds after the lock is released.
                       found.emplace(Found<Def>{*def, it->second, std::string(name)});
                       return true;
                   });
    return found;
}

}  // namespace

void register_class(ClassDef def) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Copied before `def` is moved away, since both the map and the abstract set need it.
    std::string name = def.name;
    r.classes.insert_or_assign(name, std::make_shared<const ClassDef>(std::move(def)));
    // Raised while the lock is held, so a table built under the same lock never pairs old
    // definitions with the new version.
    r.version.fetch_add(1, std::memory_order_release);
    AbstractSet& a = abstract_set();
    // Taken while the registry mutex is held. Code needing both must keep this order, or two
    // threads could deadlock.
    std::lock_guard lock_abstract(a.mutex);
    a.names.erase(name);
}

std::shared_ptr<const ClassDef> get_class(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(key_of(name));
    if (it == r.classes.end()) return nullptr;
    return it->second;
}

uint64_t class_registry_version() { return registry().version.load(std::memory_order_acquire); }

std::optional<Found<MethodDef>> lookup_method(std::string_view class_name, std::string_view method) {
    return lookup_member<MethodDef>(class_name, method, [](const ClassDef& d) -> const auto& { return d.methods; });
}

std::optional<Found<PropertyDef>> lookup_property(std::string_view class_name, std::string_view property) {
    return lookup_member<PropertyDef>(class_name, property,
                                      [](const ClassDef& d) -> const auto& { return d.properties; });
}

const AccessorTable::Entry* AccessorTable::find(std::string_view property) const {
    auto it = entries_.find(property);
    return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// A declared property read as it is stored: not static, not private to get, not dependent.
bool plain_rules(const PropertyDef& d) {
    // Protected read access still counts as plain, and the write access is not considered.
    return !d.is_static && d.get_access != Access::Private && !d.is_dependent;
}

}  // namespace

std::shared_ptr<const AccessorTable> build_accessor_table(std::string_view class_name) {
    auto table = std::make_shared<AccessorTable>();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    table->version_ = r.version.load(std::memory_order_acquire);
    walk_ancestors(r.classes, class_name,
                   [&](std::string_view name, const std::shared_ptr<const ClassDef>* def, bool before_lookup) {
                       if (before_lookup) return false;
                       // The entries hold raw pointers into this definition, so the table must
                       // share its ownership.
                       table->defs_.push_back(*def);
                       // The walk runs from the class outwards and try_emplace keeps the first
                       // entry, so a child's property hides an ancestor's of the same name.
                       for (const auto& [property, d] : (*def)->properties)
                           table->entries_.try_emplace(property, AccessorTable::Entry{&d, std::string(name)});
                       return false;
                   });
    // Checked after the walk so that only the winning definitions count; a hidden static property
    // of an ancestor does not clear the flag.
    for (const auto& [property, e] : table->entries_) {
        if (!plain_rules(*e.def)) table->all_plain_ = false;
    }
    return table;
}

namespace {

// The tables this thread used last, each checked against the registry version before use.
class AccessorTableCache {
public:
    // The slot's table: it stays this thread's until a later lookup replaces the slot.
    const std::shared_ptr<const AccessorTable>& get(std::string_view class_name, uint64_t version) {
        for (Slot& s : slots_) {
            if (s.table && s.table->version() == version && s.class_name == class_name) return s.table;
        }
        // Slots are replaced in turn: misses one to eight fill slots 0 to 7, and the ninth reuses
        // slot 0. Stale tables stay until their turn comes.
        Slot& s = slots_[next_++ % slots_.size()];
        // The table records the version read under the lock. If 5 was passed in and a registration
        // has since made it 6, the table stores 6 and matches the next access.
        s.table = build_accessor_table(class_name);
        s.class_name.assign(class_name);
        return s.table;
    }

private:
    struct Slot {
        std::string class_name;
        std::shared_ptr<const AccessorTable> table;
    };
    std::array<Slot, 8> slots_;
    size_t next_ = 0;
};

AccessorTableCache& accessor_tables() {
    thread_local AccessorTableCache cache;
    return cache;
}

}  // namespace

// Returns a shared copy, so the caller's table survives the reuse of its cache slot.
std::shared_ptr<const AccessorTable> accessor_table(std::string_view class_name) {
    return accessor_tables().get(class_name, class_registry_version());
}

// Gives the stored value only where it may be read directly. Null means either that the object has
// no such property or that its declaration is static, private to get or dependent; a stored but
// undeclared name is returned.
const Value* plain_property(const ObjectInstance& obj, std::string_view name) {
    const Value* v = obj.properties.find(name);
    if (!v) return nullptr;
    // Borrowed from this thread's tables: nothing below looks up another.
    const AccessorTable& table = *accessor_tables().get(obj.class_name, class_registry_version());
    if (table.all_plain()) return v;
    const AccessorTable::Entry* e = table.find(name);
    if (e && !plain_rules(*e->def)) return nullptr;
    return v;
}

bool class_is_a(std::string_view class_name, std::string_view other) {
    if (class_name == other) return true;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    bool result = false;
    walk_ancestors(r.classes, class_name, [&](std::string_view name, const auto*, bool before_lookup) {
        // Compared before the lookup, so a parent that is named but not registered still matches.
        if (before_lookup && name == other) result = true;
        return result;
    });
    return result;
}

// The flag and the target are decided first; after that only a stored bool can make the handle
// invalid. A mark of another type is ignored.
bool is_handle_valid(const GcPtr& target, bool valid) {
    if (!valid || !target) return false;
    const auto* obj = target->get_if<ObjectInstance>();
    if (!obj || obj->properties.empty()) return true;
    const Value* mark = obj->properties.find(kHandleValidProperty);
    if (mark && mark->is<bool>()) return mark->as<bool>();
    return true;
}

// The mark lasts until the next register_class of that name, so marking before registering has no
// lasting effect.
void mark_class_abstract(std::string_view name) {
    AbstractSet& a = abstract_set();
    std::lock_guard lock(a.mutex);
    a.names.emplace(name);
}

bool is_class_abstract(std::string_view name) {
    AbstractSet& a = abstract_set();
    std::lock_guard lock(a.mutex);
    return a.names.contains(std::string(name));
}

}  // namespace marvex_builtins
